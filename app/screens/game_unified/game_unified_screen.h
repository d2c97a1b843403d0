#pragma once

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_widgets.h"
#include "screens/home/app_menu_drawer.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameManagementDialogs;
class GameUnifiedMenuPrompts;
class GameUnifiedProtocolDialogs;
class GamePhotoEnvironment;

namespace stadium {
class StadiumMapEnvironment;
}

// The workspace of one game before and after the match day: a header with both teams, the
// game's menu and the drawer button, one page per tab the member's rights show, and the bottom
// tab bar. Until the first access check ends it shows a spinner; without access a notice.
class GameUnifiedScreen : public QWidget {
    Q_OBJECT

public:
    // What the workspace shows of other areas: the Photos tab's gallery (none: the tab's notice),
    // the away-stadium tab's map editor (none: no editor) and the home frame's navigation drawer
    // (none: no drawer button). The pages it opens go on its navigator by name.
    struct Services {
        GamePhotoEnvironment *photos = nullptr;
        std::shared_ptr<stadium::StadiumMapEnvironment> awayMaps;
        std::optional<home::AppMenuDrawerContext> drawer;
    };

    GameUnifiedScreen(GameUnifiedEnvironment &env, Services services, Game game, std::optional<QString> memberId,
                      int preferredTabKey, QWidget *parent = nullptr);
    ~GameUnifiedScreen() override;

    GameUnifiedScreenState &state() { return *_state; }
    GameUnifiedBottomTabBar *tabBar() const { return _tabBar; }
    QStackedWidget *pages() const { return _pages; }
    QString headerTitle() const;
    QString headerSubtitle() const;
    // Runs a menu item as choosing it would.
    void chooseMenuItem(const QString &key);
    // The menu's texts by item key, as it would open now.
    QStringList menuTexts() const;
    static QString menuText(const QString &key);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildPlainPage(bool loading);
    QWidget *buildWorkspace();
    QWidget *buildHeader();
    QWidget *buildPage(int key);
    // What the page of key was drawn from; a change builds it again.
    QString pageInputs(int key) const;
    void rebuildPages();
    void refresh();
    void refreshConflicts();
    void fillMenu();
    // Its route goes, also from under a page it opened (its game day, a viewer).
    void closeWorkspace();
    void openDrawer();
    bool routeIsCurrent() const;
    static QCoro::Task<void> openManageUnits(QPointer<GameUnifiedScreen> self);
    // Opens the competitions of the organisation and reads them again once they close.
    static QCoro::Task<void> editCompetitions(QPointer<GameUnifiedScreen> self);
    // Opens the game's guest access page and ends when it closes.
    static QCoro::Task<void> waitForGuestAccess(QPointer<GameUnifiedScreen> self);
    static QCoro::Task<bool> openPositioning(QPointer<GameUnifiedScreen> self, std::vector<GameUnit> units);
    static QCoro::Task<void> exportPdf(QPointer<GameUnifiedScreen> self);
    void refreshSummary();
    QWidget *buildGameDataTab(QWidget *parent);
    QWidget *buildSettingsTab(QWidget *parent);
    QWidget *buildUnitsTab(QWidget *parent);

    GameUnifiedEnvironment &_env;
    QPointer<GameUnifiedEnvironment> _envAlive;
    std::unique_ptr<GameManagementDialogs> _dialogs;
    std::unique_ptr<GameUnifiedProtocolDialogs> _protocolDialogs;
    std::unique_ptr<GameUnifiedMenuPrompts> _menuPrompts;
    Services _services;
    GameUnifiedScreenState *_state;
    QStackedLayout *_modes = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_deniedPage = nullptr;
    QWidget *_workspacePage = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QToolButton *_menuButton = nullptr;
    QMenu *_menu = nullptr;
    QToolButton *_drawerButton = nullptr;
    QWidget *_conflicts = nullptr;
    QVBoxLayout *_conflictColumn = nullptr;
    QStackedWidget *_pages = nullptr;
    GameUnifiedBottomTabBar *_tabBar = nullptr;
    class GameUnifiedSettingsSelector *_settingsSelector = nullptr;
    struct BuiltPage {
        QPointer<QWidget> page;
        QString inputs;
    };
    QHash<int, BuiltPage> _builtPages;
    int _builtConflictCount = -1;
    QPointer<QWidget> _summaryHolder;
    QString _builtSummaryKey;
};

} // namespace quorvel
