#include "screens/planning/season_games_list.h"

#include "screens/home/club_identity_badge.h"
#include "screens/planning/planning_widgets.h"
#include "services/branding/club_branding_service.h"
#include "services/planning/planning_rules.h"
#include "theme/app_colors.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace quorvel::planning_ui {

namespace {

using namespace theme;

// The card's measures, as the list cards are laid out: 16 px in at the start, 12 at the end,
// 14 above and below; the badges 38 across, one above the other 6 apart; 12 between the parts,
// 8 between the title and the lines, 4 between two lines.
constexpr int kCardPadStart = 16;
constexpr int kCardPadEnd = 12;
constexpr int kCardPadY = 14;
constexpr int kCardBadge = 38;
constexpr int kCardBadges = 2 * kCardBadge + 6;
constexpr int kCardPartSpacing = 12;
constexpr int kCardTitleGap = 8;
constexpr int kCardLineSpacing = 4;
constexpr int kCardChevron = 22;
constexpr qreal kCardRadius = 18;

QFont cardFont(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A side without an abbreviation is shown by its name.
QString cardBadgeText(const std::optional<QString> &abbreviation, const QString &name) {
    const QString trimmed = abbreviation.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? name : trimmed;
}

} // namespace

std::vector<SeasonGameRow> seasonGameRows(const std::vector<Game> &games, const QString &homeText,
                                          const QString &awayText) {
    std::vector<SeasonGameRow> rows;
    rows.reserve(games.size());
    for (const Game &game : games) {
        SeasonGameRow row;
        row.game = game;
        row.title = game.homeTeam + QStringLiteral(" - ") + game.guestTeam;
        if (game.gameDate) {
            QString line = dayText(game.gameDate->toQDateTime());
            const QString kickoff = game.gameTime ? planning::normalizeTime(*game.gameTime) : QString();
            if (!kickoff.isEmpty()) {
                line += QStringLiteral("   ") + kickoff;
            }
            row.lines << line;
        }
        const QString location = game.location.value_or(QString());
        if (!location.isEmpty()) {
            row.lines << location;
        }
        if (game.isHomeGame() || game.isAwayGame()) {
            row.lines << (game.isHomeGame() ? homeText : awayText);
        }
        row.homeBadge = cardBadgeText(game.homeAbbreviation, game.homeTeam);
        row.guestBadge = cardBadgeText(game.guestAbbreviation, game.guestTeam);
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariant SeasonGamesModel::data(const QModelIndex &index, int role) const {
    const SeasonGameRow *row = rowAt(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case Qt::ToolTipRole:
        return row->title;
    case Qt::AccessibleTextRole:
        // What a reader says for the card: its texts in reading order.
        return (QStringList{row->title} + row->lines).join(QStringLiteral(", "));
    case GameIdRole:
        return row->game.id;
    default:
        return {};
    }
}

SeasonGameCardDelegate::SeasonGameCardDelegate(QColor accent, QObject *parent)
    : QStyledItemDelegate(parent), _accent(accent) {
    const QFont base;
    _titleFont = cardFont(base, 16, QFont::DemiBold);
    _lineFont = cardFont(base, 13, QFont::Normal);
    _chevron = widgets::iconPixmap(QStringLiteral("chevron_right"), withOpacity(_accent, 0.75), kCardChevron);
}

QPixmap SeasonGameCardDelegate::cardFrame(QSize size, const QColor &fill, bool focused, qreal ratio) const {
    // The shadow and the rounded card cost more to draw than the rest of a card; the cards of a
    // page share a few sizes and looks, so each is drawn once.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(fill.rgba())
                            .arg(int(focused))
                            .arg(ratio);
    if (const auto found = _frames.constFind(key); found != _frames.constEnd()) {
        return *found;
    }
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(2, 1, -2, -4);
    // The soft shadow in the accent, then the card.
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= 4; ++i) {
        p.setBrush(withOpacity(_accent, 0.08 / i));
        p.drawRoundedRect(card.adjusted(-i * 0.5, i * 0.6, i * 0.5, i * 0.9), kCardRadius, kCardRadius);
    }
    p.setBrush(fill);
    p.setPen(focused ? QPen(withOpacity(_accent, 0.9), 2) : QPen(withOpacity(_accent, 0.28), 1.3));
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
    p.end();
    if (_frames.size() > 16) {
        _frames.clear();
    }
    _frames.insert(key, frame);
    return frame;
}

int SeasonGameCardDelegate::cardHeight(const SeasonGameRow &row) const {
    // Texts stand on one line each (a long one is cut short), so a card's height follows from
    // the number of its lines alone and a season of thousands is measured at once.
    const int lines = static_cast<int>(row.lines.size());
    int texts = QFontMetrics(_titleFont).height();
    if (lines > 0) {
        texts += kCardTitleGap + lines * QFontMetrics(_lineFont).height() + (lines - 1) * kCardLineSpacing;
    }
    return std::max(texts, kCardBadges) + 2 * kCardPadY;
}

QRect SeasonGameCardDelegate::cardRect(const SeasonGameRow &row, const QModelIndex &index, const QRect &cell) const {
    return {cell.left(), cell.top() + (index.row() == 0 ? kTop : 0), cell.width(), cardHeight(row)};
}

QSize SeasonGameCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const SeasonGamesModel *>(index.model());
    const SeasonGameRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    const bool last = index.row() == model->rowCount() - 1;
    return {option.rect.width() > 0 ? option.rect.width() : 320,
            cardHeight(*row) + (index.row() == 0 ? kTop : 0) + (last ? kBottom : kGap)};
}

void SeasonGameCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    const auto *model = qobject_cast<const SeasonGamesModel *>(index.model());
    const SeasonGameRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return;
    }
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect cell = cardRect(*row, index, option.rect);

    const auto *view = qobject_cast<const SeasonGamesListView *>(option.widget);
    QColor fill(255, 255, 255, qRound(255 * 0.96));
    if (view && view->pressedRow() == index.row()) {
        fill = QColor(AppColors::surfaceMuted);
    } else if (option.state & QStyle::State_MouseOver) {
        fill = QColor(AppColors::surfaceMuted);
    }
    // The keyboard's place: the current card when the list has the focus.
    const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
    p.drawPixmap(cell.topLeft(), cardFrame(cell.size(), fill, focused, p.device()->devicePixelRatioF()));

    const QRect inner = cell.adjusted(kCardPadStart, kCardPadY, -kCardPadEnd, -kCardPadY);
    const int badgesTop = inner.top() + (inner.height() - kCardBadges) / 2;
    home::paintClubBadge(p, QPointF(inner.left(), badgesTop), kCardBadge, QColor::fromRgba(home::clubHomeAccent),
                         home::publishedClubBrand(row->game.homeTeam), row->homeBadge);
    home::paintClubBadge(p, QPointF(inner.left(), badgesTop + kCardBadge + 6), kCardBadge,
                         QColor::fromRgba(home::clubGuestAccent), home::publishedClubBrand(row->game.guestTeam),
                         row->guestBadge);

    const QRect chevron(inner.right() - kCardChevron + 1, inner.top() + (inner.height() - kCardChevron) / 2,
                        kCardChevron, kCardChevron);
    p.drawPixmap(chevron, _chevron);

    const int left = inner.left() + kCardBadge + kCardPartSpacing;
    const int width = chevron.left() - kCardPartSpacing - left;
    const QFontMetrics titleMetrics(_titleFont);
    const QFontMetrics lineMetrics(_lineFont);
    const int lines = static_cast<int>(row->lines.size());
    int texts = titleMetrics.height();
    if (lines > 0) {
        texts += kCardTitleGap + lines * lineMetrics.height() + (lines - 1) * kCardLineSpacing;
    }
    int y = inner.top() + std::max(0, (inner.height() - texts) / 2);
    p.setFont(_titleFont);
    p.setPen(QColor(AppColors::textPrimary));
    p.drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(row->title, Qt::ElideRight, width));
    y += titleMetrics.height() + kCardTitleGap;
    p.setFont(_lineFont);
    p.setPen(QColor(AppColors::mutedText));
    for (const QString &line : row->lines) {
        p.drawText(QRect(left, y, width, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(line, Qt::ElideRight, width));
        y += lineMetrics.height() + kCardLineSpacing;
    }
    p.restore();
}

