// The running application against the local backend with the demo club, driven as a person
// would: start screen, club sign-in of the steward by member number, account switch to the lead
// by e-mail, sign-out. With $QUORVEL_RENDER_DIR set, every step is saved as a picture.

#include "backend_harness.h"
#include "window_steps.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/auth/registration_screens.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/home/home_frame.h"
#include "services/accounts/saved_accounts_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/home/legal_consent_gate.h"
#include "services/settings/localization_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/accessibility_walk.h"
#include "support/always_connected.h"
#include "support/contrast_probe.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

bool spinUntil(const std::function<bool()> &done, int deadlineMs = 30000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

class SignInByHandTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
        }
        installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        startApp();
    }

    void TearDown() override { stopApp(); }

    // One start of the application over this test's folder: the preferences outlive a stop.
    void startApp() {
        AppServices::Options options;
        options.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
        auto keychain = std::make_unique<InMemorySecureStore>();
        if (keyringAnswers()) {
            options.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        } else {
            // As on a desktop without a Secret Service: the session goes to a keychain that refuses.
            keychain->setBroken(true);
        }
        options.secureStore = std::move(keychain);
        options.backend.reachability = std::make_unique<AlwaysConnected>();
        options.backend.autoRefreshToken = false;
        options.backend.lifecycle = AppLifecycleState::resumed;
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        // German, as a first start would choose it; the language selection is not what this drives.
        if (!language().isEmpty()) {
            services->preferences().setString(LocalizationService::languagePreferenceKey, language());
        }
        shell = std::make_unique<ApplicationShell>(*services, [](MainWindow *window) {
            window->resize(1280, 800);
            window->show();
        });
        shell->start();
    }

    void stopApp() {
        // The start-up's own time limits run out before the graph goes.
        drainEvents(std::chrono::milliseconds(9000));
        shell.reset();
        // Channel unsubscriptions started by the shell's teardown finish on the event loop.
        drainEvents(std::chrono::milliseconds(1000));
        services.reset();
        drainEvents(std::chrono::milliseconds(500));
    }

    virtual bool keyringAnswers() const { return true; }
    // Empty: a first launch, which asks for the language.
    virtual QString language() const { return QStringLiteral("de"); }

    QWidget *top() const { return shell->window() ? shell->window()->navigator().topPage() : nullptr; }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    template <typename W> W *find(const char *name) const {
        return top() ? top()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    bool waitFor(const char *name, int deadlineMs = 20000) {
        return spinUntil([&] { return find<QWidget>(name) && find<QWidget>(name)->isVisible(); }, deadlineMs);
    }
    bool waitForPage(const QString &name, int deadlineMs = 20000) {
        return spinUntil([&] { return topName() == name; }, deadlineMs);
    }
    void shot(const QString &step) {
        drainEvents(std::chrono::milliseconds(400)); // let fades and first paints finish
        if (!folder.isEmpty() && shell->window()) {
            shell->window()->grab().save(QStringLiteral("%1/byhand_%2.png").arg(folder, step));
        }
    }
    void signIn(const QString &identifier, const QString &password, bool save) {
        find<QLineEdit>("clubLoginIdentifier")->setText(identifier);
        find<QLineEdit>("clubLoginPassword")->setText(password);
        if (auto *box = find<QCheckBox>("clubLoginSaveDetails")) {
            box->setChecked(save);
        }
    }
    // From the start screen through the club sign-in to the home frame.
    void signInFromStart(const QString &identifier, const QString &password, bool save) {
        click("startScreenSignIn");
        ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
        signIn(identifier, password, save);
        click("clubLoginSubmit");
        ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000)) << topName().toStdString();
    }
    // Presses key as a person would: on whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(shell->window()), key, modifiers);
    }
    // Tabs forward until name has the focus; false after a round of the page without it.
    bool tabTo(const char *name) {
        for (int i = 0; i < 25; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->objectName() == QLatin1String(name) && top() && top()->isAncestorOf(focus)) {
                return true;
            }
            press(Qt::Key_Tab);
        }
        return false;
    }
    QString focusName() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
    }
    // Opens the home frame's drawer and presses one of its entries.
    void pressDrawerEntry(const char *name) {
        auto *frame = qobject_cast<home::HomeFrame *>(top());
        ASSERT_TRUE(frame) << topName().toStdString();
        ASSERT_TRUE(test::pressDrawerEntry(*frame, QString::fromLatin1(name), std::chrono::seconds(30))) << name;
    }
    void click(const char *name) {
        auto *button = find<QPushButton>(name);
        ASSERT_TRUE(button) << name << " on " << topName().toStdString();
        button->click();
    }

    QStringList snackTexts() const {
        QStringList texts;
        if (shell->window()) {
            for (auto *snack : shell->window()->findChildren<widgets::SnackBarWidget *>()) {
                texts << snack->text();
            }
        }
        return texts;
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationShell> shell;
};

} // namespace

