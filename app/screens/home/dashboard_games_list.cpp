/*
 * Shows upcoming games as cards in a list view that paints them instead of building widgets for
 * each. dashboardGameRow prepares a game's texts, the model keeps the rows, and the delegate
 * measures and paints them. The list asks the same delegate for its hit areas, so what is drawn
 * and what reacts to the mouse share one geometry. setActions only reports whether a row changed;
 * actionsChanged then repaints, and lays out again when heights differ. User input ends in the
 * signals opened and settingsRequested, each carrying the game.
 */
#include "screens/home/dashboard_games_list.h"

#include "screens/home/club_identity_badge.h"
#include "services/branding/club_branding_service.h"
#include "services/home/dashboard_game_rules.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace quorvel::home {

namespace {

using namespace theme;

// The card's measures, as the dashboard's game cards are drawn: the badges 34 across at 20, 16,
// the texts 18 in from the border and 14 down, the buttons 16 from the end and 12 from the foot.
constexpr int kRowBadge = 34;
constexpr qreal kRowRadius = 14;
constexpr int kRowButtonHeight = 36;
constexpr int kRowButtonIcon = 18;

const QColor kRowNavy(AppColors::brand);
const QColor kRowInk(AppColors::textPrimary);
const QColor kRowMuted(AppColors::textBody);

QString rowText(const char *key) {
    return widgets::kitText(key);
}

// Empty for a missing or unreadable day, so the date line is still built, with nothing in the
// date's place.
QString rowDate(const Game &game) {
    if (!game.gameDate) {
        return {};
    }
    const QDate day = QDate::fromString(game.gameDate->toIsoDate(), Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A badge shows the abbreviation as it is; a game without one passes the club's name.
QString rowBadgeText(const std::optional<QString> &abbreviation, const QString &name) {
    // The full name may be far wider than a badge; paintClubBadge scales it down to fit. Its dash
    // appears only when the name is blank too.
    const QString shortName = abbreviation.value_or(QString()).trimmed();
    return shortName.isEmpty() ? name : shortName;
}

QFont rowFont(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

// Fills in the texts once, so that painting only elides and draws them. The stripe and the
// settings flags are not set here but later through setActions.
DashboardGameRow dashboardGameRow(const Game &game) {
    DashboardGameRow row;
    row.game = game;
    row.teams[0] = rowText("homeVersus").arg(game.homeTeam);
    row.teams[1] = game.guestTeam;
    const QString time = formatDashboardTime(game.gameTime);
    row.dateLine = rowText("homeDateTime").arg(rowDate(game), time.isEmpty() ? rowText("homeNoTime") : time);
    const QString location = game.location.value_or(QString()).trimmed();
    row.location = location.isEmpty() ? rowText("homeNoLocation") : location;
    // Needs dateLine to be finished, since the spoken name repeats it. The three values go into
    // one arg call, so a "%1" inside a team's name is not taken for a placeholder.
    row.name = rowText("homeGameCardName").arg(game.homeTeam, game.guestTeam, row.dateLine);
    row.homeBadge = rowBadgeText(game.homeAbbreviation, game.homeTeam);
    row.guestBadge = rowBadgeText(game.guestAbbreviation, game.guestTeam);
    return row;
}

// ---- model ----

bool DashboardGamesModel::setActions(int row, DashboardGameRow::Stripe stripe, bool canOpen, bool showSettings,
                                     bool settingsAllowed) {
    DashboardGameRow *found = mutableRowAt(row);
    if (!found) {
        return false;
    }
    DashboardGameRow &shown = *found;
    // Returns true only when something differs, which lets a caller skip the refresh. A change of
    // showSettings also changes cardHeight, so it has to reach actionsChanged with heights set.
    if (shown.stripe == stripe && shown.canOpen == canOpen && shown.showSettings == showSettings &&
        shown.settingsAllowed == settingsAllowed) {
        return false;
    }
    shown.stripe = stripe;
    shown.canOpen = canOpen;
    shown.showSettings = showSettings;
    shown.settingsAllowed = settingsAllowed;
    return true;
}

QVariant DashboardGamesModel::data(const QModelIndex &index, int role) const {
    const DashboardGameRow *row = rowAt(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    // The delegate paints from the row itself, so this text is not drawn on the card; it serves as
    // the row's spoken name.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row->name;
    case Qt::ToolTipRole:
        return rowText("homeOpenGameday");
    // The stripe and the settings button are only painted, with no widget of their own to describe
    // them, so they are put into words here. The text is empty when the card has neither.
    case Qt::AccessibleDescriptionRole: {
        // The tasks' mark, and the way to the settings where the card has them.
        QStringList parts;
        if (row->stripe != DashboardGameRow::Stripe::none) {
            parts << rowText(row->stripe == DashboardGameRow::Stripe::open ? "homeTasksOpen" : "homeTasksDone");
        }
        if (row->showSettings) {
            parts << rowText("homeDashGameManagement").arg(row->name);
        }
        return parts.join(QStringLiteral(", "));
    }
    case GameIdRole:
        return row->game.id;
    default:
        return {};
    }
}

// ---- delegate ----

DashboardGameCardDelegate::DashboardGameCardDelegate(QObject *parent) : QStyledItemDelegate(parent), _accent(kRowNavy) {
    // The fonts are built once and shared by measuring and painting; settingsRect relies on
    // _buttonFont being the one the label is drawn with.
    const QFont base;
    _boldFont = rowFont(base, 15, QFont::Bold);
    _smallFont = rowFont(base, 13, QFont::Normal);
    _buttonFont = rowFont(base, 16, QFont::DemiBold);
    // Index 0 is the grey icon and 1 the navy one; paint picks by settingsAllowed.
    _settingsIcon[0] = widgets::iconPixmap(QStringLiteral("settings"), QColor(AppColors::textFaint), kRowButtonIcon);
    _settingsIcon[1] = widgets::iconPixmap(QStringLiteral("settings"), kRowNavy, kRowButtonIcon);
}

// Independent of width and text, because paint elides each text to a single line. It comes to 152
// without the settings button and 196 with it, and sizeHint and fitHeight both build on it.
int DashboardGameCardDelegate::cardHeight(const DashboardGameRow &row) const {
    // Two lines (the day, the place) under the teams, the button row under them when shown.
    return 2 * kRowBadge + 6 + 8 + 30 + 20 * 2 + (row.showSettings ? 44 : 0);
}

// The cell may also hold the gap under the card; taking the height from cardHeight leaves that gap
// outside.
QRect DashboardGameCardDelegate::cardRect(const DashboardGameRow &row, const QRect &cell) const {
    return {cell.left(), cell.top(), cell.width(), cardHeight(row)};
}

// Serves both painting and hit testing. Without a button the rectangle is empty and contains no
// point, so a click anywhere on such a card opens the game.
QRect DashboardGameCardDelegate::settingsRect(const DashboardGameRow &row, const QRect &cell) const {
    if (!row.showSettings) {
        return {};
    }
    const QRect card = cardRect(row, cell);
    const QString label = rowText("homeDashGameSettings");
    // As the styled button measured itself: 12 px padding and the border each side, the icon and a gap.
    const int width = QFontMetrics(_buttonFont).horizontalAdvance(label) + kRowButtonIcon + 2 + 2 * 13;
    // QRect's right and bottom are the last pixel inside, hence the added 1. A card of 520 by 196
    // at the origin has its button end at x 504 and start at y 148.
    return {card.right() + 1 - 16 - width, card.bottom() + 1 - 12 - kRowButtonHeight, width, kRowButtonHeight};
}

QSize DashboardGameCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const DashboardGamesModel *>(index.model());
    const DashboardGameRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // The last card has no gap under it. This must match the sum in fitHeight, or the fixed height
    // would cut the last card or leave a strip below it.
    const bool last = index.row() == model->rowCount() - 1;
    return {option.rect.width() > 0 ? option.rect.width() : 520, cardHeight(*row) + (last ? 0 : kGap)};
}

void DashboardGameCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const {
    const auto *model = qobject_cast<const DashboardGamesModel *>(index.model());
    const DashboardGameRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return;
    }
    // Hover and press are kept by the list, not by the style option; in another kind of view the
    // cards are painted without them.
    const auto *view = qobject_cast<const DashboardGamesList *>(option.widget);
    const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
    const bool hovered = view && view->hoveredRow() == index.row();
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(*row, option.rect);
    // Keeps the border, up to 2 wide and centred on the path, inside the card.
    const QRectF box = QRectF(card).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(box, kRowRadius, kRowRadius);
    p.fillPath(path, QColor(Qt::white));
    if (row->stripe != DashboardGameRow::Stripe::none) {
        p.save();
        // Clipping to the card's path lets the straight 6 wide band follow the rounded corners.
        p.setClipPath(path);
        p.fillRect(QRectF(box.left(), box.top(), 6, box.height()),
                   QColor(row->stripe == DashboardGameRow::Stripe::open ? AppColors::danger : AppColors::success));
        p.restore();
    }
    QColor border = _accent;
    // Focus and hover share the stronger colour, but only focus thickens the line, so the two
    // remain distinguishable.
    border.setAlphaF(focused || hovered ? 0.6 : 0.26);
    p.setPen(QPen(border, focused ? 2 : 1));
    p.drawPath(path);

    // The brand is looked up at each paint and not stored in the row, so a repaint is enough to
    // show a logo that has since loaded.
    paintClubBadge(p, QPointF(card.left() + 20, card.top() + 16), kRowBadge, QColor::fromRgba(clubHomeAccent),
                   publishedClubBrand(row->game.homeTeam), row->homeBadge);
    paintClubBadge(p, QPointF(card.left() + 20, card.top() + 16 + kRowBadge + 6), kRowBadge,
                   QColor::fromRgba(clubGuestAccent), publishedClubBrand(row->game.guestTeam), row->guestBadge);

    // The team names stand beside the badges, centred on their column.
    const qreal left = box.left() + 18;
    const qreal top = box.top() + 14;
    const qreal textLeft = left + kRowBadge + 14;
    const qreal right = box.right() - 16;
    p.setFont(_boldFont);
    p.setPen(kRowInk);
    const QFontMetricsF boldMetrics(_boldFont);
    const QFontMetricsF smallMetrics(_smallFont);
    const QString open = rowText("homeOpenGameday");
    const qreal openWidth = smallMetrics.horizontalAdvance(open) + 8;
    // The names get what the "open" label leaves over, but at least 40. On a card 520 wide at x 0,
    // text starts at 67.5 and ends at 502.5; with an openWidth of 80 that leaves 343.
    const qreal teamWidth = std::max<qreal>(40, right - openWidth - 12 - textLeft);
    const qreal namesTop = top + std::max<qreal>(0, (2 * kRowBadge + 6 - 2 * boldMetrics.height()) / 2);
    // Drawing at a point places the baseline there, so the ascent is added to the line's top.
    p.drawText(QPointF(textLeft, namesTop + boldMetrics.ascent()),
               boldMetrics.elidedText(row->teams[0], Qt::ElideRight, teamWidth));
    p.drawText(QPointF(textLeft, namesTop + boldMetrics.height() + boldMetrics.ascent()),
               boldMetrics.elidedText(row->teams[1], Qt::ElideRight, teamWidth));
    p.setFont(_smallFont);
    p.setPen(row->canOpen ? kRowNavy : QColor(AppColors::textFaint));
    p.drawText(QRectF(right - openWidth, top, openWidth, smallMetrics.height()), Qt::AlignRight, open);

    qreal y = top + std::max<qreal>(2 * boldMetrics.height() + 8, 2 * kRowBadge + 6 + 8);
    const qreal lineWidth = right - left - 22;
    // Takes y by reference and moves it down after each line, so the order of the calls is the
    // order on the card. The text starts 22 in, past the 15 wide icon.
    const auto iconLine = [&](QString icon, const QString &line) {
        widgets::paintIcon(p, icon, QRectF(left, y, 15, 15), kRowMuted);
        p.setPen(kRowMuted);
        p.drawText(QPointF(left + 22, y + smallMetrics.ascent()),
                   smallMetrics.elidedText(line, Qt::ElideRight, lineWidth));
        y += smallMetrics.height() + 4;
    };
    iconLine(QStringLiteral("calendar_today"), row->dateLine);
    iconLine(QStringLiteral("location_on"), row->location);

    if (row->showSettings) {
        // The settings button as the styled one looks: outlined, navy when allowed, grey otherwise.
        const QRectF button = QRectF(settingsRect(*row, option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool pressed = view && view->pressedRow() == index.row();
        // settingsAllowed changes only the look. A click on the grey button still emits
        // settingsRequested, so the receiver has to decide what happens.
        QColor outline = row->settingsAllowed ? withOpacity(kRowNavy, 0.35295) : QColor(AppColors::border);
        p.setPen(QPen(outline, 1));
        p.setBrush(pressed ? withOpacity(kRowNavy, 0.06) : QColor(Qt::transparent));
        p.drawRoundedRect(button, 8, 8);
        const QString label = rowText("homeDashGameSettings");
        const QFontMetricsF buttonMetrics(_buttonFont);
        // Icon, gap and label are centred as one block; settingsRect is 26 wider, which leaves 13
        // on each side.
        const qreal contentWidth = kRowButtonIcon + 2 + buttonMetrics.horizontalAdvance(label);
        const qreal x = button.center().x() - contentWidth / 2;
        p.drawPixmap(QPointF(x, button.center().y() - kRowButtonIcon / 2.0),
                     _settingsIcon[row->settingsAllowed ? 1 : 0]);
        p.setFont(_buttonFont);
        p.setPen(row->settingsAllowed ? kRowNavy : QColor(AppColors::textFaint));
        // The rectangle is as wide as icon and label together, more than the label needs, so its
        // end is not clipped.
        p.drawText(QRectF(x + kRowButtonIcon + 2, button.top(), contentWidth, button.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.restore();
}

// ---- the list ----

DashboardGamesList::DashboardGamesList(QWidget *parent)
    : QListView(parent), _model(new DashboardGamesModel(this)), _delegate(new DashboardGameCardDelegate(this)) {
    setObjectName(QStringLiteral("homeUpcomingGames"));
    setModel(_model);
    // The view does not take ownership of a delegate; it is freed through the parent given to it
    // above.
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Lays the cards out again on a resize, since their width follows the view's.
    setResizeMode(QListView::Adjust);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The section's own background shows between the cards.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Its transparent look is the application sheet's rule for its name: a sheet of its own made
    // the list's and its children's polish work the rules out again with it.
    // A published logo that arrives is drawn by the cards in sight.
    if (ClubBrandingService *clubs = ClubBrandingService::instance()) {
        // The cards are painted on the viewport, so that is what must be updated; as the receiver
        // it also ends the connection when it goes.
        connect(clubs, &ClubBrandingService::changed, viewport(), qOverload<>(&QWidget::update));
    }
}

void DashboardGamesList::setRows(std::vector<DashboardGameRow> rows) {
    // Both are row numbers into the old rows. Clearing them means a press made before the exchange
    // cannot open whichever game now stands in that row.
    _pressed = -1;
    _hovered = -1;
    _model->setRows(std::move(rows));
    fitHeight();
}

void DashboardGamesList::actionsChanged(bool heights) {
    if (heights) {
        // The view remembers where its items lie, so changed heights need a new layout; a change
        // of colours or stripe needs only the repaint.
        scheduleDelayedItemsLayout();
        fitHeight();
    }
    viewport()->update();
}

void DashboardGamesList::fitHeight() {
    // As tall as the cards: the dashboard's scroll area scrolls them with the rest.
    int height = 0;
    const std::vector<DashboardGameRow> &rows = _model->rows();
    for (const DashboardGameRow &row : rows) {
        height += _delegate->cardHeight(row) + DashboardGameCardDelegate::kGap;
    }
    // One gap fewer than cards: heights of 152 and 196 give 348 plus one gap. Without the empty
    // case the result would be minus one gap.
    height = rows.empty() ? 0 : height - DashboardGameCardDelegate::kGap;
    // An unchanged height skips the parent's layout pass.
    if (height != _height) {
        _height = height;
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize DashboardGamesList::sizeHint() const {
    return {520, _height};
}

QSize DashboardGamesList::minimumSizeHint() const {
    return {280, _height};
}

// In viewport coordinates, as mouse positions are. A row that does not exist gives an empty
// rectangle, which is how rowAt arrives at -1 outside the cards.
QRect DashboardGamesList::cardRect(int row) const {
    const DashboardGameRow *shown = _model->rowAt(row);
    return shown ? _delegate->cardRect(*shown, visualRect(_model->index(row, 0))) : QRect();
}

QRect DashboardGamesList::settingsRect(int row) const {
    const DashboardGameRow *shown = _model->rowAt(row);
    return shown ? _delegate->settingsRect(*shown, visualRect(_model->index(row, 0))) : QRect();
}

int DashboardGamesList::rowAt(const QPoint &at) const {
    const int row = indexAt(at).row();
    // A press in the gap between two cards is on neither.
    return cardRect(row).contains(at) ? row : -1;
}

void DashboardGamesList::mousePressEvent(QMouseEvent *event) {
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        _pressed = rowAt(event->position().toPoint());
        viewport()->update();
    }
}

void DashboardGamesList::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    const int hovered = rowAt(event->position().toPoint());
    if (hovered != _hovered) {
        _hovered = hovered;
        viewport()->update();
    }
}

void DashboardGamesList::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Cleared before the early return below, so a release in a gap or on another card ends the
    // press without opening anything.
    const int pressed = std::exchange(_pressed, -1);
    viewport()->update();
    const QPoint at = event->position().toPoint();
    const int released = rowAt(at);
    if (released < 0 || released != pressed) {
        return;
    }
    // Copied because a receiver of the signal may call setRows, which would replace the row it
    // came from.
    const Game game = _model->rowAt(released)->game;
    // The release point alone chooses between button and card; the press only had to be on the
    // same card.
    if (settingsRect(released).contains(at)) {
        emit settingsRequested(game);
    } else {
        emit opened(game);
    }
}

void DashboardGamesList::leaveEvent(QEvent *event) {
    QListView::leaveEvent(event);
    // No move event follows once the pointer has left, so the highlight would stay without this.
    _hovered = -1;
    viewport()->update();
}

void DashboardGamesList::offerSettings(int row, const QPoint &globalAt) {
    const DashboardGameRow *shown = _model->rowAt(row);
    if (!shown || !shown->showSettings) {
        return;
    }
    // Copied before the menu opens: exec runs its own event loop, during which the rows can be
    // replaced.
    const Game game = shown->game;
    QMenu menu(this);
    QAction *settings =
        menu.addAction(widgets::icon(QStringLiteral("settings"), kRowNavy, 18), rowText("homeDashGameSettings"));
    // A menu closed without a choice returns null, so nothing is emitted.
    if (menu.exec(globalAt) == settings) {
        emit settingsRequested(game);
    }
}

void DashboardGamesList::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Is -1 without a current card; rowAt then finds no row and the key goes on to the base class.
    const int row = currentIndex().row();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _model->rowAt(row)) {
        emit opened(_model->rowAt(row)->game);
        event->accept();
        return;
    }
    // The painted button cannot take focus, so this menu is the keyboard's way to the settings. It
    // opens 24 in from the card's top left corner.
    if ((key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) &&
        _model->rowAt(row)) {
        const QRect card = cardRect(row);
        offerSettings(row, viewport()->mapToGlobal(QPoint(card.left() + 24, card.top() + 24)));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void DashboardGamesList::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        // A right click in a gap passes -1, for which offerSettings shows no menu.
        offerSettings(rowAt(event->pos()), event->globalPos());
        event->accept();
        return;
    }
    // The keyboard's menu key comes as a key press first, handled above.
    event->accept();
}

void DashboardGamesList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    // The list shows all its cards; the dashboard's scroll area brings the current one into sight.
    if (!current.isValid() || !hasFocus()) {
        return;
    }
    // Only the nearest scroll area above the list is moved. The focus test before it keeps the
    // page still when the current card changes while the user is elsewhere.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            const QRect card = cardRect(current.row());
            const QPoint at = viewport()->mapTo(area->widget(), card.center());
            // The margin around the centre covers half the card and 8 more: a card of 152 is kept
            // in view with 84 above and below its centre.
            area->ensureVisible(at.x(), at.y(), 0, card.height() / 2 + 8);
            return;
        }
    }
}

} // namespace quorvel::home
