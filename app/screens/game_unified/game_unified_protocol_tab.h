#pragma once

#include "models/game_log.h"

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPropertyAnimation;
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
    static constexpr int kFilterPanelAnimationMs = 300;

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
    // Opens or closes the search under the filter header, animated after the first showing.
    void showFilterPanel(bool open);
    // The card's photo: a queued photo's local copy, else the entry's first synced photo, loaded
    // once through the photo cache; null (the plain image sign) until it is there.
    QPixmap thumbnailFor(const QString &id);
    void showThumbnail(const QString &key, const QByteArray &bytes);
    const GameLog *shownEntry(const QString &id) const;

    GameUnifiedScreenState &_state;
    QStackedLayout *_modes = nullptr;
    QWidget *_denied = nullptr;
    QWidget *_loading = nullptr;
    QWidget *_content = nullptr;
    QPushButton *_panelToggle = nullptr;
    QPushButton *_reset = nullptr;
    QWidget *_searchRow = nullptr;
    QPropertyAnimation *_panelAnimation = nullptr;
    bool _panelShown = false;
    bool _panelOpen = false;
    QLineEdit *_search = nullptr;
    QListView *_list = nullptr;
    QWidget *_empty = nullptr;
    QToolButton *_add = nullptr;
    ProtocolEntryModel *_model = nullptr;
    ProtocolEntryDelegate *_delegate = nullptr;
    QList<GameLog> _shown;
    QHash<QString, QPixmap> _pictures;
    QSet<QString> _pictureLoads;
    static constexpr QSize kThumbnailBox{36, 36};
};

} // namespace quorvel