TEST_F(SignInByHandTest, StewardByMemberNumberThenLeadByEmailThenSwitchAndSignOut) {
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    shot("01_start");

    // The steward by member number, details saved on the device.
    click("startScreenSignIn");
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    signIn("4711-2", "demo-steward-2024", true);
    shot("02_club_login_filled");
    click("clubLoginSubmit");
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000)) << topName().toStdString();
    shot("03_steward_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_number")), QString("4711-2"));

    // Sign-out from the drawer (one saved account: the drawer offers no switch).
    pressDrawerEntry("drawer_logout");
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    // The farewell animation leaves nothing over the window that would catch a person's clicks.
    EXPECT_TRUE(spinUntil([&] { return !shell->window()->findChild<QWidget *>("logout_animation"); }));
    shot("05_signed_out");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);

    // The lead by e-mail.
    ASSERT_NO_FATAL_FAILURE(signInFromStart("lead@demo.quorvel.test", "demo-lead-2024", true));
    shot("06_lead_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("login_identifier")), QString("lead@demo.quorvel.test"));

    // Back to the saved steward in one tap.
    pressDrawerEntry("drawer_switch_account");
    ASSERT_TRUE(spinUntil([&] { return find<QWidget>("savedAccountCard") != nullptr; })) << topName().toStdString();
    shot("07_switch_with_two");
    auto *steward = find<QWidget>("savedAccountCard");
    QTest::mouseClick(steward, Qt::LeftButton, {}, QPoint(40, steward->height() / 2));
    ASSERT_TRUE(spinUntil(
        [&] {
            return topName() == QStringLiteral("homeFrame") &&
                   services->preferences().getString(QStringLiteral("member_number")) == QString("4711-2");
        },
        40000))
        << topName().toStdString();
    shot("08_switched_to_steward");

    pressDrawerEntry("drawer_switch_account");
    ASSERT_TRUE(waitFor("savedAccountsBottom")) << topName().toStdString();
    click("savedAccountsBottom");
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    shot("09_signed_out_again");
}

// A screen reader walks the window every few milliseconds while the lead signs in and the home
// builds its widgets and fills in from the mirror: every node it reaches by the indices it
// counted stays a live one (under AddressSanitizer a freed one aborts the run).
TEST_F(SignInByHandTest, AReaderWalkingTheTreeWhileTheHomeLoadsMeetsOnlyLiveNodes) {
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    ReaderWalker reader(shell->window());
    ASSERT_NO_FATAL_FAILURE(signInFromStart("lead@demo.quorvel.test", "demo-lead-2024", true));
    drainEvents(std::chrono::milliseconds(4000)); // the home's reads and the mirror's answers
    EXPECT_EQ(topName(), QStringLiteral("homeFrame"));
    EXPECT_GT(reader.walks(), 20);
    EXPECT_GT(reader.nodesSeen(), 1000);
}

