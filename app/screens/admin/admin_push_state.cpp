/*
 * Runs the push pages' two reads and the send as coroutines that keep what they read and answer by
 * signal. Each takes a lifetime token before its first suspension and awaits the backend through
 * guarded with it. Failed member reads and failed sends end in a signal, while a failed release
 * read leaves through the coroutine itself.
 */
#include "screens/admin/admin_push_state.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_push_screens.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel::admin {

AdminPushState::AdminPushState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent)
    : QObject(parent), _backend(std::move(backend)) {}

QCoro::Task<void> AdminPushState::loadMembers() {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(QStringLiteral("[AdminPushMemberSelect] Loading via getAdminMembersOverview..."));
    try {
        auto reading = guarded(alive, _backend->members());
        _members = co_await reading;
        appLog(QStringLiteral("[AdminPushMemberSelect] Loaded %1 members").arg(_members.size()));
    } catch (const CancelledException &) {
        // Stands before the catch-all, which would otherwise report a cancelled read as
        // membersFailed.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[AdminPushMemberSelect] ERROR: ") + errorText(std::current_exception()));
        emit membersFailed();
        co_return;
    }
    emit membersLoaded();
}

QCoro::Task<void> AdminPushState::loadReleases() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _backend->releases());
    const QList<AppRelease> releases = co_await reading;
    _releases = adminPushLatestReleases(releases);
    emit releasesLoaded();
}

QCoro::Task<void> AdminPushState::send(Json body) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto sending = guarded(alive, _backend->sendPush(std::move(body)));
        const AdminPushAnswer answer = co_await sending;
        // An answer without success throws nothing; it reaches refused here, just as a thrown
        // failure does below.
        if (answer.success) {
            emit sent(answer);
        } else {
            emit refused(adminPushRefusal(answer));
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit refused(activeText("adminPushSendFailed").arg(errorText(std::current_exception())));
    }
}

} // namespace quorvel::admin
