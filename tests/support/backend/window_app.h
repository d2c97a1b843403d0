#pragma once

// The running application in a real window against the local backend, as the window tests drive
// it: the composition root over a temporary folder, an in-memory keychain and session store, a
// network that always counts as reachable, and the shell started on the start screen.
//
//   WindowApp app(b, {.folder = dir.path()});
//   ASSERT_TRUE(app.signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")));

#include "backend_harness.h"
#include "seed_file.h"

#include "main_entry.h"
#include "platform/file_picker.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "support/coro_test.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::test {

// The demo club's fixed ids in the demo seed (QUORVEL_DEMO_SEED): the club, its lead (4711-1) and
// steward (4711-2), its Administrator and Ordner roles, and its first game.
namespace demo_seed {
inline const std::string kOrg = "d0000000-0000-4000-8000-000000000001";
inline const std::string kLead = "d0000000-0000-4000-8000-000000000101";
inline const std::string kSteward = "d0000000-0000-4000-8000-000000000102";
inline const std::string kAdminRole = "d0000000-0000-4000-8000-000000000201";
inline const std::string kOrdnerRole = "d0000000-0000-4000-8000-000000000202";
inline const std::string kGame = "d0000000-0000-4000-8000-000000000701";
} // namespace demo_seed

class WindowApp {
public:
    struct Options {
        QString folder;
        // The gateway to talk to; empty: the suite's own.
        QString url;
        QString language = QStringLiteral("de");
        QSize size{1280, 800};
        // The platform's file dialog (shared, so the test keeps answering it); none: the Qt one.
        std::shared_ptr<FilePicker> filePicker{};
    };

    WindowApp(BackendHarness &b, Options options);
    // The shell goes first, then the services, each after their pending events ran out.
    ~WindowApp();
    WindowApp(const WindowApp &) = delete;
    WindowApp &operator=(const WindowApp &) = delete;

    AppServices &services() { return *_services; }
    ApplicationShell &shell() { return *_shell; }
    QWidget *window() const;
    QWidget *top() const;
    QString topName() const;
    template <typename W> W *find(const char *name) const {
        return top() ? top()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    // Whether the top page shows the named widget before the deadline.
    bool waitFor(const char *name, int deadlineMs = 30000);
    // From the start screen through the club login with "save details" off, up to the press of
    // the login button; false when the start screen or the login form did not show.
    bool submitClubLogin(const QString &identifier, const QString &password);
    // The same, true once the home frame is on top.
    bool signInByHand(const QString &identifier, const QString &password,
                      std::chrono::milliseconds limit = std::chrono::seconds(40));
    // Lets the outbox send, again and again, until done holds; false when the limit passed first.
    bool sendOutboxUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
    // Whether the first download after the sign-in ran and the sync has been idle for a second
    // before the limit; a test that takes the backend away sooner leaves the device half filled.
    bool waitForQuietSync(std::chrono::milliseconds limit = std::chrono::seconds(120));

private:
    std::unique_ptr<AppServices> _services;
    std::unique_ptr<ApplicationShell> _shell;
};

} // namespace quorvel::test