TEST_F(SignInByHandTest, TheLeadSignsInWithTheKeyboardAlone) {
    // The demo club has newer German terms to accept; this road is about the keyboard, so the club
    // has accepted them and the consent gate does not take the focus.
    b.sql("INSERT INTO public.organization_legal_document_acceptances (id, organization_id, document_version_id, "
          "document_key, version_number) VALUES ('d0000000-0000-4000-8000-0000000009f2', "
          "'d0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000981', 'terms', 2) "
          "ON CONFLICT DO NOTHING");
    struct Withdraw {
        BackendHarness &b;
        ~Withdraw() {
            b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE id = "
                  "'d0000000-0000-4000-8000-0000000009f2'");
        }
    } withdraw{b};
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    QApplication::setActiveWindow(shell->window());
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == shell->window(); }));

    // The first stop of the start screen is "Sign in"; Enter opens the club sign-in.
    press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QStringLiteral("startScreenSignIn"));
    ASSERT_TRUE(tabTo("startScreenSignIn")) << focusName().toStdString();
    shot("kb_01_start_focus");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();

    // Into the fields by Tab, the password submitted with Enter.
    ASSERT_TRUE(tabTo("clubLoginIdentifier")) << focusName().toStdString();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("lead@demo.quorvel.test"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focusName(), QStringLiteral("clubLoginPassword"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo-lead-2024"));
    shot("kb_02_club_login_filled");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000)) << topName().toStdString();
    shot("kb_03_lead_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("login_identifier")), QString("lead@demo.quorvel.test"));

    // The home frame is reached by keyboard too: Enter on the menu button opens the drawer, whose
    // sign-out Tab reaches and Space presses.
    ASSERT_TRUE(tabTo("home_frame_menu")) << focusName().toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && shell->window()->findChild<QWidget *>("app_menu_drawer") &&
               shell->window()->findChild<QWidget *>("app_menu_drawer")->isAncestorOf(focus);
    })) << focusName().toStdString();
    bool reached = false;
    for (int i = 0; i < 30 && !reached; ++i) {
        reached = focusName() == QStringLiteral("drawer_logout");
        if (!reached) {
            press(Qt::Key_Tab);
        }
    }
    ASSERT_TRUE(reached) << focusName().toStdString();
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);
}

