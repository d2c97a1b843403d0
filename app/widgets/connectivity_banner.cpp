/*
 * Shows the state of the connection and of the queued changes as a coloured strip above the page.
 * GlobalConnectivityStatusBar collects the service's flags and the queue's count, reduces them to
 * one status and emits dataChanged. ConnectivityBanner looks for that bar among its ancestors,
 * turns the status into text and colour, and stays hidden without a bar or under an open overlay.
 * It emits refreshed after each pass, on which GlobalStatusBannerRegion fits the height of the box
 * around the strips. Reads of the queue and timer callbacks can outlast the bar, so they check a
 * lifetime token first.
 */
#include "widgets/connectivity_banner.h"

#include "theme/app_theme.h"
#include "widgets/keyboard_access.h"

#include "generated_l10n/app_localizations.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/modal_overlay.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvel {

// The order of the tests is the priority: offline with 3 changes queued gives noInternet, not
// syncing. A restricted connection with an empty queue falls through to hidden.
ConnectivityBannerStatus computeConnectivityBannerStatus(bool offlineMode, bool isOnline, bool isRestricted,
                                                         int pendingCount, bool serverUnreachable) {
    if (offlineMode || !isOnline) {
        return ConnectivityBannerStatus::noInternet;
    }
    if (serverUnreachable) {
        return ConnectivityBannerStatus::serverUnreachable;
    }
    if (isRestricted && pendingCount > 0) {
        return ConnectivityBannerStatus::poorPending;
    }
    if (pendingCount > 0) {
        return ConnectivityBannerStatus::syncing;
    }
    return ConnectivityBannerStatus::hidden;
}

QString connectivityBannerText(ConnectivityBannerStatus status, int n, bool english) {
    const AppLocalizations &texts =
        lookupAppLocalizations(AppLocale{english ? QStringLiteral("en") : QStringLiteral("de"), {}});
    const auto text = [&texts](const char *key) { return texts.text(QLatin1String(key)); };
    switch (status) {
    case ConnectivityBannerStatus::hidden:
        return {};
    case ConnectivityBannerStatus::noInternet: {
        // None, one and several need texts of their own; only the last has a place for the number.
        const QString second = n < 1    ? text("connectivitySyncNotPossible")
                               : n == 1 ? text("connectivityOneChangeInQueue")
                                        : text("connectivityChangesInQueue").arg(n);
        return text("connectivityNoInternet") + QStringLiteral("\n") + second;
    }
    case ConnectivityBannerStatus::poorUpToDate:
        return text("connectivityPoorUpToDate");
    case ConnectivityBannerStatus::poorPending:
        return text("connectivityPoorPending");
    case ConnectivityBannerStatus::serverUnreachable:
        return text("connectivityServerUnreachable") + QStringLiteral("\n") +
               (n < 1    ? text("connectivityServerUnreachableNothingQueued")
                : n == 1 ? text("connectivityServerUnreachableOneQueued")
                         : text("connectivityServerUnreachableManyQueued").arg(n));
    case ConnectivityBannerStatus::syncing:
        // computeConnectivityBannerStatus gives syncing only for a positive count, so there is no
        // text for zero here.
        return n == 1 ? text("connectivitySyncingOne") : text("connectivitySyncingMany").arg(n);
    }
    return {};
}

QColor connectivityBannerColor(ConnectivityBannerStatus status) {
    switch (status) {
    case ConnectivityBannerStatus::noInternet:
    // Shares its colour with noInternet, so a change between the two swaps the text without a
    // fade.
    case ConnectivityBannerStatus::serverUnreachable:
        return QColor(theme::AppColors::dangerAction);
    case ConnectivityBannerStatus::poorUpToDate:
        return QColor(theme::AppColors::success);
    case ConnectivityBannerStatus::poorPending:
        return QColor(theme::AppColors::accentAmberDeep);
    case ConnectivityBannerStatus::syncing:
        return QColor(theme::AppColors::accentBlue);
    case ConnectivityBannerStatus::hidden:
        break;
    }
    return QColor(Qt::transparent);
}

