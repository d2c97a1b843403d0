// The rules of the game files, the audio completion with its transcription, and the audit log
// entries: names, parent checks, the order of the steps, the cleaned transcripts and the ids.

#include "accounts/accounts_fakes.h"

#include "services/audit/audit_log_service.h"
#include "services/core/service_errors.h"
#include "services/media/audio_transcription_service.h"
#include "services/media/game_file_service.h"
#include "services/media/game_log_audio_upload_pipeline.h"
#include "services/media/game_media_parent.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

TEST(GameFiles, BaseNamesFollowTheirRules) {
    struct Name {
        const char *path, *base;
    };
    for (const Name &n : {Name{"/tmp/a/IMG.jpg", "IMG.jpg"}, Name{"C:\\photos\\pic.png", "pic.png"},
                          Name{"dir\\sub/x.png", "x.png"}, Name{"C:\\photos\\", "photos"},
                          Name{"plain.pdf", "plain.pdf"}, Name{"a/b/", "b"}, Name{"a\\ ", " "}, Name{"", ""}}) {
        EXPECT_EQ(GameFileService::baseName(QString::fromUtf8(n.path)), QString::fromUtf8(n.base)) << n.path;
    }
}

// Two failures have to stay apart: a FormatException for a local id, which no later try can mend,
// and a StateError for an entry that may still be synchronised.
TEST(GameFiles, TheParentCheckRefusesLocalEntriesForGoodAndWaitsForUnsentOnes) {
    int asked = 0;
    auto exists = [&asked](bool answer) {
        // answer is captured by value because this lambda outlives the call that made it; asked is
        // a local of the test and may be held by reference.
        return [&asked, answer](QString) -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        };
    };
    // No parent at all is allowed: an absent or blank id gives no value, without asking the
    // backend.
    EXPECT_EQ(runTask(requireSyncedGameMediaParent(std::nullopt, exists(true))), std::nullopt);
    EXPECT_EQ(runTask(requireSyncedGameMediaParent(QStringLiteral("  "), exists(true))), std::nullopt);
    EXPECT_EQ(asked, 0);
    // Spaces around the id are ignored, and the prefix counts with an underscore as well as with a
    // hyphen.
    for (const char *local : {"local_17", " local_17 ", "local-17"}) {
        EXPECT_THROW(runTask(requireSyncedGameMediaParent(QString::fromUtf8(local), exists(true))), FormatException)
            << local;
    }
    EXPECT_EQ(asked, 0);
    // The trimmed id is handed back, so callers should go on with the result and not with their
    // input.
    EXPECT_EQ(runTask(requireSyncedGameMediaParent(QStringLiteral(" log-1 "), exists(true))), QStringLiteral("log-1"));
    try {
        runTask(requireSyncedGameMediaParent(QStringLiteral("log-1"), exists(false)));
        ADD_FAILURE() << "an unsent entry passed";
    } catch (const StateError &waiting) {
        EXPECT_EQ(waiting.message(), QStringLiteral("Der zugehörige Protokolleintrag ist noch nicht synchronisiert."));
    }
    // What follows the local prefix is the operation id; an id without that prefix has none.
    EXPECT_EQ(localLogOperationId(QStringLiteral("local-op-9")), QStringLiteral("op-9"));
    EXPECT_EQ(localLogOperationId(QStringLiteral("log-1")), std::nullopt);
}

// The steps of one completion, recording what ran.
struct Steps {
    std::optional<QString> confirmed = QStringLiteral("audio-1");
    std::function<QCoro::Task<QString>()> transcribe = []() -> QCoro::Task<QString> {
        co_return QStringLiteral("Tor");
    };
    bool applies = true;
    QStringList ran;

    // The steps hold this object's address, so it has to live until the task has finished. runTask
    // completes the task before the object goes out of scope.
    GameLogAudioUploadSteps build(std::optional<QString> initial) {
        GameLogAudioUploadSteps steps;
        steps.initialTranscript = std::move(initial);
        steps.persistAudioMetadata = [this](std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
            ran << QStringLiteral("persist");
            co_return std::optional<QString>(confirmed);
        };
        // Recorded before the call, so a transcription that throws still appears in ran.
        steps.transcribe = [this] {
            ran << QStringLiteral("transcribe");
            return transcribe();
        };
        steps.applyTranscript = [this](QString id, QString text) -> QCoro::Task<bool> {
            ran << QStringLiteral("apply ") + id + QLatin1Char(' ') + text;
            co_return applies;
        };
        steps.enqueueRetranscription = [this](QString id) -> QCoro::Task<void> {
            ran << QStringLiteral("retry ") + id;
            co_return;
        };
        return steps;
    }
};

