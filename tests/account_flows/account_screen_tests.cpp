// The own-account screen on a scripted backend: the cached name while the server is away, the
// server's contact data replacing it, the save button following real edits, the password
// change's checks before any call, the contact change's messages, the English texts, and answers
// that arrive after the screen closed.

#include "account_flows_support.h"

#include "screens/account/account_security_screen.h"
#include "screens/core/app_navigator.h"
#include "support/coro_test.h"
#include "support/fake_file_picker.h"
#include "support/window_fit.h"
#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/safe_file_picker.h"

#include <supabase/errors.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Takes the place of the parts around the account screen that it calls for a names write and for
// the language. The names write notes its arguments before it waits, so a test can see that a
// write began even while the gate holds it back.
class RecordingAccountNeighbours final : public OwnAccountNeighbours {
public:
    QStringList saved;
    Gate<bool> *hold = nullptr; // when set, a names write ends only when the test opens it
    // The entry has the form "id:first last": id "m-1" with "Max" and "Muster" gives "m-1:Max
    // Muster". The fourth argument is dropped. With hold null the task ends at once; with a gate
    // set it stays suspended until the test gives the gate a value.
    QCoro::Task<void> updateMemberNames(QString memberId, QString first, QString last, QString) override {
        saved << memberId + ':' + first + ' ' + last;
        if (hold) {
            auto waiting = hold->wait();
            co_await waiting;
        }
    }
    // The widget has no parent, so whoever receives it has to take it over.
    QWidget *startScreen() override { return new QWidget; }
    QString languageCode() const override { return language; }
    // The new code goes straight into the field that languageCode() reads, so a test can check the
    // outcome of a click on a language button there.
    QCoro::Task<void> changeLanguage(QString code) override {
        language = code;
        co_return;
    }
    // Starts as German, which is why the German button is the checked one when a screen opens.
    QString language = QStringLiteral("de");
};

// The co_return behind the throw is not reached, but it makes this function a coroutine. The
// exception therefore ends up in the task and surfaces where that is awaited, as a failed
// connection would, and not at the plain call.
QCoro::Task<EdgeFunctionResponse> unreachable() {
    throw supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                       QStringLiteral("Connection refused"));
    co_return EdgeFunctionResponse{};
}

// Wraps a body in a successful answer with status 200. The body is taken by value, so it lives in
// the coroutine's frame and does not depend on a temporary of the calling lambda.
QCoro::Task<EdgeFunctionResponse> contact(Json body) {
    co_return EdgeFunctionResponse{200, std::move(body)};
}

// The order of the fields matters: own is built over account and safePicker over picker, so each
// fake has to be declared before the object that receives it. What the constructor uses beyond
// these fields comes from the AuthFixture base, which is complete before the first of them is
// built.
struct AccountScreenTest : ::testing::Test, AuthFixture {
    AccountScreenTest() : own(backend, account, *auth, &audit, clock), safePicker(picker, clock) {}

    // The screen belongs to member "m-1", which is why the preference keys in these tests end in
    // that id. The caller takes the new widget over: a test either holds it in a unique_ptr or
    // pushes it on a navigator.
    AccountSecurityScreen *open() {
        return new AccountSecurityScreen(OwnAccountContext{own, *auth, prefs, safePicker, hood}, "org-1", "m-1");
    }
    // Gives a null string when no bar is showing. That compares equal to an empty one, so
    // comparing with QString() checks that no message is on show.
    static QString snack(QWidget *w) {
        auto *bar = widgets::CustomSnackBar::current(w);
        return bar ? bar->text() : QString();
    }

    FakeOwnAccountBackend account;
    OwnAccountService own;
    FakeFilePicker picker;
    widgets::SafeFilePicker safePicker;
    RecordingAccountNeighbours hood;
};

} // namespace

