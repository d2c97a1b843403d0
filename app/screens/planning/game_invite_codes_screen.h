#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "services/planning/guest_access_environment.h"
#include "utils/lifetime_guard.h"
#include "utils/repeating_tick.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

namespace widgets {
class AppHeaderBar;
}

// Opens the navigation drawer over host, the game overview entry marked.
using GuestDrawerOpener = std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)>;

// The lists of the guest access page of one game and their loading: a full load shows only the
// progress, a silent refresh keeps the lists; results of a superseded load or of another game are
// dropped. A refresh runs every 30 s and on the return to the foreground, but only while the
// page is topmost, the device online and no load runs.
class GameInviteCodesScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRefreshPeriod{30};
    static constexpr std::chrono::seconds kReadLimit{15};

    GameInviteCodesScreenState(GuestAccessEnvironment &env, Game game, QObject *parent = nullptr);
    ~GameInviteCodesScreenState() override;

    // Reads the stored member, loads, and starts the periodic refresh.
    void start();
    // The page went away: nothing that ends later changes anything.
    void close();
    QCoro::Task<void> load(bool silent = false);
    bool canAutoRefresh() const;
    // The page shows another game: everything of the old one goes, then a full load.
    void setGame(Game game);
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _routeIsCurrent = std::move(isCurrent); }

    const Game &game() const { return _game; }
    GuestAccessEnvironment &env() const { return _env; }
    std::optional<QString> memberId() const { return _memberId; }
    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    bool refreshFailed() const { return _refreshFailed; }
    bool hasLoadedOnce() const { return _hasLoadedOnce; }
    bool isAppInForeground() const { return _isAppInForeground; }
    std::optional<QString> error() const { return _error; }
    const std::vector<GameInviteCode> &codes() const { return _codes; }
    const std::vector<GameMemberInvitation> &invitations() const { return _invitations; }
    const std::vector<GameGuestAccessEntry> &guestAccesses() const { return _guestAccesses; }
    int loadGeneration() const { return _loadGeneration; }

signals:
    void changed();

private:
    void onLifecycle(AppLifecycleState state);
    void autoRefresh();

    GuestAccessEnvironment &_env;
    Game _game;
    std::unique_ptr<RepeatingTick> _refreshTimer;
    int _loadGeneration = 0;
    std::optional<QString> _memberId;
    bool _loading = true;
    bool _refreshing = false;
    bool _refreshFailed = false;
    bool _isAppInForeground = true;
    bool _hasLoadedOnce = false;
    std::optional<QString> _error;
    std::vector<GameInviteCode> _codes;
    std::vector<GameMemberInvitation> _invitations;
    std::vector<GameGuestAccessEntry> _guestAccesses;
    std::function<bool()> _routeIsCurrent;
    bool _closed = false;
    LifetimeGuard _lifetime;
};

// The guest access page of a game: its invite codes (at most three), the private accounts that
// hold access now and the direct invitations, with creating, editing, copying and deleting codes,
// inviting a member, removing an access and withdrawing an invitation. Every read and change goes
// online; nothing is queued.
class GameInviteCodesScreen : public QWidget {
    Q_OBJECT

public:
    GameInviteCodesScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                          QWidget *parent = nullptr);
    ~GameInviteCodesScreen() override;

    GameInviteCodesScreenState &state() { return *_state; }

    // The card actions; each awaits its dialog and the work that follows.
    QCoro::Task<void> openForm(std::optional<GameInviteCode> existing);
    QCoro::Task<void> openMemberInvitationForm();
    QCoro::Task<void> copyCode(QString code);
    QCoro::Task<void> confirmDelete(GameInviteCode code);
    QCoro::Task<void> confirmRevokeAccess(GameGuestAccessEntry entry);
    QCoro::Task<void> confirmRevokeInvitation(GameMemberInvitation invitation);

    // The label and colour of a code's and an invitation's status badge.
    // A badge's text and its tone ("navy", "green", "gold", "grey" or "red"), which the settings sheet colours.
    // A badge's text and its tone ("navy", "green", "gold", "grey" or "red"), which the settings sheet colours.
    static std::pair<QString, QString> codeBadge(const GameInviteCode &code);
    static std::pair<QString, QString> invitationBadge(const GameMemberInvitation &invitation);
    // The times of this page, as the records hold them.
    static QString timeText(const Timestamp &time);

private:
    // The deletion once the user has agreed to it.
    QCoro::Task<void> deleteConfirmed(GameInviteCode code);
    void rebuild();
    QWidget *buildErrorState(QWidget *parent);
    QWidget *buildRefreshNotice(QWidget *parent);
    QWidget *codeCard(const GameInviteCode &code, QWidget *parent);
    QWidget *guestAccessSection(QWidget *parent);
    QWidget *guestAccessCard(const GameGuestAccessEntry &entry, QWidget *parent);
    QWidget *memberInvitationsSection(QWidget *parent);
    QWidget *memberInvitationCard(const GameMemberInvitation &invitation, QWidget *parent);
    QCoro::Task<void> revoke(QString memberId, QString title, QString message, QString confirmLabel);
    bool routeIsCurrent() const;
    void runSilentLoad();

    GameInviteCodesScreenState *_state;
    GuestDrawerOpener _openDrawer;
    QToolButton *_reload = nullptr;
    QWidget *_reloadSpinner = nullptr;
    QVBoxLayout *_body = nullptr;
    QPointer<QWidget> _shown;
    LifetimeGuard _lifetime;
};

namespace guest_ui {

// The header of the guest access pages: the way back, the title and, with a drawer, its button.
widgets::AppHeaderBar *headerBar(QWidget *page, const QString &title, const QString &backName,
                                 const GuestDrawerOpener &openDrawer, const QString &organizationId,
                                 const std::optional<QString> &memberId);
// A white rounded card with a column for its content.
QWidget *card(QWidget *parent, QVBoxLayout **column, const QString &objectName);
// A frameless, transparent scroll area around content, which stays centred at its maximum width.
QWidget *centredScroll(QWidget *content);
// A small pill: bold text in colour on the same colour at 12 % opacity.
QWidget *badge(const QString &text, const QString &colour, QWidget *parent);
// The scrolled content of a guest editor page, named objectName; its column is given back in column.
QWidget *editorContent(const QString &objectName, QVBoxLayout **column);
// Inside the catch of a guest editor's write: logs it (logTemplate with the game's id and the reason)
// and, while the editor is open, tells it with failureKey's text and the reason.
void reportEditorFailure(QWidget *editor, bool open, const QString &logTemplate, const QString &gameId,
                         const char *failureKey);
// The editor's page over from; true only when it closed after saving or sending.
QCoro::Task<bool> pushAndAwait(QPointer<QWidget> from, QWidget *page, std::shared_ptr<bool> result);

} // namespace guest_ui

} // namespace quorvel
