#pragma once

#include "models/game.h"
#include "screens/live_location/live_location_share_status_banner.h"
#include "startup/startup_subsystems.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class AccountSession;

class ConnectivityReadGate;
class ConnectivityService;
class GeoLocationService;
class LiveLocationExitGuard;
class LiveLocationService;
class LiveLocationSharingService;
class LocalDatabaseService;
class OfflineStadiumMapRepository;
class PreferencesStore;
class SupabaseLiveLocationRemote;
class SupabaseService;
class Clock;

// The live locations of the backend part: the device position, the own share, the stream of
// the game's positions, the banner above every screen and the guard of sign-out and switching.
class LiveLocationServices final : public LiveLocationRestore {
public:
    struct Dependencies {
        SupabaseService &gateway;
        LocalDatabaseService &localDb;
        ConnectivityService &connectivity;
        PreferencesStore &preferences;
        const AccountSession &account;
        Clock &clock;
    };

    explicit LiveLocationServices(Dependencies deps);
    ~LiveLocationServices() override;

    GeoLocationService &geo() { return *_geo; }
    LiveLocationService &live() { return *_live; }
    LiveLocationSharingService &sharing() { return *_sharing; }
    LiveLocationExitGuard &exitGuard() { return *_exitGuard; }

    // What a confirmed tap on the banner opens; until set, the tap opens nothing.
    void setShareOpener(LiveLocationShareStatusBanner::OpenShare open) { _openShare = std::move(open); }

    QCoro::Task<void> restoreLiveLocationSession() override;

private:
    std::unique_ptr<ConnectivityReadGate> _connectivity;
    std::unique_ptr<SupabaseLiveLocationRemote> _remote;
    std::unique_ptr<GeoLocationService> _geo;
    std::unique_ptr<LiveLocationService> _live;
    std::unique_ptr<LiveLocationSharingService> _sharing;
    std::unique_ptr<LiveLocationExitGuard> _exitGuard;
    LiveLocationShareStatusBanner::OpenShare _openShare;
    // The account signed in when last seen, to tell a change of account from a token refresh.
    std::optional<QString> _seenAccount;
};

} // namespace quorvel
