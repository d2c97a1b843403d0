// The reset screens: the code screen's local checks, countdown and steps, the recovery screen's
// requirements, its way back, and what both show in German and English.

#include "account_flows_support.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/password_reset_code_screen.h"
#include "screens/auth/password_reset_link_screen.h"
#include "support/contrast_probe.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Runs the state objects behind the two reset screens, then the widgets themselves, against a
// scripted backend and a hand-moved clock. The constructor answers backend functions with success,
// and codeState() writes the screen's notices into a shared list that the tests read from the end.
// The code flow moves in a fixed order: sendCode() leads to step 1 and yields the request id,
// verifyCode() uses that id and leads to step 2, and setNewPassword() ends the flow. The recovery
// flow hangs on the user id given at construction. The widget tests read visible texts and find
// controls by object name.
class ResetScreensTest : public ::testing::Test, public AuthFixture {
protected:
    ResetScreensTest() {
        reset = std::make_unique<PasswordResetService>(backend, *auth, prefs, clock);
        // The request id is built from the identifier as it arrives, so "r-12" proves that "12"
        // was sent. The answer names no waiting time, which is what puts the 60 s default to the
        // test.
        backend.onFunction = [](QString name, Json body) -> QCoro::Task<EdgeFunctionResponse> {
            if (name == u"start-password-reset") {
                Json answer{{"requestId", "r-" + body["identifier"].get<std::string>()}, {"maskedTarget", "s***@x.de"}};
                co_return EdgeFunctionResponse{200, answer};
            }
            co_return EdgeFunctionResponse{200, Json{{"success", true}}};
        };
    }

    std::unique_ptr<PasswordResetCodeScreenState> codeState() {
        auto state = std::make_unique<PasswordResetCodeScreenState>(*reset, *auth, clock);
        // The lambda writes to the fixture, and no context object ends the connection early. The
        // returned state must therefore go before the fixture does, as it does when a test body
        // holds it as a local.
        QObject::connect(state.get(), &PasswordResetCodeScreenState::notice,
                         [this](PasswordResetCodeScreenState::NoticeKind kind, const QString &text) {
                             // The first character carries the kind: "!" for an error, "+" for
                             // anything else. One string comparison then checks both kind and
                             // text.
                             notices << (kind == PasswordResetCodeScreenState::NoticeKind::error ? u'!' : u'+') + text;
                         });
        return state;
    }

    // Members of this class are destroyed before the bases, so the service goes before the
    // backend, auth, prefs and clock it was built on.
    std::unique_ptr<PasswordResetService> reset;
    QStringList notices;
};

// The texts of the screen's labels and buttons that show, labels first, as a reader sees them.
QStringList resetScreenTexts(QWidget *screen) {
    QStringList seen;
    for (auto *label : screen->findChildren<QLabel *>()) {
        // isVisibleTo asks whether the widget would show if the screen did. isVisible would be
        // false throughout when the host window is never shown, as in the language test.
        if (label->isVisibleTo(screen)) {
            seen << label->text();
        }
    }
    for (auto *button : screen->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(screen)) {
            seen << button->text();
        }
    }
    return seen;
}

} // namespace

TEST_F(ResetScreensTest, CodeScreenChecksLocallyAndCountsDownTheResend) {
    auto state = codeState();
    // Neither an address nor a number, so it is refused before a request goes out and the call
    // list stays empty.
    state->identifier = QStringLiteral("Max Mustermann");
    runTask(state->sendCode());
    // takeLast also removes the notice, so a later check cannot pass on an old one. It needs a
    // list that is not empty.
    EXPECT_EQ(notices.takeLast(), QStringLiteral("!Bitte gib eine gültige E-Mail oder Telefonnummer ein."));
    EXPECT_TRUE(backend.calls.empty());

    // Two digits are enough for the local check. The blanks around them are trimmed before
    // sending, or the id below would be "r- 12 ".
    state->identifier = QStringLiteral(" 12 ");
    runTask(state->sendCode());
    EXPECT_EQ(state->step(), 1);
    EXPECT_EQ(state->requestId(), QStringLiteral("r-12"));
    EXPECT_EQ(state->retryAfterSeconds(), 60) << "no wait in the answer: 60 s";
    EXPECT_FALSE(state->canResend());
    // Both sides of the limit: after 59 s one second is left and the resend is still locked, and
    // at 60 s it opens.
    clock.advance(59s);
    EXPECT_EQ(state->retryAfterSeconds(), 1);
    EXPECT_FALSE(state->canResend());
    clock.advance(1s);
    EXPECT_EQ(state->retryAfterSeconds(), 0);
    EXPECT_TRUE(state->canResend());

    // The resend goes to the identifier of the first step and restarts the countdown.
    runTask(state->sendCode());
    EXPECT_EQ(backend.calls.back().body, (Json{{"identifier", "12"}}));
    EXPECT_EQ(state->retryAfterSeconds(), 60);

    // Too short, too long, and the right length with a letter in it. Each must add its own notice,
    // since takeLast removes the one before.
    for (const QString &code : {QStringLiteral("12345"), QStringLiteral("1234567"), QStringLiteral("12a456")}) {
        state->code = code;
        runTask(state->verifyCode());
        EXPECT_EQ(notices.takeLast(), QStringLiteral("!Bitte einen gültigen 6-stelligen Code eingeben"));
    }
    // Six characters with a leading sign pass the local check, and the code reaches the server
    // unchanged, sign included.
    state->code = QStringLiteral("+12345");
    runTask(state->verifyCode());
    EXPECT_EQ(backend.calls.back().body, (Json{{"requestId", "r-12"}, {"code", "+12345"}}));
    EXPECT_EQ(state->step(), 2);

    // Seven characters and a confirmation that differs break two rules at once. The notice names
    // the length, so that rule is checked before the comparison.
    state->newPassword = QStringLiteral("1234567");
    state->confirmation = QStringLiteral("other");
    runTask(state->setNewPassword());
    EXPECT_EQ(notices.takeLast(), QStringLiteral("!Passwort muss mindestens 8 Zeichen lang sein"));
}

