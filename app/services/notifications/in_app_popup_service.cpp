/*
 * Turns unseen inbox rows into foreground cards. Returning to the foreground records the time,
 * starts the timer and opens a realtime channel; timer ticks, channel events and a reconnect all
 * lead to poll(), which reads one row, filters it, marks it in the backend and passes it to
 * showForeground(). Polls do not overlap, because _pollRunning turns a second one away. Timer and
 * channel callbacks and suspended polls can outlive the service, so they check the shared _alive
 * flag before touching it again.
 */
#include "services/notifications/in_app_popup_service.h"

#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/gameday/screen_presence_service.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

namespace {

const QString kPopupTable = QStringLiteral("member_notifications");
const QString kPopupTag = QStringLiteral("InAppDbPoll");

} // namespace

// ---- backend over the gateway ------------------------------------------------------------------

GatewayInAppPopupBackend::GatewayInAppPopupBackend(SupabaseService &gateway, ConnectivityService &connectivity)
    : _gateway(gateway), _connectivity(connectivity) {}

// The stricter of the two checks: polling and the channel need it, while showForeground() asks
// only for connected().
bool GatewayInAppPopupBackend::online() const {
    return _connectivity.state() == AppConnectivityState::online;
}

bool GatewayInAppPopupBackend::connected() const {
    return _connectivity.isOnline();
}

// Sorted newest first and cut to one row, so waiting rows surface one per poll: of two created at
// 10:01 and 10:02, the later comes first and the earlier once that one is marked.
QCoro::Task<Json> GatewayInAppPopupBackend::newestUnseen(QString memberId, QString since) {
    auto query = _gateway.rest()
                     .from(kPopupTable)
                     .select(QStringLiteral("id,title,body,subtitle,notification_type,target_route,target_params,"
                                            "onesignal_notification_id,data,created_at,in_app_push_sent"))
                     .eq(QStringLiteral("member_id"), memberId)
                     .eq(QStringLiteral("is_read"), false)
                     .eq(QStringLiteral("in_app_push_sent"), false)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .gte(QStringLiteral("created_at"), since)
                     .order(QStringLiteral("created_at"), false)
                     .limit(1);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    // An empty list is a normal answer and becomes null below; anything but a list is an error
    // that poll() logs.
    if (!response.data.is_array()) {
        throw JsonTypeError(QStringLiteral("the newest notification came without a row list"));
    }
    co_return response.data.empty() ? Json(nullptr) : response.data[0];
}

// The filters make test and update one step in the backend. Selecting the id returns the rows that
// were changed, so an empty list means that the row was already read, already shown or not this
// member's.
QCoro::Task<bool> GatewayInAppPopupBackend::markShown(QString memberId, QString notificationId, QString at) {
    auto query = _gateway.rest()
                     .from(kPopupTable)
                     .update(Json{{"in_app_push_sent", true}, {"in_app_push_sent_at", at.toStdString()}})
                     .eq(QStringLiteral("id"), notificationId)
                     .eq(QStringLiteral("member_id"), memberId)
                     .eq(QStringLiteral("is_read"), false)
                     .eq(QStringLiteral("in_app_push_sent"), false)
                     .select(QStringLiteral("id"));
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return response.data.is_array() && !response.data.empty();
}

// ---- popups -------------------------------------------------------------------------------------

InAppPopupService::InAppPopupService(Dependencies deps, QObject *parent) : QObject(parent), _deps(std::move(deps)) {}

InAppPopupService::~InAppPopupService() {
    *_alive = false;
    // The flag is lowered first, so a callback that still fires while the timer and channel go
    // away does nothing.
    _timer.reset();
    teardownChannel();
}

// Reading the account may throw, so each caller runs this inside a try block.
QString InAppPopupService::storedMember() const {
    return _deps.account->member().memberId();
}

void InAppPopupService::setLifecycleState(AppLifecycleState state, bool initial) {
    _lifecycle = state;
    if (state != AppLifecycleState::resumed) {
        _timer.reset();
        teardownChannel();
        return;
    }
    // This becomes the lower bound for created_at, so it must be set before startPolling(): poll()
    // gives up without it.
    _resumedAt = _deps.clock->now().toUtc();
    if (!initial) {
        refreshCachedMemberId();
    }
    startPolling();
}

