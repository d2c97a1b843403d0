/*
 * Binds the administration console to the running app by forwarding its calls to the accounts,
 * sign-in, gateway and outbox services. The environment is the console's single entry point and
 * owns the row source that its figures and admin operations read through. Organisation and member
 * writes take a detour that compares the outbox before and after, so the console can tell a queued
 * write from a sent one. Services and backend are borrowed by reference and have to outlive the
 * console.
 */
#include "startup/admin_console_wiring.h"

#include "platform/preference_reads.h"
#include "screens/admin/admin_console.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/admin_system_backend.h"
#include "screens/beta/beta_code_admin_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/password_reset_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/settings/display_settings_service.h"
#include "services/supabase/supabase_environment_service.h"
#include "services/sync/refused_write_watch.h"
#include "startup/admin_system_wiring.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/operation_groups.h"

namespace quorvel {

namespace {

// Gives RefusedWriteWatch the virtual destructor it overrides. The console does not see this type:
// it holds the watch as a shared_ptr<void>.
struct RefusedWriteHandle {
    virtual ~RefusedWriteHandle() = default;
};

// The console's figures and writes over the app's own services: the organisation and member writes
// go through the outbox like every other screen's, and tell whether they were queued.
class AppAdminRecords final : public admin::AdminRecords {
public:
    // rows is borrowed from the environment, which owns it and has to keep it alive as long as the
    // figures are in use.
    AppAdminRecords(AppServices &services, BackendServices &backend, AdminRowSource &rows)
        : _services(services), _backend(backend), _figures(rows) {}

    AdminFiguresService &figures() override { return _figures; }
    QDateTime nowUtc() const override { return _services.clock().now().toQDateTime().toUTC(); }
    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString organizationId,
                                                                    QString organizationUuid) override {
        // The device's copy holds only the administrator's own organisation: a miss waits for the
        // backend, or every club's first overview would fail.
        auto reading = _backend.localFirstReads().getOrganizationLocalFirst(
            std::move(organizationId), true, std::chrono::milliseconds(30000), {}, std::move(organizationUuid));
        co_return co_await reading;
    }
    OrganizationBrandingCache *branding() override { return &_services.organizationBranding(); }
    QCoro::Task<admin::AdminWriteOutcome> updateOrganization(QString organizationId,
                                                             outbox_org::OrganizationChanges changes) override {
        // The lambda owns its copies of the id and the changes, because the write starts only
        // after the outbox has been counted, when this method's parameters are already gone.
        return writeOrQueue([this, organizationId = std::move(organizationId), changes = std::move(changes)] {
            return _backend.operations().organizations.updateOrganization(organizationId, changes);
        });
    }
    QCoro::Task<admin::AdminWriteOutcome> updateMember(QString memberId, outbox_org::MemberChanges changes) override {
        return writeOrQueue([this, memberId = std::move(memberId), changes = std::move(changes)] {
            return _backend.operations().organizations.updateMember(memberId, changes);
        });
    }
    QCoro::Task<admin::AdminWriteOutcome> deleteMember(QString memberId) override {
        return writeOrQueue([this, memberId = std::move(memberId)] {
            return _backend.operations().organizations.deleteMember(memberId);
        });
    }
    // Goes straight to the accounts service without passing through writeOrQueue, so there is no
    // queued-or-sent outcome to report; a failure of the awaited call reaches the console as an
    // exception.
    QCoro::Task<void> sendPasswordReset(QString email) override {
        auto sending = _services.accounts().passwordReset().sendPasswordResetCode(std::move(email));
        co_await sending;
    }

private:
    // Runs one console write and tells whether it went to the outbox: at once, when writes queue
    // now, or as a fallback, which leaves one more operation waiting than before.
    template <typename Write> QCoro::Task<admin::AdminWriteOutcome> writeOrQueue(Write write) {
        // Read before the write starts, so that the answer describes the mode the write was begun
        // in and not one that changed while it ran.
        const bool queueing = _backend.gateway().shouldQueueWritesNow();
        auto counting = _backend.offlineQueue().pendingCount();
        // The count has to be taken before write() is called, since an operation queued by the
        // write would otherwise be part of the baseline and go unnoticed.
        const int before = co_await counting;
        // write was taken by value into this coroutine's frame, so the id and changes it captured
        // stay alive until the awaited task has finished.
        auto writing = write();
        co_await writing;
        if (queueing) {
            co_return admin::AdminWriteOutcome{true};
        }
        auto recounting = _backend.offlineQueue().pendingCount();
        const int after = co_await recounting;
        // With 3 operations waiting before, 4 afterwards means this write fell back to the outbox
        // and gives true; still 3 means it was sent and gives false.
        co_return admin::AdminWriteOutcome{after > before};
    }

    AppServices &_services;
    BackendServices &_backend;
    AdminFiguresService _figures;
};

class AppAdminConsoleEnvironment final : public admin::AdminConsoleEnvironment {
public:
    // _records is handed _rows by reference, and _ops is built over the same source, so both
    // depend on the declaration order of the members below.
    AppAdminConsoleEnvironment(AppServices &services, BackendServices &backend, SignInContext signIn)
        : _services(services), _backend(backend), _signIn(std::move(signIn)), _rows(backend.gateway()), _ops(_rows),
          _records(services, backend, _rows) {}

