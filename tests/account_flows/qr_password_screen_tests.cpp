// The password step after a QR sign-in: the status check on opening, the field rules of both
// modes, saving and its failure, and the sign-out that leads to the start screen.

#include "account_flows_support.h"

#include "screens/auth/login_qr_password_screen.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Fixture that drives the screen through a scripted backend. The flags at its end are the script:
// the handlers installed in the constructor capture this and read them at call time, so a test may
// change one between two calls without installing anything again.
class QrPasswordScreenTest : public ::testing::Test, public AuthFixture {
protected:
    QrPasswordScreenTest() {
        prefs.setString(QStringLiteral("auth_user_id"), QStringLiteral("qr-user"));
        prefs.setString(QStringLiteral("login_identifier"), QStringLiteral("sam@demo.test"));
        // Accepts every password, and the session's user id is the same "qr-user" that was stored
        // as auth_user_id above.
        backend.onSignIn = [](QString email, QString) -> QCoro::Task<supabase::Session> {
            co_return fakeSession(QStringLiteral("qr-user"), email, 0);
        };
        backend.onFunction = [this](QString name, Json body) -> QCoro::Task<EdgeFunctionResponse> {
            // A body without an action yields null here, which equals neither action name, so such
            // a call ends in the refusal at the bottom.
            const Json action = body.value("action", Json(nullptr));
            if (name == u"login-qr-code" && action == "passwordStatus") {
                if (statusFails) {
                    throw supabase::BackendException(supabase::ErrorSource::Functions, 500, QString(),
                                                     QStringLiteral("down"));
                }
                co_return EdgeFunctionResponse{200, Json{{"success", true}, {"requiresPasswordChange", required}}};
            }
            if (name == u"login-qr-code" && action == "setPassword" && acceptsPassword) {
                // Mirrors a server that remembers: after an accepted password a later
                // passwordStatus answers that no change is required.
                required = false;
                co_return EdgeFunctionResponse{200, Json{{"success", true}}};
            }
            // A refusal arrives as status 200 with success false, not as an exception, so the code
            // under test has to read the body to notice it.
            co_return EdgeFunctionResponse{200, Json{{"success", false}, {"code", "WEAK"}}};
        };
        reset = std::make_unique<PasswordResetService>(backend, *auth, prefs, clock);
        // The last dependency is a factory for the start screen. A bare widget is enough, since
        // the tests only look at whether the factory was run.
        screen = std::make_unique<LoginQrPasswordScreen>(LoginQrPasswordScreen::Dependencies{*reset, *auth, {}, [this] {
                                                                                                 startOpened = true;
                                                                                                 return new QWidget;
                                                                                             }});
        QObject::connect(screen.get(), &LoginQrPasswordScreen::completed, [this] { completed = true; });
    }

    QLineEdit *edit(const char *name) { return screen->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    LoginQrPasswordState &state() { return *screen->state(); }
    // Saves what the fields hold, as the save button does.
    void save() { runTask(state().save(edit("qrPassword")->text(), edit("qrPasswordRepeat")->text())); }
    // Gives an empty string both for a label that does not exist and for one that is hidden.
    // isHidden reads the label's own flag; isVisible would be false for every label here, because
    // the screen itself is never shown.
    QString shown(const char *name) {
        auto *label = screen->findChild<QLabel *>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Counts the setPassword requests that were sent, refused ones included.
    int passwordSets() const {
        int sets = 0;
        for (const auto &call : backend.calls) {
            // The kind has to be compared first: value() throws on JSON that is not an object, and
            // a recorded sign-out or refresh carries a number or null as its body. The bool adds 0
            // or 1.
            sets += call.kind == u"function:login-qr-code" && call.body.value("action", Json()) == "setPassword";
        }
        return sets;
    }

    // Declared before the screen that is built on it, so it is destroyed after the screen.
    std::unique_ptr<PasswordResetService> reset;
    std::unique_ptr<LoginQrPasswordScreen> screen;
    bool required = true;
    bool statusFails = false;
    bool acceptsPassword = true;
    bool completed = false;
    bool startOpened = false;
};

} // namespace

// "Abcdef1" fails on length with 7 characters. "Äbcdefg1" has 8, but Ä lies outside A to Z and so
// leaves it without a capital; "ÄBCDEFGx1" passes because B to G supply the capitals, x the small
// letter and 1 the digit.
TEST(QrPasswordRule, CapitalSmallLetterAndDigitFromTheLatinRangesAndEightCharacters) {
    const struct {
        const char *password;
        bool accepted;
    } cases[] = {
        {"Abcdefg1", true}, {"abcdefg1", false}, {"ABCDEFG1", false}, {"Abcdefgh", false},
        {"Abcdef1", false}, {"Äbcdefg1", false}, {"ÄBCDEFGx1", true}, {"", false},
    };
    for (const auto &c : cases) {
        // fromUtf8 matters for the length: Ä is two bytes in the source string but one character
        // in the QString.
        EXPECT_EQ(isAcceptableQrPassword(QString::fromUtf8(c.password)), c.accepted) << c.password;
    }
}

TEST_F(QrPasswordScreenTest, AStepNoLongerRequiredCompletesAtOnce) {
    required = false;
    // The state counts as checking from its construction, before checkStatus has been called.
    EXPECT_TRUE(state().isCheckingStatus());
    runTask(state().checkStatus());
    EXPECT_TRUE(completed);
    EXPECT_EQ(passwordSets(), 0);
}

TEST_F(QrPasswordScreenTest, AFailedCheckShowsItsTextAndARecheckGoesOn) {
    statusFails = true;
    runTask(state().checkStatus());
    EXPECT_FALSE(state().isCheckingStatus());
    EXPECT_EQ(state().errorText(),
              QStringLiteral("Der Passwortstatus konnte nicht geprüft werden. Bitte versuche es erneut."));
    // A failed check must not lock the member out: the save button stays usable although the
    // status is unknown.
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("qrPasswordSave"))->isEnabled());

    // Pictures are written only when the variable names a folder; otherwise the test skips this.
    // They show the error text of the failed check, one file per width, such as
    // qr_password_1280.png.
    if (const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !folder.isEmpty()) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            screen->resize(size);
            // Lets the layout settle at the new size before the picture is taken.
            drainEvents();
            screen->grab().save(QStringLiteral("%1/qr_password_%2.png").arg(folder).arg(size.width()));
        }
    }

    statusFails = false;
    runTask(state().checkStatus());
    EXPECT_FALSE(state().errorText());
    EXPECT_FALSE(completed) << "still required: the member enters a password";
}

