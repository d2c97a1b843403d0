/*
 * Makes up the dashboard's running match clock, its section headings and the club card's row of
 * logo and data. dashboardMatchClockSeconds turns a game's status and the matching start time into
 * seconds; DashboardMatchClock asks it again on a timer that it re-arms itself, and hides while
 * there is no number. The heading and the identity row share dashboardSideBySide, which chooses
 * between one row and two stacked parts. Both use that test for measuring as well as for painting
 * or placing, so the height they ask for fits the arrangement they then use.
 */
#include "screens/home/dashboard_headings.h"

#include "models/game_time_calculator.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel::home {

namespace {

// Ties a status to the Game field with that period's start, read through a member pointer. The
// base is the match time in seconds at which the period begins, the window the longest elapsed
// time that still counts as running.
struct ClockPeriod {
    const char *status;
    std::optional<Timestamp> Game::*start;
    qint64 base;
    qint64 window;
};

// The second half starts again at 2700 s (45:00) however long the first one ran, and the second
// extra-time half at 6300 s (105:00). The highest time the table allows is 6300 + 2700 = 9000 s,
// or 150:00.
const ClockPeriod kClockPeriods[] = {
    {"first_half", &Game::kickoffAt, 0, 5400},
    {"second_half", &Game::secondHalfStartAt, 2700, 5400},
    {"extra_time_first_half", &Game::extraTimeFirstHalfStartAt, 5400, 2700},
    {"extra_time_second_half", &Game::extraTimeSecondHalfStartAt, 6300, 2700},
};

constexpr QRgb kClockGreen = theme::AppColors::successNotice;
constexpr int kSideBySideWidth = 280;
constexpr double kLargestSideBySideFont = 28.0;

} // namespace

// The status picks the row, so a start time left over from an earlier period plays no part. An
// unset status becomes an empty text and matches no row. A second half that began 600 s ago gives
// 2700 + 600 = 3300 s.
std::optional<qint64> dashboardMatchClockSeconds(const Game &game, const Timestamp &at) {
    const QString status = game.status.value_or(QString());
    for (const ClockPeriod &period : kClockPeriods) {
        if (status != QLatin1String(period.status)) {
            continue;
        }
        const std::optional<Timestamp> &start = game.*(period.start);
        if (!start) {
            return std::nullopt;
        }
        // Whole seconds, truncated toward zero.
        const qint64 elapsed = (at.microsSinceEpoch() - start->microsSinceEpoch()) / 1'000'000;
        // The limit itself still counts: a first half shows 5400 s and has no time from 5401 s on.
        if (elapsed > period.window) {
            return std::nullopt;
        }
        return period.base + std::max<qint64>(0, elapsed);
    }
    return std::nullopt;
}

bool dashboardHasRunningMatchClock(const Game &game, const Clock &clock) {
    return dashboardMatchClockSeconds(game, clock.now()).has_value();
}

// The text scale counts as well as the width, since large letters need the full width. A base size
// of 22 at scale 1.35 is 29.7 and stacks, while 20 at the same scale is 27 and stays beside its
// neighbour from 280 px on.
bool dashboardSideBySide(int width, double baseFontSize, double textScale) {
    return width >= kSideBySideWidth && baseFontSize * textScale <= kLargestSideBySideFont;
}

// tick() touches the visibility when the text changes, and _text starts empty, so a game without a
// running time needs the explicit hide(). The timer starts in either case, so the chip can appear
// later without being made anew.
DashboardMatchClock::DashboardMatchClock(Game game, QColor background, Clock &clock, QWidget *parent)
    : QWidget(parent), _game(std::move(game)), _background(background), _clock(clock) {
    setObjectName(QStringLiteral("dashboard_match_clock"));
    tick();
    // A clock that does not run takes no space from the start.
    if (_text.isEmpty()) {
        hide();
    }
    scheduleTick();
}

DashboardMatchClock::~DashboardMatchClock() {
    // The pending callback holds this widget's pointer and must not run after the widget is gone.
    _clock.cancelTimer(_timer);
}

void DashboardMatchClock::scheduleTick() {
    // Only the chip repaints each second; the card around it stays as it is.
    _timer = _clock.startTimer(std::chrono::milliseconds(1000), [this] {
        // The id belongs to the timer that has just fired, so it is cleared before the next one is
        // started and stored.
        _timer = 0;
        tick();
        scheduleTick();
    });
}

void DashboardMatchClock::setGame(Game game) {
    _game = std::move(game);
    tick();
}

// Works out the text anew and compares it with the one shown, so the accessible name and the
// visibility are set just when it changed. The layout is told only when the chip appears or
// disappears, because its size hint does not depend on the digits.
void DashboardMatchClock::tick() {
    const std::optional<qint64> seconds = dashboardMatchClockSeconds(_game, _clock.now());
    const QString text = seconds ? GameTimeCalculator::format(seconds) : QString();
    if (text != _text) {
        const bool shownBefore = !_text.isEmpty();
        _text = text;
        setAccessibleName(_text.isEmpty() ? QString() : widgets::kitText("homeFrameClockTime").arg(_text));
        setVisible(!_text.isEmpty());
        if (shownBefore != !_text.isEmpty()) {
            updateGeometry();
        }
    }
    update();
}

QSize DashboardMatchClock::sizeHint() const {
    if (_text.isEmpty()) {
        return {0, 0};
    }
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(13);
    font.setBold(true);
    // Measured with three minute digits, so the chip keeps its width when the time passes from
    // 99:59 to 100:00. The other numbers are the left margin, the icon, the gap and the right
    // margin; the text starts at 10 + 14 + 4 = 28.
    const int textWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("000:00"));
    return {10 + 14 + 4 + textWidth + 10, 26};
}

