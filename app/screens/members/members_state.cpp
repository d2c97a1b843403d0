/*
 * Runs the member list and the member operations as coroutines between a MembersDirectory, which
 * reads and writes, and MembersPrompts, which asks the user. Lists that arrive pass through
 * setMembers, which sorts, filters and announces them. Editing, for example, takes two methods:
 * one opens the form and waits for it, and the form then calls the write, whose closing of the
 * form lets the first go on. Awaited work is guarded by a lifetime token, so that close() ends it
 * with CancelledException. Handlers therefore let that exception pass before they treat anything
 * else as a failure.
 */
#include "screens/members/members_state.h"

#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <exception>
#include <utility>

namespace quorvel::members {

namespace {

const QString kMembersStateTag = QStringLiteral("[MembersScreen]");

QString stateText(const char *key) {
    return widgets::kitText(key);
}

// An error without a text of its own falls back to the general network message, so the notice
// never ends in a blank reason.
QString failureText(std::exception_ptr error) {
    const QString text = errorText(error);
    return text.isEmpty() ? stateText("membersNetworkError") : text;
}

// A task that fails with TimeoutException when it takes longer than limit.
template <typename T> QCoro::Task<T> within(std::chrono::milliseconds limit, QCoro::Task<T> task) {
    return withTimeLimit(std::move(task), limit);
}

} // namespace

// The role id stands in for the name when no role in the list matches, and a missing id gives an
// empty name. The count matters only in "selected" mode: with 3 games the text gets the name and
// 3, with 1 or 0 games a wording that takes the name alone, and in any other mode the count is
// ignored.
QString roleSavedText(const QList<Role> &roles, const RoleChoice &saved) {
    QString roleName = saved.roleId.value_or(QString());
    for (const Role &role : roles) {
        if (saved.roleId && role.id == *saved.roleId) {
            roleName = role.name;
        }
    }
    const qsizetype count = saved.gameIds.size();
    const bool selectedOnly = saved.scopeMode == QLatin1String("selected");
    return !selectedOnly ? stateText("membersRoleSavedAll").arg(roleName)
           : count == 0  ? stateText("membersRoleSavedNoGames").arg(roleName)
           : count == 1  ? stateText("membersRoleSavedSelectedOne").arg(roleName)
                         : stateText("membersRoleSavedSelected").arg(roleName).arg(count);
}

MembersState::MembersState(MembersDirectory &directory, QString organizationId, std::optional<QString> memberId,
                           QObject *parent)
    : QObject(parent), _directory(directory), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    // The listener captures this, so the subscription must not outlive the state; close() drops
    // it.
    _permissionSubscription = _directory.onPermissionsChanged(
        [this] { fireAndForget(loadPermissions(), kMembersStateTag, QStringLiteral("permission update")); });
}

// Running jobs must be ended while the members they use still exist.
MembersState::~MembersState() {
    close();
}

// Invalidating the token ends guarded waits, and the null prompts make the later checks of
// _prompts fail. The destructor calls this again after an explicit close(), so each step has to
// bear being repeated.
void MembersState::close() {
    _lifetime.invalidate();
    _prompts = nullptr;
    _permissionSubscription = {};
}

// Both jobs run unawaited and independently, so a failed permission check does not hold up the
// list. Set the prompts before calling this: without them a failed first load only reaches the
// log.
void MembersState::start() {
    fireAndForget(loadPermissions(), kMembersStateTag, QStringLiteral("first permission check"));
    fireAndForget(load(false), kMembersStateTag, QStringLiteral("first load"));
}

// The id given at construction wins over the stored one, and an empty string counts as missing in
// both. With "" given and "m7" stored the result is "m7"; with both empty it is none, so callers
// never receive an empty id.
std::optional<QString> MembersState::effectiveMemberId() const {
    if (_memberId && !_memberId->isEmpty()) {
        return _memberId;
    }
    const std::optional<QString> stored = _directory.account().member().storedMemberId();
    if (stored && !stored->isEmpty()) {
        return stored;
    }
    return std::nullopt;
}

