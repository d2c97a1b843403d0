#pragma once

#include <algorithm>

#include "models/game.h"
#include "models/game_log.h"
#include "theme/app_colors.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// One protocol entry as a card draws it, with its texts worked out once per model reset.
struct ProtocolRowView {
    QString id;
    QString message;
    // A game event (an entry with an event code) or a plain unit message.
    bool structured = false;
    QString eventCode;
    // Structured: the club badge of a goal with a side.
    bool goalBadge = false;
    QString clubName;
    QString clubAbbreviation;
    // Plain: "Radio partner: …" and "Reporter: …"; structured: the reporter line or empty.
    QString heading;
    QString reporterLine;
    bool hasUnit = false;
    QString clockTime;
    std::optional<QString> matchTime;
    bool pending = false;
    // The backend refused the entry's creation or change: the card says that it is not saved.
    bool refused = false;
    bool expanded = false;
    bool canModify = false;
    bool hasFiles = false;
    bool hasAudio = false;
    // The card's measures at one width, kept with the row: a search keystroke shows the same rows
    // again, the list asks every row's height at each reset, and each paint places the texts.
    // A copy starts unmeasured, since it may then be changed.
    struct Measures {
        int width = -1;
        int height = 0;
        int textWidth = -1;
        bool expanded = false;
        QString message;
        int messageHeight = 0;
        bool messageOverflows = false;
        // The texts as a paint draws them at textWidth (message lines cut to two, elided heading and
        // reporter), worked out at the first paint: a repaint of the same rows shapes none of them again.
        bool shownTextsReady = false;
        QStringList shownMessageLines;
        QString shownHeading;
        QString shownReporter;
        Measures() = default;
        Measures(const Measures &) {}
        // For a row copied unchanged: what was measured at its width still holds.
        void keep(const Measures &other) {
            width = other.width;
            height = other.height;
            textWidth = other.textWidth;
            expanded = other.expanded;
            message = other.message;
            messageHeight = other.messageHeight;
            messageOverflows = other.messageOverflows;
            shownTextsReady = other.shownTextsReady;
            shownMessageLines = other.shownMessageLines;
            shownHeading = other.shownHeading;
            shownReporter = other.shownReporter;
        }
        Measures &operator=(const Measures &) {
            // Assigning by value would call this operator again.
            width = -1;
            height = 0;
            textWidth = -1;
            expanded = false;
            message.clear();
            messageHeight = 0;
            messageOverflows = false;
            shownTextsReady = false;
            shownMessageLines.clear();
            shownHeading.clear();
            shownReporter.clear();
            return *this;
        }
    };
    mutable Measures measures;
};

// Event colours and kinds of the structured cards.
QColor protocolEventColor(const QString &eventCode);
bool protocolEndEvent(const QString &eventCode);
bool protocolGoalEvent(const QString &eventCode);

inline const QColor kProtocolClockBackground = QColor::fromRgba(theme::AppColors::cautionSurface);
inline const QColor kProtocolClockBorder = QColor::fromRgba(theme::AppColors::pendingBorder);
inline const QColor kProtocolClockText = QColor::fromRgba(theme::AppColors::readOnlyText);
inline const QColor kProtocolMatchBackground = QColor::fromRgba(theme::AppColors::successSurface);
inline const QColor kProtocolMatchBorder = QColor::fromRgba(theme::AppColors::successMark);
inline const QColor kProtocolMatchText = QColor::fromRgba(theme::AppColors::successText);

// The rows of the protocol list; a reset replaces them all, an update only the rows that changed.
class ProtocolEntryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, KeyRole, RowRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<ProtocolRowView> rows);
    // The rows of all at the places shown, in that order: a search shows a part of the same rows
    // without building them again.
    void setRows(std::shared_ptr<const std::vector<ProtocolRowView>> all, std::vector<int> shown);
    // As setRows, where only the rows of the ids in changed (added, replaced or removed) differ
    // from those shown: those rows are removed and inserted where they now belong, and the others
    // stay, with the list's current row on them. Many changes, or other rows that moved, reset.
    void updateRows(std::shared_ptr<const std::vector<ProtocolRowView>> all, std::vector<int> shown,
                    const QSet<QString> &changed);
    std::vector<ProtocolRowView> rows() const;
    const ProtocolRowView *rowAt(int row) const;
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::shared_ptr<const std::vector<ProtocolRowView>> _all = std::make_shared<std::vector<ProtocolRowView>>();
    std::vector<int> _shown;
};