// Covers where a transcript can come from and what happens when there is none. The metadata is
// stored first in each case, since the later steps need the confirmed audio id.
TEST(AudioCompletion, EachOutcomeOfTheTranscriptionEndsTheUploadAsItShould) {
    struct Case {
        const char *what;
        std::optional<QString> initial;
        std::function<QCoro::Task<QString>()> transcribe;
        bool applies;
        std::optional<QString> transcript;
        QStringList ran;
    };
    // The text is captured by value; the closure has to stay alive until its task has run, and the
    // std::function in Steps sees to that.
    const auto answer = [](QString text) { return [text]() -> QCoro::Task<QString> { co_return text; }; };
    const auto failing = []() -> QCoro::Task<QString> {
        // The co_return after the throw is never reached but makes this lambda a coroutine, so the
        // exception comes out when the task is awaited and not from the call.
        throw supabase::FunctionsHttpException(503, "{\"error\":\"unavailable\"}", {});
        co_return QString();
    };
    // A blank initial text counts as none and leads to a transcription, while a usable one is
    // trimmed and applied without it. An exception and an answer of spaces both queue a retry.
    // When the backend keeps another text, no transcript is returned and no retry is queued.
    const Case cases[] = {
        {"blank initial transcript",
         QStringLiteral("  "),
         answer(QStringLiteral(" Tor ")),
         true,
         QStringLiteral("Tor"),
         {"persist", "transcribe", "apply audio-1 Tor"}},
        {"initial transcript",
         QStringLiteral(" Abpfiff "),
         answer(QStringLiteral("x")),
         true,
         QStringLiteral("Abpfiff"),
         {"persist", "apply audio-1 Abpfiff"}},
        {"a failing service", std::nullopt, failing, true, std::nullopt, {"persist", "transcribe", "retry audio-1"}},
        {"only spaces back",
         std::nullopt,
         answer(QStringLiteral("   ")),
         true,
         std::nullopt,
         {"persist", "transcribe", "retry audio-1"}},
        {"the backend keeps another text",
         std::nullopt,
         answer(QStringLiteral("Tor")),
         false,
         std::nullopt,
         {"persist", "transcribe", "apply audio-1 Tor"}},
    };
    for (const Case &c : cases) {
        Steps steps;
        steps.transcribe = c.transcribe;
        steps.applies = c.applies;
        const GameLogAudioUploadResult result = runTask(completeGameLogAudioUpload(steps.build(c.initial)));
        // The upload counts as done in all five cases: a failed transcription costs the text, not
        // the audio id.
        EXPECT_EQ(result.audioId, QStringLiteral("audio-1")) << c.what;
        EXPECT_EQ(result.transcript, c.transcript) << c.what;
        EXPECT_EQ(steps.ran, c.ran) << c.what;
    }

    Steps unconfirmed;
    // An id of spaces counts as no confirmation. The completion stops there, because a transcript
    // needs a stored row to belong to.
    unconfirmed.confirmed = QStringLiteral(" ");
    try {
        runTask(completeGameLogAudioUpload(unconfirmed.build(std::nullopt)));
        ADD_FAILURE() << "an unconfirmed row completed";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Audio metadata was not confirmed by the server"));
    }
    EXPECT_EQ(unconfirmed.ran, QStringList{QStringLiteral("persist")});

    // A later attempt: the stored text, none when the backend kept another, and an empty answer
    // is a failure to retry.
    auto apply = [](bool stored) { return [stored](QString) -> QCoro::Task<bool> { co_return stored; }; };
    EXPECT_EQ(runTask(completeGameLogAudioRetranscription(apply(true), answer(QStringLiteral(" Tor ")))),
              QStringLiteral("Tor"));
    EXPECT_EQ(runTask(completeGameLogAudioRetranscription(apply(false), answer(QStringLiteral("Tor")))), std::nullopt);
    EXPECT_THROW(runTask(completeGameLogAudioRetranscription(apply(true), answer(QStringLiteral(" ")))), StateError);
    // In the first completion this failure queued a retry; here it is passed on to the caller, as
    // this already is the later attempt.
    EXPECT_THROW(runTask(completeGameLogAudioRetranscription(apply(true), failing)), supabase::FunctionsHttpException);
}

