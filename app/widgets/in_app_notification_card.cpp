/*
 * Builds a notification card that slides in at the top of a host widget, counts down on the
 * injected clock and removes itself. fromPayload turns the JSON payload into the card's data, and
 * the constructor lays out the widgets, places the card, starts the countdown and begins the
 * slide. Time-out, close button, ring, Escape and an upward swipe all lead to dismiss(), which
 * slides the card out and leaves the removal to finishLeaving(), while the action button goes
 * through takeAction() and skips the slide. The flags _leaving and _gone keep these paths from
 * running twice. place() redoes width and body text whenever the host is resized.
 */
#include "widgets/in_app_notification_card.h"

#include "services/notifications/notification_kinds.h"
#include "services/notifications/notification_payload_rules.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quorvel::widgets {

namespace {

using namespace theme;

// The countdown ring around the close icon: full when shown, empty when the time is up.
class InAppCardRing final : public QToolButton {
public:
    // The ring holds no time of its own: it asks remaining for the fraction left at each paint, so
    // whoever owns it must call update() to make it move.
    InAppCardRing(std::function<double()> remaining, QWidget *parent)
        : QToolButton(parent), _remaining(std::move(remaining)) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3 px inset keeps the 2.5 px stroke, half of which lies outside the ellipse, within
        // the 32 px button.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(AppColors::borderSubtle), 2.5));
        p.drawEllipse(box);
        p.setPen(QPen(QColor(AppColors::brand), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 90 * 16 starts at the top. With a quarter of the time left the span is 1440, an arc of
        // 90 degrees.
        p.drawArc(box, 90 * 16, static_cast<int>(360 * 16 * std::clamp(_remaining(), 0.0, 1.0)));
        paintIcon(p, QStringLiteral("close"), box.adjusted(6, 6, -6, -6), QColor(AppColors::textPrimary));
        if (hasFocus()) {
            p.setPen(QPen(QColor(AppColors::secondary), 1.5, Qt::DotLine));
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::function<double()> _remaining;
};

// The type's picture on the card.
class InAppCardIconTile final : public QWidget {
public:
    InAppCardIconTile(QString icon, QWidget *parent) : QWidget(parent), _icon(std::move(icon)) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacityColour());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // The 9 px inset leaves a 22 px icon in the 40 px tile.
        paintIcon(p, _icon, QRectF(rect()).adjusted(9, 9, -9, -9), QColor(AppColors::brand));
    }

private:
    static QColor withOpacityColour() { return withOpacity(QColor(AppColors::brand), 0.1); }
    QString _icon;
};

} // namespace

// A blank title, type or route never reaches the card as such: the title gets a default text, an
// empty type becomes "general", and a route of spaces only becomes nullopt, which later means no
// action button. The subtitle is kept untrimmed here; the constructor trims it before deciding
// whether to show it.
InAppNotificationData InAppNotificationData::fromPayload(const Json &payload) {
    InAppNotificationData data;
    const QString title = notification_payload::text(payload, "_title").trimmed();
    data.title = title.isEmpty() ? kitText("inAppCardNewNotification") : title;
    data.body = notification_payload::text(payload, "_body");
    const QString subtitle = notification_payload::text(payload, "_subtitle");
    data.subtitle = subtitle.isEmpty() ? std::nullopt : std::optional<QString>(subtitle);
    data.type = notification_payload::firstText(payload, {"notification_type", "type"});
    if (data.type.isEmpty()) {
        data.type = QStringLiteral("general");
    }
    const QString route = notification_payload::text(payload, "target_route").trimmed();
    data.targetRoute = route.isEmpty() ? std::nullopt : std::optional<QString>(route);
    return data;
}

InAppNotificationCard::InAppNotificationCard(InAppNotificationData data, Clock &clock, std::function<void()> onAction,
                                             std::function<void()> onGone, QWidget *host)
    : QFrame(host), _data(std::move(data)), _clock(clock), _onAction(std::move(onAction)), _onGone(std::move(onGone)),
      _host(host) {
    setObjectName(QStringLiteral("inAppNotificationCard"));
    setAccessibleName(kitText("inAppCardName").arg(_data.title));
    setAccessibleDescription(_data.body);
    // Tab can reach the card but a click does not give it focus, so pressing on it leaves the
    // host's keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    QColor shadowColour(AppColors::shade);
    shadowColour.setAlpha(60);
    shadow->setColor(shadowColour);
    setGraphicsEffect(shadow);

    auto *column = widgets::newLayout<QVBoxLayout>(this, {14, 12, 12, 10}, 6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new InAppCardIconTile(iconForType(_data.type), this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString subtitle = _data.subtitle.value_or(QString()).trimmed();
    if (!subtitle.isEmpty()) {
        _subtitle = new QLabel(subtitle, this);
        _subtitle->setObjectName(QStringLiteral("inAppNotificationSubtitle"));
        texts->addWidget(_subtitle);
    }
    auto *title = new QLabel(_data.title, this);
    title->setObjectName(QStringLiteral("inAppNotificationTitle"));
    title->setWordWrap(true);
    // The sheet's font decides the two lines' height.
    title->ensurePolished();
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 6);
    texts->addWidget(title);
    top->addLayout(texts, 1);
    _ring = new InAppCardRing([this] { return remaining(); }, this);
    _ring->setObjectName(QStringLiteral("inAppNotificationCloseIcon"));
    _ring->setToolTip(kitText("inAppCardClose"));
    _ring->setAccessibleName(kitText("inAppCardClose"));
    connect(_ring, &QToolButton::clicked, this, [this] { dismiss(); });
    top->addWidget(_ring, 0, Qt::AlignTop);
    column->addLayout(top);

    if (!_data.body.isEmpty()) {
        // At most three lines, the last one cut with an ellipsis.
        _body = new QLabel(this);
        _body->setObjectName(QStringLiteral("inAppNotificationBody"));
        // The indent is the 40 px icon tile plus the 12 px spacing of the top row, so the body
        // starts level with the title. place() subtracts the same 52.
        _body->setContentsMargins(52, 0, 0, 0);
        // The uncut body is kept as a property because the label's own text is overwritten with
        // the shortened lines; place() starts from this one again on a new width.
        _body->setProperty("fullText", _data.body);
        column->addWidget(_body);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close = new QPushButton(kitText("inAppCardClose"), this);
    _close->setObjectName(QStringLiteral("inAppNotificationClose"));
    _close->setAccessibleName(kitText("inAppCardClose"));
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QPushButton::clicked, this, [this] { dismiss(); });
    buttons->addWidget(_close);
    // Without a route there is no button, and onAction can then not be triggered from the card.
    if (!_data.targetRoute.value_or(QString()).isEmpty()) {
        _action = new QPushButton(buttonLabel(_data.targetRoute), this);
        _action->setObjectName(QStringLiteral("inAppNotificationAction"));
        _action->setAccessibleName(buttonLabel(_data.targetRoute));
        _action->setIcon(icon(QStringLiteral("arrow_forward"), Qt::white, 18));
        // Right-to-left layout puts the arrow after the text instead of before it.
        _action->setLayoutDirection(Qt::RightToLeft);
        _action->setCursor(Qt::PointingHandCursor);
        connect(_action, &QPushButton::clicked, this, [this] { takeAction(); });
        buttons->addWidget(_action);
    }
    column->addLayout(buttons);

    if (_host) {
        _host->installEventFilter(this);
    }
    // Placing comes before show() so the card has its final size when it appears, and before
    // animate(), which takes its start position from height().
    place();
    raise();
    show();
    _shownAt = _clock.monotonicMillis();
    // The clock holds the callback, so it captures a guarded pointer and does nothing once the
    // card is destroyed.
    QPointer<InAppNotificationCard> self(this);
    _timer = _clock.startTimer(kCountdown, [self] {
        if (self) {
            // The timer has already fired, so its id is cleared first; otherwise dismiss() would
            // try to cancel it.
            self->_timer = 0;
            self->dismiss();
        }
    });
    // The ring is redrawn while the time runs; the countdown itself is the clock's timer.
    _ringTick = new QVariantAnimation(this);
    _ringTick->setStartValue(0.0);
    _ringTick->setEndValue(1.0);
    _ringTick->setDuration(static_cast<int>(kCountdown.count()));
    // The animated value is ignored. Its changes only trigger repaints, and the ring reads the
    // real fraction from remaining().
    connect(_ringTick, &QVariantAnimation::valueChanged, _ring, [this] { _ring->update(); });
    _ringTick->start();
    animate(true);
}

InAppNotificationCard::~InAppNotificationCard() {
    if (_timer) {
        _clock.cancelTimer(_timer);
    }
}

QString InAppNotificationCard::iconForType(const QString &type) {
    return notification_kinds::iconOf(type);
}

QString InAppNotificationCard::buttonLabel(const std::optional<QString> &route) {
    const QString value = route.value_or(QString());
    if (value == QStringLiteral("gameday")) {
        return kitText("inAppCardGoToGameDay");
    }
    if (value == QStringLiteral("settings")) {
        return kitText("inAppCardOpenSettings");
    }
    if (value == QStringLiteral("home")) {
        return kitText("inAppCardGoToOverview");
    }
    return kitText("inAppCardShow");
}

// The fraction of the countdown left, 1 at the start and 0 at the end: after a quarter of
// kCountdown it is 0.75. Once dismiss() has set _stoppedAt the value stands still, so the ring
// does not run on while the card slides out.
double InAppNotificationCard::remaining() const {
    const qint64 now = _stoppedAt >= 0 ? _stoppedAt : _clock.monotonicMillis();
    const double passed = static_cast<double>(now - _shownAt) / static_cast<double>(kCountdown.count());
    return std::clamp(1.0 - passed, 0.0, 1.0);
}

void InAppNotificationCard::place() {
    if (!_host) {
        return;
    }
    const int width = std::max(200, _host->width() - 2 * kMargin);
    setFixedWidth(width);
    if (_body) {
        // Three lines at most, the rest cut with an ellipsis, measured in the sheet's font.
        _body->ensurePolished();
        const QFontMetrics metrics(_body->font());
        // The card's left and right layout margins (14 and 12) and the body's indent (52) come off
        // the width: a 360 px card leaves 282 px for text.
        const int available = std::max(40, width - 14 - 12 - 52);
        QStringList lines;
        bool more = false;
        // Line breaks in the body are kept, and an empty paragraph uses up one of the three lines.
        const QStringList paragraphs = _body->property("fullText").toString().trimmed().split(QLatin1Char('\n'));
        for (const QString &paragraph : paragraphs) {
            QString rest = paragraph.trimmed();
            do {
                // Reached with three lines full only when there is still text to place, so a body
                // of exactly three lines gets no ellipsis.
                if (lines.size() == 3) {
                    more = true;
                    break;
                }
                if (metrics.horizontalAdvance(rest) <= available) {
                    lines << rest;
                    break;
                }
                // The words that fit; a word longer than the line is cut.
                int cut = rest.size();
                // Steps back one space at a time, then one character at a time when no space is
                // left. "goal by Anna" is tried at 12 characters, then 7 ("goal by"), then 4
                // ("goal"), then 3 ("goa"). Stopping at 1 means each line takes at least one
                // character, so the outer loop ends even if nothing fits.
                while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > available) {
                    const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
                    cut = space > 0 ? space : cut - 1;
                }
                lines << rest.left(cut).trimmed();
                rest = rest.mid(cut).trimmed();
            } while (!rest.isEmpty());
            if (more) {
                break;
            }
        }
        if (more) {
            QString last = lines.last();
            const QString ellipsis(QChar(0x2026));
            // Characters are dropped until the line and its ellipsis fit together; lines cannot be
            // empty here, since more is set only with three lines present.
            while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > available) {
                last.chop(1);
            }
            lines.last() = last + ellipsis;
        }
        _body->setText(lines.join(QLatin1Char('\n')));
    }
    adjustSize();
    move(kMargin, kMargin);
}

