#pragma once

#include "screens/checkins/checkin_rules.h"
#include "screens/checkins/checkins_environment.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace quorvel::widgets {
class SheetOverlay;
}

namespace quorvel::checkins {

class CheckinsMapView;
class PositionCard;

// The stadium screen of one game day: the positions of the own side with their check-in state as
// a list and on the stadium map, the members who share their location live, and the switch of
// the own share. Everything is read from the device first; check-ins go through the outbox.
class GamePositionCheckinsScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kStatusInterval{5};
    static constexpr std::chrono::seconds kRightsInterval{5};
    static constexpr std::chrono::seconds kRepaintInterval{1};

    GamePositionCheckinsScreen(CheckinsEnvironment &env, Game game, std::optional<QString> memberId,
                               bool openLocationTab, QWidget *parent = nullptr);
    ~GamePositionCheckinsScreen() override;

    const Game &game() const { return _game; }
    const CheckinRights &rights() const { return _rights; }
    const QList<StadiumTab> &tabs() const { return _tabs; }
    int currentTabIndex() const;
    const std::vector<StadiumLocation> &positions() const { return _positions; }
    const StatusMap &statuses() const { return _statuses; }
    const std::vector<MemberLiveLocation> &liveLocations() const { return _liveLocations; }
    bool isLoading() const { return _isLoading; }
    bool hasMap() const { return _mapBytes.has_value(); }
    std::optional<QString> memberId() const { return _memberId; }
    QTabBar *tabBar() const { return _tabBar; }
    CheckinsMapView *mapView() const { return _mapView; }
    int statusGeneration() const { return _statusGeneration; }

    QCoro::Task<void> _loadData();
    QCoro::Task<void> _refreshCheckinStatuses();
    QCoro::Task<void> _toggleCheckin(StadiumLocation position);
    QCoro::Task<void> _checkStadiumPermissions();
    QCoro::Task<void> _clearPositionLogsForGame();
    void _handleMenuSelection(const QString &value);
    // A tap on the map area, in its own pixels.
    void _onMapTapped(QPointF tap, QSizeF area, double scale = 1.0);
    void _showPositionLogsDialog(const StadiumLocation &position);
    void _showPositionSheet(const StadiumLocation &position);
    void _showLivePersonSheet(const MemberLiveLocation &live);
    void selectTab(int index);

    // The live location's normalised point through the georeference, none off the map.
    std::optional<QPointF> _liveOffset(const MemberLiveLocation &live) const;

signals:
    // After every applied change of what the screen shows (tests follow it).
    void stateChanged();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> loadMemberName();
    QCoro::Task<StatusMap> buildStatuses(std::vector<StadiumLocation> positions);
    QCoro::Task<void> refreshMapInBackground();
    // Another device changed a check-in: the device's copy is brought up to date, then shown.
    QCoro::Task<void> followLiveCheckins();
    void applyMap(const CheckinMap &map);
    void syncTabs();
    void syncLiveSubscription();
    // Runs tick every interval while the screen lives; timer holds the pending one for the destructor.
    void armEvery(quint64 &timer, std::chrono::milliseconds interval, std::function<void()> tick);

    QWidget *buildHeader();
    QWidget *buildListTab();
    QWidget *buildMapTab();
    QWidget *buildLocationTab();
    void showBody();
    void rebuildList();
    void rebuildMap();
    void rebuildLegend();
    void rebuildLocation();
    void repaintLive();
    // The open person sheet's own one-second refresh; it ends with the sheet.
    void tickPersonSheet();
    void showOverlapChooser(const QList<MapHit> &hits);
    void openHit(const MapHit &hit);
    MemberLiveLocation latestLiveLocation(const MemberLiveLocation &live) const;
    bool isOwnLiveLocation(const MemberLiveLocation &live) const;
    int ageOf(const MemberLiveLocation &live) const;

    CheckinsEnvironment &_env;
    Game _game;
    std::optional<QString> _inputMemberId;
    bool _openLocationTab = false;

    std::optional<QString> _memberId;
    std::optional<QString> _memberName;
    std::vector<StadiumLocation> _positions;
    StatusMap _statuses;
    std::optional<QString> _mapUrl;
    std::optional<QByteArray> _mapBytes;
    std::optional<double> _mapAspectRatio;
    QHash<QString, QPointF> _positionOffsets;
    std::optional<AffineGeoref> _georef;
    std::optional<QString> _mapSourceKey;
    bool _isLoading = true;
    CheckinRights _rights;
    bool _rightsKnown = false;
    bool _mapFirst = false;
    int _statusGeneration = 0;
    int _loadGeneration = 0;
    std::vector<MemberLiveLocation> _liveLocations;
    QList<StadiumTab> _tabs;
    bool _initialTabApplied = false;
    CheckinsEnvironment::Handle _liveSubscription;
    CheckinsEnvironment::Handle _permissionListener;
    CheckinsEnvironment::Handle _liveCheckins;
    bool _pullingCheckins = false;
    bool _pullCheckinsAgain = false;
    quint64 _statusTimer = 0;
    quint64 _rightsTimer = 0;
    quint64 _repaintTimer = 0;
    quint64 _personSheetTimer = 0;
    std::function<void()> _personSheetFill;

    QLabel *_subtitle = nullptr;
    QToolButton *_menuButton = nullptr;
    QTabBar *_tabBar = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_views = nullptr;
    QWidget *_listPage = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    QWidget *_listEmpty = nullptr;
    QHash<QString, PositionCard *> _cards;
    QStackedWidget *_mapPages = nullptr;
    CheckinsMapView *_mapView = nullptr;
    QWidget *_legend = nullptr;
    QVBoxLayout *_legendColumn = nullptr;
    QVBoxLayout *_locationColumn = nullptr;
    QPointer<QWidget> _shareCard;
    bool _shareCardCalibrated = false;
    QPointer<widgets::SheetOverlay> _personSheet;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::checkins
