// The running application against the local backend with the demo club, driven as a person
// would: start screen, club sign-in of the steward by member number, account switch to the lead
// by e-mail, sign-out. With $QUORVEL_RENDER_DIR set, every step is saved as a picture.

#include "backend_harness.h"

#include "main_entry.h"
#include "screens/core/app_navigator.h"
#include "services/localization_service.h"
#include "startup/app_services.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class AlwaysConnected final : public NetworkReachability {
public:
    bool isConnected() const override { return true; }
};

bool spinUntil(const std::function<bool()> &done, int deadlineMs = 30000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

void runSqlScript(BackendHarness &b, const QString &path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    b.sql("CREATE OR REPLACE FUNCTION pg_temp.run_script(p_text text) RETURNS void LANGUAGE plpgsql AS "
          "$f$ BEGIN EXECUTE p_text; END $f$");
    b.sql("SELECT pg_temp.run_script($1)", {file.readAll().toStdString()});
}

class SignInByHandTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSqlScript(b, QStringLiteral(QUORVEL_DEMO_SEED));
        folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
        }
        installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        AppServices::Options options;
        options.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
        options.secureStore = std::make_unique<InMemorySecureStore>();
        options.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        options.backend.reachability = std::make_unique<AlwaysConnected>();
        options.backend.autoRefreshToken = false;
        options.backend.lifecycle = AppLifecycleState::resumed;
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        // German, as a first start would choose it; the language selection is not what this drives.
        services->preferences().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
        shell = std::make_unique<ApplicationShell>(*services, [](MainWindow *window) {
            window->resize(1280, 800);
            window->show();
        });
        shell->start();
    }

    void TearDown() override {
        // The start-up's own time limits run out before the graph goes.
        drainEvents(std::chrono::milliseconds(9000));
        shell.reset();
        // Channel unsubscriptions started by the shell's teardown finish on the event loop.
        drainEvents(std::chrono::milliseconds(1000));
        services.reset();
        drainEvents(std::chrono::milliseconds(500));
    }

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
    void click(const char *name) {
        auto *button = find<QPushButton>(name);
        ASSERT_TRUE(button) << name << " on " << topName().toStdString();
        button->click();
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
    ASSERT_TRUE(waitForPage(QStringLiteral("standinScreen"), 40000)) << topName().toStdString();
    shot("03_steward_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_number")), QString("4711-2"));

    // Sign-out from the account switch.
    click("standinSwitchAccount");
    ASSERT_TRUE(waitFor("savedAccountsBottom")) << topName().toStdString();
    shot("04_switch_account");
    click("savedAccountsBottom");
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    // The farewell animation leaves nothing over the window that would catch a person's clicks.
    EXPECT_TRUE(spinUntil([&] { return !shell->window()->findChild<QWidget *>("logout_animation"); }));
    shot("05_signed_out");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);

    // The lead by e-mail.
    click("startScreenSignIn");
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    signIn("lead@demo.quorvel.test", "demo-lead-2024", true);
    click("clubLoginSubmit");
    ASSERT_TRUE(waitForPage(QStringLiteral("standinScreen"), 40000)) << topName().toStdString();
    shot("06_lead_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("login_identifier")), QString("lead@demo.quorvel.test"));

    // Back to the saved steward in one tap.
    click("standinSwitchAccount");
    ASSERT_TRUE(spinUntil([&] { return find<QWidget>("savedAccountCard") != nullptr; })) << topName().toStdString();
    shot("07_switch_with_two");
    auto *steward = find<QWidget>("savedAccountCard");
    QTest::mouseClick(steward, Qt::LeftButton, {}, QPoint(40, steward->height() / 2));
    ASSERT_TRUE(spinUntil(
        [&] {
            return topName() == QStringLiteral("standinScreen") &&
                   services->preferences().getString(QStringLiteral("member_number")) == QString("4711-2");
        },
        40000))
        << topName().toStdString();
    shot("08_switched_to_steward");

    click("standinSwitchAccount");
    ASSERT_TRUE(waitFor("savedAccountsBottom")) << topName().toStdString();
    click("savedAccountsBottom");
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    shot("09_signed_out_again");
}

TEST_F(SignInByHandTest, TheLeadSignsInWithTheKeyboardAlone) {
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
    ASSERT_TRUE(waitForPage(QStringLiteral("standinScreen"), 40000)) << topName().toStdString();
    shot("kb_03_lead_home");
    EXPECT_EQ(services->preferences().getString(QStringLiteral("login_identifier")), QString("lead@demo.quorvel.test"));

    // The signed-in page is reached by keyboard too: its account switch opens with Enter and Escape
    // is not needed to get anywhere.
    ASSERT_TRUE(tabTo("standinSwitchAccount")) << focusName().toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor("savedAccountsBottom")) << topName().toStdString();
    ASSERT_TRUE(tabTo("savedAccountsBottom")) << focusName().toStdString();
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);
}