TEST_F(AccountScreenTest, CachedNameWhileOfflineThenServerDataAndSaveFollowsRealEdits) {
    // The stray blanks are deliberate. The first word becomes the first name and the rest, "Peter
    // Muster", the last name, while the leading, doubled and trailing blanks vanish. The avatar's
    // initials "MP" come from "Max" and "Peter".
    prefs.setString("member_name_m-1", "  Max  Peter Muster ");
    backend.onFunction = [](QString, Json) { return unreachable(); };
    std::unique_ptr<AccountSecurityScreen> screen(open());
    screen->resize(1280, 720);
    screen->show();
    // Lets the read that opening started run into its connection error before the fields are
    // examined.
    drainEvents();
    auto *first = screen->findChild<QLineEdit *>("accountFirstName");
    auto *last = screen->findChild<QLineEdit *>("accountLastName");
    auto *save = screen->findChild<QPushButton *>("accountSave");
    EXPECT_FALSE(screen->state()->loading());
    EXPECT_EQ(first->text(), "Max");
    EXPECT_EQ(last->text(), "Peter Muster");
    EXPECT_EQ(snack(screen.get()), QString()) << "a cached name means no error";
    EXPECT_EQ(screen->findChild<QLabel *>("accountAvatar")->property("initials").toString(), "MP");

    // The server is back from here on. The phone is null and its verified flag is the string
    // "true", so one answer covers both a missing contact and a flag of the wrong type.
    backend.onFunction = [](QString, Json) {
        return contact({{"firstName", "Maxi"},
                        {"lastName", "Muster"},
                        {"memberNumber", "4711-9"},
                        {"email", "maxi@club.de"},
                        {"emailVerified", true},
                        {"phone", nullptr},
                        {"phoneVerified", "true"}});
    };
    // Loads again on the same open screen and waits for the end, so the checks below see the
    // server's "Maxi" in place of the cached "Max".
    runTask(screen->state()->load());
    EXPECT_EQ(first->text(), "Maxi");
    EXPECT_EQ(screen->findChild<QLabel *>("accountMemberNumber")->text(), "4711-9");
    EXPECT_EQ(screen->findChild<QLabel *>("accountBadge_email")->text(), "Bestätigt");
    // Only the boolean true counts as verified.
    EXPECT_EQ(screen->findChild<QLabel *>("accountBadge_sms")->text(), "Nicht bestätigt");
    // A null phone shows as not provided, and its button offers to add a number instead of
    // changing one.
    EXPECT_EQ(screen->findChild<QLabel *>("accountValue_sms")->text(), "Nicht hinterlegt");
    EXPECT_EQ(screen->findChild<QPushButton *>("accountChange_sms")->toolTip(), "Telefonnummer hinzufügen");
    // A successful load leaves the whole profile under a key of its own, apart from the plain name
    // the test stored at its start.
    EXPECT_TRUE(prefs.getString("account_profile_cache_v1_m-1").has_value());
    // Pictures are written only when the variable names a folder. Without it the test skips the
    // resizing and the walk through the tabs.
    if (const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !folder.isEmpty()) {
        auto *tabs = screen->findChild<QTabWidget *>("accountTabs");
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            screen->resize(size);
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                drainEvents();
                screen->grab().save(QStringLiteral("%1/account_%2_%3.png").arg(folder).arg(tab).arg(size.width()));
            }
        }
        // Back to the first tab, so the edits below start from the same tab with or without
        // pictures.
        tabs->setCurrentIndex(0);
    }

    // The fields still hold what the server sent, so there is nothing to save yet.
    EXPECT_FALSE(save->isEnabled());
    first->setText(" Maxi ");
    EXPECT_FALSE(save->isEnabled()) << "blanks around a name are no change";
    first->setText("Max");
    EXPECT_TRUE(save->isEnabled());
    // Called on the state and not through the button, so that runTask can wait for the write to
    // end before the results are read.
    runTask(screen->state()->saveProfile(first->text(), last->text()));
    // One entry proves one write. The name on this device follows it, and the button goes grey
    // again because the saved name is now the one that edits are compared with.
    EXPECT_EQ(hood.saved, QStringList{"m-1:Max Muster"});
    EXPECT_EQ(prefs.getString("member_name_m-1"), QString("Max Muster"));
    EXPECT_EQ(snack(screen.get()), "Persönliche Daten gespeichert.");
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(AccountScreenTest, NothingCachedAndNoServerShowsTheLoadError) {
    // Same failure as in the test before, but without a stored name there is nothing to show in
    // its place, so the error has to be told.
    backend.onFunction = [](QString, Json) { return unreachable(); };
    std::unique_ptr<AccountSecurityScreen> screen(open());
    screen->show();
    drainEvents();
    EXPECT_EQ(snack(screen.get()), "Kontodaten konnten nicht geladen werden.");
}

