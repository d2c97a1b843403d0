#pragma once

#include "services/sync/global_data_refresh.h"

#include <QPointer>

namespace supabase {
class RealtimeClient;
}

namespace quorvel {

// Realtime channels of the backend client for the data refresh transport: one postgres_changes
// listener per table (all events, equality filter), statuses mapped one to one.
class SupabaseRealtimeChannelSource final : public RealtimeChannelSource {
public:
    explicit SupabaseRealtimeChannelSource(supabase::RealtimeClient &client);

    std::unique_ptr<Channel> open(QString name, QList<TableListener> listeners,
                                  std::function<void(const QString &table)> onChange,
                                  std::function<void(Status)> onStatus) override;
    std::unique_ptr<Channel> openRows(QString name, QList<TableListener> listeners,
                                      std::function<void(const RowChange &)> onChange,
                                      std::function<void(Status)> onStatus) override;

private:
    QPointer<supabase::RealtimeClient> _client;
};

} // namespace quorvel