    PreferencesStore &preferences() override { return _services.preferences(); }
    AccountSession &account() override { return _services.session(); }
    Clock &clock() override { return _services.clock(); }
    QCoro::Task<void> ensureStartupSessionRestored() override {
        auto restoring = _services.accounts().auth().ensureStartupSessionRestored();
        co_await restoring;
    }
    std::optional<QString> currentUserId() const override { return _signIn.currentUserId(); }
    std::optional<QString> currentUserEmail() const override { return _services.accounts().auth().currentUserEmail(); }
    QCoro::Task<std::optional<Member>> memberByAuthId(QString userId) override {
        auto loading = _services.accounts().auth().getMemberByAuthId(std::move(userId));
        co_return co_await loading;
    }
    // Reads through the sign-in context's backend, unlike the records' local-first read, and
    // returns a plain Organization: there is no empty result with which to report a miss.
    QCoro::Task<Organization> organization(QString organizationId) override {
        auto loading = _signIn.backend.getOrganizationByUuid(std::move(organizationId));
        co_return co_await loading;
    }
    QCoro::Task<void> signOut() override {
        auto leaving = _services.accounts().auth().logout();
        co_await leaving;
    }
    // The task carries no verdict, so a password that does not match can reach the console only as
    // an exception from the awaited call.
    QCoro::Task<void> verifyCurrentPassword(QString currentPassword) override {
        auto verifying = _services.accounts().ownAccount().verifyOwnPassword(std::move(currentPassword));
        co_await verifying;
    }
    QCoro::Task<void> setNewPassword(QString newPassword) override {
        auto changing = _services.accounts().ownAccount().completeOwnPasswordChange(std::move(newPassword));
        co_await changing;
    }
    // Built on the first request and then shared, so the console's system screens work on one
    // backend object. It borrows _services and _backend just as this environment does.
    std::shared_ptr<admin::AdminSystemBackend> systemBackend() override {
        if (!_system) {
            _system = makeAdminSystemBackend(_services, _backend);
        }
        return _system;
    }
    QCoro::Task<void> logPageView(QString pageName) override {
        // The member id is read before the call suspends, so the view is attributed to the member
        // stored at that moment. It may be absent, in which case the call goes out without one.
        const std::optional<QString> member = _services.session().member().storedMemberId();
        auto logging = _services.accounts().audit().logPageView(std::move(pageName), member);
        co_await logging;
    }
    QCoro::Task<void> resolveEnvironment() override {
        // The service is a local of this coroutine and so stays alive while resolveConfig is
        // suspended. What the call returns is not passed on to the console.
        SupabaseEnvironmentService environment(_services.preferences());
        auto resolving = environment.resolveConfig();
        co_await resolving;
    }
    QString appVersion() const override { return AppReleaseVersion::version; }
    SupabaseAdminOpsService &adminOps() override { return _ops; }
    admin::AdminRecords *records() override { return &_records; }
    // The shared_ptr<void> still remembers the real type, so releasing the last copy runs the
    // watch's destructor and ends the subscription. A caller that drops the result at once hears
    // of no refusals.
    std::shared_ptr<void> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override {
        return std::make_shared<RefusedWriteWatch<RefusedWriteHandle>>(_backend.syncWorker(), std::move(onRefused));
    }

    QWidget *startScreen() override { return _signIn.screens.startScreen(true); }
    QWidget *membersHome(QString organizationId, QString memberId) override {
        // Only the organisation and the member are filled in; the target's other fields keep their
        // defaults.
        SignInTarget target;
        target.organizationId = std::move(organizationId);
        target.memberId = std::move(memberId);
        return _signIn.screens.homeScreen(std::move(target));
    }
    QWidget *signInScreen() override { return _signIn.screens.clubLoginScreen(std::nullopt); }
    QWidget *switchAccountScreen() override { return _signIn.screens.switchAccountScreen(); }
    QWidget *betaCodesScreen() override {
        return new beta::BetaCodeAdminScreen(makeBetaScreenEnvironment(_services, _backend, std::nullopt));
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    SignInContext _signIn;
    // Has to stay above _ops and _records: members are constructed in declaration order and
    // destroyed in reverse, so the source exists before its users and goes after them.
    SupabaseAdminRowSource _rows;
    SupabaseAdminOpsService _ops;
    AppAdminRecords _records;
    std::shared_ptr<admin::AdminSystemBackend> _system;
};

} // namespace

// The console shares ownership of the environment, while services and backend remain the caller's.
// No parent is passed to the new widget, so the caller has to place or own it.
QWidget *makeAdminHome(AppServices &services, BackendServices &backend, SignInContext signIn) {
    return new admin::AdminHome(std::make_shared<AppAdminConsoleEnvironment>(services, backend, std::move(signIn)));
}

} // namespace quorvel
