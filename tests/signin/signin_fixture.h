/*
 * Surrounds the sign-in screens with fakes so that a test decides every answer and every moment. A
 * test typically builds a SignInWorld, sets preferences or backend fields, calls signedInAs,
 * creates a screen from context() and pushes it on the navigator. settle() then runs queued events
 * and coroutines, and topName() tells which page the screen opened, because RecordingScreens
 * answers with widgets named after the destination. Delays on the fake clock end when the test
 * advances it, and optional gates hold single backend reads open. Screens keep working on
 * references into the world, so the world has to outlive them.
 */
#pragma once

#include "accounts/accounts_fakes.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "services/accounts/saved_account_validation_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/in_memory_secure_store.h"
#include "support/render_shots.h"

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

namespace quorvel::test {

// The backend reads of the sign-in screens, answered from fields the test sets.
class FakeSignInBackend final : public SignInBackend {
public:
    // While this is unset, getOrganization and getOrganizationByUuid throw just as they do with
    // organizationFails, so a test that needs the read to succeed must set it.
    std::optional<Organization> organization;
    // Wins over a set organization, which lets a test turn a working read into a failing one and
    // back.
    bool organizationFails = false;
    // Set: the organisation read waits until released.
    std::optional<Gate<void>> organizationGate;
    // Returned for whatever game id is asked; the id is not compared.
    std::optional<Game> localGame;
    // Logs the organisation reads and the two warm-up reads in call order, for example
    // "orgByUuid:org1" or "units:org1". The other methods leave no entry.
    QStringList calls;
    // The warm-up reads wait until released when set.
    std::optional<Gate<void>> warmUpGate;
    // Offline download files by organisation id and relative path.
    QHash<QString, QString> offlineFiles;

    QCoro::Task<std::optional<Organization>> getOrganizationLocalFirst(QString, QString) override {
        // No local copy is ever found.
        co_return std::nullopt;
    }
    QCoro::Task<Organization> getOrganizationByUuid(QString uuid) override {
        // Logged before the outcome is decided, so a read that fails is counted as well.
        calls << QStringLiteral("orgByUuid:") + uuid;
        if (organizationFails || !organization) {
            throw AppException(QStringLiteral("organization unreachable"));
        }
        // An explicit copy, so the field stays intact for the next read.
        co_return Organization(*organization);
    }
    QCoro::Task<Organization> getOrganization(QString reference) override {
        calls << QStringLiteral("org:") + reference;
        if (organizationGate) {
            // The awaited object is held in a local, which lives in the coroutine frame for as
            // long as the read is suspended.
            auto waiting = organizationGate->wait();
            co_await waiting;
        }
        // Checked only after the gate, so a test can still choose between success and failure
        // while the read is waiting.
        if (organizationFails || !organization) {
            throw AppException(QStringLiteral("organization unreachable"));
        }
        co_return Organization(*organization);
    }
    QCoro::Task<std::optional<Json>> getMemberById(QString) override { co_return std::nullopt; }
    QCoro::Task<void> upsertDeviceTokenTracking(QString, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<Game>> getLocalGame(QString) override { co_return std::optional<Game>(localGame); }
    // Without co_return this is a plain function: the exception leaves the call itself, before
    // there is a task to await.
    QCoro::Task<Game> getRemoteGame(QString) override { throw AppException(QStringLiteral("offline")); }
    bool remoteReadsAllowed() const override { return false; }
    void startOrganizationMirror(QString, QString) override {}
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) override {
        return warmUpRead<Unit>(QStringLiteral("units:") + organizationId);
    }
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override {
        return warmUpRead<Member>(QStringLiteral("members:") + organizationId);
    }
    std::optional<QString> offlineFilePath(QString organizationId, QString relativePath) override {
        // The separator keeps the two parts apart: "org1" and "logo.png" are looked up as
        // "org1|logo.png", and a test has to fill offlineFiles with keys of that form.
        const QString key = organizationId + QLatin1Char('|') + relativePath;
        return offlineFiles.contains(key) ? std::optional<QString>(offlineFiles.value(key)) : std::nullopt;
    }

private:
    // The text is taken by value because a coroutine can outlive the call that started it. Both
    // warm-up reads share the one gate, and once it is released each ends with an empty list.
    template <typename T> QCoro::Task<std::vector<T>> warmUpRead(QString call) {
        calls << call;
        if (warmUpGate) {
            auto waiting = warmUpGate->wait();
            co_await waiting;
        }
        co_return std::vector<T>{};
    }
};

// Every screen a sign-in screen opens is a named empty page, so tests see where it went.
class RecordingScreens final : public SignInScreens {
public:
    // The object name is the whole result: topName() reads it back, and findChild finds it when
    // the page is embedded in another one.
    static QWidget *named(const QString &name) {
        auto *page = new QWidget;
        page->setObjectName(name);
        return page;
    }
    QWidget *startScreen(bool skip) override { return named(skip ? "start:skip" : "start:check"); }
    QWidget *clubLoginScreen(std::optional<QString> identifier) override {
        return named(QStringLiteral("clubLogin:") + identifier.value_or(QString()));
    }
    QWidget *loginTransitionScreen(SignInTarget target) override {
        // Kept for tests that need more than the member id contained in the page name. The other
        // screens that receive a target do not update it.
        lastTarget = target;
        return named(QStringLiteral("transition:") + target.memberId);
    }
    QWidget *startupWithOrgScreen(SignInTarget) override { return named("startupWithOrg"); }
    QWidget *homeScreen(SignInTarget target) override {
        // Simulates a home page whose construction fails, so the exception reaches the screen that
        // was about to navigate.
        if (homeFails) {
            throw AppException(QStringLiteral("home cannot be built"));
        }
        return named(QStringLiteral("home:") + target.memberId);
    }
    QWidget *adminHome() override { return named("adminHome"); }
    QWidget *gameDayScreen(Game game, SignInTarget) override { return named(QStringLiteral("gameDay:") + game.id); }
    QWidget *switchAccountScreen() override { return named("switchAccount"); }
    QWidget *forgotPasswordScreen() override { return named("forgotPassword"); }
    // Unlike its neighbours this returns no page at all.
    QWidget *passwordResetCodeScreen() override { return nullptr; }
    QWidget *loginQrScannerScreen() override { return named("qrScanner"); }
    QWidget *loginQrPasswordScreen(std::function<QWidget *()>) override { return named("qrPassword"); }
    QWidget *clubRegistrationScreen() override { return named("clubRegistration"); }
    QWidget *privateRegistrationScreen() override { return named("privateRegistration"); }
    QWidget *rootScreen() override { return named("root"); }