// Without this test a repeated resumed report would move _resumedAt forward, and a notification
// created just before it but not yet polled would be passed over.
void InAppPopupService::lifecycleChanged(AppLifecycleState state) {
    if (state != _lifecycle) {
        setLifecycleState(state);
    }
}

void InAppPopupService::startPolling() {
    _timer.reset();
    if (_lifecycle != AppLifecycleState::resumed) {
        return;
    }
    // When offline the timer still starts; its ticks return early in poll(), and
    // connectivityChanged() opens the channel later.
    if (_deps.backend->online()) {
        ensureChannel();
    }
    fireAndForget(poll(), kPopupTag, QStringLiteral("poll"));
    std::weak_ptr<bool> alive = _alive;
    _timer = std::make_unique<RepeatingTick>(*_deps.clock, kPollInterval, [this, alive] {
        const auto living = alive.lock();
        if (living && *living) {
            fireAndForget(poll(), kPopupTag, QStringLiteral("poll"));
        }
    });
}

void InAppPopupService::connectivityChanged() {
    if (_deps.backend->online()) {
        ensureChannel();
        fireAndForget(poll(), kPopupTag, QStringLiteral("poll"));
    } else {
        teardownChannel();
    }
}

// Can be called repeatedly: an open channel for the same member is kept, one for another member is
// replaced.
void InAppPopupService::ensureChannel() {
    if (_lifecycle != AppLifecycleState::resumed || !_deps.backend->online()) {
        teardownChannel();
        return;
    }
    QString member;
    try {
        member = storedMember();
    } catch (...) {
        return;
    }
    // Both parts are needed: after a failed open _channelMember is set but _channel is null, and
    // the next call has to try again.
    if (member.isEmpty() || (_channel && _channelMember == member)) {
        return;
    }
    teardownChannel();
    _channelMember = member;
    if (!_deps.realtime) {
        return;
    }
    try {
        std::weak_ptr<bool> alive = _alive;
        // The event's content is ignored; it only prompts a poll, which reads the row itself.
        _channel = _deps.realtime->open(
            QStringLiteral("inapp_popup_") + member, {{kPopupTable, QStringLiteral("member_id"), member}},
            [this, alive](const QString &) {
                const auto living = alive.lock();
                if (living && *living) {
                    fireAndForget(poll(), kPopupTag, QStringLiteral("realtime poll"));
                }
            },
            [](RealtimeChannelSource::Status) {});
    } catch (...) {
        appLog(QStringLiteral("[InAppDbPoll] Realtime subscribe failed: ") + errorText(std::current_exception()));
    }
}

void InAppPopupService::teardownChannel() {
    // Taking the channel out first makes channelOpen() false at once, while the removal finishes
    // on its own.
    std::unique_ptr<RealtimeChannelSource::Channel> channel = std::move(_channel);
    _channelMember.clear();
    if (channel) {
        // The removal's own failure changes nothing here.
        auto removing = [](std::unique_ptr<RealtimeChannelSource::Channel> owned) -> QCoro::Task<void> {
            try {
                co_await owned->remove();
            } catch (...) {
            }
        };
        // The channel travels as a parameter, not a capture: parameters live in the coroutine's
        // frame until remove() ends, whereas captures would die with the local lambda.
        fireAndForget(removing(std::move(channel)), kPopupTag, QStringLiteral("channel removal"));
    }
}

void InAppPopupService::refreshCachedMemberId() {
    try {
        const QString member = storedMember();
        _cachedMember = member.isEmpty() ? std::nullopt : std::optional<QString>(member);
    } catch (...) {
        // An unreadable store keeps the member known before.
    }
}

void InAppPopupService::forgetMember() {
    // Nothing of the member who left decides what the next one sees: the next poll opens the
    // channel for whoever is signed in then.
    _cachedMember.reset();
    // Clearing _pollMember below sends the next poll through its member-change branch, even if the
    // same member signs in again.
    _repeats.reset();
    _pollMember.clear();
    _lastNotificationId.clear();
    teardownChannel();
}

QCoro::Task<bool> InAppPopupService::markShown(QString memberId, QString notificationId) {
    auto marking = _deps.backend->markShown(memberId, notificationId, _deps.clock->now().toUtc().toIso8601());
    co_return co_await marking;
}

