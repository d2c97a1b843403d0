#pragma once

#include "screens/checkins/checkin_rules.h"
#include "screens/checkins/checkins_environment.h"
#include "screens/checkins/game_position_checkins_state.h"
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
class PositionCardList;

// The stadium screen of one game day: the positions of the own side with their check-in state as
// a list and on the stadium map, the members who share their location live, and the switch of
// the own share. It shows its GamePositionCheckinsState and hands it the member's input.
class GamePositionCheckinsScreen : public QWidget {
    Q_OBJECT

public:
    GamePositionCheckinsScreen(CheckinsEnvironment &env, Game game, std::optional<QString> memberId,
                               bool openLocationTab, QWidget *parent = nullptr);
    ~GamePositionCheckinsScreen() override;

    GamePositionCheckinsState &state() const { return *_state; }

private:
    QWidget *buildHeader();
    QWidget *buildListTab();
    QWidget *buildMapTab();
    QWidget *buildLocationTab();
    // Shows what the state holds now; each part changes only what differs.
    void present();
    void syncTabs();
    void showBody();
    void rebuildList();
    void rebuildMap();
    void rebuildLegend();
    void rebuildLocation();
    void openMenu();
    void askAndClearLogs();
    void toggle(const StadiumLocation &position);
    // A tap on the map area, in its own pixels.
    void onMapTapped(QPointF tap, QSizeF area, double scale);
    void showOverlapChooser(const QList<MapHit> &hits);
    void openHit(const MapHit &hit);
    void showPositionLogsDialog(const StadiumLocation &position);
    void showPositionSheet(const StadiumLocation &position);
    void showLivePersonSheet(const MemberLiveLocation &live);
    // The open person sheet's own one-second refresh; it ends with the sheet.
    void tickPersonSheet();

    GamePositionCheckinsState *_state = nullptr;
    bool _openLocationTab = false;
    // The tabs as the tab bar shows them.
    QList<StadiumTab> _tabs;
    bool _initialTabApplied = false;
    int _shownMapImage = 0;
    quint64 _personSheetTimer = 0;
    std::function<void()> _personSheetFill;

    QLabel *_subtitle = nullptr;
    QToolButton *_menuButton = nullptr;
    QTabBar *_tabBar = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_views = nullptr;
    PositionCardList *_list = nullptr;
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
