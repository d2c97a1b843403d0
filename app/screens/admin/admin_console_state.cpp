/*
 * Decides where the signed-in person belongs when the console opens, and clears the stored
 * identity on logout. run() goes through guardAdminSession() to decide(), which also adopts an
 * ordinary member on the device before naming the members' home; the result leaves as a signal.
 * Cancellation passes through the guard's steps untouched, while other failures end in a default
 * decision. The waits are tied to a lifetime token taken before them.
 */
#include "screens/admin/admin_console_state.h"

#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

namespace quorvel::admin {

namespace {

constexpr auto kAdminConsoleSignOutLimit = std::chrono::milliseconds(5000);

} // namespace

// The preferences a logout removes, built once and shared by reference. A new key that must vanish
// with the logout has to be added here.
const QStringList &adminLogoutKeys() {
    static const QStringList keys{
        QStringLiteral("organization_id"),  QStringLiteral("organization_uuid"), QStringLiteral("member_id"),
        QStringLiteral("login_identifier"), QStringLiteral("member_number"),     QStringLiteral("member_name"),
        QStringLiteral("auth_user_id"),     QStringLiteral("is_system_admin"),   QStringLiteral("cached_organization"),
        QStringLiteral("auth_token"),       QStringLiteral("refresh_token"),     QStringLiteral("auth_type")};
    return keys;
}

// Failures become a default decision, so run() has something to emit unless it was cancelled.
// Cancellation needs its own branch first, or the general one would swallow it.
QCoro::Task<AdminHomeState::Decision> AdminHomeState::guardAdminSession() {
    Decision decision;
    try {
        auto deciding = decide();
        decision = co_await deciding;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[AdminHome] guard failed: ") + errorText(std::current_exception()));
        decision = Decision{};
    }
    // The flag falls only for the console; with the other outcomes this page is replaced while
    // still checking.
    if (decision.outcome == Outcome::console) {
        _checking = false;
    }
    co_return decision;
}

QCoro::Task<AdminHomeState::Decision> AdminHomeState::decide() {
    // A console closed during the guard decides nothing: it neither opens nor rewrites the identity.
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto restoring = guarded(alive, withTimeLimit(_env.ensureStartupSessionRestored(), restoreLimit, _env.clock(),
                                                      QStringLiteral("AdminHome")));
        co_await restoring;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Only its end is waited for, not its outcome.
    }
    // Read only after the restore has ended, since that may be what signs the user in. A missing
    // and an empty id are treated alike.
    const std::optional<QString> userId = _env.currentUserId();
    if (!userId || userId->isEmpty()) {
        co_return Decision{};
    }
    auto loading = guarded(alive, _env.memberByAuthId(*userId));
    const std::optional<Member> member = co_await loading;
    if (!member) {
        co_return Decision{};
    }
    if (member->memberNumber == Member::systemAdminMemberNumber) {
        co_return Decision{Outcome::console, {}, member->id};
    }
    // The identity must be stored before the members' home is named. If adopting throws, the guard
    // falls back to the default decision and that home is not opened.
    auto adopting = adoptMember(*member);
    co_await adopting;
    co_return Decision{Outcome::membersHome, member->organizationId, member->id};
}

// Stores the member as the device's identity. The organisation is optional here, but each later
// write must succeed or the function throws.
QCoro::Task<void> AdminHomeState::adoptMember(Member member) {
    const LifetimeGuard::Token alive = _lifetime.token();
    PreferencesStore &prefs = _env.preferences();
    std::optional<Organization> organization;
    try {
        auto loading = guarded(alive, _env.organization(member.organizationId));
        Organization loaded = co_await loading;
        if (!prefs.setString(QStringLiteral("cached_organization"), QString::fromStdString(loaded.toJson().dump()))) {
            throw AppException(QStringLiteral("cached_organization could not be written"));
        }
        // Set only once the cache was written, so a failed write counts as an organisation that
        // was not loaded.
        organization = std::move(loaded);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Without the organisation the member still reaches the home; its key falls back to the id.
        appLog(QStringLiteral("[AdminHome] organisation not loaded: ") + errorText(std::current_exception()));
        organization.reset();
    }
    const auto write = [&prefs](const QString &key, const QString &value) {
        if (!prefs.setString(key, value)) {
            throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
        }
    };
    if (!prefs.setBool(QStringLiteral("is_system_admin"), false)) {
        throw AppException(QStringLiteral("Preference is_system_admin could not be written"));
    }
    // If the member's organizationId is "u-1" and the loaded organisation's own is "club7",
    // "club7" is remembered with "u-1" as the uuid. Without an organisation, or with an empty id
    // in it, both are "u-1".
    const bool adopted = _env.account().remember(
        {.memberId = member.id,
         .organizationId = organization && !organization->organizationId.isEmpty() ? organization->organizationId
                                                                                   : member.organizationId,
         .organizationUuid = member.organizationId});
    if (!adopted) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
    write(QStringLiteral("member_number"), member.memberNumber);
    // A second copy under a key of the member's own: id "m1" gives member_number_m1.
    write(QStringLiteral("member_number_") + member.id, member.memberNumber);
    write(QStringLiteral("account_type"), member.accountType);
}

// The general catch takes cancellation too, unlike in the guard, so the keys are removed however
// the sign-out ends. The caller must keep env alive during the wait.
QCoro::Task<void> adminConsoleLogout(AdminConsoleEnvironment &env) {
    try {
        auto signingOut =
            withTimeLimit(env.signOut(), kAdminConsoleSignOutLimit, env.clock(), QStringLiteral("AdminMoreTab"));
        co_await signingOut;
    } catch (...) {
        // The logout goes on without the backend: the device forgets the identity in every case.
        appLog(QStringLiteral("[AdminMoreTab] sign-out failed: ") + errorText(std::current_exception()));
    }
    // The desktop build holds no push identity to drop.
    for (const QString &key : adminLogoutKeys()) {
        env.preferences().remove(key);
    }
}

QCoro::Task<void> AdminHomeState::run() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto guarding = guarded(alive, guardAdminSession());
    const Decision decision = co_await guarding;
    emit decided(decision);
}

QCoro::Task<void> AdminMoreTabState::logout() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy in the coroutine's frame, as adminConsoleLogout() holds only a reference to the
    // environment.
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    auto leaving = guarded(alive, adminConsoleLogout(*env));
    co_await leaving;
    emit loggedOut();
}

} // namespace quorvel::admin