TEST_F(ResetScreensTest, CodeScreenFinishesEvenWhenTheSignOutAfterTheResetFails) {
    auto state = codeState();
    state->identifier = QStringLiteral("sam@x.de");
    runTask(state->sendCode());
    state->code = QStringLiteral("123456");
    runTask(state->verifyCode());
    // Set just before the last step, so that the sign-out after the reset has a session to end.
    backend.session = fakeSession(QStringLiteral("u-1"), QStringLiteral("sam@x.de"), 0);
    backend.onSignOut = [](supabase::SignOutScope) -> QCoro::Task<void> {
        // The co_return behind the throw is never reached, but it makes the lambda a coroutine.
        // The exception is then stored in the task and surfaces where the task is awaited, not at
        // the call.
        throw supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1"));
        co_return;
    };
    bool finished = false;
    QObject::connect(state.get(), &PasswordResetCodeScreenState::finished, [&finished] { finished = true; });
    state->newPassword = QStringLiteral("new-password");
    state->confirmation = QStringLiteral("new-password");
    runTask(state->setNewPassword());
    EXPECT_TRUE(finished);
    // last() shows that no error notice followed the success: the failed sign-out stays silent.
    EXPECT_EQ(notices.last(), QStringLiteral("+Passwort erfolgreich geändert"));
    EXPECT_FALSE(state->busy());
}

TEST_F(ResetScreensTest, RecoveryScreenRequirementsAndWayBack) {
    FakeOwnAccountBackend account;
    PasswordRecoveryService recovery(backend, account);
    int logins = 0;
    // The states get pointers to objects of this test and a callback that counts ways back to the
    // login. These are declared before the states and so outlive them.
    ResetPasswordScreenState::Dependencies deps{&recovery, auth.get(), &backend, [&logins] { ++logins; }};

    backend.session = fakeSession(QStringLiteral("u-1"), QString(), 0);
    ResetPasswordScreenState withSession(deps, QStringLiteral("u-1"));
    // The confirmation is still empty here, so canSubmit() does not wait for it. "abcdef12" below
    // has eight characters and digits but no capital, and is refused.
    withSession.setNewPassword(QStringLiteral("Abcdefg12"));
    EXPECT_TRUE(withSession.canSubmit()) << "no special character needed";
    withSession.setNewPassword(QStringLiteral("abcdef12"));
    EXPECT_FALSE(withSession.canSubmit());

    // A back gesture while the update runs does nothing.
    Gate<Json> updating;
    // The update stops at the gate until the test releases it, which holds the state busy for as
    // long as the checks need.
    account.onUpdatePassword = [&updating](QString) -> QCoro::Task<Json> {
        auto waiting = updating.wait();
        co_return co_await waiting;
    };
    withSession.setNewPassword(QStringLiteral("Abcdefg12"));
    withSession.setConfirmation(QStringLiteral("Abcdefg12"));
    auto running = startTask(withSession.resetPassword());
    EXPECT_TRUE(withSession.busy());
    withSession.back();
    // back() hands out no task to wait for, so the events are run first. Otherwise the zero counts
    // could just mean that its work had not started.
    drainEvents(1ms);
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(backend.count(QStringLiteral("signOut")), 0);
    // Releases the gate with an error. The message must appear behind "Fehler: ", and busy must be
    // cleared on this path too.
    updating.state->setError(std::make_exception_ptr(RecoveryAuthError(QStringLiteral("Zu schwach"))));
    drainEvents(1ms);
    ASSERT_TRUE(running->done);
    EXPECT_EQ(withSession.errorText(), QStringLiteral("Fehler: Zu schwach"));
    EXPECT_FALSE(withSession.busy());

    // Without a recovery user: the notice, no reset, and the way back signs nobody out.
    ResetPasswordScreenState without(deps, std::nullopt);
    // The same password was accepted above, so the missing user alone blocks it. The backend still
    // holds the u-1 session, which shows that the id given at construction decides, and that the
    // way back leaves this session alone.
    without.setNewPassword(QStringLiteral("Abcdefg12"));
    EXPECT_FALSE(without.canSubmit());
    EXPECT_EQ(without.errorBoxText(),
              QStringLiteral("Kein Reset-Token gefunden. Bitte beantragen Sie einen neuen Link."));
    runTask(without.returnToLogin());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(backend.count(QStringLiteral("signOut")), 0);
}