TEST(AudioCompletion, TranscriptsAreCleanedOfSilenceCaptions) {
    struct Clean {
        const char *in, *out;
    };
    // Fewer than three characters after trimming count as nothing recognised: " ab " gives the
    // placeholder, "abc" is kept. Known captions are found inside a longer text too, as in "x
    // Subtitles by y". That phrase is matched with its capital letter, so "subtitles by y" stays.
    for (const Clean &c :
         {Clean{"", "Kein Text erkannt"}, Clean{" ab ", "Kein Text erkannt"}, Clean{"abc", "abc"},
          Clean{"  Tor für uns  ", "Tor für uns"}, Clean{"Untertitel von XY", "Kein Text erkannt"},
          Clean{"x Subtitles by y", "Kein Text erkannt"}, Clean{"subtitles by y", "subtitles by y"},
          Clean{"No speech detected", "Kein Text erkannt"}, Clean{"Keine Sprache erkannt.", "Kein Text erkannt"},
          Clean{"Untertitel der Amara.org-Community", "Kein Text erkannt"},
          Clean{"siehe amara.org", "Kein Text erkannt"}}) {
        EXPECT_EQ(AudioTranscriptionService::cleanTranscript(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
    }
}

TEST(AuditLog, OnlyWellFormedIdsAreSentAndTheOrganisationFallsBackToTheSignedInUser) {
    // Outer spaces are cut and the letter case is kept. The first digit of the third group is the
    // version: 1 and 4 pass, 0 and 6 do not. The first digit of the fourth group is the variant: a
    // and b pass, c does not. The id of zeros fails, and so does one with a local prefix.
    for (const auto &[text, normalized] : std::vector<std::pair<const char *, const char *>>{
             {" 0f8fad5b-d9cb-469f-a165-70867728950e ", "0f8fad5b-d9cb-469f-a165-70867728950e"},
             {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
             {"0f8fad5b-d9cb-169f-b165-70867728950e", "0f8fad5b-d9cb-169f-b165-70867728950e"},
             {"0f8fad5b-d9cb-069f-a165-70867728950e", nullptr},
             {"0f8fad5b-d9cb-669f-a165-70867728950e", nullptr},
             {"0f8fad5b-d9cb-469f-c165-70867728950e", nullptr},
             {"00000000-0000-0000-0000-000000000000", nullptr},
             {"local_0f8fad5b-d9cb-469f-a165-70867728950e", nullptr},
             {"  ", nullptr}}) {
        const auto expected = normalized ? std::optional<QString>(QString::fromUtf8(normalized)) : std::nullopt;
        EXPECT_EQ(AuditLogService::_normalizeUuid(QString::fromUtf8(text)), expected) << text;
    }

    // Both ids are well formed by the rules above, so they can reach the request unchanged.
    const QString user = QStringLiteral("5b7c4f1e-2d3a-4b5c-8d9e-0f1a2b3c4d5e");
    const QString organization = QStringLiteral("7e9d1c2b-3a4f-4e5d-9c6b-7a8f9e0d1c2b");
    FakeAccountsBackend backend;
    Json session = {
        {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", {{"id", user.toStdString()}}}};
    backend.session = supabase::Session::fromJson(session, 0);
    int lookups = 0;
    // Answers one member row, the case in which the organisation can be told from the signed-in
    // user. The filter check shows that the search goes by that user.
    backend.onSelect = [&](QString, RowFilters filters) -> QCoro::Task<Json> {
        ++lookups;
        EXPECT_EQ(filters.at(0).column, QStringLiteral("auth_user_id")) << "a local member id is not looked up";
        co_return Json::array({{{"organization_id", organization.toStdString()}}});
    };
    std::vector<Json> sent;
    backend.onRpc = [&](QString name, Json params) -> QCoro::Task<Json> {
        EXPECT_EQ(name, QStringLiteral("log_activity"));
        sent.push_back(params);
        co_return Json(nullptr);
    };
    AuditLogService audit(backend);
    // Neither the organisation nor the member id is well formed. The first is replaced by the
    // result of the lookup, the second is sent as null.
    runTask(audit.logAction(QStringLiteral("game_log_created"), QStringLiteral("protocol"), QStringLiteral("log-1"),
                            QStringLiteral("game_log"), QStringLiteral("not-a-uuid"), QStringLiteral("local_17"),
                            nullptr));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(sent[0]["p_organization_id"], organization.toStdString());
    EXPECT_TRUE(sent[0]["p_member_id"].is_null());
    EXPECT_EQ(sent[0]["p_actor_user_id"], user.toStdString());
    // The entity id is not held to the id format: log-1 goes out as it is.
    EXPECT_EQ(sent[0]["p_entity_id"], "log-1");
    // A null context is sent as an empty object.
    EXPECT_EQ(sent[0]["p_context"], Json::object());
    EXPECT_EQ(sent[0]["p_success"], true);

    // A user with member rows in two clubs gets no organisation; a failing write still completes.
    backend.onSelect = [&](QString, RowFilters) -> QCoro::Task<Json> {
        // Both rows even carry the same organisation id, yet none is chosen: more than one row is
        // enough to leave it out.
        co_return Json::array(
            {{{"organization_id", organization.toStdString()}}, {{"organization_id", organization.toStdString()}}});
    };
    backend.onRpc = [&](QString, Json params) -> QCoro::Task<Json> {
        // Stored before the throw, so the request can be checked although the write fails.
        sent.push_back(params);
        throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                         QStringLiteral("refused"));
        co_return Json(nullptr);
    };
    // The refusal by the backend does not reach the caller, so a failed log entry cannot break the
    // action it records. The empty entity id becomes null.
    runTask(audit.logAction(QStringLiteral("logout"), QStringLiteral("auth"), QString(), QStringLiteral("member"),
                            std::nullopt, std::nullopt, Json::object()));
    // ASSERT rather than EXPECT, since reading sent[1] from a shorter vector would be undefined.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1]["p_organization_id"].is_null());
    EXPECT_TRUE(sent[1]["p_entity_id"].is_null());
    // Signed out: no actor, no lookup, still sent.
    backend.session.reset();
    // The page view goes through the same onRpc handler, which still throws, and completes all the
    // same.
    runTask(audit.logPageView(QStringLiteral("admin_settings_screen"), std::nullopt));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[2]["p_actor_user_id"].is_null());
    EXPECT_EQ(sent[2]["p_page_name"], "admin_settings_screen");
}

} // namespace
} // namespace quorvel::test
