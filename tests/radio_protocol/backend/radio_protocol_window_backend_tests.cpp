// The running application against the local backend with the demo club: the club lead opens the
// AI radio log from the drawer, records a test from the replayed WAV file, sees the level move,
// stops, finds the log in the hub, opens it (no PDF before the final analysis) and deletes it.
// With $QUORVEL_RENDER_DIR set, the screens are saved as pictures.

#include "window_app.h"

#include "platform/radio_recorder.h"
#include "platform/wav_format.h"
#include "screens/beta/radio_protocol_screens.h"
#include "screens/home/home_frame.h"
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
    QByteArray pcm(4 * 16000 * 2, '\0');
    for (int i = 0; i < 4 * 16000; ++i) {
        const double sample = 0.25 * std::sin(2 * M_PI * 440.0 * i / 16000.0);
        qToLittleEndian<qint16>(qint16(sample * 32767), pcm.data() + 2 * i);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("radio_replay.wav"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(WavFormat::header(pcm.size()) + pcm);
    return path;
}

class RadioProtocolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        qputenv(kRadioReplayWavVariable, writeReplayWav(dir.path()).toUtf8());
        app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("de"), {1280, 720}});
    }
    void TearDown() override {
        drainEvents(std::chrono::milliseconds(2000));
        app.reset();
        qunsetenv(kRadioReplayWavVariable);
    }

    void render(const char *name) {
        const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!out.isEmpty()) {
            drainEvents(std::chrono::milliseconds(300));
            QDir().mkpath(out);
            app->window()->grab().save(out + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
        }
    }

    QWidget *waitForWindowChild(const char *name) {
        QWidget *found = nullptr;
        pollUntil(
            [&] {
                found = app->window()->findChild<QWidget *>(QString::fromLatin1(name));
                return found && found->isVisible();
            },
            std::chrono::seconds(30));
        return found;
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<WindowApp> app;
};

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
            hub = qobject_cast<RadioProtocolScreen *>(app->top());
            return hub && !hub->loading();
        },
        std::chrono::seconds(60)))
        << app->topName().toStdString();
    render("radio_hub");
    auto *test = app->find<QPushButton>("radio_hub_test");
    ASSERT_TRUE(test) << "the lead manages the radio log";
    test->click();
    QWidget *unlimited = waitForWindowChild("radio_test_duration_0");
    ASSERT_TRUE(unlimited);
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
            return recording && recording->recorderState().recording;
        },
        std::chrono::seconds(60)))
        << app->topName().toStdString();
    // The replayed tone moves the meter.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *verdict = app->find<QLabel>("radio_level_verdict");
            return verdict && verdict->text() != QStringLiteral("Inaktiv") &&
                   recording->recorderState().elapsed >= std::chrono::seconds(3);
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(app->find<QLabel>("radio_level_verdict")->text(), QStringLiteral("Guter Pegel"));
    render("radio_recording");
    app->find<QPushButton>("radio_recording_stop")->click();

    ASSERT_TRUE(recording->recorderState().session);
    const QString sessionId = recording->recorderState().session->id;
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *state = app->find<QLabel>("radio_recording_state");
            return state && state->text() == QStringLiteral("Aufnahme beendet") &&
                   !app->find<QPushButton>("radio_recording_stop");
        },
        std::chrono::seconds(30)));
    render("radio_recording_done");
    app->find<QToolButton>("list_screen_back")->click();

    // The hub lists the log after the recording screen closed.
    QPushButton *card = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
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
            return session && app->find<QLabel>("radio_session_headline");
        },
        std::chrono::seconds(60)));
    // Until the final analysis is ready the PDF is not offered.
    EXPECT_FALSE(app->find<QToolButton>("radio_session_pdf")->isEnabled());
    render("radio_session");

    // The deletion asks first, removes the log on the backend and closes the screen.
    app->find<QToolButton>("radio_session_delete")->click();
    QWidget *accept = waitForWindowChild("app_confirm_accept");
    ASSERT_TRUE(accept);
    drainEvents(std::chrono::milliseconds(400));
    qobject_cast<QPushButton *>(accept)->click();
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<RadioProtocolScreen *>(app->top()) != nullptr; },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(pollUntil(
        [&] {
            return b.sql("SELECT 1 FROM public.radio_protocol_sessions WHERE id = '" + sessionId.toStdString() + "'")
                .empty();
        },
        std::chrono::seconds(30)));
    hub = qobject_cast<RadioProtocolScreen *>(app->top());
    ASSERT_TRUE(pollUntil(
        [&] {
            return std::none_of(hub->sessions().begin(), hub->sessions().end(),
                                [&](const RadioProtocolSession &s) { return s.id == sessionId; });
        },
        std::chrono::seconds(30)));
}

} // namespace