// The drawer's "Kontakt & Support" as the steward meets it: the form is filled in from the
// account, refuses a wrong address and the device's offline mode, and sends to the operators'
// messages, which `scripts/backend messages` prints.
TEST_F(SignInByHandTest, TheStewardWritesToSupportFromTheDrawer) {
    b.sql("TRUNCATE quorvel.outgoing_messages");
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    ASSERT_NO_FATAL_FAILURE(signInFromStart("4711-2", "demo-steward-2024", false));

    pressDrawerEntry("drawer_support");
    ASSERT_TRUE(waitForPage(QStringLiteral("contactSupportScreen"))) << topName().toStdString();
    auto *name = find<QLineEdit>("contactSupportName");
    auto *email = find<QLineEdit>("contactSupportEmail");
    ASSERT_TRUE(name && email);
    ASSERT_TRUE(spinUntil([&] { return name->text() == QStringLiteral("Sam Steward"); })) << name->text().toStdString();
    EXPECT_EQ(email->text(), QStringLiteral("steward@demo.quorvel.test"));
    auto *organization = find<QLineEdit>("contactSupportOrganization");
    ASSERT_TRUE(organization);
    EXPECT_TRUE(organization->isVisible());
    EXPECT_FALSE(organization->text().isEmpty());
    shot("support_01_prefilled");

    // A wrong address stays on the form with its message.
    email->setText(QStringLiteral("a@b"));
    auto *message = find<QPlainTextEdit>("contactSupportMessage");
    ASSERT_TRUE(message);
    message->setPlainText(QStringLiteral("Die Karte des Stadions lädt nicht."));
    click("contactSupportSend");
    auto *emailError = find<QLabel>("contactSupportEmailError");
    ASSERT_TRUE(emailError);
    EXPECT_TRUE(spinUntil([&] { return emailError->isVisible(); }));
    EXPECT_EQ(emailError->text(), QStringLiteral("Bitte eine gültige E-Mail eingeben"));

    // The device's offline mode refuses the send although the network is up.
    email->setText(QStringLiteral("steward@demo.quorvel.test"));
    services->preferences().setBool(ConnectivityService::offlineModeKey, true);
    click("contactSupportSend");
    EXPECT_TRUE(spinUntil([&] { return snackTexts().contains(QStringLiteral("Keine Internetverbindung")); }))
        << snackTexts().join(" | ").toStdString();
    EXPECT_EQ(topName(), QStringLiteral("contactSupportScreen"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Die Karte des Stadions lädt nicht."));
    shot("support_02_offline");
    services->preferences().setBool(ConnectivityService::offlineModeKey, false);

    click("contactSupportSend");
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame")))
        << topName().toStdString() << ": " << snackTexts().join(" | ").toStdString();
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Anfrage erfolgreich gesendet.")))
        << snackTexts().join(" | ").toStdString();
    const test::SqlRows rows = b.sql("SELECT purpose, body FROM quorvel.outgoing_messages");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "contact_support_contact");
    const QString body = QString::fromStdString(*rows[0][1]);
    EXPECT_TRUE(body.contains(QStringLiteral("Member number (as given): 4711-2"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Account: steward@demo.quorvel.test"))) << body.toStdString();
    EXPECT_TRUE(body.endsWith(QStringLiteral("Die Karte des Stadions lädt nicht."))) << body.toStdString();
}

namespace {

// A desktop without a keyring: the keychain refuses every call, the session's included.
class NoKeyringTest : public SignInByHandTest {
protected:
    bool keyringAnswers() const override { return false; }
};

} // namespace

// The sign-in works and says so once; nothing is half remembered; sign-out leaves no card that
// keeps checking; and the next start asks for the sign-in again instead of opening a home whose
// every save would fail.
TEST_F(NoKeyringTest, SignsInSaysOnceThatNothingIsKeptAndTheNextStartAsksAgain) {
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    click("startScreenSignIn");
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    signIn("4711-2", "demo-steward-2024", true);
    click("clubLoginSubmit");
    const QString unavailable = widgets::kitText("secureStoreUnavailable");
    ASSERT_TRUE(spinUntil([&] { return snackTexts().contains(unavailable); }, 40000))
        << snackTexts().join(" | ").toStdString();
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000))
        << topName().toStdString() << ": " << snackTexts().join(" | ").toStdString();
    shot("nokeyring_01_home");
    EXPECT_TRUE(services->backendServices().core().gateway().currentAuthUserId().has_value())
        << "signed in for this run";
    EXPECT_EQ(services->preferences().getString(SavedAccountsService::listKey), std::nullopt)
        << "no account remembered without its password";

    pressDrawerEntry("drawer_logout");
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    click("startScreenSignIn");
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    EXPECT_EQ(find<QWidget>("savedAccountCard"), nullptr);
    auto *box = find<QCheckBox>("clubLoginSaveDetails");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    shot("nokeyring_02_signed_out");
    const QStringList notices = snackTexts();
    EXPECT_LE(std::count(notices.begin(), notices.end(), unavailable), 1) << "told once";

    // Signed in again, then the application ends; its next start has no session to resume.
    signIn("4711-2", "demo-steward-2024", false);
    click("clubLoginSubmit");
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000)) << snackTexts().join(" | ").toStdString();
    stopApp();
    startApp();
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    shot("nokeyring_03_next_start");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);
    EXPECT_NE(topName(), QStringLiteral("homeFrame"));
}

namespace {

class FirstLaunchNoKeyringTest : public NoKeyringTest {
protected:
    QString language() const override { return {}; }
};

} // namespace

