#pragma once

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_widgets.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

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

// The workspace of one game before and after the match day: a header with both teams, the
// game's menu and the drawer button, one page per tab the member's rights show, and the bottom
// tab bar. Until the first access check ends it shows a spinner; without access a notice.
class GameUnifiedScreen : public QWidget {
    Q_OBJECT

public:
    // What the workspace opens besides its named routes (the game day, the organisation's
    // stadium, units and competitions, the guest access, another game's workspace).
    struct Neighbours {
        // Closes this screen (the way back, a denial).
        std::function<void(QWidget *from)> close;
        // The labelled page of a destination this build does not have yet, pushed over from.
        std::function<QWidget *(QWidget *from, const QString &title)> openStandin;
        // The radio log's hub of the game's organisation over from; none: its stand-in.
        // canManage: whether the member may manage the game's settings (the hub's test recording
        // and radio names).
        std::function<void(QWidget *from, const Game &game, std::optional<QString> memberId, bool canManage)>
            openRadioProtocol;
        // The away map's editor of the game for the away-stadium tab, made in parent; none: the tab
        // shows no editor.
        std::function<QWidget *(QWidget *parent, const Game &game, std::function<void()> openStadiumPositions)>
            makeAwayMapEditor;
        // The positioning of the game's units pushed over from; onSaved runs once it stored an
        // arrangement. None: the button opens nothing.
        std::function<QWidget *(QWidget *from, const Game &game, std::vector<GameUnit> units,
                                std::function<void()> onSaved)>
            openPositioning;
        // The navigation drawer over this screen; none: the drawer button is not shown.
        std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer;
        // The export settings screen for the game over from; the settings map it returns, or none.
        std::function<QCoro::Task<std::optional<Json>>(QWidget *from, QString gameId)> openPdfExportConfig;
        // Pushes page over from (the protocol's entry editor); none: the editor does not open.
        std::function<void(QWidget *from, QWidget *page)> push;
        // What the Photos tab shows its gallery from; none: the tab's notice.
        GamePhotoEnvironment *photos = nullptr;
    };

    GameUnifiedScreen(GameUnifiedEnvironment &env, Neighbours neighbours, Game game, std::optional<QString> memberId,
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
    void openStandin(const QString &title);
    bool routeIsCurrent() const;
    static QCoro::Task<void> openManageUnits(QPointer<GameUnifiedScreen> self);
    // Opens the labelled stand-in and ends when it closes.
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
    Neighbours _neighbours;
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
