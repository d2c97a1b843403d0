#pragma once

#include "models/game.h"
#include "widgets/row_list_model.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>

#include <vector>

// The season's games as one list view that paints its cards: a season of thousands of games
// builds no widget per game.
namespace quorvel::planning_ui {

// One card as the list paints it, its texts worked out when the games are set.
struct SeasonGameRow {
    Game game;
    // "home - guest"
    QString title;
    // The day with kick-off, the place, "Home game" / "Away game", those that apply.
    QStringList lines;
    // What each side's badge shows when the club has no published logo.
    QString homeBadge;
    QString guestBadge;
};

// The rows of games in order: homeText and awayText mark the games of the own team.
std::vector<SeasonGameRow> seasonGameRows(const std::vector<Game> &games, const QString &homeText,
                                          const QString &awayText);

class SeasonGamesModel : public widgets::RowListModel<SeasonGameRow> {
    Q_OBJECT

public:
    enum Role { GameIdRole = Qt::UserRole + 1 };

    using RowListModel::RowListModel;
    QVariant data(const QModelIndex &index, int role) const override;
};

// Paints a card in the look of the list cards: white on a soft shadow in the list accent, the
// two clubs' badges, the bold title, the grey lines and a chevron.
class SeasonGameCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Free above the first card, below the last (the add button's place) and between two.
    static constexpr int kTop = 4;
    static constexpr int kBottom = 88;
    static constexpr int kGap = 10;

    explicit SeasonGameCardDelegate(QColor accent, QObject *parent = nullptr);
    // Where the card lies in a row's cell: the cell less the space above and below it.
    QRect cardRect(const SeasonGameRow &row, const QModelIndex &index, const QRect &cell) const;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int cardHeight(const SeasonGameRow &row) const;
    QPixmap cardFrame(QSize size, const QColor &fill, bool focused, qreal ratio) const;

    QColor _accent;
    QFont _titleFont;
    QFont _lineFont;
    QPixmap _chevron;
    mutable QHash<QString, QPixmap> _frames;
};

// The list of one page: a click on a card, or Enter or Space on the current one, opens its game.
class SeasonGamesListView : public QListView {
    Q_OBJECT

public:
    explicit SeasonGamesListView(const QString &objectName, QWidget *parent = nullptr);
    SeasonGamesModel *games() const { return _model; }
    SeasonGameCardDelegate *cardDelegate() const { return _delegate; }
    // The row under a press that is still held, -1 without one.
    int pressedRow() const { return _pressed; }

signals:
    void opened(const Game &game);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int cardRowAt(const QPoint &at) const;

    SeasonGamesModel *_model;
    SeasonGameCardDelegate *_delegate;
    int _pressed = -1;
};

} // namespace quorvel::planning_ui
