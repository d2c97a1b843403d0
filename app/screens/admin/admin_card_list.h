#pragma once

#include "screens/admin/ui/admin_kit.h"
#include "widgets/row_list_model.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

// The console's long lists (clubs, games) as one view that paints its cards: a list of a thousand
// clubs builds no widget per club, and a search keystroke only resets the rows shown.
namespace quorvel::admin {

// One card as the list paints it, its texts worked out when the rows are set.
struct AdminCardRow {
    // The row's record, by the screen's own key (a club's id, a game's id).
    QString id;
    QString title;
    QStringList lines;
    // A pill beside the title.
    std::optional<QString> badge;
    AdminStatus badgeStatus = AdminStatus::info;
    // A pill under the card (a game's club).
    std::optional<QString> footBadge;
    AdminStatus footBadgeStatus = AdminStatus::info;
    // The stripe at the card's start in the record's own colour.
    std::optional<QColor> accent;
    // A round avatar at the start: its fill, initials and their colour, a thin border where the
    // fill is nearly white; logoKey names the logo that replaces the initials once it is loaded.
    struct Avatar {
        QColor fill;
        QColor text;
        bool border = false;
        QString initials;
        QString logoKey;
        std::optional<QString> logoReference;
    };
    std::optional<Avatar> avatar;
};

class AdminCardListModel : public widgets::RowListModel<AdminCardRow> {
    Q_OBJECT

public:
    // The row's kind as the former card widgets' object names ("admin_organization_card"), so a
    // test or a reader tells the lists' rows apart.
    enum Role { IdRole = Qt::UserRole + 1, KindRole };

    explicit AdminCardListModel(QString kind, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString _kind;
};

// Paints a card in the look of the console's list cards (white, bordered, rounded, a soft shadow,
// the title bold and navy, the lines grey, a chevron at the end).
class AdminCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The gap under every card.
    static constexpr int kGap = 10;

    explicit AdminCardDelegate(QObject *parent = nullptr);
    // The loaded logo of a key, or nothing while the avatar shows its initials.
    void setLogoSource(std::function<std::optional<QImage>(const AdminCardRow::Avatar &)> source) {
        _logo = std::move(source);
    }
    // Where the card itself lies in a row's cell (the cell less the gap and any pill under it).
    QRect cardRect(const AdminCardRow &row, const QRect &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int cardHeight(const AdminCardRow &row) const;
    QSize pillSize(const QString &text) const;
    void paintPill(QPainter &p, const QRect &at, const QString &text, AdminStatus status) const;

    QFont _titleFont;
    QFont _lineFont;
    QFont _pillFont;
    QFont _initialsFont;
    std::function<std::optional<QImage>(const AdminCardRow::Avatar &)> _logo;
};

// The list: a click on a card, or Enter or Space on the current one, opens its row.
class AdminCardList : public QListView {
    Q_OBJECT

public:
    AdminCardList(const QString &objectName, const QString &kind, QWidget *parent = nullptr);
    AdminCardListModel *cards() const { return _model; }
    AdminCardDelegate *cardDelegate() const { return _delegate; }
    void setRows(std::vector<AdminCardRow> rows);

signals:
    void opened(int row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AdminCardListModel *_model;
    AdminCardDelegate *_delegate;
};

} // namespace quorvel::admin
