#include "startup/live_location_wiring.h"

#include "platform/geo_location_service.h"
#include "screens/live_location/live_location_exit_guard.h"
#include "services/connectivity_service.h"
#include "services/live_location/live_location_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase_service.h"
#include "widgets/connectivity_banner.h"

namespace quorvel {

LiveLocationServices::LiveLocationServices(Dependencies deps) {
    _connectivity = std::make_unique<ConnectivityReadGate>(deps.connectivity);
    _remote = std::make_unique<SupabaseLiveLocationRemote>(deps.gateway);
    _geo = std::make_unique<QtGeoLocationService>();
    LiveLocationService::Dependencies live;
    live.localDb = &deps.localDb;
    live.remote = _remote.get();
    live.connectivity = _connectivity.get();
    live.clock = &deps.clock;
    SupabaseService *gateway = &deps.gateway;
    live.currentUserId = [gateway] { return gateway->currentAuthUserId(); };
    _live = std::make_unique<LiveLocationService>(std::move(live));
    QObject::connect(&deps.connectivity, &ConnectivityService::changed, _live.get(),
                     &LiveLocationService::notifyConnectivityChanged);
    _sharing = std::make_unique<LiveLocationSharingService>(*_live, *_geo, deps.preferences);
    _exitGuard = std::make_unique<LiveLocationShareExitGuard>(*_sharing);
    GlobalStatusBannerRegion::setLiveLocationBannerFactory([this]() -> QWidget * {
        return new LiveLocationShareStatusBanner(*_sharing,
                                                 [this](QWidget *from, LiveShareSession session) -> QCoro::Task<void> {
                                                     if (!_openShare) {
                                                         return []() -> QCoro::Task<void> { co_return; }();
                                                     }
                                                     return _openShare(from, std::move(session));
                                                 });
    });
}

LiveLocationServices::~LiveLocationServices() {
    GlobalStatusBannerRegion::setLiveLocationBannerFactory({});
}

QCoro::Task<void> LiveLocationServices::restoreLiveLocationSession() {
    auto restoring = _sharing->restorePersistedSession();
    co_await restoring;
}

} // namespace quorvel
