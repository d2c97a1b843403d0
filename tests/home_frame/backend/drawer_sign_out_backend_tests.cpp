// The running application against the local backend with the demo club: the steward signs in,
// lands on the home frame, opens the drawer and signs out while the server cannot end the
// session. The device forgets the identity all the same and shows the start screen.

#include "backend_harness.h"

#include "main_entry.h"
#include "screens/core/app_navigator.h"
#include "screens/home/home_frame.h"
#include "services/localization_service.h"
#include "startup/app_services.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class AlwaysReachable final : public NetworkReachability {
public:
    bool isConnected() const override { return true; }
};

class DrawerSignOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile seed(QStringLiteral(QUORVEL_DEMO_SEED));
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
        b.sql("CREATE OR REPLACE FUNCTION pg_temp.run_script(p_text text) RETURNS void LANGUAGE plpgsql AS "
              "$f$ BEGIN EXECUTE p_text; END $f$");
        b.sql("SELECT pg_temp.run_script($1)", {seed.readAll().toStdString()});
        installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        AppServices::Options options;
        options.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
        options.secureStore = std::make_unique<InMemorySecureStore>();
        options.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        options.backend.reachability = std::make_unique<AlwaysReachable>();
        options.backend.autoRefreshToken = false;
        options.backend.lifecycle = AppLifecycleState::resumed;
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        services->preferences().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
        shell = std::make_unique<ApplicationShell>(*services, [](MainWindow *window) {
            window->resize(1280, 800);
            window->show();
        });
        shell->start();
    }

    void TearDown() override {
        b.sql("DROP TRIGGER IF EXISTS refuse_sign_out ON auth.sessions");
        b.sql("DROP FUNCTION IF EXISTS public.refuse_sign_out_for_test()");
        drainEvents(std::chrono::milliseconds(9000));
        shell.reset();
        drainEvents(std::chrono::milliseconds(1000));
        services.reset();
        drainEvents(std::chrono::milliseconds(500));
    }

    QWidget *top() const { return shell->window() ? shell->window()->navigator().topPage() : nullptr; }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    template <typename W> W *find(const char *name) const {
        return top() ? top()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    bool waitFor(const char *name, int deadlineMs = 30000) {
        return pollUntil([&] { return find<QWidget>(name) && find<QWidget>(name)->isVisible(); },
                         std::chrono::milliseconds(deadlineMs));
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationShell> shell;
};

} // namespace

TEST_F(DrawerSignOutTest, ASignOutTheServerRefusesStillEndsOnTheStartScreen) {
    ASSERT_TRUE(pollUntil([&] { return shell->window() != nullptr; }));
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    find<QPushButton>("startScreenSignIn")->click();
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    find<QLineEdit>("clubLoginIdentifier")->setText(QStringLiteral("4711-2"));
    find<QLineEdit>("clubLoginPassword")->setText(QStringLiteral("demo-steward-2024"));
    if (auto *save = find<QCheckBox>("clubLoginSaveDetails")) {
        save->setChecked(false);
    }
    find<QPushButton>("clubLoginSubmit")->click();
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("homeFrame"); }, std::chrono::seconds(40)))
        << topName().toStdString();
    ASSERT_TRUE(services->preferences().getString(QStringLiteral("member_id")).has_value());

    // The server fails every sign-out from now on.
    b.sql("CREATE OR REPLACE FUNCTION public.refuse_sign_out_for_test() RETURNS trigger LANGUAGE plpgsql AS "
          "$f$ BEGIN RAISE EXCEPTION 'sign-out refused for the test'; END $f$");
    b.sql("CREATE TRIGGER refuse_sign_out BEFORE DELETE ON auth.sessions FOR EACH ROW "
          "EXECUTE FUNCTION public.refuse_sign_out_for_test()");

    auto *frame = qobject_cast<home::HomeFrame *>(top());
    ASSERT_TRUE(frame);
    frame->menuButton()->click();
    // The drawer redraws as its checks answer: the entry is looked up afresh each time.
    QWidget *logout = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        logout = frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>("drawer_logout") : nullptr;
        return logout && logout->isEnabled();
    })) << "the drawer counts itself offline";
    widgets::pressPressable(logout);

    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    EXPECT_EQ(services->preferences().getString(QStringLiteral("member_id")), std::nullopt);
    EXPECT_EQ(services->preferences().getString(QStringLiteral("organization_uuid")), std::nullopt);
    EXPECT_EQ(shell->window()->navigator().depth(), 1);
    // The server really refused: the session row is still there.
    EXPECT_NE(*b.sql("SELECT count(*) FROM auth.sessions")[0][0], "0");
}
