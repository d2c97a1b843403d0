/*
 * Opens realtime channels that report table changes and connection states through callbacks, and
 * returns a handle that leaves the channel. open() is a narrower form of openRows(), which
 * registers the listeners, subscribes and builds the handle. The handle and the callbacks share
 * one removed flag: once it is set, the callbacks stay silent even if the client still delivers
 * events.
 */
#include "services/supabase/supabase_realtime_channel_source.h"

#include <supabase/realtime.h>

namespace quorvel {

namespace {

// Closed shares the final return with any value the switch does not name.
RealtimeChannelSource::Status statusOf(supabase::ChannelStatus status) {
    switch (status) {
    case supabase::ChannelStatus::Subscribed:
        return RealtimeChannelSource::Status::subscribed;
    case supabase::ChannelStatus::ChannelError:
        return RealtimeChannelSource::Status::channelError;
    case supabase::ChannelStatus::TimedOut:
        return RealtimeChannelSource::Status::timedOut;
    case supabase::ChannelStatus::Closed:
        break;
    }
    return RealtimeChannelSource::Status::closed;
}

// The QPointers turn null when the client or channel object is destroyed, so a handle may outlive
// both.
class ClientChannel final : public RealtimeChannelSource::Channel {
public:
    ClientChannel(QPointer<supabase::RealtimeClient> client, QPointer<supabase::RealtimeChannel> channel,
                  std::shared_ptr<bool> removed)
        : _client(std::move(client)), _channel(std::move(channel)), _removed(std::move(removed)) {}
    ~ClientChannel() override {
        // A handle dropped without remove() must not leave a joined channel behind.
        if (!*_removed) {
            // The task is not awaited, as a destructor cannot suspend. QCoro tasks start at once
            // and keep running after the task object is dropped, so the leave still goes ahead.
            auto removing = remove();
            Q_UNUSED(removing);
        }
    }

    QCoro::Task<void> remove() override { return removeFrom(_client, _channel, _removed); }

private:
    // Static, with its own copies of the pointers and the flag, so that a leave still suspended
    // after the handle is destroyed never touches the handle's members.
    static QCoro::Task<void> removeFrom(QPointer<supabase::RealtimeClient> client,
                                        QPointer<supabase::RealtimeChannel> channel, std::shared_ptr<bool> removed) {
        // Makes a second remove(), or the destructor after a remove(), do nothing.
        if (*removed) {
            co_return;
        }
        // Statuses of our own leave are not failures for the caller.
        *removed = true;
        if (client && channel) {
            auto removing = client->removeChannel(channel.data());
            co_await removing;
        }
    }

    QPointer<supabase::RealtimeClient> _client;
    QPointer<supabase::RealtimeChannel> _channel;
    std::shared_ptr<bool> _removed;
};

} // namespace

SupabaseRealtimeChannelSource::SupabaseRealtimeChannelSource(supabase::RealtimeClient &client) : _client(&client) {}

std::unique_ptr<RealtimeChannelSource::Channel>
SupabaseRealtimeChannelSource::open(QString name, QList<TableListener> listeners,
                                    std::function<void(const QString &table)> onChange,
                                    std::function<void(Status)> onStatus) {
    // Reduces each row change to its table name; an empty onChange is accepted.
    std::function<void(const RowChange &)> byTable = [onChange](const RowChange &change) {
        if (onChange) {
            onChange(change.table);
        }
    };
    return openRows(std::move(name), std::move(listeners), std::move(byTable), std::move(onStatus));
}

std::unique_ptr<RealtimeChannelSource::Channel>
SupabaseRealtimeChannelSource::openRows(QString name, QList<TableListener> listeners,
                                        std::function<void(const RowChange &)> onChange,
                                        std::function<void(Status)> onStatus) {
    auto removed = std::make_shared<bool>(false);
    // With the client gone the caller still gets a non-null handle, whose remove() has nothing to
    // leave. No callback is ever called for it, not even for status.
    if (!_client) {
        return std::make_unique<ClientChannel>(_client, nullptr, removed);
    }
    supabase::RealtimeChannel *channel = _client->channel(name);
    for (const auto &l : listeners) {
        supabase::PostgresChangesFilter filter;
        filter.event = supabase::RealtimeEvent::All;
        filter.table = l.table;
        // Column "game_id" with value "42" gives the filter "game_id=eq.42". An empty column sets
        // no filter, so changes to any row of the table are asked for.
        if (!l.filterColumn.isEmpty()) {
            filter.filter = l.filterColumn + QStringLiteral("=eq.") + l.filterValue;
        }
        // Listeners are added before subscribe(), because the join request tells the server which
        // changes to send. The lambda holds its own share of the flag, so it can be checked after
        // the handle is gone.
        channel->onPostgresChanges(filter, [onChange, removed](const supabase::RealtimeChange &change) {
            if (!*removed && onChange) {
                onChange(
                    RowChange{change.table, supabase::realtimeEventName(change.type), change.record, change.oldRecord});
            }
        });
    }
    // The client's second argument is dropped; callers learn only the mapped status.
    channel->subscribe([onStatus, removed](supabase::ChannelStatus status, const QString &) {
        if (!*removed && onStatus) {
            onStatus(statusOf(status));
        }
    });
    return std::make_unique<ClientChannel>(_client, channel, removed);
}

} // namespace quorvel
