#pragma once

#include "screens/protocol/game_logs_state.h"
#include "screens/protocol/protocol_entry_view.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace quorvel {

// The protocol of one game as a list of cards, newest first: search, the waiting-for-sync marks,
// photo thumbnails, the menu (restore, reload, score correction, add, clear, audit) and each
// entry's edit and delete. It takes an environment interface so that every screen that shows a
// game's protocol can embed it.
class GameLogsScreen : public QWidget, private GameLogsPrompts {
    Q_OBJECT

public:
    GameLogsScreen(ProtocolEnvironment &env, GameLogsArguments arguments, QWidget *parent = nullptr);
    ~GameLogsScreen() override;

    GameLogsState &state() { return *_state; }
    QCoro::Task<void> reload() { return _state->reload(); }
    void watchPendingTranscription() { _state->watchPendingTranscription(); }
    void setGame(const Game &game) { _state->setGame(game); }
    // Whether the route that holds the list is on top; the periodic refresh runs only then.
    void setRouteIsCurrent(std::function<bool()> current) { _state->setRouteIsCurrent(std::move(current)); }
    // Opens the page of a destination that is not built yet.
    void setStandinOpener(std::function<void(const QString &title)> open) { _standin = std::move(open); }
    void setAuditOpener(std::function<void(const Game &, std::function<void(const Game &)>)> open) {
        _state->setAuditOpener(std::move(open));
    }
    // Shows a page over the list (the entry editor); the opener takes the page.
    void setPageOpener(std::function<void(QWidget *page)> open);

    QListView *list() const { return _list; }
    ProtocolEntryModel *model() const { return _model; }
    ProtocolEntryDelegate *delegate() const { return _delegate; }
    QLineEdit *searchField() const { return _search; }
    QToolButton *menuButton() const { return _menuButton; }
    QMenu *openMenu();
    QMenu *openEntryMenu(const QString &id);

    // The cards' rows for these entries as the state shows them now.
    static std::vector<ProtocolRowView> rowsFor(const GameLogsState &state, const std::vector<GameLog> &entries);
    // The rows of the state's entries made from before, the rows shown, where only the entries of
    // changed differ; none when before does not hold the other entries in their order.
    static std::optional<std::vector<ProtocolRowView>>
    rowsAfter(const GameLogsState &state, const std::vector<ProtocolRowView> &before, const QSet<QString> &changed);

private:
    void refresh();
    void openEditor(const GameLog &entry);
    void rebuildRows();
    void activate(const QString &id);
    QPixmap thumbnailFor(const QString &id);
    void showPicture(const QString &key, const QByteArray &bytes);
    QCoro::Task<void> openAddForm();
    const GameLog *entryById(const QString &id) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString homeTeam, QString guestTeam, int home,
                                                             int guest) override;
    QCoro::Task<std::optional<QStringList>> pickGoals(QString title, std::vector<GameLog> goals, int count) override;
    QCoro::Task<std::optional<QTime>> pickTime(QString help, QTime start) override;
    QCoro::Task<std::optional<QString>> structuredAction(GameLog entry) override;
    void success(const QString &text) override;
    void error(const QString &text) override;
    void info(const QString &text) override;
    void standin(const QString &title) override;

    ProtocolEnvironment &_env;
    GameLogsState *_state = nullptr;
    std::function<void(const QString &)> _standin;
    std::function<void(QWidget *)> _openPage;
    QWidget *_header = nullptr;
    QToolButton *_menuButton = nullptr;
    QPointer<QMenu> _menu;
    QStackedLayout *_body = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_failedPage = nullptr;
    QWidget *_contentPage = nullptr;
    QPushButton *_errorButton = nullptr;
    QLabel *_readOnly = nullptr;
    QLineEdit *_search = nullptr;
    QListView *_list = nullptr;
    QLabel *_empty = nullptr;
    ProtocolEntryModel *_model = nullptr;
    ProtocolEntryDelegate *_delegate = nullptr;
    // Every entry's row as the state showed it at _rowsRevision; a search picks among them.
    std::shared_ptr<const std::vector<ProtocolRowView>> _allRows;
    int _rowsRevision = -1;
    // The places in _allRows the list shows.
    std::vector<int> _shownPlaces;
    bool _anyShown = false;
    QHash<QString, QPixmap> _pictures;
    QSet<QString> _pictureLoads;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
