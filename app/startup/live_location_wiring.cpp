/*
 * Assembles the live-location services, stops a running share when its account changes, and
 * supplies the status banner. The constructor wires connectivity, remote and position source into
 * the live service, puts the sharing service on top of it and the exit guard on top of that. Auth
 * changes are compared with _seenAccount, and the banner's tap goes to whatever opener is set at
 * that moment. The banner factory is global state that refers to this object, so the destructor
 * withdraws it.
 */
#include "startup/live_location_wiring.h"

#include "platform/geo_location_service.h"
#include "screens/live_location/live_location_exit_guard.h"
#include "services/connectivity/connectivity_service.h"
#include "services/live_location/live_location_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/connectivity_banner.h"

#include <supabase/auth.h>
#include <supabase/client.h>

#include <utility>

namespace quorvel {

LiveLocationServices::LiveLocationServices(Dependencies deps) {
    // The parts are created in the order of the member declarations, since later ones hold
    // pointers or references to earlier ones; destruction then runs in reverse, users before what
    // they use.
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
    // With the live service as receiver, Qt drops this connection when that service is destroyed.
    QObject::connect(&deps.connectivity, &ConnectivityService::changed, _live.get(),
                     &LiveLocationService::notifyConnectivityChanged);
    _sharing = std::make_unique<LiveLocationSharingService>(*_live, *_geo, deps.preferences, deps.account);
    _exitGuard = std::make_unique<LiveLocationShareExitGuard>(*_sharing);
    // The exit guard asks first when the user signs out or switches; a session the server ended
    // or another device signed out has nobody to ask, and the share stops all the same.
    LiveLocationSharingService *sharing = _sharing.get();
    QObject::connect(&gateway->client().auth(), &supabase::AuthClient::authStateChanged, sharing,
                     [this, gateway, sharing] {
                         const QString now = gateway->currentAuthUserId().value_or(QString());
                         // Stores the new account and yields the previous one in one step. With
                         // "a" stored, a token refresh gives "a" again and nothing happens, while
                         // "b" or an empty id stops a running share; from empty to "a" the share
                         // goes on.
                         const std::optional<QString> before = std::exchange(_seenAccount, now);
                         // A first sign-in (a restored share may already run) changes no owner.
                         if (before && !before->isEmpty() && *before != now && sharing->isSharing()) {
                             appLog(QStringLiteral("[LiveLocationSharing] the account changed: the share stops"));
                             fireAndForget(sharing->stop(), QStringLiteral("LiveLocationSharing"),
                                           QStringLiteral("stop on account change"));
                         }
                     });
    // Seeds the comparison with the account of this moment, so the first auth signal is already
    // measured against it.
    _seenAccount = gateway->currentAuthUserId().value_or(QString());
    GlobalStatusBannerRegion::setLiveLocationBannerFactory([this]() -> QWidget * {
        return new LiveLocationShareStatusBanner(*_sharing,
                                                 [this](QWidget *from, LiveShareSession session) -> QCoro::Task<void> {
                                                     // _openShare is read at the tap, not when the banner
                                                     // is made, so an opener set later still takes
                                                     // effect.
                                                     if (!_openShare) {
                                                         return []() -> QCoro::Task<void> { co_return; }();
                                                     }
                                                     return _openShare(from, std::move(session));
                                                 });
    });
}

LiveLocationServices::~LiveLocationServices() {
    // The factory captures this; left in place, the next banner would be built from a destroyed
    // object.
    GlobalStatusBannerRegion::setLiveLocationBannerFactory({});
}

QCoro::Task<void> LiveLocationServices::restoreLiveLocationSession() {
    auto restoring = _sharing->restorePersistedSession();
    co_await restoring;
}

} // namespace quorvel
