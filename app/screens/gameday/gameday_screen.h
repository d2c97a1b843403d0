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
    // The pages it opens (the dashboard, the chat, the stadium, the audit, the workspace) go on the
    // navigator that holds it, by name.
    GameDayScreen(GameDayEnvironment &env, Game game, int initialPage, bool popOnBack, QWidget *parent = nullptr);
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
