#include "widgets/connectivity_banner.h"

#include "widgets/kit_environment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

ConnectivityBannerStatus computeConnectivityBannerStatus(bool offlineMode, bool isOnline, bool isRestricted,
                                                         int pendingCount) {
    if (offlineMode || !isOnline) {
        return ConnectivityBannerStatus::noInternet;
    }
    if (isRestricted && pendingCount > 0) {
        return ConnectivityBannerStatus::poorPending;
    }
    if (pendingCount > 0) {
        return ConnectivityBannerStatus::syncing;
    }
    return ConnectivityBannerStatus::hidden;
}

namespace {
QString changeCount(int n, bool english) {
    if (n == 1) {
        return english ? QStringLiteral("1 change") : QStringLiteral("1 Änderung");
    }
    return QString::number(n) + (english ? QStringLiteral(" changes") : QStringLiteral(" Änderungen"));
}
} // namespace

QString connectivityBannerText(ConnectivityBannerStatus status, int n, bool english) {
    switch (status) {
    case ConnectivityBannerStatus::hidden:
        return {};
    case ConnectivityBannerStatus::noInternet: {
        const QString first = english ? QStringLiteral("No Internet Connection") : QStringLiteral("Keine Internetverbindung");
        if (n < 1) {
            return first + QStringLiteral("\n") +
                   (english ? QStringLiteral("Synchronization not possible") : QStringLiteral("Keine Synchronisation möglich"));
        }
        return first + QStringLiteral("\n") + changeCount(n, english) +
               (english ? QStringLiteral(" in queue") : QStringLiteral(" in Warteschlange"));
    }
    case ConnectivityBannerStatus::poorUpToDate:
        return english ? QStringLiteral("Poor internet connection - data synchronized")
                       : QStringLiteral("Schlechte Internetverbindung - Daten synchronisiert");
    case ConnectivityBannerStatus::poorPending:
        return english ? QStringLiteral("Poor internet connection, synchronization pending")
                       : QStringLiteral("Schlechte Internetverbindung, Synchronisierung steht an");
    case ConnectivityBannerStatus::syncing:
        return (english ? QStringLiteral("Synchronizing (") : QStringLiteral("Synchronisation läuft (")) +
               changeCount(n, english) + (english ? QStringLiteral(" pending)") : QStringLiteral(" ausstehend)"));
    }
    return {};
}

QColor connectivityBannerColor(ConnectivityBannerStatus status) {
    switch (status) {
    case ConnectivityBannerStatus::noInternet:
        return QColor(0xD3, 0x2F, 0x2F);
    case ConnectivityBannerStatus::poorUpToDate:
        return QColor(0x43, 0xA0, 0x47);
    case ConnectivityBannerStatus::poorPending:
        return QColor(0xF5, 0x7C, 0x00);
    case ConnectivityBannerStatus::syncing:
        return QColor(0x1E, 0x88, 0xE5);
    case ConnectivityBannerStatus::hidden:
        break;
    }
    return QColor(Qt::transparent);
}

QColor connectivityBannerTextColor(const QColor &background) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * channel(background.redF()) + 0.7152 * channel(background.greenF()) +
                             0.0722 * channel(background.blueF());
    if (luminance > 0.55) {
        QColor black(Qt::black);
        black.setAlphaF(0.87);
        return black;
    }
    return QColor(Qt::white);
}

GlobalConnectivityStatusBar::GlobalConnectivityStatusBar(ConnectivityService *connectivity,
                                                         std::shared_ptr<OutboxQueue> queue, QWidget *child,
                                                         Clock *clock, QWidget *parent)
    : QWidget(parent), _connectivity(connectivity), _queue(std::move(queue)), _clock(clock ? *clock : Clock::system()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        child->setParent(this);
        layout->addWidget(child);
    }
    if (_connectivity) {
        connect(_connectivity, &ConnectivityService::changed, this, [this] {
            recompute();
            refreshPendingCount();
        });
        [](ConnectivityService *service) -> QCoro::Task<void> {
            try {
                auto starting = service->init();
                co_await starting;
            } catch (...) {
                // The service reports its own start failure.
            }
        }(_connectivity);
    }
    recompute();
    refreshPendingCount();
    schedulePoll();
}

