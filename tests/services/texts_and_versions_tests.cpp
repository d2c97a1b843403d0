/*
 * Pins down the German and English texts shown for queued operations, and the rules for app
 * updates: version ordering, which store addresses may be opened, how a policy answer is read, and
 * the key that remembers a shown release note. The text cases call plain lookup functions with
 * both localizations. The update cases pass in fake callbacks for the URL opener and the remote
 * call, so they can see what was asked and decide the reply.
 */
#include "services/maintenance/update_policy_service.h"
#include "services/outbox/queued_operation_texts.h"

#include "../support/coro_test.h"
#include "../support/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace quorvel {
namespace {

const AppLocalizations &german() {
    return lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}});
}
const AppLocalizations &english() {
    return lookupAppLocalizations(AppLocale{QStringLiteral("en"), {}});
}

// Plain UTF-8 literals, converted with fromUtf8 when compared, since the German titles contain
// umlauts.
struct OperationTitle {
    const char *type;
    const char *de;
    const char *en;
};

// Some titles name the state reached rather than the operation: endFirstHalf reads "Halftime
// started". A changed type string would fall through to the generic title and fail its row.
TEST(QueuedOperationTexts, EveryOperationTypeHasItsTitleInBothLanguages) {
    const OperationTitle titles[] = {
        {"createGameLog", "Protokolleintrag erstellt", "Log entry created"},
        {"updateGameLog", "Protokolleintrag aktualisiert", "Log entry updated"},
        {"applyGoalMutation", "Tor synchronisieren", "Sync goal"},
        {"applyPhaseMutation", "Spielphase synchronisieren", "Sync game phase"},
        {"updateStructuredEventTime", "Ereigniszeit ändern", "Change event time"},
        {"uploadGameFile", "Bild hochladen", "Upload image"},
        {"uploadAudio", "Audio hochladen", "Upload audio"},
        {"createUnit", "Funkpartner hinzugefügt", "Radio partner added"},
        {"updateUnit", "Funkpartner aktualisiert", "Radio partner updated"},
        {"deleteUnit", "Funkpartner entfernt", "Radio partner removed"},
        {"createGame", "Spiel erstellt", "Game created"},
        {"updateGame", "Spiel aktualisiert", "Game updated"},
        {"deleteGame", "Spiel gelöscht", "Game deleted"},
        {"updateOrganization", "Vereinseinstellungen aktualisiert", "Organization settings updated"},
        {"updateMember", "Mitglied aktualisiert", "Member updated"},
        {"deleteMember", "Mitglied gelöscht", "Member deleted"},
        {"createRole", "Rolle erstellt", "Role created"},
        {"updateRole", "Rolle aktualisiert", "Role updated"},
        {"deleteRole", "Rolle gelöscht", "Role deleted"},
        {"assignRoleToMember", "Rolle zugewiesen", "Role assigned"},
        {"removeRoleFromMember", "Rolle entfernt", "Role removed"},
        {"createCompetition", "Wettbewerb erstellt", "Competition created"},
        {"updateCompetition", "Wettbewerb aktualisiert", "Competition updated"},
        {"deleteCompetition", "Wettbewerb gelöscht", "Competition deleted"},
        {"updateGameScore", "Spielstand aktualisiert", "Score updated"},
        {"clearGameLogs", "Protokoll geleert", "Logs cleared"},
        {"setPreparation", "Spiel in Vorbereitung gesetzt", "Game moved to preparation"},
        {"startFirstHalf", "Erste Halbzeit gestartet", "First half started"},
        {"endFirstHalf", "Halbzeit gestartet", "Halftime started"},
        {"startSecondHalf", "Zweite Halbzeit gestartet", "Second half started"},
        {"endFullTime", "Spiel beendet", "Game finished"},
        {"resetToScheduled", "Spiel auf geplant zurückgesetzt", "Game reset to scheduled"},
        {"revertToHalftime", "Spiel auf Halbzeit zurückgesetzt", "Game reverted to halftime"},
        {"markGameNotificationsRead", "Spielbenachrichtigungen gelesen", "Game notifications read"},
    };
    for (const OperationTitle &row : titles) {
        const QString type = QString::fromUtf8(row.type);
        EXPECT_EQ(offlineQueueOperationTitle(german(), type), QString::fromUtf8(row.de)) << row.type;
        EXPECT_EQ(offlineQueueOperationTitle(english(), type), QString::fromUtf8(row.en)) << row.type;
    }
}