// Slides between kMargin and -height(), where the card lies just above the host's top edge. If
// KitEnvironment gives no duration, the card jumps straight to the end position.
void InAppNotificationCard::animate(bool in) {
    const int ms = KitEnvironment::duration(static_cast<int>(kEntry.count()));
    if (ms <= 0) {
        move(kMargin, in ? kMargin : -height());
        return;
    }
    // A slide still running is removed first, or both animations would move the card at once when
    // it is dismissed during its entry.
    delete _entry;
    _entry = new QVariantAnimation(this);
    _entry->setDuration(ms);
    _entry->setStartValue(in ? -height() : kMargin);
    _entry->setEndValue(in ? kMargin : -height());
    _entry->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant &y) { move(kMargin, y.toInt()); });
    _entry->start();
}

// Starts the departure once; later calls return early. The ring is frozen and the countdown
// cancelled before the slide, and the removal waits for kEntry on the clock rather than for the
// animation's end, so it comes even when motion is off.
void InAppNotificationCard::dismiss() {
    if (_leaving || _gone) {
        return;
    }
    _leaving = true;
    _stoppedAt = _clock.monotonicMillis();
    if (_timer) {
        _clock.cancelTimer(_timer);
        _timer = 0;
    }
    if (_ringTick) {
        _ringTick->stop();
    }
    animate(false);
    QPointer<InAppNotificationCard> self(this);
    _clock.startTimer(kEntry, [self] {
        if (self) {
            self->finishLeaving();
        }
    });
}