GlobalConnectivityStatusBar::~GlobalConnectivityStatusBar() {
    *_alive = false;
    if (_pollTimer) {
        _clock.cancelTimer(_pollTimer);
    }
}

GlobalConnectivityStatusBar *GlobalConnectivityStatusBar::maybeOf(const QWidget *widget) {
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *bar = qobject_cast<GlobalConnectivityStatusBar *>(w)) {
            return bar;
        }
    }
    return nullptr;
}

void GlobalConnectivityStatusBar::schedulePoll() {
    auto alive = _alive;
    _pollTimer = _clock.startTimer(pollInterval, [this, alive] {
        if (!*alive) {
            return;
        }
        if (_resumed) {
            refreshPendingCount();
        }
        schedulePoll();
    });
}

void GlobalConnectivityStatusBar::didChangeAppLifecycleState(AppLifecycleState state) {
    _resumed = state == AppLifecycleState::resumed;
    if (_resumed) {
        refreshPendingCount();
    }
}

void GlobalConnectivityStatusBar::refreshPendingCount() {
    if (_refreshing || !_queue) {
        return;
    }
    _refreshing = true;
    [](GlobalConnectivityStatusBar *self, std::shared_ptr<bool> alive, std::shared_ptr<OutboxQueue> queue)
        -> QCoro::Task<void> {
        int count = 0;
        bool ok = true;
        try {
            auto reading = queue->pendingCount();
            count = co_await reading;
        } catch (...) {
            ok = false; // the last count stays
        }
        if (!*alive) {
            co_return;
        }
        self->_refreshing = false;
        if (ok && count != self->_pendingCount) {
            self->_pendingCount = count;
            self->recompute();
        }
    }(this, _alive, _queue);
}

void GlobalConnectivityStatusBar::recompute() {
    const auto status = _connectivity ? computeConnectivityBannerStatus(_connectivity->appOfflineModeFeature(),
                                                                        _connectivity->isOnline(),
                                                                        _connectivity->isRestricted(), _pendingCount)
                                      : computeConnectivityBannerStatus(false, true, false, _pendingCount);
    _status = status;
    emit dataChanged();
}

ConnectivityBanner::ConnectivityBanner(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(this);
    _label = new QLabel(this);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    _icon = new QLabel(QStringLiteral("⇅"), this);
    row->addWidget(_label, 1);
    row->addWidget(_icon);
    hide();
}

QString ConnectivityBanner::text() const {
    return _label->text();
}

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
}

void ConnectivityBanner::refresh() {
    attach();
    const auto status = _source ? _source->status() : ConnectivityBannerStatus::hidden;
    if (status == ConnectivityBannerStatus::hidden) {
        _label->clear();
        hide();
        return;
    }
    _color = connectivityBannerColor(status);
    const QColor textColor = connectivityBannerTextColor(_color);
    QColor iconColor = textColor;
    iconColor.setAlphaF(textColor.alphaF() * 0.92);
    _label->setText(connectivityBannerText(status, _source->pendingCount(), widgets::KitEnvironment::isEnglish()));
    setStyleSheet(QStringLiteral("quorvel--ConnectivityBanner { background: %1; }").arg(_color.name()));
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(textColor.name(QColor::HexArgb)));
    _icon->setStyleSheet(QStringLiteral("color: %1;").arg(iconColor.name(QColor::HexArgb)));
    show();
}

void ConnectivityBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
}

void ConnectivityBanner::mousePressEvent(QMouseEvent *event) {
    emit tapped();
    QWidget::mousePressEvent(event);
}

GlobalStatusBannerRegion::GlobalStatusBannerRegion(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _banner = new ConnectivityBanner(this);
    column->addWidget(_banner);
    if (child) {
        child->setParent(this);
        column->addWidget(child, 1);
    }
}

bool GlobalStatusBannerRegion::showsBanners() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<GlobalStatusBannerRegion *>(w)) {
            return false;
        }
    }
    return true;
}

void GlobalStatusBannerRegion::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the outermost region shows the banners; the strip takes at most half the height.
    _nested = !showsBanners();
    if (_nested) {
        _banner->hide();
    } else {
        _banner->setMaximumHeight(std::max(1, height() / 2));
        _banner->refresh();
    }
}

} // namespace quorvel
