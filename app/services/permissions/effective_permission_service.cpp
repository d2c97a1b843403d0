/*
 * Answers which permission keys a member holds, for one active member at a time, from a set in
 * memory backed by stored snapshots, a preferences cache and a server call. Activation records
 * member, user and a new generation, applies a stored snapshot, then refreshes and starts live
 * sync. Work for the active member carries a Request with those three values and compares it after
 * waits, so an overtaken answer does not replace newer state. Loads, refreshes and live-sync
 * starts run as shared tasks that later callers wait on. Realtime events and a repeating poll feed
 * one debounce timer, which leads back to the refresh.
 */
#include "services/permissions/effective_permission_service.h"

#include "services/accounts/accounts_backend.h"
#include "services/core/service_errors.h"
#include "services/permissions/rulebook.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "utils/trimmed_text.h"

#include <array>
#include <chrono>
#include <utility>

namespace quorvel {

namespace {

const QString kTag = QStringLiteral("PermissionService");
// The longest an activation waits for the member context before it goes on to the refresh.
constexpr std::chrono::seconds kHydrationLimit{3};
// Bounds the load of one refresh pass; when it runs out, the pass leaves the current set as it is.
constexpr std::chrono::seconds kRefreshLimit{5};
// The tables whose changes may change a member's rights, in the order their channels go away. The
// game scope is not part of the key set: its change is announced to the listeners on its own.
const QLatin1String kScopeTable("member_role_game_scopes");
// One channel is opened per entry, and liveSyncHealthy compares the number of open channels with
// this array's size.
const std::array<QLatin1String, 4> kLiveTables{QLatin1String("member_roles"), QLatin1String("role_permissions"),
                                               QLatin1String("roles"), kScopeTable};

// A missing key, a null and a non-object all read as none. A value that is no string is taken as
// its JSON text, so a member number stored as 7 reads as "7".
std::optional<QString> textOf(const Json &object, const char *key) {
    const Json *value = object.is_object() ? json::find(object, key) : nullptr;
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return trimmedOrNone(value->is_string() ? value->get<QString>() : QString::fromStdString(value->dump()));
}

QStringList listOf(const PermissionSet &set) {
    return QStringList(set.begin(), set.end());
}

} // namespace

std::optional<QString> AccountsPermissionBackend::currentUserId() const {
    const std::optional<supabase::Session> session = _backend.currentSession();
    return session ? trimmedOrNone(session->userId()) : std::nullopt;
}

// The parameters are taken by value so that they live in the coroutine's frame while the call is
// awaited.
QCoro::Task<Json> AccountsPermissionBackend::rpc(QString name, Json params) {
    auto calling = _backend.rpc(name, params);
    co_return co_await calling;
}

QCoro::Task<Json> AccountsPermissionBackend::memberContext(QString memberId) {
    auto reading = _backend.select(QStringLiteral("members"), QStringLiteral("organization_id,member_number"),
                                   {RowFilter{QStringLiteral("id"), RowFilter::Op::eq, Json(memberId)}}, 1);
    // No row gives a JSON null, which hydrateMemberContext passes over because it is no object.
    const Json rows = co_await reading;
    co_return rows.is_array() && !rows.empty() ? rows[0] : Json(nullptr);
}

// The backend, preferences, snapshots and lease are dereferenced here, so none of them may be
// null; a null clock means the system clock. mayRefresh and realtime may stay empty, since each is
// tested before it is called.
EffectivePermissionService::EffectivePermissionService(Dependencies deps)
    : _backend(*deps.backend), _preferences(*deps.preferences), _snapshots(*deps.snapshots), _lease(*deps.lease),
      _clock(deps.clock ? *deps.clock : Clock::system()), _mayRefresh(std::move(deps.mayRefresh)),
      _realtime(std::move(deps.realtime)) {}

EffectivePermissionService::~EffectivePermissionService() {
    // Timers and channel callbacks hold this object; none may run after it.
    for (const std::optional<Clock::TimerId> &timer : {_pollTimer, _debounceTimer}) {
        if (timer) {
            _clock.cancelTimer(*timer);
        }
    }
}

// Read from the session anew on every call, so a change of account shows in the comparisons below
// without anyone telling this service.
std::optional<QString> EffectivePermissionService::sessionUser() const {
    return trimmedOrNone(_backend.currentUserId());
}

// The generation catches a repeated activation of the same member: a request taken at generation 4
// is stale once initializeForMember has moved it to 5. The user is compared both with the
// activated one and with the live session, so a sign-out counts even before the service is cleared
// or activated again.
bool EffectivePermissionService::isCurrent(const Request &request) const {
    const std::optional<QString> user = sessionUser();
    return _activeMemberId == request.memberId && _generation == request.generation &&
           request.userId == _activatedUserId && request.userId == user;
}

// Looser than isCurrent: the generation plays no part, so this still holds after the same member
// is activated again.
bool EffectivePermissionService::isActiveForSession(const QString &memberId) const {
    return _activeMemberId == memberId && _activatedUserId == sessionUser();
}

bool EffectivePermissionService::isOwnerMemberFor(const QString &memberId) const {
    // Owner-only keys go to the active member of the signed-in user alone.
    return sessionUser() && isActiveForSession(memberId) && isOwnerMemberNumber(_memberNumber);
}

// User "u1" and member "m1" give "user_permissions_granted_u1_m1". The start of the key matters:
// clearAllPermissionCache finds its entries by the prefix "user_permissions".
QString EffectivePermissionService::grantedKey(const std::optional<QString> &userId, const QString &memberId) const {
    return QStringLiteral("user_permissions_granted_") + trimmedOrNone(userId).value_or(QStringLiteral("anonymous")) +
           QLatin1Char('_') + memberId;
}

// The keys are stored as one text separated by spaces. A missing entry gives an empty set, which
// applySnapshot takes as nothing kept.
PermissionSet EffectivePermissionService::storedGrantedSet(const QString &memberId) const {
    const QString text = _preferences.getString(grantedKey(sessionUser(), memberId)).value_or(QString());
    const QStringList keys = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return PermissionSet(keys.cbegin(), keys.cend());
}

// User "u1" and member "m1" give "user_permissions_u1_m1". With the user in the key, two accounts
// on one device do not read each other's entry for the same member.
QString EffectivePermissionService::cacheKey(const std::optional<QString> &userId, const QString &memberId) const {
    return QStringLiteral("user_permissions_") + trimmedOrNone(userId).value_or(QStringLiteral("anonymous")) +
           QLatin1Char('_') + memberId;
}

void EffectivePermissionService::cachePermissions(const std::optional<QString> &userId, const QString &memberId,
                                                  const QStringList &keys) {
    const Json value{{"permissions", keys}, {"timestamp", _clock.now().millisSinceEpoch()}};
    _preferences.setString(cacheKey(userId, memberId), json::dumpString(value));
}

// An entry counts only if it has an integer timestamp and a permissions array; the timestamp's
// value is not compared with the clock, so entries do not expire here. Anything malformed reads as
// an empty list, the same as no entry.
QStringList EffectivePermissionService::cachedPermissions(const std::optional<QString> &userId,
                                                          const QString &memberId) const {
    const std::optional<QString> text = _preferences.getString(cacheKey(userId, memberId));
    const std::optional<Json> value = text ? json::tryParse(text->toUtf8()) : std::nullopt;
    if (!value || !value->is_object() || !value->contains("timestamp") || !(*value)["timestamp"].is_number_integer() ||
        !value->contains("permissions") || !(*value)["permissions"].is_array()) {
        return {};
    }
    QStringList keys;
    for (const Json &key : (*value)["permissions"]) {
        if (key.is_string()) {
            keys << key.get<QString>();
        }
    }
    return keys;
}

ChangeKeyBroadcaster::Subscription EffectivePermissionService::addListener(std::function<void()> listener) {
    // notify emits one fixed key, so the wrapper drops it: a listener learns that something
    // changed and asks again for what it needs.
    return _listeners.subscribe([listener = std::move(listener)](const QString &) { listener(); });
}

void EffectivePermissionService::notify() {
    _listeners.emitKey(QStringLiteral("permissions"));
}

QCoro::Task<std::optional<EffectivePermissionSnapshot>>
EffectivePermissionService::storedSnapshot(QString memberId, std::optional<QString> userId,
                                           std::optional<QString> organizationId) {
    auto fresh = _snapshots.getSnapshot(memberId, userId, organizationId);
    std::optional<EffectivePermissionSnapshot> snapshot = co_await fresh;
    if (!snapshot) {
        // Asked only after the first read found none, so a snapshot that the plain read returns
        // wins.
        auto any = _snapshots.getSnapshot(memberId, userId, organizationId, true);
        snapshot = co_await any;
    }
    co_return snapshot;
}

// Fills the organization and member number only where they are unknown, so values handed to the
// activation win over stored ones. Callers check isCurrent first, as this writes straight into the
// active member's state, and it does not notify.
void EffectivePermissionService::applySnapshot(const EffectivePermissionSnapshot &snapshot) {
    if (!trimmedOrNone(_organizationId)) {
        _organizationId = snapshot.organizationId;
    }
    if (!trimmedOrNone(_memberNumber)) {
        _memberNumber = snapshot.memberNumber;
    }
    // Snapshots of earlier versions hold the device's own widening of the server's set; the
    // server's own answer was kept beside them and wins until the next load replaces both.
    const PermissionSet granted = storedGrantedSet(snapshot.memberId);
    _effective = granted.isEmpty() ? PermissionSet(snapshot.permissions) : granted;
    // The lease counts from the time the snapshot was captured, not from now; otherwise reading an
    // old snapshot while offline would pass for a fresh confirmation.
    _lease.setLastConfirmedAt(snapshot.capturedAt);
}

// Asks the server and stores the answer in both caches; a failure on the way is logged and
// answered from those caches. It does not touch _effective: the callers set that once they have
// checked that their request is still current.
QCoro::Task<QStringList> EffectivePermissionService::loadPermissionsForMember(QString memberId) {
    const std::optional<QString> user = sessionUser();
    // A clearing moves the epoch, while an activation moves only the generation. A load for a
    // member who is no longer active may therefore still store its answer, but one that was
    // running during a clearing may not.
    const quint64 epoch = _epoch;
    // The known organization and member number belong to the active member; for anyone else both
    // start as none and come from the answer.
    const bool active = _activeMemberId == memberId && _activatedUserId == user;
    std::optional<QString> organizationId = active ? _organizationId : std::nullopt;
    std::optional<QString> memberNumber = active ? _memberNumber : std::nullopt;
    const auto stillWanted = [this, epoch] { return _epoch == epoch; };
    try {
        auto calling =
            _backend.rpc(QStringLiteral("get_effective_permission_snapshot"), Json{{"p_member_id", memberId}});
        const Json answer = co_await calling;
        // Throwing leads to the catch below, so an answer of the wrong shape falls back to the
        // caches and is not stored as a member without permissions.
        if (!answer.is_object()) {
            throw FormatException(QStringLiteral("Permission snapshot response is not revision-bearing"));
        }
        const std::optional<QString> revision = textOf(answer, "revision");
        if (!revision) {
            throw FormatException(QStringLiteral("Permission snapshot revision is missing"));
        }
        if (!trimmedOrNone(organizationId)) {
            organizationId = textOf(answer, "organization_id");
        }
        if (!trimmedOrNone(memberNumber)) {
            memberNumber = textOf(answer, "member_number");
        }
        QStringList keys;
        if (const Json *list = json::find(answer, "permissions"); list && list->is_array()) {
            for (const Json &key : *list) {
                if (!key.is_null()) {
                    // Entries that are no strings are kept as their JSON text; nulls were left out
                    // above.
                    keys << (key.is_string() ? key.get<QString>() : QString::fromStdString(key.dump()));
                }
            }
        }
        // The server expanded the set once; it is kept and decided by as it came.
        PermissionSet served;
        for (const QString &key : keys) {
            if (!key.trimmed().isEmpty()) {
                served.insert(key.trimmed());
            }
        }
        // A missing count is taken as 0. With no permissions, a count of 0 gives "default" and
        // "standard_access", while a count of 2 gives an empty list.
        const std::optional<qint64> roleCount = json::lenientInt(answer, "role_count");
        // A member without any role has basic access; one whose roles grant nothing has none.
        const bool basic = served.isEmpty() && roleCount.value_or(0) == 0;
        const QStringList result =
            basic ? QStringList{QStringLiteral("default"), QStringLiteral("standard_access")} : listOf(served);
        // Asked after the server call, since a clearing in the meantime must not find its removed
        // entries written back.
        if (stillWanted()) {
            cachePermissions(user, memberId, result);
        }
        // The predicate goes along so that the store can ask it again while saving. It is asked
        // once more below, because the save is awaited too.
        auto saving =
            _snapshots.saveSnapshot(user, memberId, memberNumber, organizationId, result, revision, stillWanted);
        co_await saving;
        if (stillWanted()) {
            // What earlier versions kept beside their widened snapshot; the snapshot is the server's now.
            _preferences.remove(grantedKey(user, memberId));
        }
        // Only an answer for the member and user that are still active renews the lease; a load
        // for another member says nothing about this one's right to write offline.
        if (stillWanted() && _activeMemberId == memberId && _activatedUserId == user && user == sessionUser()) {
            _lease.setLastConfirmedAt(_clock.now().toUtc());
            // The backend's word completes what the service does not know yet (owner detection).
            if (!trimmedOrNone(_organizationId)) {
                _organizationId = organizationId;
            }
            if (!trimmedOrNone(_memberNumber)) {
                _memberNumber = memberNumber;
            }
        }
        co_return result;
    } catch (...) {
        appLog(QStringLiteral("[%1] Permission load failed; answering from the caches: %2")
                   .arg(kTag, errorText(std::current_exception())));
    }
    // The fallback stands after the handler because C++ does not allow co_await inside a catch
    // block. The preferences cache comes first, then the snapshot, and an empty cached list does
    // not count as an answer. This path does not renew the lease.
    const QStringList cached = cachedPermissions(user, memberId);
    if (!cached.isEmpty()) {
        co_return cached;
    }
    auto reading = _snapshots.getSnapshotForRead(memberId, user, organizationId);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    co_return snapshot ? listOf(snapshot->permissions) : QStringList{};
}

QCoro::Task<void> EffectivePermissionService::hydrateMemberContext(Request request) {
    // Nothing is read when both values are already known.
    if (!isCurrent(request) || (trimmedOrNone(_organizationId) && trimmedOrNone(_memberNumber))) {
        co_return;
    }
    try {
        auto reading = _backend.memberContext(request.memberId);
        const Json row = co_await reading;
        // Checked again after the read: another member may be active by now, and that member's
        // gaps must not be filled from this row.
        if (isCurrent(request) && row.is_object()) {
            if (!trimmedOrNone(_organizationId)) {
                _organizationId = textOf(row, "organization_id");
            }
            if (!trimmedOrNone(_memberNumber)) {
                _memberNumber = textOf(row, "member_number");
            }
        }
    } catch (...) {
        // The member context only completes owner detection; without it owner-only keys stay refused.
    }
}

// Activates a member in steps: stored snapshot, member context, refresh, live sync. The snapshot
// comes first so that the gates can answer before the network does. Each later step checks that
// the activation is still current, so an overtaken one stops. Without forceRefresh, a member who
// is already active with a non-empty set is left alone.
QCoro::Task<void> EffectivePermissionService::initializeForMember(QString memberId, bool forceRefresh,
                                                                  std::optional<QString> memberNumber,
                                                                  std::optional<QString> organizationId) {
    const std::optional<QString> user = sessionUser();
    if (!forceRefresh && isActiveForSession(memberId) && !_effective.isEmpty()) {
        co_return;
    }
    // The set is emptied only when the member or user changes. A forced activation of the same
    // member keeps it, so the gates go on answering during the refresh.
    if (_activeMemberId != memberId || _activatedUserId != user) {
        _activeMemberId = memberId;
        _activatedUserId = user;
        _organizationId.reset();
        _memberNumber.reset();
        _effective.clear();
    }
    // Moved before the first wait, so that requests already under way become stale at once.
    // Dropping the load keeps getPermissions from joining one that belongs to the earlier
    // activation.
    ++_generation;
    _load.reset();
    _loadKey.reset();
    // A given value replaces what is known, unlike the later sources, which only fill gaps.
    if (trimmedOrNone(organizationId)) {
        _organizationId = trimmedOrNone(organizationId);
    }
    if (trimmedOrNone(memberNumber)) {
        _memberNumber = trimmedOrNone(memberNumber);
    }
    const Request request{memberId, user, _generation};
    auto reading = storedSnapshot(memberId, user, _organizationId);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (!isCurrent(request)) {
        co_return;
    }
    if (snapshot) {
        applySnapshot(*snapshot);
        notify();
    }
    try {
        // hydrateMemberContext swallows its own errors, so the time limit is what needs handling
        // here.
        auto hydrating = withTimeLimit<void>(hydrateMemberContext(request), kHydrationLimit, _clock);
        co_await hydrating;
    } catch (const supabase::TimeoutException &) {
        // Goes on without the member number; owner-only keys wait for it.
    }
    if (isCurrent(request)) {
        auto refreshing = refreshActiveMember();
        co_await refreshing;
    }
    if (isCurrent(request)) {
        auto starting = startLiveSync();
        co_await starting;
    }
}

QCoro::Task<QStringList> EffectivePermissionService::withoutActivating(QString memberId,
                                                                       std::optional<QString> userId) {
    auto reading = _snapshots.getSnapshot(memberId, userId, std::nullopt, true);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    // An empty snapshot is not taken as an answer; the load decides then.
    if (snapshot && !snapshot->permissions.isEmpty()) {
        co_return listOf(snapshot->permissions);
    }
    auto loading = loadPermissionsForMember(memberId);
    co_return co_await loading;
}

// With a usable set it answers at once and refreshes in the background. Without one it completes
// the member context, loads and waits. A request overtaken before its load begins is answered
// without changing the active state.
QCoro::Task<QStringList> EffectivePermissionService::loadForActiveMember(Request request,
                                                                         std::optional<QString> organizationId) {
    auto reading = storedSnapshot(request.memberId, request.userId, organizationId);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (isCurrent(request)) {
        if (snapshot) {
            applySnapshot(*snapshot);
        }
        // Tests the set and not the snapshot, since a refresh may have filled the set during the
        // read.
        if (!_effective.isEmpty()) {
            refreshInBackground();
            startLiveSyncInBackground();
            co_return listOf(_effective);
        }
        auto hydrating = hydrateMemberContext(request);
        co_await hydrating;
        if (isCurrent(request)) {
            auto loading = loadPermissionsForMember(request.memberId);
            const QStringList result = co_await loading;
            // A load overtaken by a newer activation or a clearing is answered but not kept.
            if (isCurrent(request)) {
                _effective = PermissionSet(result.begin(), result.end());
                startLiveSyncInBackground();
            }
            co_return result;
        }
    } else if (request.userId == sessionUser() && snapshot && !snapshot->permissions.isEmpty()) {
        // Overtaken by another activation, but the same user is still signed in, so the snapshot
        // read for this member can still answer the caller.
        co_return listOf(snapshot->permissions);
    }
    auto answering = withoutActivating(request.memberId, request.userId);
    co_return co_await answering;
}

QCoro::Task<QStringList> EffectivePermissionService::getPermissions(QString memberId) {
    const std::optional<QString> user = sessionUser();
    // Activates when no member is active, or when the active one was activated for another user.
    // Asking about a different member does not activate that member, so the active state is not
    // displaced by a mere question.
    if (!_activeMemberId || (_activeMemberId == memberId && _activatedUserId != user)) {
        auto activating = initializeForMember(memberId);
        co_await activating;
    }
    // Also reached after the activation above, during which another member may have become active.
    if (_activeMemberId != memberId) {
        auto answering = withoutActivating(memberId, user);
        co_return co_await answering;
    }
    if (isActiveForSession(memberId) && !_effective.isEmpty()) {
        refreshInBackground();
        startLiveSyncInBackground();
        co_return listOf(_effective);
    }
    const Request request{memberId, _activatedUserId, _generation};
    // Only an unfinished load of the same member, user and generation is joined. Three screens
    // asking at once thus share one load, while a caller after a new activation starts its own.
    const bool joinable = _load && !_load->isDone() && _loadKey && _loadKey->memberId == request.memberId &&
                          _loadKey->userId == request.userId && _loadKey->generation == request.generation;
    if (!joinable) {
        _loadKey = request;
        _load.emplace(loadForActiveMember(request, _organizationId), kTag);
    }
    // A copy, because an activation or a clearing may reset _load while this caller is still
    // waiting.
    const SharedTask<QStringList> load = *_load;
    auto joining = load.result();
    co_return co_await joining;
}

// Looks in memory, then in the snapshots, then in the preferences cache, and starts no load. A
// snapshot that is found ends the search even when its set is empty.
QCoro::Task<QStringList>
EffectivePermissionService::getCachedPermissionsForRead(QString memberId, std::optional<QString> organizationId) {
    const std::optional<QString> user = sessionUser();
    if (isActiveForSession(memberId) && !_effective.isEmpty()) {
        co_return listOf(_effective);
    }
    auto reading = _snapshots.getSnapshotForRead(memberId, user, organizationId);
    std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    // A snapshot may be stored under another organization or none, so a miss with one given is
    // tried again without it.
    if (!snapshot && trimmedOrNone(organizationId)) {
        auto retrying = _snapshots.getSnapshotForRead(memberId, user);
        snapshot = co_await retrying;
    }
    if (snapshot) {
        co_return listOf(snapshot->permissions);
    }
    co_return cachedPermissions(user, memberId);
}

// The set that the gates decide by. Memory and a non-empty snapshot answer first; otherwise
// getPermissions runs, which may activate the member and wait for the server.
QCoro::Task<PermissionSet> EffectivePermissionService::gatekeeperPermissions(QString memberId) {
    const std::optional<QString> user = sessionUser();
    if (isActiveForSession(memberId) && !_effective.isEmpty()) {
        // A copy: co_return of a member lvalue would move the set out of the service.
        co_return PermissionSet(_effective);
    }
    // The organization is known for the active member alone, so a read for anyone else goes
    // without it.
    const std::optional<QString> organizationId = _activeMemberId == memberId ? _organizationId : std::nullopt;
    auto reading = _snapshots.getSnapshotForRead(memberId, user, organizationId);
    const std::optional<EffectivePermissionSnapshot> snapshot = co_await reading;
    if (snapshot && !snapshot->permissions.isEmpty()) {
        co_return snapshot->permissions;
    }
    auto loading = getPermissions(memberId);
    const QStringList keys = co_await loading;
    co_return PermissionSet(keys.begin(), keys.end());
}

bool EffectivePermissionService::decide(const PermissionSet &set, const QString &memberId, const QString &key) const {
    // Who the owner is matters only for the owner's own keys.
    const bool owner = ownerOnlyPermissionKeys().contains(key) && isOwnerMemberFor(memberId);
    if (!isGrantedByPermissionPolicy(set, key, owner)) {
        return false;
    }
    const bool administrator = set.contains(QStringLiteral("admin")) || set.contains(QStringLiteral("org_admin"));
    // The rule below concerns this one key and spares administrators. If the policy grants
    // "settings_manage_roles" to a set holding nothing else, the answer is still no; with
    // "settings_manage_members" beside it, the answer is yes.
    if (administrator || key != QLatin1String("settings_manage_roles")) {
        return true;
    }
    // Managing roles is of no use without the member management it rests on.
    return set.contains(QStringLiteral("settings_manage_members")) ||
           set.contains(QStringLiteral("can_edit_members_roles"));
}

// None means not known, which is different from a refusal. An empty set counts as not known, so
// hasPermission goes on to the slower sources.
std::optional<bool> EffectivePermissionService::cachedPermission(const QString &memberId, const QString &key) const {
    if (_effective.isEmpty() || !isActiveForSession(memberId)) {
        return std::nullopt;
    }
    return decide(_effective, memberId, key);
}

QCoro::Task<bool> EffectivePermissionService::hasPermission(QString memberId, QString key) {
    if (const std::optional<bool> cached = cachedPermission(memberId, key)) {
        co_return *cached;
    }
    auto reading = gatekeeperPermissions(memberId);
    const PermissionSet set = co_await reading;
    // An empty set refuses before any policy is asked.
    co_return !set.isEmpty() && decide(set, memberId, key);
}

QCoro::Task<bool> EffectivePermissionService::hasAnyPermission(QString memberId, QStringList keys) {
    auto reading = gatekeeperPermissions(memberId);
    const PermissionSet set = co_await reading;
    if (set.isEmpty()) {
        co_return false;
    }
    // Taken after the wait, so that ownership is judged by the session as it is now. An empty list
    // of keys ends in a refusal.
    const bool owner = isOwnerMemberFor(memberId);
    for (const QString &key : keys) {
        if (isGrantedByPermissionPolicy(set, key, owner)) {
            co_return true;
        }
    }
    co_return false;
}

// Replaces the base class's decision by role keys: the rulebook gets the whole key set, whether it
// holds anything at all, and whether this is the owner.
QCoro::Task<bool> EffectivePermissionService::mayDo(QString memberId, QString action) {
    auto reading = gatekeeperPermissions(memberId);
    rights::Subject subject;
    subject.keys = co_await reading;
    subject.member = !subject.keys.isEmpty();
    subject.owner = isOwnerMemberFor(memberId);
    co_return rights::allows(action, subject);
}

// Members without any role pass through the basic keys that loadPermissionsForMember gives them; a
// member whose roles grant nothing has an empty set and does not pass.
QCoro::Task<bool> EffectivePermissionService::isAccountActive(QString memberId) {
    auto checking = hasAnyPermission(memberId, {QStringLiteral("standard_access"), QStringLiteral("default"),
                                                QStringLiteral("admin"), QStringLiteral("org_admin")});
    co_return co_await checking;
}

QCoro::Task<void> EffectivePermissionService::clearAllPermissionCache() {
    // All state in memory goes before the first wait, so the old set stops answering while
    // channels and stores are still being cleared. The new epoch keeps a load under way from
    // storing its answer afterwards.
    ++_epoch;
    ++_generation;
    _load.reset();
    _loadKey.reset();
    _activeMemberId.reset();
    _activatedUserId.reset();
    _organizationId.reset();
    _memberNumber.reset();
    _effective.clear();
    _lease.setLastConfirmedAt(std::nullopt);
    auto stopping = stopLiveUpdates();
    co_await stopping;
    try {
        for (const QString &key : _preferences.keys()) {
            // This prefix covers both the cached sets and the granted sets kept beside them.
            if (key.startsWith(QLatin1String("user_permissions"))) {
                _preferences.remove(key);
            }
        }
        auto clearing = _snapshots.clearAll();
        co_await clearing;
    } catch (...) {
        appLog(QStringLiteral("[%1] Clearing the stored permissions failed: %2")
                   .arg(kTag, errorText(std::current_exception())));
    }
}

// Expired means strictly longer ago than the lease: a confirmation exactly kLeaseSeconds old still
// holds. Without any confirmation the answer is false as well, so false alone does not prove that
// there was one.
bool EffectivePermissionService::hasExpiredOfflineWriteLease() const {
    const std::optional<Timestamp> confirmed = _lease.lastConfirmedAt();
    return confirmed && confirmed->microsTo(_clock.now()) > OfflineWriteLease::kLeaseSeconds * 1000000;
}

void EffectivePermissionService::ensureOfflineMutationAllowed() const {
    _lease.ensureOfflineMutationAllowed();
}

QCoro::Task<void> EffectivePermissionService::refreshPass() {
    if (_mayRefresh && !_mayRefresh()) {
        co_return;
    }
    if (!_activeMemberId || _activeMemberId->isEmpty()) {
        co_return;
    }
    // Holds copies, since the active member may be reset or replaced during the load.
    const Request request{*_activeMemberId, _activatedUserId, _generation};
    try {
        auto loading = withTimeLimit<QStringList>(loadPermissionsForMember(request.memberId), kRefreshLimit, _clock);
        const QStringList result = co_await loading;
        if (!isCurrent(request)) {
            co_return;
        }
        const PermissionSet fresh(result.begin(), result.end());
        // Listeners hear of a real difference only; otherwise every poll would wake all of them.
        if (fresh != _effective) {
            _effective = fresh;
            notify();
        }
    } catch (const supabase::TimeoutException &) {
        appLog(QStringLiteral("[%1] Permission refresh timed out; retaining the last verified snapshot.").arg(kTag));
    } catch (...) {
        appLog(QStringLiteral("[%1] Permission refresh failed; retaining the last verified snapshot: %2")
                   .arg(kTag, errorText(std::current_exception())));
    }
}

// Joins calls into as few passes as possible. If one call starts a pass and two more arrive during
// it, both wait for a single further pass: three calls, two passes. That further pass is needed
// because the running one may have read the rights before the later change.
QCoro::Task<void> EffectivePermissionService::refreshActiveMember() {
    _refreshAgain = true;
    if (!_refresh || _refresh->isDone()) {
        // The lambda captures nothing and takes the service as a parameter: its closure is gone
        // after this statement, while a coroutine's parameters stay in its frame.
        _refresh.emplace(
            [](EffectivePermissionService *self) -> QCoro::Task<bool> {
                while (self->_refreshAgain) {
                    // Cleared before the pass and not after it, so that a call arriving during the
                    // pass sets it again and is not lost.
                    self->_refreshAgain = false;
                    auto pass = self->refreshPass();
                    co_await pass;
                }
                co_return true;
            }(this),
            kTag);
    }
    const SharedTask<bool> refresh = *_refresh;
    auto waiting = refresh.result();
    co_await waiting;
}

void EffectivePermissionService::refreshInBackground() {
    fireAndForget(refreshActiveMember(), kTag, QStringLiteral("Permission refresh"));
}

bool EffectivePermissionService::liveSyncHealthy() const {
    // With a realtime source every table needs its channel; without one the poll alone is enough.
    // If a source appears later, no channels are open yet, so this turns false and the next start
    // opens them.
    const bool channelsUp = _channels.size() == kLiveTables.size() || !(_realtime && _realtime());
    return channelsUp && _pollTimer.has_value();
}

bool EffectivePermissionService::isLiveSyncRunning() const {
    return _liveIdentity && isCurrent(*_liveIdentity) && liveSyncHealthy();
}

QCoro::Task<void> EffectivePermissionService::startLiveSync() {
    if (!_activeMemberId || _activeMemberId->isEmpty()) {
        co_return;
    }
    const Request request{*_activeMemberId, _activatedUserId, _generation};
    // Settled also means that the request is stale: there is then nothing left for this caller to
    // start.
    const auto settled = [this, &request] {
        return !isCurrent(request) || (_liveIdentity && _liveIdentity->memberId == request.memberId &&
                                       _liveIdentity->userId == request.userId &&
                                       _liveIdentity->generation == request.generation && liveSyncHealthy());
    };
    // Starts never overlap: a later one waits for the one in flight and then looks again.
    while (!settled() && _liveStart && !_liveStart->isDone()) {
        // A copy, as the start that owns _liveStart may reset it when it finishes.
        const SharedTask<bool> running = *_liveStart;
        try {
            auto waiting = running.result();
            co_await waiting;
        } catch (...) {
            // Logged by the start that failed.
        }
    }
    if (settled()) {
        co_return;
    }
    // Numbers this start, so that after the wait only the latest one clears _liveStart and an
    // earlier one does not remove its successor.
    const quint64 mine = ++_liveStartCount;
    _liveStart.emplace(replaceLiveSync(request), kTag);
    const SharedTask<bool> start = *_liveStart;
    try {
        auto waiting = start.result();
        co_await waiting;
    } catch (...) {
        appLog(QStringLiteral("[%1] Live permission sync could not be started: %2")
                   .arg(kTag, errorText(std::current_exception())));
    }
    if (_liveStartCount == mine) {
        _liveStart.reset();
    }
}

// Takes the old sync down before it opens the new one. The identity is set last: if opening a
// channel throws, the sync does not count as running, the next start tries again, and its
// stopLiveUpdates removes the channels opened so far.
QCoro::Task<bool> EffectivePermissionService::replaceLiveSync(Request request) {
    auto stopping = stopLiveUpdates();
    co_await stopping;
    if (!isCurrent(request)) {
        co_return false;
    }
    if (RealtimeChannelSource *source = _realtime ? _realtime() : nullptr) {
        for (const QLatin1String &table : kLiveTables) {
            // Table "roles" and member "m1" give "permissions_roles_m1".
            const QString name = QStringLiteral("permissions_%1_%2").arg(QString(table), request.memberId);
            // No row filter: the backend delivers only the rows this account may read.
            const bool scope = table == kScopeTable;
            _channels.push_back(source->open(
                name, {{QString(table), QString(), QString()}},
                [this, scope](const QString &) {
                    // Stays set through further events until the debounce timer fires, so a scope
                    // change followed by a role change is still announced.
                    _scopeChanged = _scopeChanged || scope;
                    scheduleRefresh();
                },
                [name](RealtimeChannelSource::Status status) {
                    if (status != RealtimeChannelSource::Status::subscribed) {
                        appLog(QStringLiteral("[%1] Realtime channel %2 is not subscribed (%3).")
                                   .arg(kTag, name)
                                   .arg(int(status)));
                    }
                }));
        }
    }
    // Armed with or without a realtime source, so changes are still found by polling where no
    // channel reports them.
    armPoll();
    _liveIdentity = request;
    co_return true;
}

void EffectivePermissionService::startLiveSyncInBackground() {
    fireAndForget(startLiveSync(), kTag, QStringLiteral("Live permission sync"));
}

// Each timer fires once and arms the next. No poll timer may be running on entry, since its id
// would be overwritten and could no longer be cancelled; stopLiveUpdates sees to that before a new
// start.
void EffectivePermissionService::armPoll() {
    _pollTimer = _clock.startTimer(kPollInterval, [this] {
        _pollTimer.reset();
        armPoll();
        scheduleRefresh();
    });
}

// Each call starts the wait over, so a burst of events ends in one refresh, kRefreshDebounce after
// the last of them.
void EffectivePermissionService::scheduleRefresh() {
    if (_debounceTimer) {
        _clock.cancelTimer(*_debounceTimer);
    }
    _debounceTimer = _clock.startTimer(kRefreshDebounce, [this] {
        // The id is dropped first, so that a later call does not try to cancel a timer that has
        // already fired.
        _debounceTimer.reset();
        // The screens read the scope themselves; the keys follow with the refresh.
        if (std::exchange(_scopeChanged, false)) {
            notify();
        }
        refreshInBackground();
    });
}

QCoro::Task<void> EffectivePermissionService::stopLiveUpdates() {
    // Pointers, so that the loop resets the members themselves. The timers go before the channels,
    // so that none fires while the removals are awaited.
    for (std::optional<Clock::TimerId> *timer : {&_pollTimer, &_debounceTimer}) {
        if (*timer) {
            _clock.cancelTimer(**timer);
            timer->reset();
        }
    }
    _liveIdentity.reset();
    _scopeChanged = false;
    // Moved out before the first wait: another call may run during a removal and must not find
    // these channels in the member, while the local list keeps them alive until they are removed.
    std::vector<std::unique_ptr<RealtimeChannelSource::Channel>> channels = std::move(_channels);
    _channels.clear();
    for (std::unique_ptr<RealtimeChannelSource::Channel> &channel : channels) {
        // Caught for each channel, so that one failed removal does not leave the rest open.
        try {
            auto removing = channel->remove();
            co_await removing;
        } catch (...) {
            appLog(QStringLiteral("[%1] Removing a permission channel failed: %2")
                       .arg(kTag, errorText(std::current_exception())));
        }
    }
}

} // namespace quorvel
