#include "services/notifications/member_notification_service.h"

#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/service_errors.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kReadLimit{5000};
const QString kTable = QStringLiteral("member_notifications");
MemberNotificationService *g_instance = nullptr;

int unreadOf(const std::vector<MemberNotification> &list) {
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const auto &n) { return !n.isRead; }));
}

QSet<QString> idsOf(const Json &rows) {
    QSet<QString> ids;
    if (!rows.is_array()) {
        return ids;
    }
    for (const Json &row : rows) {
        if (row.is_object() && row.contains("id") && row["id"].is_string()) {
            ids.insert(QString::fromStdString(row["id"].get<std::string>()));
        }
    }
    return ids;
}

} // namespace

// ---- backend over the gateway ------------------------------------------------------------------

GatewayMemberNotificationBackend::GatewayMemberNotificationBackend(SupabaseService &gateway,
                                                                   ConnectivityService &connectivity, Clock &clock)
    : _gateway(gateway), _connectivity(connectivity), _clock(clock) {}

bool GatewayMemberNotificationBackend::allowsInteractiveReads() const {
    return _connectivity.allowsInteractiveReads();
}

bool GatewayMemberNotificationBackend::allowsBulkTransfers() const {
    return _connectivity.allowsBulkTransfers();
}

bool GatewayMemberNotificationBackend::offlineModeOn() const {
    return _connectivity.appOfflineModeFeature();
}

QCoro::Task<qint64> GatewayMemberNotificationBackend::countUnread(QString memberId) {
    auto query = _gateway.rest()
                     .from(kTable)
                     .select(QStringLiteral("id"), supabase::Count::Exact, true)
                     .eq(QStringLiteral("member_id"), memberId)
                     .eq(QStringLiteral("is_read"), false)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .withTimeout(kReadLimit);
    auto running = withTimeLimit(query.execute(), kReadLimit, _clock, QStringLiteral("[MemberNotificationService]"));
    const supabase::PostgrestResponse response = co_await running;
    if (!response.count) {
        throw JsonTypeError(QStringLiteral("the unread count came without a total"));
    }
    co_return *response.count;
}

QCoro::Task<Json> GatewayMemberNotificationBackend::fetchRows(QString memberId, int limit) {
    auto query = _gateway.rest()
                     .from(kTable)
                     .select()
                     .eq(QStringLiteral("member_id"), memberId)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .order(QStringLiteral("created_at"), false)
                     .limit(limit)
                     .withTimeout(kReadLimit);
    auto running = withTimeLimit(query.execute(), kReadLimit, _clock, QStringLiteral("[MemberNotificationService]"));
    const supabase::PostgrestResponse response = co_await running;
    co_return requireRowList(response.data, kTable);
}

QCoro::Task<Json> GatewayMemberNotificationBackend::markRead(QString notificationId, QString readAt) {
    auto query = _gateway.rest()
                     .from(kTable)
                     .update(Json{{"is_read", true}, {"read_at", readAt.toStdString()}})
                     .eq(QStringLiteral("id"), notificationId)
                     .select(QStringLiteral("member_id"));
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return response.data.is_array() ? response.data : Json::array();
}

QCoro::Task<void> GatewayMemberNotificationBackend::markAllRead(QString memberId, QString readAt) {
    auto query = _gateway.rest()
                     .from(kTable)
                     .update(Json{{"is_read", true}, {"read_at", readAt.toStdString()}})
                     .eq(QStringLiteral("member_id"), memberId)
                     .eq(QStringLiteral("is_read"), false);
    auto running = query.execute();
    co_await running;
}

QCoro::Task<Json> GatewayMemberNotificationBackend::deleteRows(QString memberId, Deletion which, QString cutoff) {
    // A delete leaves a tombstone and so answers no rows: the ids are read first, and exactly
    // those rows are deleted.
    auto reading = _gateway.rest()
                       .from(kTable)
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("member_id"), memberId)
                       .is(QStringLiteral("sync_deleted_at"), nullptr)
                       .withTimeout(kReadLimit);
    if (which == Deletion::read) {
        reading.eq(QStringLiteral("is_read"), true);
    } else if (which == Deletion::olderThan) {
        reading.lt(QStringLiteral("created_at"), cutoff);
    }
    auto listing = reading.execute();
    const supabase::PostgrestResponse found = co_await listing;
    const Json rows = requireRowList(found.data, kTable);
    QStringList ids;
    for (const Json &row : rows) {
        if (row.is_object() && row.contains("id") && row["id"].is_string()) {
            ids << QString::fromStdString(row["id"].get<std::string>());
        }
    }
    if (ids.isEmpty()) {
        co_return Json::array();
    }
    auto query =
        _gateway.rest().from(kTable).delete_().eq(QStringLiteral("member_id"), memberId).in(QStringLiteral("id"), ids);
    auto running = query.execute();
    co_await running;
    co_return rows;
}