QColor connectivityBannerTextColor(const QColor &background) {
    // Whichever of white and 87 % black stands out more: a luminance threshold alone put white
    // on the orange, green and blue strips (below 4:1).
    QColor black(Qt::black);
    black.setAlphaF(0.87);
    // A contrast ratio needs an opaque colour, so this is what 87 % black looks like over the
    // background: 13 % of each channel remains, for example 0.5 becomes 0.065. On a tie white
    // wins.
    const QColor blackAsSeen =
        QColor::fromRgbF(background.redF() * 0.13f, background.greenF() * 0.13f, background.blueF() * 0.13f);
    return theme::contrastRatio(blackAsSeen, background) > theme::contrastRatio(Qt::white, background)
               ? black
               : QColor(Qt::white);
}

GlobalConnectivityStatusBar::GlobalConnectivityStatusBar(ConnectivityService *connectivity,
                                                         std::shared_ptr<OutboxQueue> queue, QWidget *child,
                                                         Clock *clock, QWidget *parent)
    : QWidget(parent), _connectivity(connectivity), _queue(std::move(queue)), _clock(clock ? *clock : Clock::system()) {
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    if (child) {
        child->setParent(this);
        layout->addWidget(child);
    }
    if (_connectivity) {
        connect(_connectivity, &ConnectivityService::changed, this, [this] {
            recompute();
            refreshPendingCount();
        });
        // The service is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would die with the temporary lambda at the first suspension.
        [](ConnectivityService *service) -> QCoro::Task<void> {
            try {
                auto starting = service->init();
                co_await starting;
            } catch (...) {
                // The service reports its own start failure.
            }
        }(_connectivity);
    }
    // Does not wait for init: the first status comes from what the service reports now, and its
    // changed signal corrects it later.
    recompute();
    refreshPendingCount();
    schedulePoll();
}

GlobalConnectivityStatusBar::~GlobalConnectivityStatusBar() {
    // Comes first, so that a read of the queue still under way finds its token dead and leaves
    // this object alone.
    _lifetime.invalidate();
    if (_pollTimer) {
        _clock.cancelTimer(_pollTimer);
    }
}

// The search starts at the parent, so a bar is never its own result. It follows parentWidget
// across window borders, so a dialog with a parent below the bar finds it too.
GlobalConnectivityStatusBar *GlobalConnectivityStatusBar::maybeOf(const QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *bar = qobject_cast<GlobalConnectivityStatusBar *>(w)) {
            return bar;
        }
    }
    return nullptr;
}

void GlobalConnectivityStatusBar::schedulePoll() {
    const auto alive = _lifetime.token();
    _pollTimer = _clock.startTimer(pollInterval, [this, alive] {
        if (!alive) {
            return;
        }
        // While the application is not resumed only the read is skipped; the timer keeps re-arming
        // itself, so polling needs no restart.
        if (_resumed) {
            refreshPendingCount();
        }
        schedulePoll();
    });
}

void GlobalConnectivityStatusBar::setLifecycleState(AppLifecycleState state) {
    _resumed = state == AppLifecycleState::resumed;
    // Reads at once on return instead of waiting for the next poll.
    if (_resumed) {
        refreshPendingCount();
    }
}

void GlobalConnectivityStatusBar::refreshPendingCount() {
    // One read at a time. A request during a running read is dropped, not queued, and a later poll
    // picks up the change.
    if (_refreshing || !_queue) {
        return;
    }
    _refreshing = true;
    // The shared pointer travels as a parameter, so the queue lives until the read ends even if
    // the bar is destroyed meanwhile.
    [](GlobalConnectivityStatusBar *self, LifetimeGuard::Token alive,
       std::shared_ptr<OutboxQueue> queue) -> QCoro::Task<void> {
        int count = 0;
        bool ok = true;
        try {
            auto reading = queue->pendingCount();
            count = co_await reading;
        } catch (...) {
            ok = false; // the last count stays
        }
        // Must stand before the first use of self, which may have been destroyed during the wait.
        if (!alive) {
            co_return;
        }
        // Also cleared after a failed read; otherwise no further read would ever start.
        self->_refreshing = false;
        if (ok && count != self->_pendingCount) {
            self->_pendingCount = count;
            self->recompute();
        }
    }(this, _lifetime.token(), _queue);
}