TEST_F(AccountScreenTest, PasswordChangeRefusesBeforeAnyCall) {
    PasswordChangeFlow flow(own);
    flow.show();
    // All fields are empty here. The current password is asked for first, before anything is said
    // about the new one.
    flow.findChild<QPushButton *>("flowAction")->click();
    EXPECT_EQ(snack(&flow), "Gib dein aktuelles Passwort ein.");
    struct Case {
        const char *next;
        const char *repeat;
        const char *message;
    };
    flow.findChild<QLineEdit *>("flowCurrentPassword")->setText("current1");
    // Each row gets past the checks before it and fails at the next. "1234567" has 7 characters,
    // one too few. "12345678" and "12345679" are long enough but differ in the last digit.
    // "current1" has exactly 8 characters and is repeated correctly, so only its being the current
    // password is left to refuse.
    for (const Case &c : {Case{"1234567", "1234567", "Das neue Passwort muss mindestens 8 Zeichen haben."},
                          Case{"12345678", "12345679", "Die neuen Passwörter stimmen nicht überein."},
                          Case{"current1", "current1", "Das neue Passwort muss sich vom aktuellen unterscheiden."}}) {
        flow.findChild<QLineEdit *>("flowNewPassword")->setText(c.next);
        flow.findChild<QLineEdit *>("flowRepeatPassword")->setText(c.repeat);
        // The values are passed to the state directly, so the message depends on these arguments;
        // the fields are filled to match them.
        runTask(flow.state()->savePassword("current1", QString::fromUtf8(c.next), QString::fromUtf8(c.repeat)));
        EXPECT_EQ(snack(&flow), QString::fromUtf8(c.message)) << c.next;
    }
    // Covers the first click as well as the three rows: none of the four refusals reached the
    // account backend.
    EXPECT_TRUE(account.calls.isEmpty());
}

TEST(ContactChangeMessages, CodesOfTheServerPickTheText) {
    // Puts the code into both the text and the code of the exception. The cases further down
    // separate the two to show which one counts.
    const auto coded = [](const char *code) {
        return std::make_exception_ptr(AppException(QString::fromLatin1(code), QString::fromLatin1(code)));
    };
    EXPECT_EQ(ContactChangeState::messageFor(coded("RATE_LIMITED")),
              "Vor weniger als einer Minute wurde schon ein Code angefordert. Bitte warte einen Moment und versuche "
              "es dann erneut.");
    EXPECT_EQ(ContactChangeState::messageFor(coded("CONTACT_UNAVAILABLE")),
              "Dieser Kontakt wird bereits von einem anderen Konto verwendet.");
    EXPECT_EQ(ContactChangeState::messageFor(coded("INVALID_CODE")), "Der Code ist falsch oder abgelaufen.");
    // A code without a text of its own falls back to the general message about the connection.
    EXPECT_EQ(ContactChangeState::messageFor(coded("REQUEST_FAILED")),
              "Der Vorgang konnte nicht abgeschlossen werden. Prüfe deine Internetverbindung.");
    // Words that name a code decide nothing: only the code does.
    EXPECT_EQ(ContactChangeState::messageFor(
                  std::make_exception_ptr(AppException(QStringLiteral("RATE_LIMITED upstream"), QStringLiteral("X")))),
              "Der Vorgang konnte nicht abgeschlossen werden. Prüfe deine Internetverbindung.");
    // An exception of another type carries no code, so even a text that equals a known code gets
    // the general message.
    EXPECT_EQ(ContactChangeState::messageFor(std::make_exception_ptr(std::runtime_error("INVALID_CODE"))),
              "Der Vorgang konnte nicht abgeschlossen werden. Prüfe deine Internetverbindung.");
}