TEST_F(ResetScreensTest, ScreensShowTheirTextsInGermanAndEnglish) {
    FakeOwnAccountBackend account;
    PasswordRecoveryService recovery(backend, account);
    // Unset or empty means that no pictures are written; the checks run either way.
    const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        const AppLocalizations &texts = lookupAppLocalizations(AppLocale{language, {}});
        QWidget host;
        // Must come before the screens are built as children of the host, so that they find these
        // texts from the start.
        AppLocalizations::install(&host, &texts);
        host.resize(1280, 720);
        auto *code = new PasswordResetCodeScreen(*reset, *auth, clock, &host);
        code->resize(1280, 720);
        code->show();
        const QStringList codeTexts = resetScreenTexts(code);
        EXPECT_TRUE(
            codeTexts.contains(language == u"de" ? QStringLiteral("Schritt 1 von 3") : QStringLiteral("Step 1 of 3")));
        EXPECT_TRUE(
            codeTexts.contains(language == u"de" ? QStringLiteral("Code senden") : QStringLiteral("Send code")));
        if (!shots.isEmpty()) {
            code->grab().save(QDir(shots).filePath(QStringLiteral("reset_code_%1.png").arg(language)));
        }
        // Deleting a child takes it off its parent's list, so the host does not delete it again,
        // and the link screen starts with the host to itself.
        delete code;

        ResetPasswordScreenState::Dependencies deps{&recovery, auth.get(), &backend, {}};
        auto *link = new ResetPasswordScreen(deps, std::nullopt, &host);
        link->resize(1280, 720);
        link->show();
        // Goes through the line edit, not the state, so it also checks that typed text reaches the
        // requirement marks.
        link->findChild<QLineEdit *>(QStringLiteral("resetPasswordPassword"))->setText(QStringLiteral("Abcdefgh"));
        const QStringList linkTexts = resetScreenTexts(link);
        EXPECT_TRUE(linkTexts.contains(language == u"de" ? QStringLiteral("Zur Anmeldung zurück")
                                                         : QStringLiteral("Back to login")));
        EXPECT_EQ(link->findChild<QLabel *>(QStringLiteral("resetPasswordErrorText"))->text(),
                  language == u"de"
                      ? QStringLiteral("Kein Reset-Token gefunden. Bitte beantragen Sie einen neuen Link.")
                      : QStringLiteral("No reset token found. Please request a new link."));
        // Without a recovery user the button stays disabled whatever the password, while the
        // requirement marks still follow the typed text.
        EXPECT_FALSE(link->findChild<QPushButton *>(QStringLiteral("resetPasswordSubmit"))->isEnabled());
        EXPECT_TRUE(
            link->findChild<QLabel *>(QStringLiteral("resetPasswordRequirement1"))->property("fulfilled").toBool());
        if (!shots.isEmpty()) {
            link->grab().save(QDir(shots).filePath(QStringLiteral("reset_link_%1.png").arg(language)));
        }
        delete link;
    }
}

// Built inside another page, before any window with texts holds it (as the forgotten-password
// page builds it), the reset speaks the active language, not German; and its back arrow on the
// white bar is seen.
TEST_F(ResetScreensTest, WithoutInstalledTextsTheResetSpeaksTheActiveLanguageAndItsBackArrowIsSeen) {
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    // The provider is set for the whole process. The guard resets it on each way out, including
    // the early return of a failed ASSERT, so later tests do not inherit English.
    const auto restore = qScopeGuard([] { widgets::KitEnvironment::setLanguageProvider({}); });
    QWidget wrapper;
    auto *code = new PasswordResetCodeScreen(*reset, *auth, clock, &wrapper);
    wrapper.resize(800, 600);
    code->resize(800, 600);
    wrapper.show();
    drainEvents(std::chrono::milliseconds(5));
    const QStringList seen = resetScreenTexts(code);
    EXPECT_TRUE(seen.contains(QStringLiteral("Step 1 of 3"))) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Send code"))) << seen.join(" | ").toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("Code senden")));

    auto *back = code->findChild<QPushButton *>(QStringLiteral("passwordResetBack"));
    ASSERT_TRUE(back);
    const QImage image = code->grab().toImage();
    // Inside the corner, where a button fill would be, not the rounding's edge.
    const QRect arrow = QRect(back->mapTo(code, QPoint(0, 0)), back->size()).adjusted(3, 3, -3, -3);
    EXPECT_GE(drawnContrast(image, arrow), 4.5)
        << "arrow on " << image.pixelColor(arrow.topLeft() + QPoint(1, 1)).name().toStdString();
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        code->grab().save(QDir(folder).filePath(QStringLiteral("reset_code_800x600_en.png")));
    }
}