// On a first launch the notice waits for the language choice and then reads in that language.
TEST_F(FirstLaunchNoKeyringTest, TheNoticeComesInTheLanguageChosen) {
    ASSERT_TRUE(spinUntil([&] { return shell->window() != nullptr; })) << "the window never opened";
    ASSERT_TRUE(waitFor("languageCard_en", 30000)) << topName().toStdString();
    drainEvents(std::chrono::milliseconds(2000));
    EXPECT_TRUE(snackTexts().isEmpty()) << snackTexts().join(" | ").toStdString();
    auto *card = find<QAbstractButton>("languageCard_en");
    ASSERT_TRUE(card);
    card->click();
    const QString english = TextCatalog::instance().texts(QStringLiteral("en")).value("secureStoreUnavailable");
    ASSERT_FALSE(english.isEmpty());
    EXPECT_TRUE(spinUntil([&] { return snackTexts().contains(english); }, 20000))
        << snackTexts().join(" | ").toStdString();
    shot("nokeyring_first_launch_en");
}

namespace {

// The registration roads in English, as a newcomer walks them: the codes come from the local
// backend's message table, where a hosted project would have sent them.
class RegistrationRoadsTest : public SignInByHandTest {
protected:
    QString language() const override { return QStringLiteral("en"); }

    void SetUp() override {
        SignInByHandTest::SetUp();
        b.sql("TRUNCATE quorvel.outgoing_messages, quorvel.registration_requests");
    }
    QString latestCode(const QString &recipient) {
        const test::SqlRows rows =
            b.sql("SELECT body FROM quorvel.outgoing_messages WHERE recipient = $1 ORDER BY id DESC LIMIT 1",
                  {recipient.toStdString()});
        return rows.empty() ? QString()
                            : QRegularExpression(QStringLiteral("\\b(\\d{6})\\b"))
                                  .match(QString::fromStdString(*rows[0][0]))
                                  .captured(1);
    }
    void type(const char *name, const QString &text) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name << " on " << topName().toStdString();
        edit->setText(text);
    }
    void press(const char *name) {
        auto *card = find<QWidget>(name);
        ASSERT_TRUE(card) << name << " on " << topName().toStdString();
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    }
    // The e-mail step and the code step, for whichever wizard is open.
    void passEmailAndCode(const QString &email) {
        ASSERT_TRUE(waitFor("registrationEmail")) << topName().toStdString();
        type("registrationEmail", email);
        type("registrationPassword", QStringLiteral("Start-Pass-1"));
        type("registrationConfirmation", QStringLiteral("Start-Pass-1"));
        click("registrationNext");
        ASSERT_TRUE(waitFor("registrationCode")) << snackTexts().join(" | ").toStdString();
        const QString code = latestCode(email);
        ASSERT_EQ(code.size(), 6);
        type("registrationCode", code);
        click("registrationCodeNext");
    }
    void acceptAll() {
        auto *all = find<QPushButton>("registrationAcceptAll");
        ASSERT_TRUE(all) << topName().toStdString();
        ASSERT_TRUE(spinUntil([&] { return all->isEnabled(); }));
        all->click();
        ASSERT_TRUE(spinUntil([&] { return find<QPushButton>("registrationComplete")->isEnabled(); }));
    }
    QString pageText() const {
        QStringList texts;
        if (top()) {
            for (auto *label : top()->findChildren<QLabel *>()) {
                if (label->isVisibleTo(top())) {
                    texts << label->text();
                }
            }
        }
        return texts.join(QLatin1Char('\n'));
    }
};

} // namespace