// A phone change whose start is refused shows no empty "code sent to" step: it says in place why
// no code can be sent yet and starts again on request, then on the step the server names (the
// new number, for an account without a phone).
TEST_F(AccountScreenTest, ContactChangeStartsOnTheStepThatAppliesAndSaysWhyItCannotYet) {
    // The answers in the order they are used: the first start is refused with 429, the second
    // succeeds and asks for no confirmation of an old number.
    std::vector<EdgeFunctionResponse> answers = {
        {429, Json{{"success", false}, {"error", "RATE_LIMITED"}, {"code", "RATE_LIMITED"}}},
        {200, Json{{"requestId", "c-1"}, {"maskedTarget", ""}, {"requiresOldVerification", false}}}};
    // Each call takes the front answer and removes it. The list has to hold one answer per call,
    // because front() on an empty vector is undefined; this test makes two calls, one on opening
    // and one by the button.
    backend.onFunction = [&answers](QString, Json) -> QCoro::Task<EdgeFunctionResponse> {
        EdgeFunctionResponse next = answers.front();
        answers.erase(answers.begin());
        co_return next;
    };
    // Building the flow already sends the first start request; no click is needed. Draining the
    // events lets the refusal arrive.
    ContactChangeFlow flow(own, QStringLiteral("sms"));
    drainEvents();
    EXPECT_FALSE(flow.state()->started());
    EXPECT_EQ(flow.findChild<QLabel *>("flowHint")->text(),
              "Vor weniger als einer Minute wurde schon ein Code angefordert. Bitte warte einen Moment und versuche "
              "es dann erneut.");
    EXPECT_EQ(flow.findChild<QLabel *>("flowStepLine")->text(), QString());
    // The flow itself is not shown in this test, so isVisible() would be false for all its
    // children. isVisibleTo() asks whether the child would show once the flow does.
    EXPECT_FALSE(flow.findChild<QLineEdit *>("flowCode")->isVisibleTo(&flow));
    auto *action = flow.findChild<QPushButton *>("flowAction");
    // The button must stay reachable after the refusal, since it is the way to start again. ASSERT
    // stops the test here, as a click would otherwise prove nothing.
    ASSERT_TRUE(action->isVisibleTo(&flow));
    action->click();
    drainEvents();
    EXPECT_TRUE(flow.state()->started());
    // Step 1 is the entry of the new number. Because requiresOldVerification is false, the flow
    // goes there directly, so the contact field shows and the code field does not.
    EXPECT_EQ(flow.state()->step(), 1);
    EXPECT_TRUE(flow.findChild<QLineEdit *>("flowContact")->isVisibleTo(&flow));
    EXPECT_FALSE(flow.findChild<QLineEdit *>("flowCode")->isVisibleTo(&flow));
}