SeasonGamesListView::SeasonGamesListView(const QString &objectName, QWidget *parent)
    : QListView(parent), _model(new SeasonGamesModel(this)),
      _delegate(new SeasonGameCardDelegate(widgets::currentListAccent(), this)) {
    setObjectName(objectName);
    setModel(_model);
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The page's own background shows between the cards.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Its transparent look is the application sheet's rule for its name: a sheet of its own made
    // the list's and its children's polish work the rules out again with it.
    // A published logo that arrives is drawn by the cards in sight.
    if (ClubBrandingService *clubs = ClubBrandingService::instance()) {
        connect(clubs, &ClubBrandingService::changed, viewport(), qOverload<>(&QWidget::update));
    }
}

int SeasonGamesListView::cardRowAt(const QPoint &at) const {
    const QModelIndex index = indexAt(at);
    const SeasonGameRow *row = _model->rowAt(index.row());
    // A press in the gap between two cards is on neither.
    return row && _delegate->cardRect(*row, index, visualRect(index)).contains(at) ? index.row() : -1;
}

void SeasonGamesListView::mousePressEvent(QMouseEvent *event) {
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        _pressed = cardRowAt(event->position().toPoint());
        viewport()->update();
    }
}

void SeasonGamesListView::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int pressed = std::exchange(_pressed, -1);
    viewport()->update();
    const int released = cardRowAt(event->position().toPoint());
    if (released >= 0 && released == pressed) {
        emit opened(_model->rowAt(released)->game);
    }
}

void SeasonGamesListView::hideEvent(QHideEvent *event) {
    // A press that became a swipe ends with the page it turned away.
    _pressed = -1;
    QListView::hideEvent(event);
}

void SeasonGamesListView::leaveEvent(QEvent *event) {
    QListView::leaveEvent(event);
    viewport()->update();
}

void SeasonGamesListView::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        emit opened(_model->rowAt(currentIndex().row())->game);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace quorvel::planning_ui