// The club, its owner and the success page: the owner is not signed in while the wizard ends, so
// the page shows what the server answered; then the owner signs in by member number.
TEST_F(RegistrationRoadsTest, AClubIsRegisteredEndsOnItsSuccessPageAndItsOwnerSignsIn) {
    ASSERT_TRUE(waitFor("startScreenRegisterClub")) << topName().toStdString();
    press("startScreenRegisterClub");
    passEmailAndCode(QStringLiteral("chair@new-club.test"));
    ASSERT_TRUE(waitFor("registrationClubName")) << snackTexts().join(" | ").toStdString();
    type("registrationFirstName", QStringLiteral("Chris"));
    type("registrationLastName", QStringLiteral("Chair"));
    type("registrationClubName", QStringLiteral("SV Neuland"));
    type("registrationAbbreviation", QStringLiteral("SVN"));
    acceptAll();
    shot("reg_01_club_data");
    click("registrationComplete");
    ASSERT_TRUE(waitForPage(QStringLiteral("registrationSuccessScreen"), 40000))
        << topName().toStdString() << ": " << snackTexts().join(" | ").toStdString();
    shot("reg_02_club_success");
    // The page's title stands out from what it is drawn on, the page's own light background.
    auto *title = find<QLabel>("registrationSuccessTitle");
    ASSERT_TRUE(title);
    ASSERT_TRUE(spinUntil([&] {
        const QImage window = shell->window()->grab().toImage();
        return drawnContrast(window, QRect(title->mapTo(shell->window(), QPoint(0, 0)), title->size())) >= 4.5;
    })) << "the success page's title is not readable";
    const QString memberNumber = find<QLabel>("successMemberNumber")->text();
    const test::SqlRows owner =
        b.sql("SELECT m.member_number, o.name FROM public.members m JOIN public.organizations o ON o.id = "
              "m.organization_id WHERE m.email = 'chair@new-club.test'");
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(memberNumber.toStdString(), *owner[0][0]);
    EXPECT_EQ(find<QLabel>("successClubName")->text(), QStringLiteral("SV Neuland"));
    for (const QString &text : snackTexts()) {
        EXPECT_NE(text.left(5), QStringLiteral("Organ")) << text.toStdString();
    }

    click("registrationGoToLogin");
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    signIn(memberNumber, QStringLiteral("Start-Pass-1"), false);
    click("clubLoginSubmit");
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000))
        << topName().toStdString() << ": " << snackTexts().join(" | ").toStdString();
    shot("reg_03_owner_home");
    EXPECT_TRUE(spinUntil([&] { return pageText().contains(QStringLiteral("SV Neuland")); }))
        << pageText().toStdString();
}