void GlobalConnectivityStatusBar::recompute() {
    // Without a service the connection counts as online and unrestricted, so only syncing or
    // hidden can result.
    const auto status = _connectivity
                            ? computeConnectivityBannerStatus(_connectivity->appOfflineModeFeature(),
                                                              _connectivity->isOnline(), _connectivity->isRestricted(),
                                                              _pendingCount, _connectivity->backendCheckFailed())
                            : computeConnectivityBannerStatus(false, true, false, _pendingCount);
    _status = status;
    // Emitted even when the status is the same, because a count going from 2 to 3 stays syncing
    // but changes the text.
    emit dataChanged();
}

ConnectivityBanner::ConnectivityBanner(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("connectivityBannerText"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(false); // the text is cut to two lines here, with an ellipsis
    // Ignored lets the strip become narrower than its text; otherwise a long message would set a
    // minimum width for the page.
    _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _icon = new QLabel(this);
    row->addWidget(_label, 1);
    row->addWidget(_icon);
    _animation = new QVariantAnimation(this);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _shownColor = value.value<QColor>();
        update();
    });
    // A tap, the keyboard and the screen reader open the details.
    widgets::makePressable(this, QString(), [this] {
        emit tapped();
        if (_source) {
            _source->openDetails(this);
        }
    });
    hide();
}

ConnectivityBanner::~ConnectivityBanner() = default;

QString ConnectivityBanner::shownText() const {
    return _label->text();
}

// Looked up anew on each call, since the banner may have been given another parent. The old bar is
// disconnected first, so it can no longer trigger a refresh.
void ConnectivityBanner::attach() {
    auto *source = GlobalConnectivityStatusBar::maybeOf(this);
    if (source != _source) {
        if (_source) {
            disconnect(_source, nullptr, this, nullptr);
        }
        _source = source;
        if (_source) {
            connect(_source, &GlobalConnectivityStatusBar::dataChanged, this, &ConnectivityBanner::refresh);
        }
    }
    watchWindow();
}

// Dialogs, sheets and drawers are layers over the whole window; the banner learns of them
// through the window's child events and each layer's show and hide.
void ConnectivityBanner::watchWindow() {
    QWidget *top = window();
    // A banner without a parent is its own window and has no layers to watch.
    if (top == this || top == _watchedWindow) {
        return;
    }
    if (_watchedWindow) {
        _watchedWindow->removeEventFilter(this);
    }
    _watchedWindow = top;
    top->installEventFilter(this);
    // Overlays that are already there send no ChildAdded any more, so they get the filter here.
    for (auto *overlay : top->findChildren<widgets::ModalOverlay *>(Qt::FindDirectChildrenOnly)) {
        overlay->installEventFilter(this);
    }
}