    std::optional<SignInTarget> lastTarget;
    bool homeFails = false;
};

// The sign-in screens' world: an authentication service over a scripted backend, preferences in
// a temporary file, a fake clock and a navigator that hosts the pages.
struct SignInWorld {
    SignInWorld() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        // Has to be stored before the display service below is built and initialised. With
        // animations off, the screens navigate without waiting for the clock.
        prefs.setBool(DisplaySettingsService::animationsPreferenceKey, false);
        auth = fakeAuthService(backend, prefs, session, watchedKeychain, audit, neighbours, clock, kAdminEmail);
        devices = std::make_unique<DeviceService>(backend, prefs, clock);
        display = std::make_unique<DisplaySettingsService>(prefs);
        // Initialising is a coroutine and is run to its end here, so a world is ready for use as
        // soon as it is constructed.
        runTask(display->initialize());
        navigator.resize(1280, 720);
        navigator.setAnimationsEnabled(false);
        // The cache is static and survives a world. Without clearing it, validation results from
        // an earlier test could answer for the accounts of this one.
        SavedAccountValidationService::memoryCache().clear();
    }

    SignInContext context() {
        // Most entries are references to members of this world. The display service is
        // dereferenced at this moment, so a test that replaces it has to do so before asking for a
        // context.
        return SignInContext{*auth, backend, *devices, prefs, clock, signInBackend, screens, *display, nullptr};
    }

    // Signs the backend client in as userId with the stored identity of memberId in organisation.
    void signedInAs(const QString &userId, const QString &memberId, const QString &organization) {
        // The session and the stored identity are written together because the screens compare
        // them. A test provokes a mismatch by changing one of them afterwards, for example
        // member_id.
        backend.session = fakeSession(userId, userId + QStringLiteral("@demo.test"), 4102444800);
        prefs.setString(QStringLiteral("auth_user_id"), userId);
        prefs.setString(QStringLiteral("member_id"), memberId);
        // The same value goes under both organisation keys, so code reading either of them sees
        // one organisation.
        prefs.setString(QStringLiteral("organization_uuid"), organization);
        prefs.setString(QStringLiteral("organization_id"), organization);
    }

    QString topName() const {
        QWidget *top = navigator.topPage();
        return top ? top->objectName() : QString();
    }

    // Lets queued events and coroutines run.
    void settle(int rounds = 5) {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            // processEvents does not carry out deleteLater() requests when no event loop is
            // running, so they are delivered explicitly. Several rounds are needed because a
            // resumed coroutine or a deletion can queue further events.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Saves the navigator at both window sizes into $QUORVEL_RENDER_DIR, named by width, settled
    // after each resize and once more at the end.
    void render(const QString &name) {
        if (renderAtBothSizes(navigator, name, ShotNaming::width, [this] { settle(20); })) {
            settle(10);
        }
    }

    // Declared first and therefore destroyed last: the preferences file lies in this folder, and
    // the folder is removed together with the object.
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession session{prefs};
    FakeClock clock;
    FakeAccountsBackend backend;
    std::unique_ptr<InMemorySecureStore> ownedKeychain = std::make_unique<InMemorySecureStore>();
    // Bound to the store before its ownership moves on below, so tests can still reach the
    // keychain directly. ownedKeychain itself is null after that move, which makes the order of
    // these three members essential.
    InMemorySecureStore &keychain = *ownedKeychain;
    // The application's watch over the keychain, as the composition root builds it.
    WatchedSecureStore watchedKeychain{std::move(ownedKeychain)};
    RecordingAudit audit;
    RecordingNeighbours neighbours;
    // These three are pointers because they are built in the constructor body, after the animation
    // preference is stored; this also lets a test swap the display service.
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<DeviceService> devices;
    std::unique_ptr<DisplaySettingsService> display;
    FakeSignInBackend signInBackend;
    RecordingScreens screens;
    // Last member, so it is destroyed first, and the pages it still hosts go before the services
    // they refer to.
    AppNavigator navigator;
};

} // namespace quorvel::test
