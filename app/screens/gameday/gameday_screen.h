#pragma once

#include "screens/gameday/gameday_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QStackedLayout;
class QToolButton;

namespace quorvel {

namespace widgets {
struct ConfirmOptions;
}

class GameDayGameTab;
class GameDayUnitEntries;

// The live match-day screen of one game: a header with both sides and the score, the chat, the
// uploads, the position scanner, the game lock and the wall clock; three pages (Protocol, Tasks,
// Game) and the bottom navigation. While the game lock holds, the screen cannot be left.
class GameDayScreen : public QWidget {
    Q_OBJECT

public:
    struct Neighbours {
        // The dashboard for the organisation, login identifier and member ("Back to app").
        std::function<QWidget *(QString organizationId, std::optional<QString> loginIdentifier, QString memberId)>
            homeScreen;
        // The page of a destination that is not built yet (chat), or null.
        std::function<QWidget *(QString title)> standin;
        // Replaces this screen in its navigator with page; pops this screen when page is null.
        std::function<void(QWidget *from, QWidget *page)> replaceWith;
        std::function<void(QWidget *from, QWidget *page)> push;
        // Closes from's route and the pages opened over it; false when it is the bottom route (then
        // only the pages over it are closed).
        std::function<bool(QWidget *from)> closeRoute;
        // The game's stadium page over from; none: its stand-in. canShareLocation: whether the
        // member may share the own position there.
        std::function<void(QWidget *from, const Game &game, bool canShareLocation)> openStadium;
        // The game's audit screen over from; onGameUpdated receives the game read again after a restore.
        std::function<void(QWidget *from, const Game &game, std::function<void(const Game &)> onGameUpdated)> openAudit;
    };

    GameDayScreen(GameDayEnvironment &env, Neighbours neighbours, Game game, int initialPage, bool popOnBack,
                  QWidget *parent = nullptr);
    ~GameDayScreen() override;

    GameDayScreenState &state() { return *_state; }
    // The header title as shown.
    QString headerTitle() const;
    bool headerStacked() const { return _stacked; }

    // "Back to app"; the system back (Escape) comes here too, after asking while the game is live.
    void leave();
    // Access to the game ended: this screen closes wherever it lies, or gives way to the dashboard.
    void closeAfterDenial();
    void systemBack();
    void openLockDialog();
    void openChat();
    // The unit entries of the game page; null where the environment has none.
    GameDayUnitEntries *entries() const { return _entries; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void openHome();
    // Shows the confirmation over this screen; answered runs only while the screen still exists.
    void ask(const QString &title, const QString &message, const widgets::ConfirmOptions &options, const QString &what,
             std::function<void(bool confirmed)> answered);
    void build();
    QWidget *buildPlainPage(bool loading);
    QWidget *buildLayout();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildBottomNavigation(QWidget *parent);
    void refresh();
    void refreshHeader();
    void refreshNavigation();
    void layoutHeader();
    void tickClock();
    bool routeIsCurrent() const;

    QPointer<GameDayEnvironment> _envGuard;
    Neighbours _neighbours;
    GameDayScreenState *_state;
    QStackedLayout *_modes = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_deniedPage = nullptr;
    QWidget *_layoutPage = nullptr;
    QWidget *_header = nullptr;
    QLabel *_title = nullptr;
    QWidget *_iconRow = nullptr;
    QToolButton *_chat = nullptr;
    QLabel *_chatBadge = nullptr;
    QLabel *_upload = nullptr;
    QToolButton *_scanner = nullptr;
    QToolButton *_lock = nullptr;
    QLabel *_clock = nullptr;
    QStackedWidget *_pages = nullptr;
    GameDayGameTab *_gameTab = nullptr;
    GameDayUnitEntries *_entries = nullptr;
    QList<QToolButton *> _navItems;
    QList<QWidget *> _navMarkers;
    QLabel *_tasksBadge = nullptr;
    bool _stacked = false;
    bool _lockDialogOpen = false;
    bool _leaveDialogOpen = false;
    Clock::TimerId _clockTimer = 0;
};

} // namespace quorvel