// Does nothing if takeAction() has already ended the card during the slide. Only this path calls
// _onGone.
void InAppNotificationCard::finishLeaving() {
    if (_gone) {
        return;
    }
    _gone = true;
    hide();
    if (_onGone) {
        _onGone();
    }
    deleteLater();
}

// Also works while the card is sliding out, because only _gone is checked; the pending
// finishLeaving() then returns early.
void InAppNotificationCard::takeAction() {
    if (_gone) {
        return;
    }
    _gone = true;
    if (_timer) {
        _clock.cancelTimer(_timer);
        _timer = 0;
    }
    hide();
    deleteLater();
    // The action is moved to a local and called last, so it stays alive and no member is touched
    // afterwards, even if it destroys the host and the card with it.
    const std::function<void()> action = std::move(_onAction);
    _onAction = nullptr;
    if (action) {
        action();
    }
}

bool InAppNotificationCard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _host && event->type() == QEvent::Resize && !_gone) {
        // place() puts the card at its resting position, so during a slide the previous y is
        // restored and the card does not jump. The event is passed on, leaving the host's own
        // resize handling intact.
        const QPoint at = pos();
        place();
        if (_leaving || (_entry && _entry->state() == QAbstractAnimation::Running)) {
            move(kMargin, at.y());
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Key presses that a focused child button ignores travel up to the card, so Escape works from
// there too.
void InAppNotificationCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QFrame::keyPressEvent(event);
}

void InAppNotificationCard::mousePressEvent(QMouseEvent *event) {
    // Global coordinates are used because the card itself may be moving between press and release.
    _pressY = event->globalPosition().toPoint().y();
    _pressAt = _clock.monotonicMillis();
    QFrame::mousePressEvent(event);
}

void InAppNotificationCard::mouseReleaseEvent(QMouseEvent *event) {
    // An upward swipe faster than 100 px/s sends the card away; a plain tap does nothing.
    const int distance = _pressY - event->globalPosition().toPoint().y();
    // At least 1 ms is assumed, which avoids dividing by zero. An upward move of 30 px in 200 ms
    // is 150 px/s and dismisses; the same 30 px in 400 ms is 75 px/s and does not.
    const qint64 elapsed = std::max<qint64>(1, _clock.monotonicMillis() - _pressAt);
    if (distance > 0 && distance * 1000.0 / static_cast<double>(elapsed) > 100.0) {
        dismiss();
    }
    QFrame::mouseReleaseEvent(event);
}

InAppNotificationCard *showInAppNotification(InAppNotificationData data, std::function<void()> onAction, QWidget *host,
                                             Clock &clock) {
    if (!host) {
        return nullptr;
    }
    // The host is the card's parent and the card deletes itself when it is done, so a caller must
    // not rely on the returned pointer after that.
    return new InAppNotificationCard(std::move(data), clock, std::move(onAction), {}, host);
}

} // namespace quorvel::widgets
