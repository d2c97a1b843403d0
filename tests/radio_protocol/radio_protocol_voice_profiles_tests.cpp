// The voice profiles' sample: it never outlives its recording, and only a full one is enrolled.
#include "radio_protocol_screen_fixture.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_state.h"

namespace quorvel {
namespace {

using RadioLogVoiceProfilesTest = RadioLogScreensTest;

// Takes five ways out of a recording and checks after each one the message, whether the enrolment
// was requested and that the sample folder is empty.
TEST_F(RadioLogVoiceProfilesTest, TheSampleIsDeletedOnEveryExit) {
    const QString tooShort = QStringLiteral("Das Profil braucht mindestens zwei Minuten Aufnahme.");
    const QString failed =
        QStringLiteral("Das Stimmprofil konnte nicht erstellt werden. Bitte pr\u00fcfe die Verbindung und versuche "
                       "es erneut.");
    struct Case {
        const char *name;
        std::chrono::seconds recorded; // before the finish; 150 s finishes by itself
        qint64 bytes;                  // audio in the file
        int enrolStatus;
        QByteArray enrolBody;
        std::optional<QString> error;
        // Whether the enrolment request goes out, not whether it succeeds: it is true for the 422
        // and 500 answers as well.
        bool enrolled;
    };
    // The sizes follow from 32,000 bytes a second: 4,800,000 is 150 s, 3,200,000 is 100 s and
    // 3,840,000 is exactly the 120 s required. 3,839,999 is one byte short and is turned down
    // before a request is made.
    const Case cases[] = {
        {"finished by itself and enrolled", 150s, 4'800'000, 200, "{}", std::nullopt, true},
        {"stopped before two minutes", 100s, 3'200'000, 200, "{}", tooShort, false},
        {"the file holds less than two minutes", 150s, 3'839'999, 200, "{}", tooShort, false},
        {"the backend finds too little speech", 150s, 3'840'000, 422, "{\"error\":\"reference_audio_too_short\"}",
         tooShort, true},
        {"the backend fails", 150s, 4'800'000, 500, "{\"error\":\"boom\"}", failed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sampleBytes = c.bytes;
        http->enrolStatus = c.enrolStatus;
        http->enrolBody = c.enrolBody;
        // The log is shared by the cases, so it is emptied for the count below to cover this case
        // alone.
        http->calls.clear();
        auto screen = openScreen();
        runTask(screen->state().startRecording());
        ASSERT_TRUE(screen->state().recording());
        ASSERT_EQ(leftSamples().size(), 1);
        // finish() is not called on this path: the recording has to end by itself on the last of
        // the 150 steps.
        if (c.recorded >= 150s) {
            for (int s = 0; s < 150; ++s) {
                clock.advance(1s);
            }
        } else {
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(c.recorded));
            runTask(screen->state().finish());
        }
        // Both are awaited because the enrolment still runs after the recording has ended.
        ASSERT_TRUE(pollUntil([&] { return !screen->state().recording() && !screen->state().processing(); }));
        EXPECT_EQ(screen->state().errorText(), c.error);
        EXPECT_EQ(http->calls.filter(QStringLiteral("enroll-radio-voice-profile")).size(), c.enrolled ? 1 : 0);
        EXPECT_TRUE(leftSamples().isEmpty()) << leftSamples().join(u',').toStdString();
        // Closed only after the folder was checked, so the deletion is shown to come from the
        // finish and not from closing the screen.
        screen.reset();
        test::drainEvents(20ms);
    }
}

TEST_F(RadioLogVoiceProfilesTest, ClosingTheScreenWhileRecordingDropsTheSample) {
    auto screen = openScreen();
    runTask(screen->state().startRecording());
    clock.advance(30s);
    // Makes the empty folder at the end meaningful: there was a sample to delete.
    ASSERT_EQ(leftSamples().size(), 1);
    screen.reset();
    test::drainEvents(20ms);
    EXPECT_TRUE(leftSamples().isEmpty());
    EXPECT_TRUE(http->calls.filter(QStringLiteral("enroll")).isEmpty());
}

TEST_F(RadioLogVoiceProfilesTest, FinishWaitsForTheFullLength) {
    auto screen = openScreen();
    runTask(screen->state().startRecording());
    // Stops one second before the limit to show that the recording does not end early; the single
    // step below then ends it.
    for (int s = 0; s < 149; ++s) {
        clock.advance(1s);
    }
    EXPECT_TRUE(screen->state().recording()) << "still recording at 2:29";
    clock.advance(1s);
    ASSERT_TRUE(pollUntil([&] { return !screen->state().recording() && !screen->state().processing(); }));
    EXPECT_EQ(screen->state().errorText(), std::nullopt);
}

} // namespace
} // namespace quorvel
