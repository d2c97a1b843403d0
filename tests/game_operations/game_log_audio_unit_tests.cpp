// Audio path rules and the signed-address fallbacks, with storage in memory.
#include "fake_http_server.h"
#include "games_fakes.h"

#include "services/supabase/game_log_audio_operations.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kLog = QStringLiteral("11111111-2222-4333-8444-555555555555");

QByteArray wavBytes() {
    // The length must be given because the literal holds zero bytes: without it the array would
    // end after the fifth byte. With the 28 zeros appended below, the sample is 44 bytes long.
    QByteArray b("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    b.append(QByteArray(28, '\0'));
    return b;
}

QByteArray m4aBytes() {
    // The literal is split before "ftyp" because f is a hex digit and would otherwise be read as
    // part of the \x20 escape.
    return QByteArray("\x00\x00\x00\x20"
                      "ftypM4A \x00\x00\x00\x00",
                      16);
}

class AudioUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The odd 123 milliseconds let the upload test see that the path carries the full
        // millisecond value and not whole seconds.
        clock.setNow(Timestamp::fromMillisSinceEpoch(1740837600123));
        supabase::ClientOptions options;
        options.url = server.url();
        options.anonKey = QStringLiteral("anon-key");
        options.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(options);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        deps.clock = &clock;
        gateway = std::make_unique<SupabaseService>(deps);
        audio = std::make_unique<GameLogAudioOperations>(*gateway, storage, &clock);
    }

    // Members are destroyed in reverse order, so audio goes before the gateway it refers to, and
    // the gateway before the client and clock it was given by pointer.
    FakeHttpServer server;
    FakeClock clock;
    std::shared_ptr<FakeAudioStorage> storage = std::make_shared<FakeAudioStorage>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    std::unique_ptr<GameLogAudioOperations> audio;
};

} // namespace

// The id depends on nothing but the entry and the path, so saving the same recording again leads
// to the same row. The third group of the expected value starts with 5, the UUID version.
TEST(GameLogAudioRules, RowIdIsTheNameBasedUuidOfEntryAndPath) {
    // Reference value computed independently (RFC 4122 v5, URL namespace).
    EXPECT_EQ(GameLogAudioOperations::audioRowId(
                  kLog, QStringLiteral("game_logs/g1/11111111-2222-4333-8444-555555555555_42.m4a")),
              QStringLiteral("55924673-7aa7-509f-a9aa-d269e80c627a"));
}

