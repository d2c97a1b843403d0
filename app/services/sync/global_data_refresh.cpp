/*
 * Turns backend table changes and finished outbox operations into notices that name the data areas
 * to reload for the active user and organisation. The transport opens one realtime channel per
 * subscription and maps table names to areas; the coordinator collects those areas, debounces them
 * and emits one notice. Outbox completions skip the debounce and are emitted at once. Each
 * activation, deactivation or reconnect raises _generation, and callbacks or connection attempts
 * holding an older number are dropped. GlobalDataRefresh is the application-wide entry that
 * forwards to the coordinator.
 */
#include "services/sync/global_data_refresh.h"

#include "services/core/service_errors.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/required_instance.h"

#include <QHash>

namespace quorvel {

namespace {

struct TableArea {
    const char *table;
    const char *filterColumn;
    DataRefreshArea area;
};

// Serves both directions: subscribe builds its listeners from these rows, and the change callback
// looks the area up by table name. The organizations table is filtered by its own id, the others
// by organization_id. Two tables share the stadium area, so a change in either asks for the same
// reload.
const TableArea kTables[] = {
    {"organizations", "id", DataRefreshArea::organization},
    {"members", "organization_id", DataRefreshArea::members},
    {"roles", "organization_id", DataRefreshArea::permissions},
    {"game_seasons", "organization_id", DataRefreshArea::seasons},
    {"games", "organization_id", DataRefreshArea::games},
    {"units", "organization_id", DataRefreshArea::units},
    {"stadium_locations", "organization_id", DataRefreshArea::stadium},
    {"radio_partner_layouts", "organization_id", DataRefreshArea::stadium},
};

class ChannelSubscription final : public DataRefreshSubscription {
public:
    explicit ChannelSubscription(std::unique_ptr<RealtimeChannelSource::Channel> channel)
        : _channel(std::move(channel)) {}
    QCoro::Task<void> close() override {
        if (_closed) {
            co_return;
        }
        // Set before the await, so a second close that arrives while the removal is still running
        // does nothing.
        _closed = true;
        auto removing = _channel->remove();
        co_await removing;
    }

private:
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
    bool _closed = false;
};

} // namespace

SupabaseDataRefreshTransport::SupabaseDataRefreshTransport(RealtimeChannelSource &realtime, CurrentUserId currentUserId)
    : _realtime(realtime), _currentUserId(std::move(currentUserId)) {}

QString SupabaseDataRefreshTransport::channelName(const DataRefreshScope &scope) {
    return QStringLiteral("data-refresh-") + QString::number(qHash(scope.key()));
}

QCoro::Task<std::unique_ptr<DataRefreshSubscription>>
SupabaseDataRefreshTransport::subscribe(std::function<void(DataRefreshArea)> onChange, std::function<void()> onError,
                                        DataRefreshScope scope) {
    // Having no current user reads as an empty id, which differs from the user id of a filled
    // scope, so no channel is opened in that case.
    if (_currentUserId().value_or(QString()) != scope.userId) {
        throw StateError(QStringLiteral("The confirmed refresh scope does not match auth."));
    }
    QList<RealtimeChannelSource::TableListener> listeners;
    for (const auto &entry : kTables) {
        listeners.append(
            {QString::fromLatin1(entry.table), QString::fromLatin1(entry.filterColumn), scope.organizationId});
    }
    auto channel = _realtime.open(
        channelName(scope), listeners,
        [onChange](const QString &table) {
            for (const auto &entry : kTables) {
                if (table == QLatin1String(entry.table)) {
                    onChange(entry.area);
                    return;
                }
            }
        },
        [onError](RealtimeChannelSource::Status status) {
            // Any status other than subscribed counts as a failure. A channel that reports one
            // while being closed on purpose is ignored later, because the coordinator raises
            // _generation before closing.
            if (status != RealtimeChannelSource::Status::subscribed) {
                onError();
            }
        });
    std::unique_ptr<DataRefreshSubscription> subscription = std::make_unique<ChannelSubscription>(std::move(channel));
    co_return subscription;
}

DataRefreshCoordinator::DataRefreshCoordinator(std::shared_ptr<DataRefreshTransport> transport, Clock *clock,
                                               QObject *parent)
    : QObject(parent), _transport(std::move(transport)), _clock(clock ? *clock : Clock::system()) {
    qRegisterMetaType<DataRefreshNotice>();
}

DataRefreshCoordinator::~DataRefreshCoordinator() {
    // Invalidated first: callbacks and coroutines that still hold a token test it before they
    // touch this object.
    _lifetime.invalidate();
    cancelTimers();
}

void DataRefreshCoordinator::cancelTimers() {
    // A timer id of 0 means that none is armed, so both ids are reset along with the cancelling.
    if (_debounceTimer) {
        _clock.cancelTimer(_debounceTimer);
        _debounceTimer = 0;
    }
    if (_reconnectTimer) {
        _clock.cancelTimer(_reconnectTimer);
        _reconnectTimer = 0;
    }
}

QCoro::Task<void> DataRefreshCoordinator::activate(DataRefreshScope scope) {
    if (!scope.isValid()) {
        throw ArgumentError(QStringLiteral("A confirmed scope is required."));
    }
    // The same scope is skipped only while a subscription is held. After a failed connection the
    // same call goes through a full deactivation and connects again.
    if (_scope && _scope->key() == scope.key() && _subscription) {
        co_return;
    }
    auto deactivating = deactivate();
    co_await deactivating;
    _scope = scope;
    emit scopeChanged();
    // Deactivating has already raised the number: from 4 it goes to 5 there and to 6 here, and 6
    // is what the new callbacks carry. If connecting fails, the caller gets the error, but the
    // scope stays set and a retry is armed.
    const quint64 generation = ++_generation;
    auto connecting = connectWith(generation);
    co_await connecting;
}

QCoro::Task<void> DataRefreshCoordinator::deactivate() {
    ++_generation;
    const bool hadScope = _scope.has_value();
    _scope.reset();
    if (hadScope) {
        emit scopeChanged();
    }
    _pendingAreas.clear();
    cancelTimers();
    // Moved out before the await, so nothing that runs during the closing finds the old
    // subscription in the member.
    auto subscription = std::move(_subscription);
    if (subscription) {
        auto closing = subscription->close();
        co_await closing;
    }
}

QCoro::Task<void> DataRefreshCoordinator::reconnect() {
    if (!_scope) {
        co_return;
    }
    // Scope, pending areas and the debounce timer are left alone, so changes collected before the
    // reconnect are still reported.
    const quint64 generation = ++_generation;
    if (_reconnectTimer) {
        _clock.cancelTimer(_reconnectTimer);
        _reconnectTimer = 0;
    }
    auto subscription = std::move(_subscription);
    if (subscription) {
        auto closing = subscription->close();
        co_await closing;
    }
    // Another activate, deactivate or reconnect may have run while the old channel closed; its
    // higher number makes this attempt give up.
    if (generation == _generation && _scope) {
        auto connecting = connectWith(generation);
        co_await connecting;
    }
}

QCoro::Task<void> DataRefreshCoordinator::connectWith(quint64 generation) {
    // Attempts form a chain: each one publishes its own completion in _connecting and waits for
    // the one before it, so two subscribe calls of this coordinator do not overlap. If attempt 6
    // starts while 5 is subscribing, 5 finishes, finds itself outdated and closes its
    // subscription, and then 6 subscribes.
    auto previous = _connecting;
    auto mine = std::make_shared<Completion<void>>();
    _connecting = mine;
    const auto alive = _lifetime.token();
    std::exception_ptr failure;
    try {
        if (previous) {
            auto waiting = Completion<void>::wait(previous);
            co_await waiting;
        }
        if (alive && _scope && generation == _generation) {
            const DataRefreshScope subscribed = *_scope;
            const QString key = subscribed.key();
            auto subscribing = _transport->subscribe(
                [this, alive, generation, key](DataRefreshArea area) {
                    if (alive) {
                        onChange(generation, key, area);
                    }
                },
                [this, alive, generation, key] {
                    if (alive) {
                        onError(generation, key);
                    }
                },
                subscribed);
            auto subscription = co_await subscribing;
            // Checked again because the scope can change during the subscribe; a subscription that
            // arrives too late is closed here instead of replacing the current one.
            if (alive && generation == _generation && _scope && _scope->key() == key) {
                _subscription = std::move(subscription);
            } else {
                auto closing = subscription->close();
                co_await closing;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && generation == _generation && _scope) {
        scheduleReconnect();
    }
    // Reached on success and on failure alike, since the exception is held back until after this
    // step. Without it the next attempt in the chain would wait forever. It is completed with a
    // plain value, so a successor does not inherit this failure.
    mine->setValue();
    // A later attempt may already have put its own completion here, and that one must stay.
    if (alive && _connecting == mine) {
        _connecting.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DataRefreshCoordinator::onChange(quint64 generation, QString key, DataRefreshArea area) {
    if (generation != _generation || !_scope || _scope->key() != key) {
        return;
    }
    _pendingAreas.insert(area);
    // Each change restarts the timer, so the notice leaves once the changes pause for the debounce
    // time. A games change followed quickly by a members change gives one notice with both areas.
    if (_debounceTimer) {
        _clock.cancelTimer(_debounceTimer);
    }
    const auto alive = _lifetime.token();
    _debounceTimer = _clock.startTimer(debounce, [this, alive] {
        if (!alive) {
            return;
        }
        _debounceTimer = 0;
        flush();
    });
}

void DataRefreshCoordinator::onError(quint64 generation, QString key) {
    if (generation == _generation && _scope && _scope->key() == key) {
        scheduleReconnect();
    }
}

void DataRefreshCoordinator::scheduleReconnect() {
    // Unlike the debounce, an armed retry is not pushed back, so a burst of errors leads to a
    // single reconnect after the first delay.
    if (_reconnectTimer) {
        return;
    }
    const auto alive = _lifetime.token();
    _reconnectTimer = _clock.startTimer(reconnectDelay, [this, alive] {
        if (!alive) {
            return;
        }
        _reconnectTimer = 0;
        // The coroutine takes its values as parameters because those are copied into its frame;
        // captures would live in the temporary lambda, which is gone once the first suspension
        // returns here.
        [](DataRefreshCoordinator *self, LifetimeGuard::Token alive) -> QCoro::Task<void> {
            try {
                auto reconnecting = self->reconnect();
                co_await reconnecting;
            } catch (...) {
                const QString text = errorText(std::current_exception());
                appLog(QStringLiteral("[DataRefreshCoordinator] Reconnect failed: %1").arg(text));
                // When connectWith failed, it has usually armed the timer already and this call
                // does nothing. It matters when closing the old subscription threw, before
                // connectWith was reached.
                if (alive && self->_scope) {
                    self->scheduleReconnect();
                }
            }
        }(this, alive);
    });
}

void DataRefreshCoordinator::flush() {
    if (!_scope || _pendingAreas.empty()) {
        return;
    }
    DataRefreshNotice n{_scope->key(), _pendingAreas};
    // Cleared before the signal, so areas that arrive while receivers run are kept for the next
    // notice.
    _pendingAreas.clear();
    emit notice(n);
}

void DataRefreshCoordinator::invalidateCurrent(const DataRefreshAreas &areas,
                                               const std::optional<QString> &organizationId) {
    if (!_scope || areas.empty()) {
        return;
    }
    // An operation of another organisation is dropped; one without an organisation is taken to
    // concern the active scope.
    if (organizationId && *organizationId != _scope->organizationId) {
        return;
    }
    emit notice(DataRefreshNotice{_scope->key(), areas});
}

DataRefreshAreas dataRefreshAreasForOutboxOperation(const QString &type) {
    using A = DataRefreshArea;
    // Matching is by case-sensitive substring and the first hit wins, so narrower names must stay
    // above wider ones. A type containing "GameSeason" also contains "Game"; below that test it
    // would refresh games and gameDetail instead of seasons. Types that match nothing give an
    // empty set, which produces no notice.
    auto has = [&type](const char *part) { return type.contains(QLatin1String(part), Qt::CaseSensitive); };
    if (has("GameTodo") || type == outbox::typeText(OperationType::clearGameTodos)) {
        return {A::todos};
    }
    if (has("GameFile") || has("Audio")) {
        return {A::files, A::gameDetail};
    }
    if (has("GameLog") || type == outbox::typeText(OperationType::clearGameLogs) ||
        type == outbox::typeText(OperationType::fullGameReset) || has("Score") || has("Phase") || has("Half")) {
        return {A::games, A::gameDetail};
    }
    if (has("GameSeason")) {
        return {A::seasons};
    }
    if (has("Competition")) {
        return {A::games};
    }
    if (has("Game")) {
        return {A::games, A::gameDetail};
    }
    if (has("Unit")) {
        return {A::units};
    }
    if (has("Stadium")) {
        return {A::stadium};
    }
    if (has("Member")) {
        return {A::members};
    }
    if (has("Role")) {
        return {A::permissions};
    }
    if (type == outbox::typeText(OperationType::updateOrganization)) {
        return {A::organization};
    }
    return {};
}

namespace {
GlobalDataRefresh *g_holderInstance = nullptr;
}

GlobalDataRefresh &GlobalDataRefresh::instance() {
    return requireInstance<AppException>(g_holderInstance,
                                         QStringLiteral("The application's data refresh is not built."));
}

// Keeps the bare pointer without taking ownership, so the object must outlive its use through
// instance().
void GlobalDataRefresh::setInstance(GlobalDataRefresh *instance) {
    g_holderInstance = instance;
}

QCoro::Task<void> GlobalDataRefresh::activateConfirmed(QString userId, QString organizationId) {
    // Activation without a coordinator is an error, while deactivate and reconnect quietly do
    // nothing in that state.
    if (!_coordinator) {
        throw StateError(QStringLiteral("The data refresh coordinator is not installed."));
    }
    auto activating = _coordinator->activate(DataRefreshScope{userId, organizationId});
    co_await activating;
}

QCoro::Task<void> GlobalDataRefresh::deactivate() {
    if (_coordinator) {
        auto running = _coordinator->deactivate();
        co_await running;
    }
}

QCoro::Task<void> GlobalDataRefresh::reconnect() {
    if (_coordinator) {
        auto running = _coordinator->reconnect();
        co_await running;
    }
}

std::optional<DataRefreshScope> GlobalDataRefresh::scope() const {
    return _coordinator ? _coordinator->scope() : std::nullopt;
}

void GlobalDataRefresh::invalidateOutboxCompletion(const nlohmann::ordered_json &operation) {
    if (!_coordinator || !operation.is_object()) {
        return;
    }
    auto text = [](const nlohmann::ordered_json &object, const char *key) -> std::optional<QString> {
        // The key is tested first because indexing a const JSON object with a missing key is
        // undefined. Values that are not text are given in their JSON form, so the number 42
        // becomes "42".
        if (!object.is_object() || !object.contains(key) || object[key].is_null()) {
            return std::nullopt;
        }
        const auto &value = object[key];
        return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                 : QString::fromStdString(value.dump());
    };
    const DataRefreshAreas areas = dataRefreshAreasForOutboxOperation(text(operation, "type").value_or(QString()));
    if (areas.empty()) {
        return;
    }
    const auto payload = operation.contains("payload") && operation["payload"].is_object()
                             ? operation["payload"]
                             : nlohmann::ordered_json::object();
    // The operation's own organisation wins; a missing or null one falls back to the payload's.
    auto organizationId = text(operation, "organizationId");
    if (!organizationId) {
        organizationId = text(payload, "organizationId");
    }
    _coordinator->invalidateCurrent(areas, organizationId);
}

} // namespace quorvel
