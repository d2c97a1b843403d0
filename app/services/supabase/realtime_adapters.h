#pragma once

#include "services/maintenance/maintenance_mode_service.h"
#include "services/supabase/game_chat_operations.h"

#include <supabase/postgrest.h>
#include <supabase/realtime.h>

#include <QPointer>

#include <functional>
#include <memory>

namespace quorvel {

// Stream reads of the chat (and other groups) over the backend client's realtime TableStream.
// The REST client is asked for at every subscription, so reads carry the session current then.
class SupabaseTableStreamSource final : public TableStreamSource {
public:
    using RestProvider = std::function<supabase::PostgrestClient()>;

    SupabaseTableStreamSource(supabase::RealtimeClient &realtime, RestProvider rest);

    std::unique_ptr<Subscription> stream(Request request, std::function<void(const Json &rows)> onRows,
                                         std::function<void(std::exception_ptr)> onError) override;

private:
    QPointer<supabase::RealtimeClient> _realtime;
    RestProvider _rest;
};

// The maintenance state's change feed: channel "app_maintenance_state", every event of the table
// "app_maintenance_state", no filter. The realtime client is looked up at every open, so the feed
// can be installed before the backend client exists.
class SupabaseMaintenanceChangeFeed final : public MaintenanceChangeFeed {
public:
    using RealtimeProvider = std::function<supabase::RealtimeClient *()>;

    explicit SupabaseMaintenanceChangeFeed(RealtimeProvider realtime);

    // Null when there is no realtime client yet; the service opens again on its next start.
    std::unique_ptr<Subscription> open(std::function<void()> onChange) override;

    static inline const QString tableName = QStringLiteral("app_maintenance_state");

private:
    RealtimeProvider _realtime;
};

} // namespace quorvel