bool GatewayMemberNotificationBackend::shouldQueue() const {
    return _connectivity.appOfflineModeFeature() || !_connectivity.isOnline() || _connectivity.isRestricted();
}

QCoro::Task<Json> GatewayMemberNotificationBackend::markGameRead(QString memberId, QString gameId) {
    auto call = _gateway.rest()
                    .rpc(QStringLiteral("mark_game_notifications_read"),
                         Json{{"p_member_id", memberId.toStdString()}, {"p_game_id", gameId.toStdString()}})
                    .withTimeout(kReadLimit);
    auto running = call.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return response.data;
}

QCoro::Task<void> GatewayMemberNotificationBackend::queueGameRead(QString memberId, QString gameId) {
    auto queueing = _gateway.enqueueWrite(outbox::payloads::MarkGameNotificationsRead{{}, memberId, gameId});
    co_await queueing;
}

bool GatewayMemberNotificationBackend::isNetworkLike(std::exception_ptr error) const {
    return SupabaseService::isNetworkLikeError(error);
}

// ---- the service -------------------------------------------------------------------------------

MemberNotificationService::MemberNotificationService(MemberNotificationBackend &backend, PreferencesStore &preferences,
                                                     const AccountSession &account, Clock &clock,
                                                     RealtimeChannelSource *realtime, QObject *parent)
    : QObject(parent), _backend(backend), _preferences(preferences), _account(account), _clock(clock),
      _realtime(realtime) {}