bool ConnectivityBanner::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watchedWindow && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        // ChildAdded arrives while the child may still be under construction, when a cast to
        // ModalOverlay would fail. So any widget gets the filter, and its type is tested at Show
        // or Hide.
        if (event->type() == QEvent::ChildAdded && child->isWidgetType()) {
            child->installEventFilter(this);
        }
        // Queued, so that refresh looks at the window after the child has been fully added or
        // removed.
        QMetaObject::invokeMethod(this, &ConnectivityBanner::refresh, Qt::QueuedConnection);
    } else if (watched != _watchedWindow && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (qobject_cast<widgets::ModalOverlay *>(watched)) {
            QMetaObject::invokeMethod(this, &ConnectivityBanner::refresh, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ConnectivityBanner::coveredByOverlay() const {
    QWidget *top = window();
    if (top == this) {
        return false;
    }
    for (auto *overlay : top->findChildren<widgets::ModalOverlay *>(Qt::FindDirectChildrenOnly)) {
        // An overlay that is closing no longer counts, so the strip can return before it is gone.
        // One that contains the banner does not cover it.
        if (overlay->isVisible() && !overlay->isClosing() && !overlay->isAncestorOf(this)) {
            return true;
        }
    }
    return false;
}

// Brings the strip in line with the bar's current state; it can be called at any time and attaches
// first, so it also works after a move in the widget tree.
void ConnectivityBanner::refresh() {
    attach();
    const auto status = _source ? _source->status() : ConnectivityBannerStatus::hidden;
    if (status == ConnectivityBannerStatus::hidden || coveredByOverlay()) {
        _text.clear();
        _label->clear();
        _animation->stop();
        // An invalid colour marks the strip as gone, so its next appearance takes the new colour
        // without a fade.
        _color = QColor();
        hide();
        // Needed here too: the region closes its box on this signal.
        emit refreshed();
        return;
    }
    const QColor target = connectivityBannerColor(status);
    const QColor textColor = connectivityBannerTextColor(target);
    QColor iconColor = textColor;
    // Scales the text's own alpha: 0.87 black becomes about 0.8, white 0.92.
    iconColor.setAlphaF(textColor.alphaF() * 0.92);
    _text = connectivityBannerText(status, _source->pendingCount(), widgets::KitEnvironment::isEnglish());
    setAccessibleName(_text);
    theme::AppTheme::setStyleProperty(_label, "lightText", textColor == QColor(Qt::white));
    _icon->setPixmap(widgets::iconPixmap(QStringLiteral("sync"), iconColor, 18));
    // A strip that appears takes its colour at once; a strip that changes status fades over.
    if (!isVisible() || !_color.isValid()) {
        _animation->stop();
        _shownColor = target;
    } else if (target != _color) {
        animateTo(target);
    }
    _color = target;
    show();
    updateShownText();
    update();
    emit refreshed();
}

void ConnectivityBanner::animateTo(const QColor &color) {
    const int duration = widgets::KitEnvironment::duration(colorAnimationMs);
    _animation->stop();
    // With no duration the colour is set directly; the update in refresh then paints it.
    if (duration <= 0) {
        _shownColor = color;
        return;
    }
    // Starts from the colour on screen, so a fade that interrupts another one does not jump.
    _animation->setStartValue(_shownColor);
    _animation->setEndValue(color);
    _animation->setDuration(duration);
    _animation->start();
}

// Breaks _text into lines for the label's current width and joins them with explicit newlines,
// because the label itself does not wrap. _text stays whole, so the next width starts from the
// full message.
void ConnectivityBanner::updateShownText() {
    // Before the first layout the width can be zero; the line breaking gets at least 1 px.
    const int width = std::max(1, _label->contentsRect().width());
    const QFontMetrics metrics(_label->font());
    QTextLayout layout(_text, _label->font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest of the text and ends with an ellipsis when it is longer.
            QString rest = _text.mid(line.textStart());
            // elidedText produces a single line, so breaks in the rest become spaces.
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Cuts off the space or newline at the break, which would shift the centred line or add an
        // empty one.
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    _label->setText(lines.join(QLatin1Char('\n')));
}

void ConnectivityBanner::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(rect(), _shownColor.isValid() ? _shownColor : _color);
    QWidget::paintEvent(event);
}

void ConnectivityBanner::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // An empty text means the strip is hidden and there is nothing to cut.
    if (!_text.isEmpty()) {
        updateShownText();
    }
}

void ConnectivityBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only attaches: refresh itself calls show and so passes through here.
    attach();
}

namespace {
GlobalStatusBannerRegion::BannerFactory &liveLocationBannerFactory() {
    // Created on first use, so the factory can be set at any point of the start-up.
    static GlobalStatusBannerRegion::BannerFactory factory;
    return factory;
}
} // namespace

// Regions read the factory once in their constructor, so it must be set before they are created;
// existing ones do not change.
void GlobalStatusBannerRegion::setLiveLocationBannerFactory(BannerFactory factory) {
    liveLocationBannerFactory() = std::move(factory);
}

GlobalStatusBannerRegion::GlobalStatusBannerRegion(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _box = widgets::plainScrollArea(this);
    _box->setObjectName(QStringLiteral("statusBannerBox"));
    _box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _banners = new QWidget;
    auto *stack = widgets::newLayout<QVBoxLayout>(_banners, {0, 0, 0, 0}, 0);
    _banner = new ConnectivityBanner(_banners);
    stack->addWidget(_banner);
    if (const auto &factory = liveLocationBannerFactory()) {
        _liveLocationBanner = factory();
        // The factory may return null; the region then shows the connectivity strip alone.
        if (_liveLocationBanner) {
            stack->addWidget(_liveLocationBanner);
            _liveLocationBanner->installEventFilter(this);
        }
    }
    _box->setWidget(_banners);
    _box->hide();
    // The box takes a row above the body: a strip over the page would hide its top, the game
    // clock and the phase button among it, for as long as it is shown.
    column->addWidget(_box);
    if (child) {
        child->setParent(this);
        column->addWidget(child, 1);
    }
    _banners->installEventFilter(this);
    connect(_banner, &ConnectivityBanner::refreshed, this, &GlobalStatusBannerRegion::updateBox);
}

QWidget *GlobalStatusBannerRegion::bannerBox() const {
    return _box;
}

// A region inside another one leaves the strips to the outer, so nested pages do not show them
// twice.
bool GlobalStatusBannerRegion::showsBanners() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<GlobalStatusBannerRegion *>(w)) {
            return false;
        }
    }
    return true;
}