// The flows' bars follow the step, a password can be shown and hidden again, and a new number
// is sent in the chosen country's international form (a typed "+" keeps its own country).
TEST_F(AccountScreenTest, FlowsShowTheirStepBarsPasswordEyesAndTheNumbersCountry) {
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    // The provider is shared by the whole process. The guard takes it back also when an ASSERT
    // leaves the test early, so later tests do not inherit it.
    const auto restore = qScopeGuard([] { widgets::KitEnvironment::setAnimationsEnabledProvider({}); });
    PasswordChangeFlow password(own);
    auto *current = password.findChild<QLineEdit *>("flowCurrentPassword");
    auto *eye = password.findChild<QAction *>("flowCurrentPasswordVisibility");
    ASSERT_TRUE(eye);
    EXPECT_EQ(current->echoMode(), QLineEdit::Password);
    // The same action works in both directions: the first trigger shows the text, the second hides
    // it again.
    eye->trigger();
    EXPECT_EQ(current->echoMode(), QLineEdit::Normal);
    eye->trigger();
    EXPECT_EQ(current->echoMode(), QLineEdit::Password);

    QStringList sent;
    // Notes the contact of "set_new" requests alone. The start request gets the same answer but
    // leaves no entry, so the list holds exactly the numbers that were submitted. The empty
    // default covers a body without an action.
    backend.onFunction = [&sent](QString, Json body) -> QCoro::Task<EdgeFunctionResponse> {
        if (body.value("action", std::string()) == "set_new") {
            sent << QString::fromStdString(body.value("contact", std::string()));
        }
        co_return EdgeFunctionResponse{
            200, Json{{"requestId", "c-1"}, {"maskedTarget", "+49 *** 67"}, {"requiresOldVerification", false}}};
    };
    struct Case {
        int country; // index in the country list: 0 Germany, 1 Austria
        const char *typed;
        const char *expected;
    };
    // With Germany, "0151 23456789" loses its leading 0 and the blank and gets +49. With Austria,
    // "0664 1234567" becomes +43 664 1234567 without blanks. In the last row Austria is chosen
    // too, but the typed +49 wins and only the blanks go.
    for (const Case &c : {Case{0, "0151 23456789", "+4915123456789"}, Case{1, "0664 1234567", "+436641234567"},
                          Case{1, "+49 151 23456789", "+4915123456789"}}) {
        // A new flow per row, so each begins at the number entry again and no choice of country
        // carries over.
        ContactChangeFlow phone(own, QStringLiteral("sms"));
        drainEvents();
        ASSERT_EQ(phone.state()->step(), 1);
        auto *bars = phone.findChild<QWidget *>("flowStepBars");
        ASSERT_TRUE(bars);
        EXPECT_EQ(bars->property("step").toInt(), 1);
        auto *country = phone.findChild<QComboBox *>("flowCountry");
        ASSERT_TRUE(country && country->isVisibleTo(&phone));
        country->setCurrentIndex(c.country);
        phone.findChild<QLineEdit *>("flowContact")->setText(QString::fromLatin1(c.typed));
        phone.findChild<QPushButton *>("flowAction")->click();
        // The click only starts the request. Polling waits for the answer that moves the flow to
        // the code step, and the typed text in the message tells which row got stuck.
        EXPECT_TRUE(pollUntil([&phone] { return phone.state()->step() == 2; })) << c.typed;
        EXPECT_EQ(bars->property("step").toInt(), 2);
        // The country belongs to entering the number, so it goes away once the code is asked for.
        EXPECT_FALSE(country->isVisibleTo(&phone));
        EXPECT_TRUE(phone.findChild<QLineEdit *>("flowCode")->isVisibleTo(&phone));
    }
    // Compares content and order together: one number per row, in the order of the rows.
    EXPECT_EQ(sent, (QStringList{"+4915123456789", "+436641234567", "+4915123456789"}));
}

// The language chosen at the first start can be changed later, from the own account.
TEST_F(AccountScreenTest, TheLanguageIsChosenInTheOwnAccount) {
    backend.onFunction = [](QString, Json) { return contact({{"firstName", "Max"}, {"lastName", "Muster"}}); };
    std::unique_ptr<AccountSecurityScreen> screen(open());
    drainEvents();
    auto *german = screen->findChild<QPushButton *>("accountLanguage_de");
    auto *english = screen->findChild<QPushButton *>("accountLanguage_en");
    ASSERT_TRUE(german && english);
    // Follows the code that the neighbours report, which starts as "de".
    EXPECT_TRUE(german->isChecked());
    EXPECT_FALSE(english->isChecked());
    english->click();
    drainEvents();
    // Shows that the click went through changeLanguage to the neighbours and did not just move the
    // check mark.
    EXPECT_EQ(hood.language, QStringLiteral("en"));
}

