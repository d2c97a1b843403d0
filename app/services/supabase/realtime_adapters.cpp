/*
 * Connects the chat's table streams and the maintenance feed to the Supabase realtime client.
 * Opening either one returns a subscription object that owns the connection, and destroying that
 * object ends it. The subscription and its callbacks share one flag on the heap; once it is set, a
 * late event no longer reaches the caller's functions. A missing client is reported through
 * onError by the table streams and as a null subscription by the maintenance feed.
 */
#include "services/supabase/realtime_adapters.h"

#include "utils/errors.h"

namespace quorvel {

namespace {

class StreamFailure final : public AppException {
public:
    using AppException::AppException;
};

// Owns the stream until cancel() hands it to the event loop. The flag makes cancel() idempotent,
// so the destructor may call it again after an explicit cancel.
class TableStreamSubscription final : public TableStreamSource::Subscription {
public:
    TableStreamSubscription(std::unique_ptr<supabase::TableStream> stream, std::shared_ptr<bool> cancelled)
        : _stream(std::move(stream)), _cancelled(std::move(cancelled)) {}
    ~TableStreamSubscription() override { cancel(); }

    void cancel() override {
        if (*_cancelled) {
            return;
        }
        *_cancelled = true;
        // cancel() may run inside one of the stream's own callbacks: delete it from the event loop.
        if (supabase::TableStream *stream = _stream.release()) {
            // release() has already taken the stream from the unique_ptr, so deleteLater() is the
            // one place that frees it. The closing is started but not waited for.
            auto closing = stream->close();
            Q_UNUSED(closing);
            stream->deleteLater();
        }
    }

private:
    std::unique_ptr<supabase::TableStream> _stream;
    std::shared_ptr<bool> _cancelled;
};

// Gives the caller a subscription it can cancel like any other, although no stream was started.
class FailedSubscription final : public TableStreamSource::Subscription {
public:
    void cancel() override {}
};

class MaintenanceChannel final : public MaintenanceChangeFeed::Subscription {
public:
    MaintenanceChannel(QPointer<supabase::RealtimeClient> client, QPointer<supabase::RealtimeChannel> channel,
                       std::shared_ptr<bool> closed)
        : _client(std::move(client)), _channel(std::move(channel)), _closed(std::move(closed)) {}
    // The flag is set before the channel is removed, so a change arriving meanwhile is dropped.
    // Either QPointer is null once its object has been destroyed, and then there is nothing to
    // remove.
    ~MaintenanceChannel() override {
        *_closed = true;
        if (_client && _channel) {
            auto removing = _client->removeChannel(_channel.data());
            Q_UNUSED(removing);
        }
    }

private:
    QPointer<supabase::RealtimeClient> _client;
    QPointer<supabase::RealtimeChannel> _channel;
    std::shared_ptr<bool> _closed;
};

} // namespace

SupabaseTableStreamSource::SupabaseTableStreamSource(supabase::RealtimeClient &realtime, RestProvider rest)
    : _realtime(&realtime), _rest(std::move(rest)) {}

std::unique_ptr<TableStreamSource::Subscription>
SupabaseTableStreamSource::stream(Request request, std::function<void(const Json &rows)> onRows,
                                  std::function<void(std::exception_ptr)> onError) {
    // The QPointer turns null when the realtime client is destroyed. onError then runs before this
    // method returns, so the caller must be ready for it without holding the subscription yet.
    if (!_realtime || !_rest) {
        if (onError) {
            onError(std::make_exception_ptr(StreamFailure(QStringLiteral("Realtime streams are not available."))));
        }
        return std::make_unique<FailedSubscription>();
    }
    supabase::TableStreamOptions options;
    options.table = request.table;
    options.primaryKey = request.primaryKey;
    options.filterColumn = request.filterColumn;
    options.filterValue = request.filterValue;
    options.orderBy = request.orderColumn;
    options.ascending = request.ascending;

    // Created before the stream, because both callbacks and the subscription need the same flag.
    // Each holds a share, so the flag stays valid for a callback that outlives the subscription.
    auto cancelled = std::make_shared<bool>(false);
    auto deliver = [onRows, cancelled](const Json &rows) {
        if (!*cancelled && onRows) {
            onRows(rows);
        }
    };
    auto fail = [onError, cancelled](const QString &error) {
        if (!*cancelled && onError) {
            onError(std::make_exception_ptr(StreamFailure(error)));
        }
    };
    auto stream = std::make_unique<supabase::TableStream>(*_realtime, _rest(), options, deliver, fail);
    return std::make_unique<TableStreamSubscription>(std::move(stream), cancelled);
}

SupabaseMaintenanceChangeFeed::SupabaseMaintenanceChangeFeed(RealtimeProvider realtime)
    : _realtime(std::move(realtime)) {}

std::unique_ptr<MaintenanceChangeFeed::Subscription>
SupabaseMaintenanceChangeFeed::open(std::function<void()> onChange) {
    supabase::RealtimeClient *client = _realtime ? _realtime() : nullptr;
    if (!client) {
        return nullptr;
    }
    auto closed = std::make_shared<bool>(false);
    supabase::RealtimeChannel *channel = client->channel(MaintenanceModeService::channelName);
    supabase::PostgresChangesFilter filter;
    filter.event = supabase::RealtimeEvent::All;
    filter.table = tableName;
    // The content of the change is ignored: onChange only signals that something changed. The
    // handler is registered before subscribe(), so it is in place when the channel joins.
    channel->onPostgresChanges(filter, [onChange, closed](const supabase::RealtimeChange &) {
        if (!*closed && onChange) {
            onChange();
        }
    });
    channel->subscribe();
    return std::make_unique<MaintenanceChannel>(client, channel, closed);
}

} // namespace quorvel