TEST_F(QrPasswordScreenTest, SavingChecksTheFieldsThenSetsThePasswordOrSaysWhyNot) {
    runTask(state().checkStatus());
    edit("qrPassword")->setText(QStringLiteral("Abcdefg1"));
    // The first password meets the rule, so only the difference in the last digit can cause the
    // refusal.
    edit("qrPasswordRepeat")->setText(QStringLiteral("Abcdefg2"));
    save();
    EXPECT_EQ(shown("qrPasswordRepeatError"), QStringLiteral("Die Passwörter stimmen nicht überein."));
    // Now the capital is missing. The repeat field still holds "Abcdefg2", yet the message
    // expected is the one about the rule, under the first field.
    edit("qrPassword")->setText(QStringLiteral("abcdefg1"));
    save();
    EXPECT_EQ(shown("qrPasswordError"), QStringLiteral("Mindestens 8 Zeichen mit Groß-/Kleinbuchstaben und Zahl."));
    EXPECT_EQ(passwordSets(), 0) << "refused fields send nothing";

    // The server refuses and the step is still required: the text, the fields kept, usable again.
    acceptsPassword = false;
    edit("qrPassword")->setText(QStringLiteral("Abcdefg1"));
    edit("qrPasswordRepeat")->setText(QStringLiteral("Abcdefg1"));
    save();
    EXPECT_EQ(
        state().errorText(),
        QStringLiteral("Das Passwort konnte nicht gespeichert werden. Prüfe den Status oder versuche es erneut."));
    EXPECT_FALSE(state().isSaving());
    // The retry below relies on this: it saves again without typing anything.
    EXPECT_EQ(edit("qrPassword")->text(), QStringLiteral("Abcdefg1"));
    EXPECT_FALSE(completed);

    acceptsPassword = true;
    save();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(state().isSaving()) << "nothing can be pressed while the page goes";
}

TEST_F(QrPasswordScreenTest, TheExistingPasswordModeAsksOnlyForAPasswordAndTheSwitchEmptiesTheFields) {
    runTask(state().checkStatus());
    // Some text has to be there first, or the check that the switch empties the field would prove
    // nothing.
    edit("qrPassword")->setText(QStringLiteral("x"));
    screen->findChild<QPushButton *>(QStringLiteral("qrPasswordSwitchMode"))->click();
    EXPECT_TRUE(state().useExistingPassword());
    EXPECT_TRUE(edit("qrPassword")->text().isEmpty());
    // isVisibleTo asks whether the field would be visible if the screen were, which gives an
    // answer for a screen that is never shown.
    EXPECT_FALSE(edit("qrPasswordRepeat")->isVisibleTo(screen.get()));
    save();
    EXPECT_EQ(shown("qrPasswordError"), QStringLiteral("Bitte gib dein Passwort ein."));
    // The empty field is refused before any sign-in request goes out.
    EXPECT_EQ(backend.count(QStringLiteral("signIn")), 0);
}

TEST_F(QrPasswordScreenTest, SigningOutLeadsToTheStartScreen) {
    runTask(state().checkStatus());
    screen->findChild<QPushButton *>(QStringLiteral("qrPasswordLogout"))->click();
    // The click returns before the sign-out has finished, and there is no task to wait on, so the
    // test polls for the flag set by the start screen's factory.
    pollUntil([this] { return startOpened; });
    EXPECT_TRUE(startOpened);
    EXPECT_GE(backend.count(QStringLiteral("signOut")), 1);
}