TEST_F(AccountScreenTest, InEnglishTheScreenItsFlowsAndTheServicesFailuresAreEnglish) {
    // Has to be in place before the screen and the flows are built, so that the texts they set
    // while being built are already English.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    const auto restore = qScopeGuard([] { widgets::KitEnvironment::setLanguageProvider({}); });
    backend.onFunction = [](QString, Json) {
        return contact(
            {{"firstName", "Maxi"}, {"lastName", "Muster"}, {"email", "maxi@club.de"}, {"emailVerified", true}});
    };
    std::unique_ptr<AccountSecurityScreen> screen(open());
    screen->resize(1280, 720);
    screen->show();
    drainEvents();
    auto *tabs = screen->findChild<QTabWidget *>("accountTabs");
    PasswordChangeFlow password(own);
    ContactChangeFlow phone(own, QStringLiteral("sms"));
    // The shown texts are read when the list is built, before the first comparison, so all of them
    // come from the same state of the screen and the flows.
    struct Case {
        QString shown;
        const char *english;
    };
    for (const Case &c : {
             Case{screen->findChild<widgets::AppHeaderBar *>()->title(), "My account"},
             Case{tabs->tabText(0), "Profile"},
             Case{tabs->tabText(2), "Security"},
             Case{screen->findChild<QPushButton *>("accountSave")->text(), "Save changes"},
             Case{screen->findChild<QLabel *>("accountBadge_email")->text(), "Verified"},
             Case{screen->findChild<QLabel *>("accountValue_sms")->text(), "Not provided"},
             Case{screen->findChild<QPushButton *>("accountChange_email")->toolTip(), "Change email address"},
             Case{screen->findChild<QPushButton *>("accountChange_sms")->toolTip(), "Add phone number"},
             Case{password.findChild<QLabel *>("flowStepLine")->text(), "Step 1 of 2"},
             Case{phone.findChild<QLineEdit *>("flowContact")->placeholderText(), "New phone number (+49 …)"},
             Case{ContactChangeState::messageFor(std::make_exception_ptr(AppException("RATE_LIMITED", "RATE_LIMITED"))),
                  "A code was requested less than a minute ago. Please wait a moment, then try again."},
         }) {
        // The expected text is decoded as UTF-8 because one of them contains an ellipsis
        // character.
        EXPECT_EQ(c.shown, QString::fromUtf8(c.english));
    }

    // The services' own failures are shown by their code, not by their German words.
    password.show();
    password.findChild<QLineEdit *>("flowCurrentPassword")->setText("secret-1");
    // The session's user gets a confirmed phone number, so the check of the current password signs
    // in by phone and ends at the handler set below.
    backend.session = fakeSession("u-1", QString(), 0);
    backend.session->user["phone"] = "4915112345";
    backend.session->user["phone_confirmed_at"] = "2024-01-01T00:00:00Z";
    // Refuses as the sign-in server would, with the code invalid_credentials. The co_return after
    // the throw again makes the lambda a coroutine, so that the error travels in the task.
    account.onPhoneSignIn = [](QString, QString) -> QCoro::Task<supabase::Session> {
        throw supabase::BackendException(supabase::ErrorSource::Auth, 400, "invalid_credentials",
                                         "Invalid login credentials");
        co_return supabase::Session{};
    };
    password.findChild<QPushButton *>("flowAction")->click();
    // The poll's own result is not looked at; if the flow stayed busy, the missing message below
    // would fail the test.
    pollUntil([&password] { return !password.state()->busy(); });
    EXPECT_EQ(snack(&password), "The current password is not correct.");
    // A wrong current password must not let the flow move on to the new one.
    EXPECT_EQ(password.state()->step(), 0);

    screen->findChild<QLineEdit *>("accountLastName")->clear();
    screen->findChild<QPushButton *>("accountSave")->click();
    // Read right after the click without draining events: the empty last name is refused on the
    // spot, before any request.
    EXPECT_EQ(snack(screen.get()), "First and last name are required.");
}

