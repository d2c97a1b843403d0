// Signing out or switching while a radio recording runs asks first; declining keeps the
// recording, confirming stops it under its own account before the next guard has its say.

#include "radio_protocol_fakes.h"
#include "screens/radio_protocol/radio_recording_exit_guard.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::runTask;

// The guard behind it: records that it was asked and lets the caller go on.
struct RecordingNextGuard final : LiveLocationExitGuard {
    // Both methods write to one list, so it shows which of them the guard in front passed on to,
    // and in what order.
    QStringList calls;
    QCoro::Task<bool> confirmAndStopIfNeeded(QWidget *, Action) override {
        calls << QStringLiteral("confirm");
        co_return true;
    }
    QCoro::Task<void> stopIfNeeded() override {
        calls << QStringLiteral("stop");
        co_return;
    }
};

TEST(RadioRecordingExitGuard, AsksWhileRecordingAndStopsUnderTheRecordersAccount) {
    // The button text is compared in English below. The provider is set statically for the whole
    // process, so the test clears it again at its end.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    QTemporaryDir dir;
    test::FakeClock clock{Timestamp::nowUtc()};
    test::FakeRadioRemote remote;
    auto worker = std::make_shared<SqliteWorker>();
    QString account = QStringLiteral("account-a");
    RadioProtocolRecordingService recording(RadioProtocolRecordingService::Environment{
        std::make_unique<test::FakeRadioRecorder>(),
        std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), remote, clock, dir.path(),
        [] { return false; }, [&account] { return account; }});
    RecordingNextGuard next;
    RadioRecordingExitGuard guard(recording, next);
    QWidget window;
    window.resize(1280, 720);
    new QVBoxLayout(&window);
    window.show();
    // Looked up anew on each call, because every question brings its own dialog; a null result
    // means that none is open.
    const auto dialog = [&] { return window.findChild<QWidget *>(QStringLiteral("app_confirm_dialog")); };
    // The ASSERT leaves only this lambda, not the test. After the click the event loop has to run,
    // so that the dialog can close and the waiting coroutine can go on.
    const auto answer = [&](bool confirm) {
        ASSERT_TRUE(dialog());
        dialog()
            ->findChild<QPushButton *>(confirm ? QStringLiteral("app_confirm_accept")
                                               : QStringLiteral("app_confirm_cancel"))
            ->click();
        drainEvents(400ms);
    };

    // Nothing recorded: no question, the next guard decides.
    EXPECT_TRUE(runTask(guard.confirmAndStopIfNeeded(&window, LiveLocationExitGuard::Action::logout)));
    EXPECT_EQ(next.calls, QStringList{"confirm"});
    EXPECT_EQ(dialog(), nullptr);

    runTask(recording.start(std::nullopt, std::nullopt, "member-1", "org-1", "Funkprobe"));
    const QString sessionId = recording.currentState().session->id;
    // Declining has to come first: it leaves the recording running, so the second round still has
    // something to ask about. Confirming first would end the recording, and no dialog would open
    // in the round after it.
    for (const bool confirm : {false, true}) {
        // The task starts at once and stays suspended at the question. Waiting for it here with
        // runTask would block, since the click that answers it comes further down.
        auto asking = guard.confirmAndStopIfNeeded(&window, LiveLocationExitGuard::Action::switchAccount);
        drainEvents(400ms);
        ASSERT_TRUE(dialog());
        QStringList texts;
        for (QPushButton *button : dialog()->findChildren<QPushButton *>()) {
            texts << button->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Stop and switch"))) << texts.join('|').toStdString();
        answer(confirm);
        EXPECT_EQ(runTask(std::move(asking)), confirm);
        EXPECT_EQ(recording.currentState().recording, !confirm);
    }
    // One call stems from the check before the recording, the other from the confirmed round.
    EXPECT_EQ(next.calls, (QStringList{"confirm", "confirm"})) << "declining never reaches the next guard";

    // Stopped before the switch: saved under the account that recorded, not the next one.
    account = QStringLiteral("account-b");
    EXPECT_EQ(runTask(recording.store().sessions("org-1", "account-a")).size(), 1);
    EXPECT_TRUE(runTask(recording.store().sessions("org-1", "account-b")).isEmpty());
    const auto row = runTask(recording.store().session(sessionId));
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->endedAt.has_value());

    // Stopping once the question was asked elsewhere asks nothing more.
    runTask(recording.start(std::nullopt, std::nullopt, "member-1", "org-1", "Funkprobe"));
    // The recording ends without a dialog, and the next guard gets stopIfNeeded rather than a
    // second confirmation.
    runTask(guard.stopIfNeeded());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(recording.currentState().recording);
    EXPECT_EQ(next.calls, (QStringList{"confirm", "confirm", "stop"}));
    drainEvents(50ms);
    widgets::KitEnvironment::setLanguageProvider({});
}

} // namespace
} // namespace quorvel