// Where the parts of one card lie within its cell.
struct ProtocolCardGeometry {
    QRect card;
    QRect bar;
    QRect sign;
    QRect heading;
    QRect reporter;
    QRect message;
    QRect overflow;
    QRect expand;
    QRect thumbnail;
    QRect clockBadge;
    QRect matchBadge;
    QRect audioBadge;
    QRect waitingBadge;
    QRect refusedNote;
    int height = 0;
};

// Draws the cards: a structured game event coloured by its code, or a unit message with its
// radio partner, reporter, badges, photo thumbnail and menu button. The list reports presses of
// the card, its menu button and its expand button.
class ProtocolEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ProtocolEntryDelegate(QObject *parent = nullptr);

    // The thumbnail of an entry, or a null pixmap for the plain image sign.
    void setThumbnailSource(std::function<QPixmap(const QString &id)> source) { _thumbnail = std::move(source); }

    ProtocolCardGeometry geometry(const ProtocolRowView &row, const QRect &cell) const;
    // How many lines a message shows before its expand button (two unless set).
    void setMessageLineLimit(int lines) { _lineLimit = std::max(1, lines); }
    int messageLineLimit() const { return _lineLimit; }
    // Whether the message needs more than the line limit at that width.
    bool messageOverflows(const ProtocolRowView &row, int width) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The tooltips of the expand button, the menu button and the photo.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    void forgetSizes() { _heights.clear(); }

signals:
    void cardPressed(const QString &id);
    void overflowPressed(const QString &id, const QRect &at);
    void expandPressed(const QString &id);

private:
    int messageHeight(const ProtocolRowView &row, int width) const;
    const ProtocolRowView::Measures &measuredMessage(const ProtocolRowView &row, int textWidth) const;
    void paintStructured(QPainter &p, const ProtocolRowView &row, const ProtocolCardGeometry &g) const;
    void paintPlain(QPainter &p, const ProtocolRowView &row, const ProtocolCardGeometry &g) const;
    void paintBadges(QPainter &p, const ProtocolRowView &row, const ProtocolCardGeometry &g) const;
    const ProtocolRowView::Measures &shownTexts(const ProtocolRowView &row, const ProtocolCardGeometry &g) const;

    QFont _messageFont;
    QFont _smallFont;
    QFont _badgeFont;
    QFont _headingFont;
    std::function<QPixmap(const QString &)> _thumbnail;
    int _lineLimit = 2;
    // What a card's height depends on. A list's layout asks every row's height at each reset, so
    // the key is compared in place rather than spelled out as a text per row.
    struct HeightKey {
        QString id;
        QString message;
        int width = 0;
        int flags = 0;
        friend bool operator==(const HeightKey &, const HeightKey &) = default;
        friend size_t qHash(const HeightKey &key, size_t seed = 0) {
            return qHashMulti(seed, key.id, key.width, key.flags);
        }
    };
    mutable QHash<HeightKey, int> _heights;
};

// The game workspace's protocol tab and the protocol screen show the cards alike: delegate-drawn
// rows scrolled by the pixel, without selection, frame or background of their own.
void setUpProtocolEntryList(QListView &list, ProtocolEntryModel &model, ProtocolEntryDelegate &delegate);

// A badge: bold small text on a rounded background with a thin border.
void paintProtocolMetadataBadge(QPainter &p, const QRect &box, const QString &text, const QFont &font,
                                const QColor &background, const QColor &border, const QColor &textColor);
int protocolBadgeWidth(const QString &text, const QFont &font);

} // namespace quorvel