// A call during a running poll is dropped, not queued; a later tick picks up whatever it would
// have found.
QCoro::Task<void> InAppPopupService::poll() {
    if (_pollRunning) {
        co_return;
    }
    _pollRunning = true;
    std::weak_ptr<bool> alive = _alive;
    // Clears the flag on each way out, exceptions and early returns included, unless the service
    // is gone.
    struct Clear {
        InAppPopupService *self;
        std::weak_ptr<bool> alive;
        ~Clear() {
            const auto living = alive.lock();
            if (living && *living) {
                self->_pollRunning = false;
            }
        }
    } clear{this, alive};
    try {
        if (_lifecycle != AppLifecycleState::resumed || !_deps.backend->online() || !_resumedAt) {
            co_return;
        }
        const QString member = storedMember();
        if (member.isEmpty()) {
            co_return;
        }
        _cachedMember = member;
        // The last id and the repeat state belong to one member, so a change resets both and moves
        // the channel over.
        if (member != _pollMember) {
            _pollMember = member;
            _lastNotificationId.clear();
            _repeats.reset();
            ensureChannel();
        }
        auto reading = _deps.backend->newestUnseen(member, _resumedAt->toIso8601());
        const Json row = co_await reading;
        // The service may have been destroyed during the read, so this comes before any member is
        // used again.
        const auto living = alive.lock();
        if (!living || !*living || !row.is_object()) {
            co_return;
        }
        const QString id = notification_payload::text(row, "id").trimmed();
        // The same id returns when its mark has not landed yet, or when rememberHandled() noted a
        // click on it.
        if (id.isEmpty() || id == _lastNotificationId) {
            co_return;
        }
        Json payload = notification_payload::fromRow(row, _deps.languageCode ? _deps.languageCode() : QString());
        const qint64 now = _deps.clock->now().microsSinceEpoch();
        // Such a row is marked without a card; left unmarked, it would stay the newest and hide
        // older ones. The time is in microseconds to match kRepeatWindowMicros, 6000000 or six
        // seconds.
        if (notification_payload::isSelfTriggered(payload, member) ||
            _repeats.isRepeat(notification_payload::popupSignature(payload), now)) {
            auto marking = markShown(member, id);
            co_await marking;
            // The pointer locked after the read keeps the flag itself in existence across this
            // wait, so the lock alone proves nothing and the value must be checked.
            if (const auto still = alive.lock(); still && *still) {
                _lastNotificationId = id;
            }
            co_return;
        }
        // The card does not wait for the mark; _lastNotificationId keeps the row from popping up
        // again meanwhile. The mark is sent even if showForeground() declines, so a suppressed row
        // does not pop up later.
        fireAndForget(markShown(member, id), kPopupTag, QStringLiteral("mark shown"));
        notification_payload::addGameIds(payload);
        showForeground(payload);
        _lastNotificationId = id;
    } catch (const CancelledException &) {
        // Cancellation must reach the awaiting caller; other failures are logged and the next tick
        // tries again.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[InAppDbPoll] Poll failed: ") + errorText(std::current_exception()));
    }
}

bool InAppPopupService::showForeground(Json payload) {
    if (!_deps.backend->connected()) {
        return false;
    }
    ScreenPresenceService *presence = _deps.presence ? _deps.presence() : nullptr;
    if (presence && notification_payload::shouldSuppress(payload, _cachedMember.value_or(QString()), *presence)) {
        return false;
    }
    // Without a presence service only the check for the member's own doing remains.
    if (!presence && notification_payload::isSelfTriggered(payload, _cachedMember.value_or(QString()))) {
        return false;
    }
    const QString title = notification_payload::text(payload, "_title").trimmed();
    const QString body = notification_payload::text(payload, "_body");
    const QString type = notification_payload::firstText(payload, {"notification_type", "type"});
    // Only the title is trimmed, so a body of one space still counts as content.
    if (title.isEmpty() && body.isEmpty() && type.isEmpty()) {
        return false;
    }
    if (!_deps.show || !_deps.show(payload)) {
        return false;
    }
    // Emitted only once the callback has confirmed the card.
    emit shown(notification_payload::text(payload, "notification_id"));
    return true;
}

} // namespace quorvel
