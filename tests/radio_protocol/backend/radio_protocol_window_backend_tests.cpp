// The running application against the local backend with the demo club: the club lead opens the
// AI radio log from the drawer, records a test from the replayed WAV file, sees the level and the
// transcribed message, stops, and on the session screen corrects the message, gets the PDF offered
// once the final analysis is ready and deletes the log; a steward sees the hub without the radio
// managers' actions.
// With $QUORVEL_RENDER_DIR set, the screens are saved as pictures.

#include "demo_window_test.h"
#include "own_gateway.h"
#include "window_app.h"
#include "window_steps.h"

#include "platform/radio_recorder.h"
#include "platform/wav_format.h"
#include "screens/home/home_frame.h"
#include "screens/radio_protocol/radio_protocol_hub_screen.h"
#include "screens/radio_protocol/radio_protocol_hub_state.h"
#include "screens/radio_protocol/radio_protocol_recording_screen.h"
#include "screens/radio_protocol/radio_protocol_session_screen.h"
#include "screens/radio_protocol/radio_protocol_session_state.h"
#include "widgets/keyboard_access.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Four seconds of a tone at about -12 dBFS, 16 kHz mono, as the replay source plays it.
QString writeReplayWav(const QString &folder) {
    // Four seconds at 16000 samples a second and two bytes a sample make 128000 bytes; sample i is
    // written at byte 2 * i.
    QByteArray pcm(4 * 16000 * 2, '\0');
    for (int i = 0; i < 4 * 16000; ++i) {
        // A peak of 0.25 of full scale is 20 * log10(0.25), about -12 dB. Scaled by 32767 it
        // reaches at most 8191, well inside a qint16.
        const double sample = 0.25 * std::sin(2 * M_PI * 440.0 * i / 16000.0);
        // WAV stores PCM samples little-endian, so the bytes are placed explicitly instead of in
        // the host's order.
        qToLittleEndian<qint16>(qint16(sample * 32767), pcm.data() + 2 * i);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("radio_replay.wav"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The header is given the size of the audio in bytes, 128000 here, not the number of samples.
    file.write(WavFormat::header(pcm.size()) + pcm);
    return path;
}

// Runs the demo window with a WAV file in place of a microphone. The constructor's settings are in
// place before any SetUp runs, and the replay variable is set around the base class's whole SetUp
// and TearDown.
class RadioProtocolWindowTest : public DemoWindowTest {
protected:
    RadioProtocolWindowTest() {
        // A gateway with a storage folder: the segments' audio goes up before it is transcribed.
        withOwnGateway = true;
        closeAfter = std::chrono::milliseconds(2000);
    }
    void SetUp() override {
        // The variable comes before the base SetUp, so whatever that starts can already read it.
        // The WAV file goes into the fixture's own folder.
        qputenv(kRadioReplayWavVariable, writeReplayWav(dir.path()).toUtf8());
        DemoWindowTest::SetUp();
    }
    void TearDown() override {
        // The base is torn down first, while the variable still holds; unsetting it afterwards
        // keeps the replay out of later tests in the same process.
        DemoWindowTest::TearDown();
        qunsetenv(kRadioReplayWavVariable);
    }

    // Does nothing unless the picture folder is set, so ordinary runs skip the extra wait; name
    // becomes the file name without its ending.
    void render(const char *name) {
        const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!out.isEmpty()) {
            drainEvents(std::chrono::milliseconds(300));
            QDir().mkpath(out);
            app->window()->grab().save(out + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
        }
    }

    // Polls for up to 30 seconds and returns what the last look found: null when no child has that
    // name, and after the full wait also a child that is still hidden.
    QWidget *waitForWindowChild(const char *name) {
        QWidget *found = nullptr;
        pollUntil(
            [&] {
                // Looked up again on each poll, because a dialog's widgets may not exist yet when
                // the wait begins.
                found = app->window()->findChild<QWidget *>(QString::fromLatin1(name));
                return found && found->isVisible();
            },
            std::chrono::seconds(30));
        return found;
    }
};

// Follows one log through its whole life. The session id read from the recording screen ties the
// steps together: it names the hub card and selects the rows checked after the deletion.
TEST_F(RadioProtocolWindowTest, TheLeadRecordsCorrectsExportsAndDeletesATestLog) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    auto *frame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(frame) << app->topName().toStdString();
    frame->menuButton()->click();
    QWidget *entry = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            // The drawer may not exist right after the click, and its entry may be there before it
            // is enabled, so both are looked up afresh on each poll.
            entry = frame->currentDrawer()
                        ? frame->currentDrawer()->findChild<QWidget *>(QStringLiteral("drawer_radio_protocol"))
                        : nullptr;
            return entry && entry->isEnabled();
        },
        std::chrono::seconds(30)));
    widgets::pressPressable(entry);

    RadioProtocolScreen *hub = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            // The cast gives null while another screen is on top, so one poll covers both the
            // change of screen and the end of the hub's loading.
            hub = qobject_cast<RadioProtocolScreen *>(app->top());
            return hub && !hub->state().loading();
        },
        std::chrono::seconds(60)))
        << app->topName().toStdString();
    render("radio_hub");
    auto *test = app->find<QPushButton>("radio_hub_test");
    ASSERT_TRUE(test) << "the lead manages the radio log";
    test->click();
    // A duration of 0 means no time limit, so the recording runs until the test presses stop.
    QWidget *unlimited = waitForWindowChild("radio_test_duration_0");
    ASSERT_TRUE(unlimited);
    // Lets the dialog that has just become visible settle before it is clicked; the dialogs
    // further down get the same pause.
    drainEvents(std::chrono::milliseconds(400));
    qobject_cast<QPushButton *>(unlimited)->click();
    QWidget *confirm = waitForWindowChild("radio_notice_confirm");
    ASSERT_TRUE(confirm);
    drainEvents(std::chrono::milliseconds(400));
    qobject_cast<QPushButton *>(confirm)->click();

    RadioProtocolRecordingScreen *recording = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            recording = qobject_cast<RadioProtocolRecordingScreen *>(app->top());
            // The screen can be on top before its recorder runs, so its presence alone is not
            // enough to go on.
            return recording && recording->state().recorder().recording;
        },
        std::chrono::seconds(60)))
        << app->topName().toStdString();
    // The replayed tone moves the meter.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *verdict = app->find<QLabel>("radio_level_verdict");
            // The first chunk could already move the verdict; the three seconds as well make sure
            // there is a stretch of audio to close and send.
            return verdict && verdict->text() != QStringLiteral("Inaktiv") &&
                   recording->state().recorder().elapsed >= std::chrono::seconds(3);
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(app->find<QLabel>("radio_level_verdict")->text(), QStringLiteral("Guter Pegel"));
    render("radio_recording");
    app->find<QPushButton>("radio_recording_stop")->click();

    // The closed segment goes up, is transcribed, and the final analysis follows the stop.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *status = app->find<QLabel>("radio_pipeline_text");
            // The isEmpty() test has to stand before front(), which must not be called on an empty
            // list. The text and the entry are both awaited, since they need not change in the
            // same moment.
            return status && status->text() == QStringLiteral("Finales Protokoll ist bereit") &&
                   !recording->state().entries().isEmpty() && recording->state().entries().front().isFinal();
        },
        std::chrono::seconds(90)))
        << (app->find<QLabel>("radio_pipeline_text") ? app->find<QLabel>("radio_pipeline_text")->text().toStdString()
                                                     : std::string());
    EXPECT_EQ(recording->state().entries().front().displayText(), QStringLiteral("Funkspruch 1"));
    EXPECT_EQ(app->find<QLabel>("radio_recording_state")->text(), QStringLiteral("Aufnahme beendet"));
    render("radio_recording_done");
    // Copied before the back button is pressed, because the recording screen and its state may be
    // gone afterwards.
    const QString sessionId = recording->state().entries().front().sessionId;
    app->find<QToolButton>("list_screen_back")->click();

    // The hub lists the log again from the backend after the recording screen closed.
    QPushButton *card = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            // The hub is taken from the top again rather than from the earlier pointer, and the
            // card is searched for only once the hub is back.
            hub = qobject_cast<RadioProtocolScreen *>(app->top());
            card = hub ? app->find<QPushButton>(("radio_hub_session_" + sessionId.toStdString()).c_str()) : nullptr;
            return card != nullptr;
        },
        std::chrono::seconds(60)));
    card->click();
    RadioProtocolSessionScreen *session = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            session = qobject_cast<RadioProtocolSessionScreen *>(app->top());
            // The PDF is offered only when the final analysis is ready, so waiting for
            // pdfEnabled() also covers the checks below.
            return session && !session->state().entries().isEmpty() && session->state().pdfEnabled();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(app->find<QLabel>("radio_session_headline")->text(), QStringLiteral("Finales Protokoll"));
    EXPECT_TRUE(app->find<QToolButton>("radio_session_pdf")->isEnabled());
    render("radio_session");

    // A correction of the message and its speaker reaches the backend.
    const QString entryId = session->state().entries().front().id;
    app->find<QPushButton>(("radio_entry_" + entryId.toStdString()).c_str())->click();
    auto *speaker = qobject_cast<QLineEdit *>(waitForWindowChild("radio_edit_speaker"));
    ASSERT_TRUE(speaker);
    drainEvents(std::chrono::milliseconds(400));
    speaker->setText(QStringLiteral("Zentrale"));
    render("radio_session_edit");
    // Needs no wait of its own, since the speaker field of the same dialog is already visible.
    qobject_cast<QPushButton *>(app->window()->findChild<QWidget *>(QStringLiteral("radio_edit_save")))->click();
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto rows =
                b.sql("SELECT speaker_label, analysis_state FROM public.radio_protocol_entries WHERE id = '" +
                      entryId.toStdString() + "'");
            // Saving does two things to the row: it stores the new speaker and moves the entry
            // from final to manual. The row count is tested first so that rows[0] exists.
            return !rows.empty() && rows[0][0] == std::string("Zentrale") && rows[0][1] == std::string("manual");
        },
        std::chrono::seconds(30)));
    // The row in the database does not prove that the open screen took the change over, so its
    // state is awaited separately.
    ASSERT_TRUE(pollUntil(
        [&] {
            return !session->state().entries().isEmpty() &&
                   session->state().entries().front().displaySpeaker() == QStringLiteral("Zentrale");
        },
        std::chrono::seconds(30)));

    // The deletion asks first, removes the log on the backend and closes the screen.
    app->find<QToolButton>("radio_session_delete")->click();
    QWidget *accept = waitForWindowChild("app_confirm_accept");
    ASSERT_TRUE(accept);
    drainEvents(std::chrono::milliseconds(400));
    qobject_cast<QPushButton *>(accept)->click();
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<RadioProtocolScreen *>(app->top()) != nullptr; },
                          std::chrono::seconds(30)));
    // Returning to the hub does not show that the log is gone, so the table itself is asked. The
    // session pointer is not used any more from here on.
    ASSERT_TRUE(pollUntil(
        [&] {
            return b.sql("SELECT 1 FROM public.radio_protocol_sessions WHERE id = '" + sessionId.toStdString() + "'")
                .empty();
        },
        std::chrono::seconds(30)));
    hub = qobject_cast<RadioProtocolScreen *>(app->top());
    ASSERT_TRUE(pollUntil(
        [&] {
            // Also true for an empty list, which is what remains if this was the only log.
            return std::none_of(hub->state().sessions().begin(), hub->state().sessions().end(),
                                [&](const RadioProtocolSession &s) { return s.id == sessionId; });
        },
        std::chrono::seconds(30)));
}

// A steward without the radio settings' right records from the hub, but is offered neither the
// test recording nor the radio names.
TEST_F(RadioProtocolWindowTest, AStewardReachesTheHubWithoutTheRadioManagersActions) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")))
        << app->topName().toStdString();
    auto *frame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(frame) << app->topName().toStdString();
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_radio_protocol"), std::chrono::seconds(30)));
    RadioProtocolScreen *hub = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            hub = qobject_cast<RadioProtocolScreen *>(app->top());
            return hub && !hub->state().loading();
        },
        std::chrono::seconds(60)))
        << app->topName().toStdString();
    // Checked only after loading has ended, so a missing button cannot merely be one that is not
    // built yet. Finding the refresh button shows that the lookup works on this screen.
    EXPECT_FALSE(hub->state().canManage());
    EXPECT_FALSE(app->find<QPushButton>("radio_hub_test"));
    EXPECT_FALSE(app->find<QToolButton>("radio_hub_names"));
    EXPECT_TRUE(app->find<QToolButton>("radio_hub_refresh"));
}

} // namespace