// Lookup is exact, so different case, a trailing space or an empty type all get the generic title.
// Names resembling lookup keys are tried as well, to show that they cannot reach another text.
TEST(QueuedOperationTexts, UnknownValuesGetTheFallbackRow) {
    for (const char *type : {"unknown", "CreateGameLog", "createGameLog ", "", "offlineQueueOperationTitle_x",
                             "Fallback", "createGameLog_createGame"}) {
        EXPECT_EQ(offlineQueueOperationTitle(german(), QString::fromUtf8(type)), QStringLiteral("Offline-Änderung"))
            << type;
        EXPECT_EQ(offlineQueueOperationTitle(english(), QString::fromUtf8(type)), QStringLiteral("Offline change"))
            << type;
    }
    // Unknown entities get a generic word, whereas unknown fields keep their raw name, so the user
    // still sees which field is meant.
    EXPECT_EQ(offlineQueueEntityLabel(german(), QStringLiteral("Unit")), QStringLiteral("Eintrag"));
    EXPECT_EQ(offlineQueueEntityLabel(english(), QStringLiteral("mediaUpload")), QStringLiteral("Entry"));
    EXPECT_EQ(offlineQueueFieldLabel(german(), QStringLiteral("organizationId")), QStringLiteral("organizationId"));
    EXPECT_EQ(offlineQueueFieldLabel(english(), QStringLiteral("organizationId")), QStringLiteral("organizationId"));
}

TEST(QueuedOperationTexts, EntityAndFieldLabelsAndBetaBody) {
    EXPECT_EQ(offlineQueueEntityLabel(german(), QStringLiteral("gameLogs")), QStringLiteral("Spielprotokoll"));
    EXPECT_EQ(offlineQueueEntityLabel(english(), QStringLiteral("organization")), QStringLiteral("Organization"));
    EXPECT_EQ(offlineQueueFieldLabel(german(), QStringLiteral("guestSpectators")), QStringLiteral("Gästefans"));
    EXPECT_EQ(offlineQueueFieldLabel(english(), QStringLiteral("guestTeam")), QStringLiteral("Away team"));
    EXPECT_EQ(offlineQueueFieldLabel(german(), QStringLiteral("stadiumName")), QStringLiteral("Stadionname"));
    // The name itself contains %1. It must appear unchanged, so the inserted text may not be
    // searched for placeholders again.
    EXPECT_EQ(betaNotificationUnlockedBody(german(), QStringLiteral("Funk 100%1")),
              QStringLiteral("Funk 100%1 wurde für deinen Verein freigeschaltet."));
    EXPECT_EQ(betaNotificationUnlockedBody(english(), QStringLiteral("Radio")),
              QStringLiteral("Radio was unlocked for your club."));
}