TEST_F(AccountScreenTest, TheScreenAndItsFlowsShowTheConnectionBannersUnderTheirHeader) {
    // The factory is shared by the whole process and must be set before the pages are built,
    // because a page gets its banner region from it. The guard below takes it away again.
    widgets::AppBackground::setBannerRegionFactory(
        [](QWidget *content) { return new GlobalStatusBannerRegion(content); });
    const auto restore = qScopeGuard([] { widgets::AppBackground::setBannerRegionFactory({}); });
    backend.onFunction = [](QString, Json) { return unreachable(); };
    AppNavigator navigator;
    navigator.setAnimationsEnabled(false);
    navigator.resize(1280, 720);
    AccountSecurityScreen *screen = open();
    navigator.push(screen);
    navigator.show();
    drainEvents();
    // The region's top edge is measured in the page's coordinates and must not lie above the
    // header's height: under a header 60 pixels high it has to start at 60 or lower. A page that
    // lacks either widget fails too.
    const auto bannerUnderHeader = [](QWidget *page) {
        auto *region = page->findChild<GlobalStatusBannerRegion *>();
        auto *bar = page->findChild<widgets::AppHeaderBar *>();
        return region && bar && region->mapTo(page, QPoint(0, 0)).y() >= bar->height();
    };
    EXPECT_TRUE(bannerUnderHeader(screen));
    screen->findChild<QPushButton *>("accountChangePassword")->click();
    drainEvents();
    // Must hold before the last check, which would otherwise examine the account screen a second
    // time and pass without a look at the flow.
    ASSERT_NE(navigator.topPage(), screen);
    EXPECT_TRUE(bannerUnderHeader(navigator.topPage()));
}

// The tabs and the flows opened from them, in both languages at both window sizes, in the
// application's look: each page drew, no button stands outside the window, and the member's data
// shows. With $QUORVEL_RENDER_DIR set, each is saved there.
TEST_F(AccountScreenTest, RendersInBothLanguagesWithTheApplicationsLook) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    const QPalette palette = app->palette();
    const QFont font = app->font();
    const QString sheet = app->styleSheet();
    // The look, the language and the animations belong to the one application object and the
    // process, so they are put back for the tests that follow. The guard refers to the three
    // copies above; they are declared before it and therefore still exist when it runs.
    const auto restore = qScopeGuard([&] {
        app->setStyleSheet(sheet);
        app->setPalette(palette);
        app->setFont(font);
        widgets::KitEnvironment::setLanguageProvider({});
        widgets::KitEnvironment::setAnimationsEnabledProvider({});
    });
    theme::AppTheme::lightTheme(*app);
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    // Answers by the function's name: starting a contact change asks for the old contact to be
    // confirmed first, and all other calls get the member's data. The long names and address put
    // the layout under strain.
    backend.onFunction = [](QString name, Json) {
        if (name == u"start-contact-change") {
            return contact(
                {{"requestId", "r-1"}, {"maskedTarget", "ma***@club.de"}, {"requiresOldVerification", true}});
        }
        return contact({{"firstName", "Maximilian"},
                        {"lastName", "Mustermann-Schulze"},
                        {"memberNumber", "4711-9"},
                        {"email", "maximilian.mustermann@club.de"},
                        {"emailVerified", true},
                        {"phone", "+4915112345678"}});
    };
    const QStringList memberData{QStringLiteral("Maximilian"), QStringLiteral("Mustermann-Schulze"),
                                 QStringLiteral("maximilian.mustermann@club.de")};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Takes the language by copy, since the provider stays installed after this turn of the
        // loop has ended.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // A new navigator and screen for each language and size, so each page is built with
            // the language and the width it is checked in.
            AppNavigator navigator;
            navigator.setAnimationsEnabled(false);
            navigator.resize(size);
            AccountSecurityScreen *screen = open();
            navigator.push(screen);
            navigator.show();
            QStringList seen;
            // The common check of whatever page is on top: wait for it to settle, take its
            // picture, demand more than three colours and no control cut off by the window, and
            // collect its texts. A saved picture is named like "account_tab0_de_1280.png".
            const auto check = [&](const QString &name) {
                drainEvents(std::chrono::milliseconds(100));
                const std::string what = QStringLiteral("%1 %2 %3").arg(name, language).arg(size.width()).toStdString();
                const QPixmap shot = navigator.grab();
                EXPECT_GT(colourCount(shot.toImage()), 3) << what << ": the page drew nothing";
                EXPECT_EQ(cutOffControls(&navigator), QStringList()) << what;
                seen << shownTexts(&navigator);
                if (!folder.isEmpty()) {
                    const QString file =
                        QStringLiteral("%1/account_%2_%3_%4.png").arg(folder, name, language).arg(size.width());
                    EXPECT_TRUE(shot.save(file)) << file.toStdString();
                }
            };
            // Waits for the first name alone, as a sign that the answer has arrived. The other
            // data are checked after the tabs have been walked through.
            ASSERT_TRUE(pollUntil([&] { return missingTexts(&navigator, {memberData.front()}).isEmpty(); },
                                  std::chrono::seconds(30)))
                << "the member's data never showed";
            auto *tabs = screen->findChild<QTabWidget *>("accountTabs");
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                check(QStringLiteral("tab%1").arg(tab));
            }
            // Joined before any flow is opened, so only the tabs count. A value has to appear on
            // at least one of them, not on all. The line breaks keep two neighbouring texts from
            // forming a match together.
            const QString shownData = seen.join(QLatin1Char('\n'));
            for (const QString &data : memberData) {
                EXPECT_TRUE(shownData.contains(data)) << data.toStdString();
            }
            screen->findChild<QPushButton *>("accountChangePassword")->click();
            check(QStringLiteral("password"));
            EXPECT_NE(navigator.topPage(), screen) << "the password change opened on its own page";
            // Back to the account screen, whose next button is pressed straight after.
            navigator.pop();
            screen->findChild<QPushButton *>("accountChange_sms")->click();
            check(QStringLiteral("contact"));
            EXPECT_NE(navigator.topPage(), screen) << "the contact change opened on its own page";
            navigator.pop();
            // Comes last because what it opens is not closed again; the navigator ends with this
            // turn of the loop.
            screen->findChild<QPushButton *>("accountSignOutEverywhere")->click();
            check(QStringLiteral("signout"));
        }
    }
}