// A private account is one outcome: it exists, is signed in and remembered, and what could not be
// recorded (the demo has no English legal documents) is said, not reported as a failure.
TEST_F(RegistrationRoadsTest, APrivateAccountIsCreatedSignedInAndSaysWhatIsStillOpen) {
    ASSERT_TRUE(waitFor("startScreenRegisterPrivate")) << topName().toStdString();
    press("startScreenRegisterPrivate");
    ASSERT_TRUE(waitFor("registrationEmail"));
    EXPECT_EQ(find<QLineEdit>("registrationEmail")->placeholderText(), QStringLiteral("name@example.com"));
    click("registrationChannelSms");
    EXPECT_TRUE(find<QLabel>("registrationEmailIntro")->text().contains(QStringLiteral("SMS")));
    click("registrationChannelEmail");
    // Two documents are in force in English as well; the others have German versions only.
    b.sql("INSERT INTO public.legal_document_versions (document_key, language_code, version_number, is_current) "
          "VALUES ('privacy_policy', 'en', 1, true), ('terms', 'en', 2, true)");
    passEmailAndCode(QStringLiteral("pia@private.test"));
    ASSERT_TRUE(waitFor("registrationFirstName")) << snackTexts().join(" | ").toStdString();
    type("registrationFirstName", QStringLiteral("Pia"));
    type("registrationLastName", QStringLiteral("Privat"));
    acceptAll();
    click("registrationComplete");
    ASSERT_TRUE(waitForPage(QStringLiteral("homeFrame"), 40000))
        << topName().toStdString() << ": " << snackTexts().join(" | ").toStdString();
    shot("reg_04_private_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("account_type")), QString("private"));
    EXPECT_TRUE(spinUntil([&] { return pageText().contains(QStringLiteral("Pia Privat")); }))
        << pageText().toStdString();
    EXPECT_TRUE(pageText().contains(QStringLiteral("Private account"))) << pageText().toStdString();
    EXPECT_FALSE(pageText().contains(QStringLiteral("Private Konten"))) << pageText().toStdString();
    EXPECT_EQ(*b.sql("SELECT count(*) FROM public.members WHERE email = 'pia@private.test'")[0][0], "1");
    // The ticks were stored by the call that created the account, for the English versions in
    // force; nothing is reported open, and the dashboard's gate finds nothing missing.
    EXPECT_EQ(*b.sql("SELECT string_agg(v.document_key, ',' ORDER BY v.document_key) "
                     "FROM public.member_legal_document_acceptances a "
                     "JOIN public.members m ON m.id = a.member_id "
                     "JOIN public.legal_document_versions v ON v.id = a.document_version_id "
                     "WHERE m.email = 'pia@private.test' AND a.sync_deleted_at IS NULL")[0][0],
              "privacy_policy,terms");
    for (const QString &text : snackTexts()) {
        EXPECT_FALSE(text.startsWith(QStringLiteral("Your account is ready."))) << text.toStdString();
    }
    const QString member = services->preferences().getString(QStringLiteral("member_id")).value_or(QString());
    const LegalConsentTimes times =
        runTask(services->backendServices().operations().legalConsents.getMemberLegalConsentTimestamps(member, "en"));
    EXPECT_TRUE(missingLegalConsentColumns(times).isEmpty())
        << missingLegalConsentColumns(times).join(',').toStdString();
    EXPECT_EQ(find<QWidget>("homeConsentGate"), nullptr);
}

// The form holds passwords to the server's length: seven characters are refused before anything
// is sent, and should one get through, the server's refusal reads the same.
TEST_F(RegistrationRoadsTest, ASevenCharacterPasswordIsRefusedInTheServersWords) {
    ASSERT_TRUE(waitFor("startScreenRegisterPrivate")) << topName().toStdString();
    press("startScreenRegisterPrivate");
    ASSERT_TRUE(waitFor("registrationEmail"));
    type("registrationEmail", QStringLiteral("short@private.test"));
    type("registrationPassword", QStringLiteral("Seven-7"));
    type("registrationConfirmation", QStringLiteral("Seven-7"));
    click("registrationNext");
    ASSERT_TRUE(spinUntil([&] { return widgets::CustomSnackBar::current(top()) != nullptr; }))
        << topName().toStdString();
    EXPECT_EQ(widgets::CustomSnackBar::current(top())->text(),
              QStringLiteral("Password must be at least 8 characters"));
    EXPECT_EQ(*b.sql("SELECT count(*) FROM quorvel.registration_requests")[0][0], "0");

    std::exception_ptr refused;
    try {
        runTask(services->accounts().registration().startRegistrationRequest(
            QStringLiteral("short@private.test"), QStringLiteral("Seven-7"), std::nullopt, QStringLiteral("email")));
    } catch (...) {
        refused = std::current_exception();
    }
    ASSERT_TRUE(refused) << "the server takes seven characters";
    EXPECT_EQ(registration::startErrorText(refused), QStringLiteral("Password must be at least 8 characters"));

    type("registrationPassword", QStringLiteral("Eight-88"));
    type("registrationConfirmation", QStringLiteral("Eight-88"));
    click("registrationNext");
    ASSERT_TRUE(waitFor("registrationCode")) << snackTexts().join(" | ").toStdString();
}

// An address that already has an account is named as such, from the server's code.
TEST_F(RegistrationRoadsTest, AnAddressWithAnAccountIsToldSo) {
    ASSERT_TRUE(waitFor("startScreenRegisterClub")) << topName().toStdString();
    press("startScreenRegisterClub");
    ASSERT_TRUE(waitFor("registrationEmail"));
    type("registrationEmail", QStringLiteral("lead@demo.quorvel.test"));
    type("registrationPassword", QStringLiteral("Start-Pass-1"));
    type("registrationConfirmation", QStringLiteral("Start-Pass-1"));
    click("registrationNext");
    ASSERT_TRUE(spinUntil([&] { return widgets::CustomSnackBar::current(top()) != nullptr; }))
        << topName().toStdString();
    EXPECT_EQ(widgets::CustomSnackBar::current(top())->text(), QStringLiteral("This entry already exists."));
    EXPECT_TRUE(find<QWidget>("registrationEmail") != nullptr);
}