MemberNotificationService::~MemberNotificationService() {
    *_alive = false;
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

MemberNotificationService *MemberNotificationService::current() {
    return g_instance;
}

void MemberNotificationService::setInstance(MemberNotificationService *instance) {
    g_instance = instance;
}

void MemberNotificationService::startListeningForActiveMember(QString memberId) {
    const QString trimmed = memberId.trimmed();
    const std::optional<QString> active = _account.member().storedMemberId();
    if (!trimmed.isEmpty() && active && active->trimmed() == trimmed) {
        startListening(trimmed);
    }
}

void MemberNotificationService::startListening(QString memberId) {
    const QString member = memberId.trimmed();
    if (member.isEmpty()) {
        return;
    }
    if (_listened == member && _interval == kListeningInterval) {
        fireAndForget(refreshUnreadCount(), QStringLiteral("MemberNotificationService"), QStringLiteral("re-count"));
        return;
    }
    stopListening();
    _listened = member;
    _unreadCount = 0;
    setBadge(0);
    emit unreadCountChanged(0);
    _interval = kListeningInterval;
    fireAndForget(refreshUnreadCount(), QStringLiteral("MemberNotificationService"), QStringLiteral("first count"));
    _timer = std::make_unique<RepeatingTick>(_clock, kListeningInterval, [this] { onTick(); });
    if (_realtime) {
        try {
            RealtimeChannelSource::TableListener listener{kTable, QStringLiteral("member_id"), member};
            std::weak_ptr<bool> alive = _alive;
            _channel = _realtime->open(
                QStringLiteral("member_notifications_") + member, {listener},
                [this, alive](const QString &) {
                    if (alive.lock() && *alive.lock()) {
                        fireAndForget(refreshUnreadCount(), QStringLiteral("MemberNotificationService"),
                                      QStringLiteral("realtime re-count"));
                    }
                },
                [](RealtimeChannelSource::Status) {});
        } catch (...) {
            appLog(QStringLiteral("[MemberNotificationService] Realtime subscribe failed: ") +
                   errorText(std::current_exception()));
        }
    }
    emit listeningStarted(member);
}

void MemberNotificationService::stopListening() {
    ++_identityGeneration;
    ++_countGeneration;
    _inFlight.clear();
    _timer.reset();
    if (_channel) {
        std::shared_ptr<RealtimeChannelSource::Channel> channel(std::move(_channel));
        auto removing = [](std::shared_ptr<RealtimeChannelSource::Channel> owned) -> QCoro::Task<void> {
            auto removal = owned->remove();
            co_await removal;
        };
        fireAndForget(removing(channel), QStringLiteral("MemberNotificationService"),
                      QStringLiteral("channel removal"));
    }
    _listened.reset();
    _interval = kIdleInterval;
}

void MemberNotificationService::resetForIdentityChange() {
    stopListening();
    _unreadCount = 0;
    setBadge(0);
    emit unreadCountChanged(0);
    emit identityReset();
}

void MemberNotificationService::setLifecycleState(AppLifecycleState state) {
    const bool returned = state == AppLifecycleState::resumed && _lifecycle != AppLifecycleState::resumed;
    _lifecycle = state;
    if (returned && _listened) {
        fireAndForget(refreshUnreadCount(), QStringLiteral("MemberNotificationService"), QStringLiteral("resume"));
    }
}

void MemberNotificationService::onTick() {
    // In the background the count waits for the return to the foreground, which counts at once.
    if (_lifecycle != AppLifecycleState::resumed) {
        return;
    }
    fireAndForget(refreshUnreadCount(), QStringLiteral("MemberNotificationService"), QStringLiteral("periodic"));
}

bool MemberNotificationService::isCurrent(quint64 identityGeneration, const QString &memberId) const {
    return identityGeneration == _identityGeneration && _listened == memberId;
}

void MemberNotificationService::setBadge(int count) {
    fireAndForget(_badge.setBadgeCount(count), QStringLiteral("MemberNotificationService"), QStringLiteral("badge"));
}

void MemberNotificationService::applyCount(int count, quint64 identityGeneration, const QString &memberId) {
    if (!isCurrent(identityGeneration, memberId)) {
        return;
    }
    ++_countGeneration;
    setBadge(count);
    if (count != _unreadCount) {
        _unreadCount = count;
        emit unreadCountChanged(count);
    }
}

void MemberNotificationService::applyCountOfList(const std::vector<MemberNotification> &list,
                                                 quint64 identityGeneration, const QString &memberId) {
    applyCount(unreadOf(list), identityGeneration, memberId);
}

QCoro::Task<void> MemberNotificationService::refreshUnreadCount() {
    if (!_listened || !_backend.allowsInteractiveReads()) {
        co_return;
    }
    const QString member = *_listened;
    const QString key = QStringLiteral("%1:%2:%3").arg(_identityGeneration).arg(_countGeneration).arg(member);
    auto found = _inFlight.find(key);
    std::optional<SharedTask<void>> shared;
    if (found != _inFlight.end()) {
        shared = found->second;
    } else {
        shared.emplace(countQuery(member, _identityGeneration, _countGeneration),
                       QStringLiteral("[MemberNotificationService]"));
        // A query that finished at once has nothing left to share.
        if (!shared->isDone()) {
            _inFlight.emplace(key, *shared);
        }
    }
    auto waiting = shared->result();
    co_await waiting;
}

QCoro::Task<void> MemberNotificationService::countQuery(QString memberId, quint64 identityGeneration,
                                                        quint64 countGeneration) {
    std::weak_ptr<bool> alive = _alive;
    const QString key = QStringLiteral("%1:%2:%3").arg(identityGeneration).arg(countGeneration).arg(memberId);
    std::optional<qint64> counted;
    try {
        auto counting = _backend.countUnread(memberId);
        counted = co_await counting;
    } catch (...) {
        if (alive.lock() && *alive.lock()) {
            appLog(QStringLiteral("[MemberNotificationService] refreshUnreadCount error: ") +
                   errorText(std::current_exception()));
        }
    }
    const auto living = alive.lock();
    if (!living || !*living) {
        co_return;
    }
    _inFlight.erase(key);
    if (counted && countGeneration == _countGeneration) {
        applyCount(static_cast<int>(std::clamp<qint64>(*counted, 0, 1000000)), identityGeneration, memberId);
    }
}

QCoro::Task<void> MemberNotificationService::refreshIfCurrent(QString memberId, quint64 identityGeneration) {
    if (isCurrent(identityGeneration, memberId)) {
        auto refreshing = refreshUnreadCount();
        co_await refreshing;
    }
}

std::vector<MemberNotification> MemberNotificationService::cachedNotifications(const QString &memberId) const {
    std::vector<MemberNotification> list;
    std::optional<QString> text;
    try {
        text = _preferences.getString(kCachePrefix + memberId);
    } catch (...) {
        return list;
    }
    if (!text || text->isEmpty()) {
        return list;
    }
    try {
        const Json parsed = Json::parse(text->toStdString());
        if (!parsed.is_array()) {
            return list;
        }
        for (const Json &entry : parsed) {
            if (entry.is_object()) {
                list.push_back(MemberNotification::fromJson(entry));
            }
        }
    } catch (...) {
        return {};
    }
    return list;
}

void MemberNotificationService::saveCache(const QString &memberId, const std::vector<MemberNotification> &list) {
    Json array = Json::array();
    for (const MemberNotification &n : list) {
        array.push_back(n.toJson());
    }
    _preferences.setString(kCachePrefix + memberId, QString::fromStdString(array.dump()));
}

template <typename Transform>
void MemberNotificationService::changeCache(const QString &memberId, quint64 identityGeneration, Transform transform) {
    ++_cacheRevisions[memberId];
    if (isCurrent(identityGeneration, memberId)) {
        ++_countGeneration;
    }
    // Load, transform and save run without an await between them, so one member's changes
    // cannot interleave.
    std::vector<MemberNotification> list = cachedNotifications(memberId);
    transform(list);
    saveCache(memberId, list);
    applyCountOfList(list, identityGeneration, memberId);
}

QCoro::Task<std::vector<MemberNotification>> MemberNotificationService::fetchAll(QString memberId, bool remote) {
    const quint64 identity = _identityGeneration;
    std::weak_ptr<bool> alive = _alive;
    if (remote && _backend.allowsInteractiveReads()) {
        const quint64 revision = ++_cacheRevisions[memberId];
        try {
            auto fetching = _backend.fetchRows(memberId, kFetchLimit);
            const Json rows = co_await fetching;
            if (!alive.lock()) {
                co_return {};
            }
            std::vector<MemberNotification> list;
            for (const Json &row : rows) {
                list.push_back(MemberNotification::fromJson(row));
            }
            if (_cacheRevisions[memberId] != revision) {
                // A local change came meanwhile: the cache holds it, the fetched list does not.
                std::vector<MemberNotification> cached = cachedNotifications(memberId);
                applyCountOfList(cached, identity, memberId);
                co_return cached;
            }
            saveCache(memberId, list);
            if (static_cast<int>(list.size()) >= kFetchLimit) {
                if (isCurrent(identity, memberId)) {
                    ++_countGeneration;
                    auto counting = refreshUnreadCount();
                    co_await counting;
                }
            } else {
                applyCountOfList(list, identity, memberId);
            }
            co_return list;
        } catch (...) {
            if (!alive.lock()) {
                co_return {};
            }
            appLog(QStringLiteral("[MemberNotificationService] fetchAll error: ") +
                   errorText(std::current_exception()));
        }
    }
    std::vector<MemberNotification> cached = cachedNotifications(memberId);
    applyCountOfList(cached, identity, memberId);
    co_return cached;
}

QCoro::Task<void> MemberNotificationService::markAsRead(QString notificationId) {
    const quint64 identity = _identityGeneration;
    const Timestamp now = _clock.now().toUtc();
    auto marking = _backend.markRead(notificationId, now.toIso8601());
    const Json rows = co_await marking;
    QString member;
    if (rows.is_array() && !rows.empty() && rows[0].is_object() && rows[0].contains("member_id") &&
        rows[0]["member_id"].is_string()) {
        member = QString::fromStdString(rows[0]["member_id"].get<std::string>());
    }
    if (member.isEmpty()) {
        throw StateError(QStringLiteral("Notification update was not confirmed"));
    }
    changeCache(member, identity, [&](std::vector<MemberNotification> &list) {
        for (MemberNotification &n : list) {
            if (n.id == notificationId) {
                n = n.copyWith(now);
            }
        }
    });
    auto refreshing = refreshIfCurrent(member, identity);
    co_await refreshing;
}

QCoro::Task<int> MemberNotificationService::markGameNotificationsAsRead(QString gameId, QString memberId,
                                                                        bool allowQueue) {
    gameId = gameId.trimmed();
    memberId = memberId.trimmed();
    if (gameId.isEmpty() || memberId.isEmpty()) {
        co_return 0;
    }
    const quint64 identity = _identityGeneration;
    const Timestamp now = _clock.now().toUtc();
    int changed = 0;
    changeCache(memberId, identity, [&](std::vector<MemberNotification> &list) {
        for (MemberNotification &n : list) {
            if (!n.isRead && n.gameId && n.gameId->trimmed() == gameId) {
                n = n.copyWith(now);
                ++changed;
            }
        }
    });
    if (allowQueue && _backend.shouldQueue()) {
        // Nothing unread here: nothing for the outbox to carry.
        if (changed > 0) {
            auto queueing = _backend.queueGameRead(memberId, gameId);
            co_await queueing;
        }
        co_return changed;
    }
    std::weak_ptr<bool> alive = _alive;
    std::exception_ptr failure;
    int marked = changed;
    try {
        auto calling = _backend.markGameRead(memberId, gameId);
        const Json answer = co_await calling;
        if (answer.is_number_integer()) {
            marked = answer.get<int>();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!allowQueue || !_backend.isNetworkLike(failure)) {
            std::rethrow_exception(failure);
        }
        auto queueing = _backend.queueGameRead(memberId, gameId);
        co_await queueing;
        co_return changed;
    }
    if (alive.lock()) {
        auto refreshing = refreshIfCurrent(memberId, identity);
        co_await refreshing;
    }
    co_return marked;
}

QCoro::Task<void> MemberNotificationService::markAllAsRead(QString memberId) {
    const quint64 identity = _identityGeneration;
    const Timestamp now = _clock.now().toUtc();
    auto marking = _backend.markAllRead(memberId, now.toIso8601());
    co_await marking;
    changeCache(memberId, identity, [&](std::vector<MemberNotification> &list) {
        for (MemberNotification &n : list) {
            n = n.copyWith(now);
        }
    });
    applyCount(0, identity, memberId);
}

QCoro::Task<int> MemberNotificationService::deleteAllNotifications(QString memberId) {
    const quint64 identity = _identityGeneration;
    auto deleting = _backend.deleteRows(memberId, MemberNotificationBackend::Deletion::all, {});
    const Json rows = co_await deleting;
    changeCache(memberId, identity, [](std::vector<MemberNotification> &list) { list.clear(); });
    applyCount(0, identity, memberId);
    co_return static_cast<int>(rows.size());
}

QCoro::Task<int> MemberNotificationService::deleteReadNotifications(QString memberId) {
    const quint64 identity = _identityGeneration;
    auto deleting = _backend.deleteRows(memberId, MemberNotificationBackend::Deletion::read, {});
    Json rows = co_await deleting;
    auto forgetting = forgetDeletedRows(memberId, identity, std::move(rows));
    co_return co_await forgetting;
}

QCoro::Task<int> MemberNotificationService::cleanupOldNotificationsIfEnabled(QString memberId) {
    if (_backend.offlineModeOn() || !_backend.allowsBulkTransfers() || !getAutoDeleteEnabled()) {
        co_return 0;
    }
    const quint64 identity = _identityGeneration;
    const Timestamp cutoff = _clock.now().toUtc().addSeconds(-qint64(getAutoDeleteDays()) * 24 * 3600);
    auto deleting = _backend.deleteRows(memberId, MemberNotificationBackend::Deletion::olderThan, cutoff.toIso8601());
    Json rows = co_await deleting;
    auto forgetting = forgetDeletedRows(memberId, identity, std::move(rows));
    co_return co_await forgetting;
}

QCoro::Task<int> MemberNotificationService::forgetDeletedRows(QString memberId, quint64 identityGeneration,
                                                              Json deletedRows) {
    const QSet<QString> ids = idsOf(deletedRows);
    changeCache(memberId, identityGeneration, [&](std::vector<MemberNotification> &list) {
        std::erase_if(list, [&](const MemberNotification &n) { return ids.contains(n.id); });
    });
    auto refreshing = refreshIfCurrent(memberId, identityGeneration);
    co_await refreshing;
    co_return static_cast<int>(deletedRows.size());
}

bool MemberNotificationService::getAutoDeleteEnabled() const {
    try {
        return _preferences.getBool(kAutoDeleteEnabledKey).value_or(false);
    } catch (...) {
        return false;
    }
}

int MemberNotificationService::getAutoDeleteDays() const {
    std::optional<qint64> days;
    try {
        days = _preferences.getInt(kAutoDeleteDaysKey);
    } catch (...) {
        days.reset();
    }
    return days && (*days == 3 || *days == 5 || *days == 7) ? static_cast<int>(*days) : 7;
}

void MemberNotificationService::setAutoDeleteSettings(int days, bool enabled) {
    _preferences.setBool(kAutoDeleteEnabledKey, enabled);
    _preferences.setInt(kAutoDeleteDaysKey, days == 3 || days == 5 ? days : 7);
}

} // namespace quorvel
