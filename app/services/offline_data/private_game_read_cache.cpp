/*
 * Reads an account's private lists from the backend and falls back to a stored snapshot when the
 * backend cannot be asked or fails briefly. load() records who is asking, takes a new generation
 * for the scope, and checks both again with ownsRequest() after waiting. invalidate() raises the
 * same generation, so loads under way lose their claim, and marks the scope so that cached()
 * ignores the stored row. Snapshot writes and deletions both pass through _write(), which keeps
 * them in queue order across the caches sharing the state.
 */
#include "services/offline_data/private_game_read_cache.h"

#include "generated_l10n/app_localizations.h"
#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "utils/timestamp.h"

#include <supabase/errors.h>

namespace quorvel {

namespace {

const QString kReauthenticateText = QStringLiteral("Bitte erneut anmelden.");
const QString kAccountChangedText = QStringLiteral("Das aktive Konto wurde gewechselt.");

[[noreturn]] void reauthenticate() {
    throw AppException(kReauthenticateText, QString::fromLatin1(PrivateGameReadCache::kReauthenticate));
}

// The signed-in member's id as stored; none when it is missing or empty.
std::optional<QString> signedInMemberOf(const AccountSession &account) {
    std::optional<QString> id = account.member().storedMemberId();
    return id && !id->isEmpty() ? id : std::nullopt;
}

[[noreturn]] void accountChanged() {
    throw AppException(kAccountChangedText, QString::fromLatin1(PrivateGameReadCache::kAccountChanged));
}

// Failures after which the last confirmed list is the better answer: no answer at all, or a
// backend that is briefly unavailable.
bool isTransient(std::exception_ptr error) {
    // Rethrowing is the way to examine the type behind an exception_ptr. For a failure not
    // recognised here, load() deletes the snapshot instead of answering from it, so adding a code
    // to the list also keeps old rows visible for that failure.
    try {
        std::rethrow_exception(error);
    } catch (const supabase::TransportException &) {
        return true;
    } catch (const supabase::BackendException &backend) {
        static const QStringList codes{"500", "502", "503", "504", "PGRST000", "PGRST001", "PGRST002"};
        return codes.contains(backend.code());
    } catch (...) {
        return false;
    }
}

// Keys both generations and invalidatedScopes. The entity cache key holds just member and list,
// because the auth user is passed there separately as the viewer.
QString scopeOf(const QString &authUserId, const QString &memberId, const QString &listKey) {
    return authUserId + QLatin1Char('/') + memberId + QLatin1Char('/') + listKey;
}

} // namespace

bool ConnectivityReadState::allowsInteractiveReads() const {
    return _connectivity.allowsInteractiveReads();
}

bool ConnectivityReadState::authenticationRequired() const {
    return _connectivity.state() == AppConnectivityState::authenticationRequired;
}

// Every dependency except the clock is dereferenced here, so it must be set, and it must outlive
// this object and its running tasks.
PrivateGameReadCache::PrivateGameReadCache(Dependencies deps)
    : _state(*deps.state), _session(*deps.session), _preferences(*deps.preferences), _account(*deps.account),
      _localDb(*deps.localDb), _connectivity(*deps.connectivity), _clock(deps.clock ? *deps.clock : Clock::system()) {}

// A value of the wrong type counts as missing, so a damaged preference makes the identity checks
// fail instead of throwing from them.
std::optional<QString> PrivateGameReadCache::preference(const char *key) const {
    try {
        const auto value = _preferences.getString(QString::fromLatin1(key));
        return value && !value->isEmpty() ? value : std::nullopt;
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

// Must be asked again after each wait, since account, token or generation may have changed
// meanwhile. A new access token for the same user also ends ownership.
bool PrivateGameReadCache::ownsRequest(const Request &request) const {
    return _state.generations.value(request.scope) == request.generation &&
           signedInMemberOf(_account) == std::optional<QString>(request.memberId) &&
           preference("auth_user_id") == std::optional<QString>(request.authUserId) &&
           _session.userId() == request.sessionUserId && _session.accessToken() == request.accessToken;
}

// All or nothing: one element that is not an object rejects the whole list, and so does a null
// value. An empty array is a valid, empty list.
std::vector<Json> PrivateGameReadCache::rowsOf(const Json &value) {
    if (!value.is_array()) {
        throw FormatException(activeText("servicePrivateGamesInvalidAnswer"), QString::fromLatin1(kInvalidAnswer));
    }
    std::vector<Json> rows;
    for (const Json &element : value) {
        if (!element.is_object()) {
            throw FormatException(activeText("servicePrivateGamesInvalidAnswer"), QString::fromLatin1(kInvalidAnswer));
        }
        rows.push_back(element);
    }
    return rows;
}

QCoro::Task<std::vector<Json>> PrivateGameReadCache::load(QString listKey, QString memberId, BackendRead read) {
    Request request;
    request.memberId = memberId;
    request.listKey = listKey;
    request.authUserId = preference("auth_user_id").value_or(QString());
    request.sessionUserId = _session.userId();
    request.accessToken = _session.accessToken();
    const bool sameMember = signedInMemberOf(_account) == std::optional<QString>(memberId);
    // A missing session user is accepted at this point, so that the snapshot can still be read
    // without a session; a session of another user is not.
    if (request.authUserId.isEmpty() || !sameMember ||
        (request.sessionUserId && *request.sessionUserId != request.authUserId)) {
        reauthenticate();
    }
    if (_connectivity.authenticationRequired()) {
        reauthenticate();
    }
    request.scope = scopeOf(request.authUserId, memberId, listKey);
    // Raised before any waiting, so the newest load wins: if a second load takes generation 2, the
    // first one, holding 1, fails its next ownsRequest().
    request.generation = ++_state.generations[request.scope];

    if (!_connectivity.allowsInteractiveReads()) {
        auto fromSnapshot = cached(request);
        co_return co_await fromSnapshot;
    }
    // From here on the backend is asked, which needs a real session and not just the stored user
    // id.
    if (!request.sessionUserId) {
        reauthenticate();
    }
    Json answer;
    // The failure is kept and handled after the try block because co_await is not allowed inside a
    // catch handler.
    std::exception_ptr failure;
    try {
        auto reading = read();
        auto limited = withTimeLimit(std::move(reading), std::chrono::milliseconds(kReadLimit), _clock,
                                     QStringLiteral("PrivateGameReadCache"));
        answer = co_await limited;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTransient(failure)) {
            auto fromSnapshot = cached(request);
            co_return co_await fromSnapshot;
        }
        // An outdated request must not invalidate, as that would raise the generation and take
        // ownership from the newer load.
        if (ownsRequest(request)) {
            auto invalidating = invalidate(memberId, listKey, request.authUserId);
            co_await invalidating;
        }
        std::rethrow_exception(failure);
    }
    if (!ownsRequest(request)) {
        accountChanged();
    }
    // Parsed before the scope is marked, so a malformed answer throws and leaves the previous
    // snapshot usable.
    const std::vector<Json> rows = rowsOf(answer);
    // From now until the new snapshot is written, the old one is known to be outdated; a load that
    // falls back to cached() in between gets an empty list instead of those rows.
    _state.invalidatedScopes.insert(request.scope);
    try {
        std::function<QCoro::Task<void>()> store = [this, request, rows]() -> QCoro::Task<void> {
            // The write may have waited in the queue behind others, so ownership is checked when
            // its turn comes and not just when it was queued.
            if (!ownsRequest(request)) {
                co_return;
            }
            Json snapshot = Json::object();
            snapshot["member_id"] = request.memberId.toStdString();
            snapshot["captured_at"] = _clock.now().toUtc().toIso8601().toStdString();
            snapshot["rows"] = Json(rows);
            auto writing = _localDb.entityCache().cacheEntity(
                snapshot, request.memberId + QLatin1Char('/') + request.listKey,
                QString::fromLatin1(kSnapshotOrganization), QString::fromLatin1(kSnapshotTable), request.authUserId);
            co_await writing;
            // An invalidation during the write has set the mark anew and queued its deletion
            // behind this write. Clearing the mark without this check would bring the snapshot
            // back until that deletion runs.
            if (ownsRequest(request)) {
                _state.invalidatedScopes.remove(request.scope);
            }
        };
        auto queued = _write(store);
        co_await queued;
    } catch (...) {
        // The fresh rows still count; the scope stays invalidated until a later write succeeds.
    }
    if (!ownsRequest(request)) {
        accountChanged();
    }
    co_return rows;
}

QCoro::Task<std::vector<Json>> PrivateGameReadCache::cached(Request request) {
    if (_state.invalidatedScopes.contains(request.scope)) {
        co_return std::vector<Json>{};
    }
    auto reading = _localDb.entityCache().readCachedEntityForViewer(
        request.memberId + QLatin1Char('/') + request.listKey, QString::fromLatin1(kSnapshotTable), request.authUserId);
    const std::optional<Json> row = co_await reading;
    // The mark is tested a second time because an invalidation can arrive while the row is being
    // read.
    if (!ownsRequest(request) || _state.invalidatedScopes.contains(request.scope) || !row || !row->is_object()) {
        co_return std::vector<Json>{};
    }
    const auto member = row->find("member_id");
    const auto captured = row->find("captured_at");
    if (member == row->end() || !member->is_string() ||
        QString::fromStdString(member->get<std::string>()) != request.memberId || captured == row->end() ||
        !captured->is_string()) {
        co_return std::vector<Json>{};
    }
    const auto capturedAt = Timestamp::tryParse(QString::fromStdString(captured->get<std::string>()));
    const Timestamp now = _clock.now();
    // A capture time in the future is refused, which also happens when the clock was set back. An
    // age of exactly 30 days, 2592000 * 1000000 microseconds, still passes; the product needs 64
    // bits.
    if (!capturedAt || capturedAt->microsTo(now) < 0 ||
        capturedAt->microsTo(now) > kMaxSnapshotAgeSeconds * 1000000LL) {
        co_return std::vector<Json>{};
    }
    const auto rows = row->find("rows");
    // A snapshot without "rows" becomes a null value here, so rowsOf() throws instead of returning
    // an empty list.
    co_return rowsOf(rows == row->end() ? Json() : *rows);
}

QCoro::Task<void> PrivateGameReadCache::invalidate(QString memberId, QString listKey,
                                                   std::optional<QString> authUserId) {
    // Without a given user, the member must be the one signed in and the stored user id is used. A
    // given user is taken as is, which lets a captured invalidation finish after an account
    // switch.
    if (!authUserId) {
        if (signedInMemberOf(_account) != std::optional<QString>(memberId)) {
            co_return;
        }
        authUserId = preference("auth_user_id");
    }
    if (!authUserId || authUserId->isEmpty()) {
        co_return;
    }
    const QString scope = scopeOf(*authUserId, memberId, listKey);
    // Both changes happen before the first wait, so they take effect at once, even while the
    // deletion is still queued.
    ++_state.generations[scope];
    _state.invalidatedScopes.insert(scope);
    try {
        const QString viewer = *authUserId;
        std::function<QCoro::Task<void>()> removal = [this, memberId, listKey, viewer]() -> QCoro::Task<void> {
            auto deleting = _localDb.entityCache().deleteCachedEntity(memberId + QLatin1Char('/') + listKey,
                                                                      QString::fromLatin1(kSnapshotOrganization),
                                                                      QString::fromLatin1(kSnapshotTable), viewer);
            co_await deleting;
        };
        auto queued = _write(removal);
        // A failed deletion is only logged: the mark already hides the row for as long as the
        // shared state lives, or until load() stores a new snapshot.
        co_await queued;
    } catch (...) {
        appLog(QStringLiteral("[PrivateGameReadCache] Local invalidation unavailable."));
    }
}

PrivateGameReadCache::Invalidation PrivateGameReadCache::captureMutationInvalidation(std::optional<QString> memberId) {
    const std::optional<QString> userId = _session.userId();
    const std::optional<QString> token = _session.accessToken();
    const QString member = memberId.value_or(signedInMemberOf(_account).value_or(QString()));
    const bool consistent = userId && !member.isEmpty() && preference("auth_user_id") == userId &&
                            signedInMemberOf(_account) == std::optional<QString>(member) &&
                            _session.userId() == userId && _session.accessToken() == token;
    // An empty callback is returned instead of an error, so the caller can run the result without
    // testing it.
    if (!consistent) {
        return []() -> QCoro::Task<void> { co_return; };
    }
    // The user is fixed now, so a later account switch cannot redirect the invalidation to the new
    // account. The callback holds this, so the cache must outlive it.
    const QString viewer = *userId;
    // The work runs in a member coroutine with its own copies, so the callback may go away while
    // it runs.
    return [this, member, viewer] { return invalidateMemberLists(member, viewer); };
}

// The list names must equal the listKey values given to load(), or the wrong scopes are marked.
// invalidate() swallows storage failures, so a failed deletion of the first list does not stop the
// second.
QCoro::Task<void> PrivateGameReadCache::invalidateMemberLists(QString memberId, QString authUserId) {
    auto invitations = invalidate(memberId, QStringLiteral("invitations"), authUserId);
    co_await invitations;
    auto games = invalidate(memberId, QStringLiteral("games"), authUserId);
    co_await games;
}

QCoro::Task<void> PrivateGameReadCache::_write(std::function<QCoro::Task<void>()> operation) {
    // The tail is replaced before the first wait, so each caller waits for the one queued just
    // before it: with A and then B queued, B waits for A's link. An operation must not call
    // _write() itself, because it would wait for its own link, which is set only after it ends.
    const auto previous = _state.writeTail;
    const auto mine = std::make_shared<Completion<void>>();
    _state.writeTail = mine;
    // The chain's links never fail: each holds only the moment its operation ended.
    co_await Completion<void>::wait(previous);
    auto watched = caughtFailure(std::move(operation));
    const std::exception_ptr failure = co_await watched;
    // Set on failure too, and before the rethrow; otherwise every later write would wait forever.
    mine->setValue();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace quorvel
