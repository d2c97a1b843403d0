#include "startup/live_location_wiring.h"

#include "generated_l10n/app_localizations.h"
#include "platform/geo_location_service.h"
#include "screens/auth/sign_in_context.h"
#include "screens/live_location/live_location_exit_guard.h"
#include "screens/live_location/live_location_share_card.h"
#include "screens/standins/standin_screens.h"
#include "services/connectivity_service.h"
#include "services/live_location/live_location_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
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

namespace live_location_wiring {

QWidget *makeGameStadiumPage(LiveLocationServices &services, const Game &game, const QString &memberId,
                             const QString &memberName, bool canShareLocation, std::optional<AffineGeoref> georef) {
    QList<QWidget *> entries;
    if (canShareLocation) {
        LiveLocationShareCard::Share share;
        share.game = game;
        share.memberId = memberId;
        share.memberName = memberName;
        share.georef = georef;
        entries << new LiveLocationShareCard(services.sharing(), services.geo(), share);
    }
    // The page's background carries the banners, the live-location one included.
    return makeStandinScreen(activeText("matchStandinStadium"), {activeText("gamedayStandinLine")}, true, {}, {},
                             entries);
}

QCoro::Task<void> openGameStadiumPage(LiveLocationServices &services, OfflineStadiumMapRepository *maps,
                                      QPointer<QWidget> from, Game game, QString memberId, QString memberName,
                                      bool canShareLocation) {
    std::optional<AffineGeoref> georef;
    if (maps) {
        try {
            auto reading = maps->readForGame(game);
            const OfflineStadiumMapSnapshot snapshot = co_await reading;
            georef = AffineGeoref::fromCalibration(snapshot.calibration);
        } catch (...) {
            appLog(QStringLiteral("[LiveLocationSharing] map calibration not read: ") +
                   errorText(std::current_exception()));
        }
    }
    if (!from) {
        co_return;
    }
    signin::push(from, makeGameStadiumPage(services, game, memberId, memberName, canShareLocation, georef), true);
}

} // namespace live_location_wiring

} // namespace quorvel