TEST_F(AccountScreenTest, AnswersArrivingAfterTheScreenClosedAreStoredAndTouchNoWidget) {
    // The first read's answer comes after the screen is gone: the cache is still written.
    Gate<EdgeFunctionResponse> reading;
    // The read stays suspended at the gate, so the test decides when the answer comes.
    backend.onFunction = [&reading](QString, Json) { return reading.wait(); };
    std::unique_ptr<AccountSecurityScreen> screen(open());
    drainEvents();
    // Deletes the screen while its read is still waiting. What runs afterwards must not reach for
    // the screen or its fields.
    screen.reset();
    reading.state->setValue(EdgeFunctionResponse{200, Json{{"firstName", "Maxi"}, {"lastName", "Muster"}}});
    drainEvents();
    // ASSERT, because the next line looks inside the optional and needs it to hold a value.
    ASSERT_TRUE(prefs.getString("account_profile_cache_v1_m-1").has_value());
    EXPECT_TRUE(prefs.getString("account_profile_cache_v1_m-1")->contains("Maxi"));

    // A names write ends after the screen is gone: the names are still kept on this device.
    screen.reset(open());
    drainEvents();
    Gate<bool> writing;
    // From now on the names write stops at this gate, after it has been noted but before it ends.
    hood.hold = &writing;
    screen->findChild<QLineEdit *>("accountFirstName")->setText("Max");
    // startTask and not runTask: the save cannot end before the gate opens, so waiting for it here
    // would not return. Both names are handed over now, while the fields still exist; the last
    // name is the "Muster" the screen already shows.
    auto saving =
        startTask(screen->state()->saveProfile("Max", screen->findChild<QLineEdit *>("accountLastName")->text()));
    screen.reset();
    writing.state->setValue(true);
    drainEvents();
    // The save has to run to its end without an error although its screen is gone.
    EXPECT_TRUE(saving->done);
    EXPECT_FALSE(saving->error);
    // Both places on this device must carry the new first name, the plain name and the cached
    // profile, which held "Maxi" until now.
    EXPECT_EQ(prefs.getString("member_name_m-1"), QString("Max Muster"));
    EXPECT_TRUE(prefs.getString("account_profile_cache_v1_m-1")->contains("\"firstName\":\"Max\""));
}