void GlobalStatusBannerRegion::updateBox() {
    if (_nested) {
        _box->hide();
        return;
    }
    // isHidden tells whether a strip itself was hidden. isVisible is false for anything inside the
    // hidden box, so with it the box could never open again.
    const bool any = !_banner->isHidden() || (_liveLocationBanner && !_liveLocationBanner->isHidden());
    if (!any) {
        _box->hide();
        return;
    }
    // Wrapped text needs a height for the actual width, taken from the region because a hidden box
    // may not be laid out yet. Without such a height the size hint serves.
    const int forWidth = _banners->hasHeightForWidth() ? _banners->heightForWidth(width()) : -1;
    const int wanted = forWidth > 0 ? forWidth : _banners->sizeHint().height();
    // At most half of the region: at height 600 strips that want 400 get 300 and scroll, while 48
    // stays 48. The lower bound keeps a region without height at 1.
    _box->setFixedHeight(std::max(1, std::min(wanted, height() / 2)));
    _box->show();
}

void GlobalStatusBannerRegion::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the outermost region shows the banners.
    _nested = !showsBanners();
    if (_nested) {
        _box->hide();
    } else {
        // A hidden banner gets no show event of its own, so without this call it would never
        // attach to the bar.
        _banner->refresh();
        updateBox();
    }
}

bool GlobalStatusBannerRegion::eventFilter(QObject *watched, QEvent *event) {
    // ShowToParent and HideToParent also arrive while the box itself is hidden.
    if (watched == _liveLocationBanner &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::ShowToParent ||
         event->type() == QEvent::HideToParent)) {
        QMetaObject::invokeMethod(this, &GlobalStatusBannerRegion::updateBox, Qt::QueuedConnection);
    }
    // A strip whose text grows to a second line asks for more room.
    if (watched == _banners && event->type() == QEvent::LayoutRequest) {
        // Queued, because updateBox changes the box's height and should not do so in the middle of
        // the layout pass that asked for it.
        QMetaObject::invokeMethod(this, &GlobalStatusBannerRegion::updateBox, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalStatusBannerRegion::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!_nested) {
        // Both the wrapped height and the half-height limit depend on the region's size.
        updateBox();
    }
}

} // namespace quorvel