// Expected is -1, 0 or 1 for a being older than, equal to or newer than b.
TEST(UpdatePolicy, CompareAppVersionsTable) {
    struct Row {
        const char *a;
        const char *b;
        int expected;
    };
    // Parts compare as numbers, so 9 is below 10, and missing or empty parts count as 0: "1.4"
    // equals "1.4.0" and "1..2" equals "1.0.2". The build after the plus breaks ties, with the
    // last one winning, so "1.2.3+4+5" equals "1.2.3+5". A leading V, a "-beta" suffix, outer
    // spaces and the letter in "+b12" make no difference.
    const Row rows[] = {
        {"1.4.9", "1.4.10", -1},     {"1.4", "1.4.0", 0},
        {"1.4.9+9", "1.4.9+10", -1}, {"1.4.9+9", "1.4.9", 1},
        {"V2.0", "1.9.9", 1},        {"1.4.9-beta+3", "1.4.9+3", 0},
        {"1.2.3+4+5", "1.2.3+5", 0}, {"1.2.3+4+5", "1.2.3+4", 1},
        {"1..2", "1.0.2", 0},        {"", "0", 0},
        {" 2.0 ", "2.0.0+0", 0},     {"10.0", "9.99.99", 1},
        {"1.4.10", "1.4.9", 1},      {"1.4.9+b12", "1.4.9+12", 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(compareAppVersions(QString::fromUtf8(row.a), QString::fromUtf8(row.b)), row.expected)
            << row.a << " vs " << row.b;
        // Swapping the arguments must flip the sign; rows expecting 0 stay 0.
        EXPECT_EQ(compareAppVersions(QString::fromUtf8(row.b), QString::fromUtf8(row.a)), -row.expected)
            << row.b << " vs " << row.a;
    }
}

// An address is passed on only if it has an http or https scheme and a host. This keeps a policy
// answer from starting local files, scripts or other applications.
TEST(UpdatePolicy, OnlyWebAddressesWithAHostAreOpened) {
    struct Row {
        const char *address;
        bool opened;
    };
    const Row rows[] = {
        {"  https://apps.microsoft.com/detail/quorvel  ", true},
        {"http://downloads.example.org/quorvel.msi", true},
        {"HTTPS://example.org", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"qorv://game/1", false},
        {"ms-settings:windowsupdate", false},
        {"https://", false},
        {"not an address", false},
        {"", false},
        {"//example.org/path", false},
    };
    for (const Row &row : rows) {
        QList<QUrl> asked;
        ExternalUrlOpener opener = [&asked](QUrl url) -> QCoro::Task<bool> {
            asked.push_back(url);
            // The opener reports success each time, so a false result must come from the address
            // check itself.
            co_return true;
        };
        const bool result = test::runTask(openAppStoreUrl(QString::fromUtf8(row.address), opener));
        EXPECT_EQ(result, row.opened) << row.address;
        // The result alone would not show that the opener was left alone for a refused address, so
        // the calls are counted.
        EXPECT_EQ(asked.size(), row.opened ? 1 : 0) << row.address;
    }
}

// The same policy must come out whether the answer is an object or its JSON text, and any other
// shape or a failed call gives no policy instead of an exception.
TEST(UpdatePolicy, CheckPolicyReadsMapsAndJsonTextAndTurnsAnythingElseIntoNone) {
    const Json map = Json::parse(R"({"state":"optional_update","store_url":" https://x.example/s ",
                                     "release":{"version":"2.0.0","whats_new_de":"Neu"}})");
    // The callback below holds these by reference, so one service can be given a new answer or a
    // failure between calls. They are declared first and so outlive it.
    Json answer;
    Json sentParams;
    bool fail = false;
    const QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    AppVersionGateService service(preferences, [&](QString name, Json params) -> QCoro::Task<Json> {
        EXPECT_EQ(name, QStringLiteral("get_app_update_policy"));
        sentParams = params;
        if (fail) {
            throw AppException(QStringLiteral("connection refused"));
        }
        co_return Json(answer);
    });
    answer = map;
    const auto fromMap = test::runTask(service.checkPolicy());
    ASSERT_TRUE(fromMap);
    // The installed version is sent in two pieces, the version text and the build as a number.
    EXPECT_EQ(sentParams, Json::parse(R"({"p_platform":"windows","p_channel":"production",
                                          "p_installed_version":"1.4.9","p_installed_build_number":9})"));
    answer = map.dump();
    EXPECT_EQ(test::runTask(service.checkPolicy()), fromMap);
    EXPECT_TRUE(fromMap->isUpdateAvailable());
    // The address in the answer has a leading and a trailing space, which reading removes.
    EXPECT_EQ(fromMap->storeUrl, QStringLiteral("https://x.example/s"));

    test::LogCapture log;
    // An array is refused even when it wraps a valid policy, and so is text that parses to an
    // array. Broken JSON text ends the same way.
    for (const Json &other : {Json::array({map}), Json(nullptr), Json(3), Json("[1,2]"), Json("{not json")}) {
        answer = other;
        EXPECT_FALSE(test::runTask(service.checkPolicy())) << other.dump();
    }
    // From here the remote call throws. The caller only sees an empty result, so the log line is
    // the one place where the reason appears.
    fail = true;
    EXPECT_FALSE(test::runTask(service.checkPolicy()));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppVersionGate] update policy unavailable: connection refused")));
}

// The key is built from channel, version and build, so each release gets its own shown mark. No
// release and a blank version both give "unknown".
TEST(UpdatePolicy, WhatsNewKeysPerRelease) {
    AppUpdatePolicy policy;
    EXPECT_EQ(AppVersionGateService::whatsNewShownKey(policy), QStringLiteral("whats_new_shown_production_unknown"));
    AppRelease release;
    release.version = QStringLiteral("  ");
    policy.release = release;
    EXPECT_EQ(AppVersionGateService::whatsNewShownKey(policy), QStringLiteral("whats_new_shown_production_unknown"));
    policy.release->version = QStringLiteral("2.0.0");
    // A release without a build number uses 0, giving "2.0.0_0"; with build 9 the ending becomes
    // "1.4.9_9".
    EXPECT_EQ(AppVersionGateService::whatsNewShownKey(policy), QStringLiteral("whats_new_shown_production_2.0.0_0"));
    policy.release->buildNumber = 9;
    policy.release->version = QStringLiteral("1.4.9");
    EXPECT_EQ(AppVersionGateService::whatsNewShownKey(policy), QStringLiteral("whats_new_shown_production_1.4.9_9"));
}

} // namespace
} // namespace quorvel