QCoro::Task<void> MembersState::load(bool forceRemoteSync) {
    const auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    appLog(QStringLiteral("[MembersDebug][Screen] load start org=") + _organizationId + QStringLiteral(" member=") +
           effectiveMemberId().value_or(QString()) + QStringLiteral(" force=") +
           (forceRemoteSync ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        // An interval of zero asks for a sync regardless of how recent the last one was; otherwise
        // listSyncInterval (30 s) applies. The callback can deliver a newer list apart from the
        // awaited result, so it checks the token itself before touching the state.
        auto reading =
            guarded(alive, _directory.membersLocalFirst(
                               _organizationId, forceRemoteSync ? std::chrono::milliseconds(0) : listSyncInterval,
                               [this, alive](std::vector<Member> fresh) {
                                   if (alive) {
                                       setMembers(std::move(fresh));
                                   }
                               }));
        std::vector<Member> members = co_await reading;
        setMembers(std::move(members));
        appLog(QStringLiteral("[MembersDebug][Screen] load done members=") + QString::number(_members.size()) +
               QStringLiteral(" shown=") + QString::number(_shown.size()));
    } catch (const CancelledException &) {
        // Must come before the general handler, which would otherwise change members and show an
        // error for a state that has been closed.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[MembersDebug][Screen] load failed: ") + errorText(std::current_exception()));
        // The previous list stays in place; only the loading mark is taken back. The failure ends
        // here, so callers that await load() carry on after it.
        _loading = false;
        emit changed();
        if (_prompts) {
            _prompts->error(stateText("membersLoadError"));
        }
    }
}

QCoro::Task<void> MembersState::reloadAll() {
    const auto alive = _lifetime.token();
    // QCoro tasks start when they are created, so both are already under way before the first
    // co_await. Creating the second after that wait would run them one after the other.
    auto loading = guarded(alive, load(true));
    auto checking = guarded(alive, loadPermissions());
    co_await loading;
    co_await checking;
}

// The awaited result and the fresh-list callback both end here, so whichever comes first clears
// the loading mark. _shown is derived from _members and _query and has to be rebuilt whenever
// either changes.
void MembersState::setMembers(std::vector<Member> members) {
    _members = sortMembers(std::move(members));
    _shown = filterMembers(_members, _query);
    _loading = false;
    emit changed();
}

void MembersState::setQuery(const QString &query) {
    _query = query;
    // Filters the full list, not the shown one, so shortening the query from "ann" to "an" brings
    // back members the longer text had hidden.
    _shown = filterMembers(_members, _query);
    emit changed();
}

QCoro::Task<void> MembersState::loadPermissions() {
    // Timer, change listener and reload can overlap; a call made during a running check returns at
    // once without an answer of its own.
    if (_checkRunning) {
        co_return;
    }
    _checkRunning = true;
    const auto alive = _lifetime.token();
    const std::optional<QString> member = effectiveMemberId();
    // Without a known member nobody can hold the right, so it is withdrawn without asking the
    // directory.
    if (!member) {
        if (_mayManageRoles) {
            _mayManageRoles = false;
            emit changed();
        }
        _checkRunning = false;
        co_return;
    }
    try {
        auto asking = guarded(alive, _directory.mayDo(*member, QStringLiteral("assignRoleToMember")));
        const bool answer = co_await asking;
        _checkRunning = false;
        // Signals only a real change, so repeated checks with the same answer cause no redraw.
        if (answer != _mayManageRoles) {
            _mayManageRoles = answer;
            emit changed();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Without this reset one failed check would block all later ones. The last known right
        // stays in force, and the error goes on to the caller.
        _checkRunning = false;
        throw;
    }
}

QCoro::Task<void> MembersState::refreshPermissionsInBackground() {
    if (_refreshRunning || !_directory.appResumed()) {
        co_return;
    }
    _refreshRunning = true;
    const auto alive = _lifetime.token();
    try {
        if (const std::optional<QString> member = effectiveMemberId()) {
            // The refresh has to finish before the check, which would otherwise judge by the older
            // rights.
            auto refreshing = guarded(alive, _directory.refreshPermissions(*member, _organizationId));
            co_await refreshing;
            auto checking = guarded(alive, loadPermissions());
            co_await checking;
        }
    } catch (const CancelledException &) {
        // The state is closing, so not even the running flag is touched.
        co_return;
    } catch (...) {
    }
    // Reached after success, after a swallowed failure and when no member is known, so the next
    // period can try again.
    _refreshRunning = false;
}

QCoro::Task<void> MembersState::showMemberMenu(Member member) {
    if (!_prompts) {
        co_return;
    }
    const auto alive = _lifetime.token();
    // The actions are fixed when the menu opens; manageRoles checks the right again in case it
    // changed meanwhile.
    auto choosing = guarded(alive, _prompts->chooseAction(member, memberMenuActions(member, _mayManageRoles)));
    const std::optional<MemberAction> chosen = co_await choosing;
    if (!chosen) {
        co_return;
    }
    auto running = guarded(alive, runAction(*chosen, member));
    co_await running;
}

QCoro::Task<void> MembersState::runAction(MemberAction action, Member member) {
    // This is a plain function, not a coroutine: it passes on the task of the chosen operation.
    switch (action) {
    case MemberAction::roles:
        return manageRoles(std::move(member));
    case MemberAction::edit:
        return editMember(std::move(member));
    case MemberAction::qr:
        return createLoginQrCode(std::move(member));
    case MemberAction::password:
        return resetPasswordOf(std::move(member));
    case MemberAction::remove:
        return deleteMember(std::move(member));
    }
    return deleteMember(std::move(member));
}

QCoro::Task<void> MembersState::addMember() {
    if (!_prompts) {
        co_return;
    }
    // Nothing follows the wait, because createMember reloads the list and shows the result itself.
    auto showing = guarded(_lifetime.token(), _prompts->createForm());
    co_await showing;
}

QCoro::Task<void> MembersState::createMember(NewMember member, MemberFormPtr form) {
    const auto alive = _lifetime.token();
    form->setBusy(true);
    try {
        auto creating = guarded(alive, _directory.createMember(_organizationId, member));
        const CreatedMember created = co_await creating;
        appLog(kMembersStateTag + QStringLiteral(" created member number=") + created.memberNumber);
        // The form closes as soon as the member exists, before the reload. If that reload fails,
        // load() reports it and returns normally, so the password result still appears.
        form->close();
        auto reloading = guarded(alive, load(true));
        co_await reloading;
        // The prompts may have been taken away during the waits, so they are tested again after
        // them.
        if (_prompts) {
            // The password is the one typed into the form, while number and email come from the
            // server's answer.
            auto showing = guarded(alive, _prompts->showPasswordResult(created.memberNumber, member.password,
                                                                       stateText("membersCreated"), created.email));
            co_await showing;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Makes the form usable again, so the user can correct the input and retry.
        form->setBusy(false);
        if (_prompts) {
            _prompts->error(stateText("membersAddFailed") + failureText(std::current_exception()));
        }
    }
}

QCoro::Task<void> MembersState::editMember(Member member) {
    if (!_prompts) {
        co_return;
    }
    const auto alive = _lifetime.token();
    auto showing = guarded(alive, _prompts->editForm(member));
    // False means the form closed without a write, so there is nothing to reload or announce.
    if (!co_await showing) {
        co_return;
    }
    auto reloading = guarded(alive, load(true));
    co_await reloading;
    if (_prompts) {
        _prompts->success(stateText("membersSaved"));
    }
}

QCoro::Task<void> MembersState::saveMember(Member member, MemberEdit edit, MemberFormPtr form) {
    const auto alive = _lifetime.token();
    form->setBusy(true);
    try {
        auto updating =
            guarded(alive, _directory.updateMember(member.id, edit, _memberId.value_or(QString()), _organizationId));
        co_await updating;
        // No reload or notice here: closing after the write makes editForm answer true, and
        // editMember, waiting on it, does both.
        form->close();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral(">>> [Members] edit failed: ") + errorText(std::current_exception()));
        form->setBusy(false);
        form->error(stateText("membersSaveFailed") + failureText(std::current_exception()));
    }
}

QCoro::Task<void> MembersState::deleteMember(Member member) {
    if (!_prompts) {
        co_return;
    }
    const auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts->confirmDelete(member));
    if (!co_await asking) {
        co_return;
    }
    // Nothing has been deleted up to here; the write starts only after a yes.
    auto deleting = guarded(alive, deleteConfirmed(std::move(member)));
    co_await deleting;
}

QCoro::Task<void> MembersState::deleteConfirmed(Member member) {
    const auto alive = _lifetime.token();
    try {
        auto deleting = guarded(alive, _directory.deleteMember(member.id));
        co_await deleting;
        // A failed reload is reported by load() and does not land in the handler below, so the
        // deletion is still announced as done.
        auto reloading = guarded(alive, load(true));
        co_await reloading;
        if (_prompts) {
            _prompts->success(stateText("membersDeleted"));
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral(">>> [Members] delete failed: ") + errorText(std::current_exception()));
        if (_prompts) {
            _prompts->error(stateText("membersDeleteFailed"));
        }
    }
}

QCoro::Task<void> MembersState::resetPasswordOf(Member member) {
    if (!_prompts) {
        co_return;
    }
    auto showing = guarded(_lifetime.token(), _prompts->resetForm(std::move(member)));
    co_await showing;
}

QCoro::Task<void> MembersState::resetPassword(Member member, QString password, MemberFormPtr form) {
    const auto alive = _lifetime.token();
    form->setBusy(true);
    try {
        auto updating = guarded(
            alive, _directory.resetPassword(member.id, password, _memberId.value_or(QString()), _organizationId));
        co_await updating;
        form->close();
        if (_prompts) {
            // Shows the password just set, as the write returns nothing; no email is passed along.
            auto showing =
                guarded(alive, _prompts->showPasswordResult(member.memberNumber, password,
                                                            stateText("membersPasswordWasReset"), std::nullopt));
            co_await showing;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral(">>> [Members] reset failed: ") + errorText(std::current_exception()));
        form->setBusy(false);
        if (_prompts) {
            _prompts->error(failureText(std::current_exception()));
        }
    }
}

QCoro::Task<void> MembersState::manageRoles(Member member) {
    // Repeats the check made for the menu, since the right can be withdrawn while the menu is
    // open.
    if (!_mayManageRoles || !_prompts) {
        co_return;
    }
    const auto alive = _lifetime.token();
    // Decided before any request, so a protected member costs no loading time.
    if (isFoundingAdmin(member)) {
        auto showing = guarded(alive, _prompts->roleProtected());
        co_await showing;
        co_return;
    }
    RoleFormInputs inputs;
    inputs.member = member;
    try {
        // The three reads run one after another, each with its own limit, so opening the form can
        // take up to 6 + 10 + 10 = 26 seconds before the last one gives up.
        auto reading = guarded(alive, within(std::chrono::seconds(6), _directory.roles(_organizationId)));
        inputs.roles = assignableRoles(co_await reading);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        if (_prompts) {
            _prompts->error(stateText("membersNetworkError"));
        }
        co_return;
    }
    try {
        auto readingScope = guarded(alive, within(std::chrono::seconds(10), _directory.roleGameScope(member.id)));
        inputs.scope = co_await readingScope;
        auto readingGames =
            guarded(alive, within(std::chrono::seconds(10), _directory.organizationGames(_organizationId)));
        inputs.games = gamesNewestFirst(co_await readingGames);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        if (_prompts) {
            _prompts->error(stateText("membersRoleLoadFailed"));
        }
        co_return;
    }
    const MemberRoleGameScope &scope = inputs.scope;
    // Any mode other than "selected", an empty one included, starts the form as "all". The set
    // drops repeated game ids: three ids with one repeated leave two.
    inputs.initial =
        RoleChoice{scope.roleId, scope.scopeMode == QLatin1String("selected") ? scope.scopeMode : QStringLiteral("all"),
                   QSet<QString>(scope.gameIds.begin(), scope.gameIds.end())};
    // Copied because inputs is moved into the form below, while the notice still needs the role
    // names afterwards. The scope reference above must not be used after that move either.
    const QList<Role> roles = inputs.roles;
    if (!_prompts) {
        co_return;
    }
    auto showing = guarded(alive, _prompts->roleForm(std::move(inputs)));
    const std::optional<RoleChoice> saved = co_await showing;
    // A choice without a role id has no role to name, so it gets no notice.
    if (saved && saved->roleId && _prompts) {
        _prompts->success(roleSavedText(roles, *saved));
    }
}

// wanted.roleId must hold a value, as both branches dereference it unchecked. Without scope
// support only the role is written; mode and games are not sent.
QCoro::Task<void> MembersState::saveRole(QString memberId, bool scopeSupported, RoleChoice wanted, MemberFormPtr form) {
    const auto alive = _lifetime.token();
    form->setBusy(true);
    try {
        if (scopeSupported) {
            auto writing = guarded(alive, within(std::chrono::seconds(15),
                                                 _directory.setRoleAndGameScope(wanted.gameIds, memberId,
                                                                                *wanted.roleId, wanted.scopeMode)));
            co_await writing;
        } else {
            auto writing =
                guarded(alive, within(std::chrono::seconds(15), _directory.setLegacyRole(_memberId.value_or(QString()),
                                                                                         memberId, *wanted.roleId)));
            co_await writing;
        }
        // Closing ends the wait in manageRoles, which then shows the notice.
        form->close();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kMembersStateTag + QStringLiteral(" role save failed: ") + errorText(std::current_exception()));
        form->error(stateText("membersRoleSaveFailed"));
        form->setBusy(false);
    }
}