TEST(GameLogAudioRules, ExtensionFollowsTheRealFormat) {
    struct Case {
        QByteArray bytes;
        const char *ext;
    };
    // The recognised formats are told apart by their bytes, not by a file name. The last two
    // cases, unknown text and an empty array, pin m4a as the fallback.
    const Case cases[] = {
        {wavBytes(), "wav"},
        {m4aBytes(), "m4a"},
        {QByteArray("OggS\x00\x02", 6), "ogg"},
        {QByteArray("ID3\x04\x00", 5), "mp3"},
        {QByteArray("fLaC\x00", 5), "flac"},
        {QByteArray("unknown bytes"), "m4a"},
        {QByteArray(), "m4a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(GameLogAudioOperations::audioExtension(c.bytes), QLatin1String(c.ext));
    }
}

TEST(GameLogAudioRules, PathCandidatesFromStoredValues) {
    struct Case {
        QString raw;
        QStringList expected;
    };
    // The trimmed value comes first, then the shorter forms: "/audio/game_logs/…" loses its slash
    // and then its "audio/" prefix. A full address yields itself and the object path without the
    // query. A blank value yields no candidate.
    const Case cases[] = {
        {QStringLiteral("game_logs/g/e_1.m4a"), {QStringLiteral("game_logs/g/e_1.m4a")}},
        {QStringLiteral("  audio/game_logs/g/e_1.m4a "),
         {QStringLiteral("audio/game_logs/g/e_1.m4a"), QStringLiteral("game_logs/g/e_1.m4a")}},
        {QStringLiteral("/audio/game_logs/g/e_1.m4a"),
         {QStringLiteral("/audio/game_logs/g/e_1.m4a"), QStringLiteral("audio/game_logs/g/e_1.m4a"),
          QStringLiteral("game_logs/g/e_1.m4a")}},
        {QStringLiteral("https://x.test/storage/v1/object/public/audio/game_logs/g/e_1.m4a"),
         {QStringLiteral("https://x.test/storage/v1/object/public/audio/game_logs/g/e_1.m4a"),
          QStringLiteral("game_logs/g/e_1.m4a")}},
        {QStringLiteral("https://x.test/storage/v1/object/sign/audio/game_logs/g/e_1.m4a?token=abc"),
         {QStringLiteral("https://x.test/storage/v1/object/sign/audio/game_logs/g/e_1.m4a?token=abc"),
          QStringLiteral("game_logs/g/e_1.m4a")}},
        {QStringLiteral("   "), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(GameLogAudioOperations::audioPathCandidates(c.raw), c.expected);
    }
}

TEST_F(AudioUnitTest, UploadPathUsesUploadIdOrTheMillisecondsAndTheRealExtension) {
    const QString first = runTask(audio->uploadGameLogAudio(wavBytes(), QStringLiteral("g1"), kLog));
    EXPECT_EQ(first, QStringLiteral("game_logs/g1/") + kLog + QStringLiteral("_1740837600123.wav"));
    // Without an upload id the clock alone separates two uploads for the same entry, so one
    // millisecond is enough for a new path.
    clock.advance(std::chrono::milliseconds(1));
    const QString second = runTask(audio->uploadGameLogAudio(wavBytes(), QStringLiteral("g1"), kLog));
    EXPECT_NE(first, second);
    // A given upload id takes the place of the milliseconds, so a repeated upload meets the same
    // object instead of leaving a second one.
    const QString named =
        runTask(audio->uploadGameLogAudio(m4aBytes(), QStringLiteral("g1"), kLog, QStringLiteral("u7")));
    const QString again =
        runTask(audio->uploadGameLogAudio(m4aBytes(), QStringLiteral("g1"), kLog, QStringLiteral("u7")));
    EXPECT_EQ(named, again);
    EXPECT_EQ(named, QStringLiteral("game_logs/g1/") + kLog + QStringLiteral("_u7.m4a"));
    ASSERT_EQ(storage->uploads.size(), 4u);
    EXPECT_EQ(storage->uploads[0].cacheControl, "3600");
    EXPECT_EQ(storage->uploads[0].contentType, "audio/wav");
    EXPECT_EQ(storage->uploads[3].contentType, "audio/mp4");
    EXPECT_EQ(storage->objects.size(), 3u); // the named upload replaced its object
}

TEST_F(AudioUnitTest, SignedAddressTriesCandidatesInOrder) {
    // Only the form without the "audio/" prefix exists, so the first candidate has to fail before
    // the second one is signed.
    storage->objects["game_logs/g/e_1.m4a"] = "x";
    const QString url = runTask(audio->getAudioFileUrl(QStringLiteral("audio/game_logs/g/e_1.m4a")));
    EXPECT_EQ(storage->signAttempts, (QStringList{"audio/game_logs/g/e_1.m4a", "game_logs/g/e_1.m4a"}));
    EXPECT_TRUE(url.contains(QLatin1String("expires=3600")));

    // Cleared so that the list compared below holds the attempts of the second call alone.
    storage->signAttempts.clear();
    try {
        runTask(audio->getAudioFileUrl(QStringLiteral("/missing.m4a")));
        FAIL() << "a missing object gave an address";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Object not found: missing.m4a")); // the last error
    }
    EXPECT_EQ(storage->signAttempts, (QStringList{"/missing.m4a", "missing.m4a"}));

    try {
        // A blank path has no candidates and therefore no storage error to pass on; the message
        // quotes the value as given, with its two spaces.
        runTask(audio->getAudioFileUrl(QStringLiteral("  ")));
        FAIL() << "a blank path gave an address";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid storage path for audio URL: \"  \""));
    }
}
