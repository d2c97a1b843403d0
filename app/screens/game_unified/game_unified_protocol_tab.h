#pragma once

#include "models/game_log.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace quorvel {

class GameUnifiedScreenState;
class ProtocolEntryDelegate;
class ProtocolEntryModel;
struct ProtocolRowView;

// The workspace's protocol tab: without a protocol right only the permission text; until the
// first load a spinner; then the filter panel with the search and the entries newest first, or
// "No entries". Members with the edit right get the add button over every state after the
// spinner's; structured cards open their time edit, plain cards a menu with edit and delete.
class GameUnifiedProtocolTab : public QWidget {
    Q_OBJECT

public:
    explicit GameUnifiedProtocolTab(GameUnifiedScreenState &state, QWidget *parent = nullptr);

    // The rows as the cards draw them, for the entries shown now.
    static std::vector<ProtocolRowView> rowsFor(const GameUnifiedScreenState &state);

    QListView *list() const { return _list; }
    // Opens the entry menu of a plain entry as its menu button would.
    void openEntryMenu(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeAddButton();
    const GameLog *shownEntry(const QString &id) const;

    GameUnifiedScreenState &_state;
    QStackedLayout *_modes = nullptr;
    QWidget *_denied = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_content = nullptr;
    QPushButton *_panelToggle = nullptr;
    QPushButton *_reset = nullptr;
    QWidget *_searchRow = nullptr;
    QLineEdit *_search = nullptr;
    QListView *_list = nullptr;
    QWidget *_empty = nullptr;
    QToolButton *_add = nullptr;
    ProtocolEntryModel *_model = nullptr;
    ProtocolEntryDelegate *_delegate = nullptr;
    QList<GameLog> _shown;
};

} // namespace quorvel