void DashboardMatchClock::paintEvent(QPaintEvent *) {
    if (_text.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_background);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QColor green = QColor::fromRgba(kClockGreen);
    widgets::paintIcon(p, QStringLiteral("timer"), QRectF(10, (height() - 14) / 2.0, 14, 14), green);
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(green);
    p.drawText(QRect(28, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

DashboardSectionHeading::DashboardSectionHeading(const QString &title, IconPainter icon, QColor accent,
                                                 QColor iconColour, QColor titleColour, QWidget *parent)
    : QWidget(parent), _title(title), _icon(std::move(icon)), _accent(accent), _iconColour(iconColour),
      _titleColour(titleColour) {
    setObjectName(QStringLiteral("dashboard_section_heading"));
    setAccessibleName(title);
    setAccessibleDescription(widgets::kitText("homeFrameHeadingRole"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A new title may wrap into another number of lines, so the layout has to ask for the height
// again.
void DashboardSectionHeading::setTitle(const QString &title) {
    _title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QFont DashboardSectionHeading::titleFont() const {
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(qRound(22 * widgets::KitEnvironment::textScale()));
    font.setBold(true);
    return font;
}

// Measures the wrapped title in the width paintEvent gives it. At 300 px side by side that is 300
// - 44 - 12 = 244; stacked, the title has the full width and starts 44 + 8 = 52 px down. The lower
// limit of 1 keeps the text box valid on very narrow widths.
int DashboardSectionHeading::heightForWidth(int width) const {
    const int tile = 44;
    const QFontMetrics metrics(titleFont());
    if (dashboardSideBySide(width, 22, widgets::KitEnvironment::textScale())) {
        const QRect text =
            metrics.boundingRect(QRect(0, 0, std::max(1, width - tile - 12), 10000), Qt::TextWordWrap, _title);
        return std::max(tile, text.height());
    }
    const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::TextWordWrap, _title);
    return tile + 8 + text.height();
}

bool DashboardSectionHeading::sideBySide() const {
    return dashboardSideBySide(width(), 22, widgets::KitEnvironment::textScale());
}

void DashboardSectionHeading::resizeEvent(QResizeEvent *) {
    // The height follows from the width, so it is pinned again after each resize; otherwise a
    // tight layout could cut off a wrapped title.
    setMinimumHeight(heightForWidth(width()));
}

void DashboardSectionHeading::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int tile = 44;
    QColor tint = _accent;
    tint.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(0, 0, tile, tile), 12, 12);
    // The painter may be an empty function, and calling that would throw; the tile then stays
    // blank.
    if (_icon) {
        _icon(p, QRectF(10, 10, 24, 24), _iconColour);
    }
    p.setFont(titleFont());
    p.setPen(_titleColour);
    if (sideBySide()) {
        p.drawText(QRect(tile + 12, 0, width() - tile - 12, height()), Qt::AlignVCenter | Qt::TextWordWrap, _title);
    } else {
        p.drawText(QRect(0, tile + 8, width(), height() - tile - 8), Qt::AlignLeft | Qt::TextWordWrap, _title);
    }
}

DashboardIdentityLayout::DashboardIdentityLayout(QWidget *logo, QWidget *clubData, QWidget *parent)
    : QWidget(parent), _logo(logo), _data(clubData) {
    setObjectName(QStringLiteral("dashboard_identity_layout"));
    // Both widgets become children here, so this row deletes them along with itself and places
    // them by its own coordinates, without a QLayout.
    _logo->setParent(this);
    _data->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DashboardIdentityLayout::logoSize() const {
    // A logo of fixed size says so by its bounds rather than its hint.
    const QSize fixed = _logo->minimumSize();
    // Equal, non-empty minimum and maximum sizes are what setFixedSize leaves behind. Other logos
    // go by their size hint.
    return fixed == _logo->maximumSize() && !fixed.isEmpty() ? fixed : _logo->sizeHint();
}

// Must use the same gaps as place(): 16 beside the logo, 12 below it. With a logo 64 wide and a
// row of 360, the data is measured at 360 - 64 - 16 = 280.
int DashboardIdentityLayout::heightForWidth(int width) const {
    const QSize logo = logoSize();
    if (dashboardSideBySide(width, 20, widgets::KitEnvironment::textScale())) {
        const int dataWidth = std::max(1, width - logo.width() - 16);
        const int data = _data->hasHeightForWidth() ? _data->heightForWidth(dataWidth) : _data->sizeHint().height();
        return std::max(logo.height(), data);
    }
    const int data = _data->hasHeightForWidth() ? _data->heightForWidth(width) : _data->sizeHint().height();
    return logo.height() + 12 + data;
}

QSize DashboardIdentityLayout::sizeHint() const {
    return {360, heightForWidth(360)};
}

void DashboardIdentityLayout::resizeEvent(QResizeEvent *) {
    place();
}

bool DashboardIdentityLayout::sideBySide() const {
    return dashboardSideBySide(width(), 20, widgets::KitEnvironment::textScale());
}

void DashboardIdentityLayout::place() {
    const QSize logo = logoSize();
    if (sideBySide()) {
        _logo->setGeometry(0, (height() - logo.height()) / 2, logo.width(), logo.height());
        _data->setGeometry(logo.width() + 16, 0, width() - logo.width() - 16, height());
    } else {
        _logo->setGeometry(0, 0, logo.width(), logo.height());
        _data->setGeometry(0, logo.height() + 12, width(), height() - logo.height() - 12);
    }
    setMinimumHeight(heightForWidth(width()));
}

} // namespace quorvel::home
