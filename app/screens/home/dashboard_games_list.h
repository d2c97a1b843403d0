#pragma once

#include "models/game.h"
#include "widgets/row_list_model.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <vector>

// The dashboard's upcoming gamedays as one list view that paints its cards: a club with hundreds of
// games builds no widget per game. The list is as tall as its cards; the dashboard scrolls it.
namespace quorvel::home {

// One card as the list paints it: its texts worked out when the games are set, its marks and
// buttons whenever the home's state changes.
struct DashboardGameRow {
    Game game;
    // "home vs" and the guest, one above the other.
    QString teams[2];
    QString dateLine;
    QString location;
    // What a reader says for the card.
    QString name;
    QString homeBadge;
    QString guestBadge;
    // The coloured left edge: none, open tasks (red) or all tasks done (green).
    enum class Stripe { none, open, done };
    Stripe stripe = Stripe::none;
    bool canOpen = true;
    // "Settings" under the card, navy when allowed (grey otherwise, still pressable).
    bool showSettings = false;
    bool settingsAllowed = false;
};

// The card's texts for a game that is not under way.
DashboardGameRow dashboardGameRow(const Game &game);

class DashboardGamesModel : public widgets::RowListModel<DashboardGameRow> {
    Q_OBJECT

public:
    enum Role { GameIdRole = Qt::UserRole + 1 };

    using RowListModel::RowListModel;
    // Sets the marks and buttons of a row; true when they changed.
    bool setActions(int row, DashboardGameRow::Stripe stripe, bool canOpen, bool showSettings, bool settingsAllowed);
    QVariant data(const QModelIndex &index, int role) const override;
};

// Paints a card as the dashboard's game cards look: white, rounded, the accent's border, the two
// clubs' badges, the teams in bold, "Open gameday", the day and the place, the settings button.
class DashboardGameCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Between two cards.
    static constexpr int kGap = 10;

    explicit DashboardGameCardDelegate(QObject *parent = nullptr);
    void setAccent(const QColor &accent) { _accent = accent; }
    QColor accent() const { return _accent; }
    // A card's height, without the gap under it.
    int cardHeight(const DashboardGameRow &row) const;
    // The card in a row's cell, and its settings button there (empty without one).
    QRect cardRect(const DashboardGameRow &row, const QRect &cell) const;
    QRect settingsRect(const DashboardGameRow &row, const QRect &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QColor _accent;
    QFont _boldFont;
    QFont _smallFont;
    QFont _buttonFont;
    QPixmap _settingsIcon[2];
};

// The list: a click on a card, or Enter or Space on the current one, opens its game day; a click
// on its settings button, or the menu key or a right click on the card, leads to its settings.
class DashboardGamesList : public QListView {
    Q_OBJECT

public:
    explicit DashboardGamesList(QWidget *parent = nullptr);
    DashboardGamesModel *games() const { return _model; }
    DashboardGameCardDelegate *cardDelegate() const { return _delegate; }
    void setRows(std::vector<DashboardGameRow> rows);
    // After marks or buttons changed: repaints, and measures again when a card grew or shrank.
    void actionsChanged(bool heights);
    // Where a row's card and its settings button stand in the viewport.
    QRect cardRect(int row) const;
    QRect settingsRect(int row) const;
    // The row under a press that is still held, -1 without one.
    int pressedRow() const { return _pressed; }
    int hoveredRow() const { return _hovered; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void opened(const Game &game);
    void settingsRequested(const Game &game);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    int rowAt(const QPoint &at) const;
    void fitHeight();
    void offerSettings(int row, const QPoint &globalAt);

    DashboardGamesModel *_model;
    DashboardGameCardDelegate *_delegate;
    int _height = 0;
    int _pressed = -1;
    int _hovered = -1;
};

} // namespace quorvel::home