QCoro::Task<void> MembersState::createLoginQrCode(Member member) {
    if (!_prompts) {
        co_return;
    }
    const auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts->loginCodeQuestion(member));
    const std::optional<bool> requirePassword = co_await asking;
    // Tests whether there is an answer, not what it is: none means cancelled, while false goes on
    // and creates a code that needs no new password.
    if (!requirePassword || !_prompts) {
        co_return;
    }
    // Asked after the question, so it reflects the connection at the moment of the request and
    // spares the user a wait of up to 15 seconds.
    if (!_directory.allowsLoginCodeRequest()) {
        _prompts->error(stateText("membersQrOffline"));
        co_return;
    }
    std::optional<MemberLoginCode> code;
    try {
        auto requesting =
            guarded(alive, within(std::chrono::seconds(15), _directory.createLoginCode(member.id, *requirePassword)));
        code = co_await requesting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kMembersStateTag + QStringLiteral(" login code failed: ") + errorText(std::current_exception()));
        if (_prompts) {
            _prompts->error(stateText("membersQrFailed"));
        }
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    // The code is set here, since every failed request has returned or thrown above. Showing it
    // outside the try keeps a display error from being reported as a failed request.
    auto showing = guarded(alive, _prompts->showLoginCode(std::move(member), *code, *requirePassword));
    co_await showing;
}

} // namespace quorvel::members
