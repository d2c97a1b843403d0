/*
 * Starts the application over a test's folder and gateway, then drives it like a user, finding
 * widgets by object name on the top page and clicking them. Progress is awaited by polling while
 * the event loop runs, and each poll looks the widgets up afresh because pages change. The shell
 * refers to the services, so they are built before it and destroyed after it. The seed runner puts
 * the rows in the database that such a window shows.
 */
#include "window_app.h"

#include "screens/core/app_navigator.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/settings/localization_service.h"
#include "support/test_app_options.h"
#include "utils/fire_and_forget.h"

#include <supabase/client.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

namespace quorvel::test {

void runSeedFile(BackendHarness &b, const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("seed file not readable: " + path.toStdString());
    }
    // Cheap password hashes, as the harness's gateway makes them.
    b.sql("SELECT set_config('quorvel.demo_password_cost', '4', false)");
    // A seed file holds many statements, and EXECUTE runs them all within one call, so an error in
    // any of them undoes the whole script. The function is temporary and the setting above lasts
    // for the session, so all three calls rely on the same database connection.
    b.sql("CREATE OR REPLACE FUNCTION pg_temp.run_script(p_text text) RETURNS void LANGUAGE plpgsql AS "
          "$f$ BEGIN EXECUTE p_text; END $f$");
    b.sql("SELECT pg_temp.run_script($1)", {file.readAll().toStdString()});
}

namespace {

// The test's picker, handed to the application while the test keeps its own hold on it.
class SharedFilePicker final : public FilePicker {
public:
    // The services take sole ownership of their picker, so they get this wrapper, which forwards
    // each request to the shared one.
    explicit SharedFilePicker(std::shared_ptr<FilePicker> picker) : _picker(std::move(picker)) {}
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest request) override {
        auto picking = _picker->pickFiles(request);
        co_return co_await picking;
    }

private:
    std::shared_ptr<FilePicker> _picker;
};

} // namespace

// A QApplication must exist before this runs, as its pointer is used without a check.
WindowApp::WindowApp(BackendHarness &b, Options options) {
    installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    const QDir folder(options.folder);
    AppServices::Options services = testAppOptions(folder);
    services.backend.localDatabaseFolder = folder.filePath(QStringLiteral("db"));
    if (options.filePicker) {
        services.filePicker = std::make_unique<SharedFilePicker>(options.filePicker);
    }
    _services = std::make_unique<AppServices>(std::move(services));
    _services->connectBackend(QUrl(options.url.isEmpty() ? b.url() : options.url), QString::fromLatin1(b.anonKey()));
    // Stored before the shell is built, so the language is already there when the first screen
    // reads it.
    _services->preferences().setString(LocalizationService::languagePreferenceKey, options.language);
    const QSize size = options.size;
    // The size is captured by value because the window may be made after this constructor has
    // returned and its options are gone.
    _shell = std::make_unique<ApplicationShell>(*_services, [size](MainWindow *window) {
        window->resize(size);
        window->show();
    });
    _shell->start();
}

WindowApp::~WindowApp() {
    _shell.reset();
    // Work the window started (a mirror run's typed copy, say) may still wait on the database
    // worker; on a loaded machine it needs more than a second to end while the services live.
    drainEvents(std::chrono::milliseconds(3000));
    _services.reset();
    drainEvents(std::chrono::milliseconds(500));
}

QWidget *WindowApp::window() const {
    return _shell ? _shell->window() : nullptr;
}

// Null while there is no shell or window, which lets find() and topName() be called at any moment
// while waiting.
QWidget *WindowApp::top() const {
    return _shell && _shell->window() ? _shell->window()->navigator().topPage() : nullptr;
}

QString WindowApp::topName() const {
    return top() ? top()->objectName() : QString();
}

bool WindowApp::waitFor(const char *name, int deadlineMs) {
    return pollUntil([&] { return find<QWidget>(name) && find<QWidget>(name)->isVisible(); },
                     std::chrono::milliseconds(deadlineMs));
}

// Only the identifier field is waited for; the password field and the login button must be on the
// same page, as they are used unchecked, while the checkbox may be missing. True means the button
// was pressed, not that the login succeeded.
bool WindowApp::submitClubLogin(const QString &identifier, const QString &password) {
    if (!pollUntil([&] { return window() != nullptr; }) || !waitFor("startScreenSignIn")) {
        return false;
    }
    find<QPushButton>("startScreenSignIn")->click();
    if (!waitFor("clubLoginIdentifier")) {
        return false;
    }
    find<QLineEdit>("clubLoginIdentifier")->setText(identifier);
    find<QLineEdit>("clubLoginPassword")->setText(password);
    if (auto *save = find<QCheckBox>("clubLoginSaveDetails")) {
        save->setChecked(false);
    }
    find<QPushButton>("clubLoginSubmit")->click();
    return true;
}

// The limit covers just the wait for the home frame. The steps before it have deadlines of their
// own, so with two waits of up to 30 s and the default 40 s a failing sign-in can take over 100 s.
bool WindowApp::signInByHand(const QString &identifier, const QString &password, std::chrono::milliseconds limit) {
    return submitClubLogin(identifier, password) &&
           pollUntil([&] { return topName() == QStringLiteral("homeFrame"); }, limit);
}

bool WindowApp::sendOutboxUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    return pollUntil(
        [&] {
            // Asked before sending, so nothing is sent when the condition already holds.
            if (done()) {
                return true;
            }
            // The send is started but not awaited; it advances while the events below run, and the
            // next poll asks for another.
            fireAndForget(_services->backendServices().syncWorker().processNow(), QStringLiteral("test"),
                          QStringLiteral("send"));
            drainEvents(std::chrono::milliseconds(500));
            return done();
        },
        limit);
}

// Both variables outlive the single polls. A refresh seen running stops the clock, so the idle
// time must be unbroken: with runs ending at 4 s and, after a short gap, at 6 s, the result is
// true at about 7 s. If no run is ever seen, a limit under ten seconds gives false.
bool WindowApp::waitForQuietSync(std::chrono::milliseconds limit) {
    bool started = false;
    QElapsedTimer quiet;
    return pollUntil(
        [&] {
            if (_services->backendServices().syncCoordinator().isRefreshing()) {
                started = true;
                quiet.invalidate();
                return false;
            }
            if (!quiet.isValid()) {
                quiet.start();
            }
            // Idle for a second after a run, or for ten seconds when none was seen starting (it
            // may have ended before the test looked).
            return quiet.elapsed() >= (started ? 1000 : 10000);
        },
        limit);
}

} // namespace quorvel::test
