#pragma once

#include "services/connectivity/connectivity_service.h"
#include "services/core/app_lifecycle_state.h"
#include "services/outbox/outbox_queue.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace quorvel {

// serverUnreachable: the network is there but the backend's health check failed, so nothing
// can be loaded or sent; the person must learn it, whether or not changes are waiting.
enum class ConnectivityBannerStatus { hidden, noInternet, poorUpToDate, poorPending, syncing, serverUnreachable };

ConnectivityBannerStatus computeConnectivityBannerStatus(bool offlineMode, bool isOnline, bool isRestricted,
                                                         int pendingCount, bool serverUnreachable = false);
// The strip's text in the given language ("de" unless "en").
QString connectivityBannerText(ConnectivityBannerStatus status, int pendingCount, bool english);
QColor connectivityBannerColor(ConnectivityBannerStatus status);
// White, or black at 87 % on light colours.
QColor connectivityBannerTextColor(const QColor &background);

// Sits once near the root: computes the banner status from the connectivity service and the
// outbox's pending count (read every 2 s while resumed) and publishes it to the banners below.
class GlobalConnectivityStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{2000};

    GlobalConnectivityStatusBar(ConnectivityService *connectivity, std::shared_ptr<OutboxQueue> queue, QWidget *child,
                                Clock *clock = nullptr, QWidget *parent = nullptr);
    ~GlobalConnectivityStatusBar() override;

    ConnectivityBannerStatus status() const { return _status; }
    int pendingCount() const { return _pendingCount; }
    // True while a count of the outbox is still being read.
    bool isCounting() const { return _refreshing; }
    void setLifecycleState(AppLifecycleState state);

    // The nearest status bar above widget, or null.
    static GlobalConnectivityStatusBar *maybeOf(const QWidget *widget);

    // What a tap on a banner below opens (the offline activity sheet); none: nothing.
    using DetailsOpener = std::function<void(QWidget *banner)>;
    void setDetailsOpener(DetailsOpener opener) { _detailsOpener = std::move(opener); }
    void openDetails(QWidget *banner) const {
        if (_detailsOpener) {
            _detailsOpener(banner);
        }
    }

signals:
    void dataChanged();

private:
    void refreshPendingCount();
    void recompute();
    void schedulePoll();

    ConnectivityService *_connectivity;
    std::shared_ptr<OutboxQueue> _queue;
    Clock &_clock;
    int _pendingCount = 0;
    bool _refreshing = false;
    bool _resumed = true;
    ConnectivityBannerStatus _status = ConnectivityBannerStatus::hidden;
    Clock::TimerId _pollTimer = 0;
    DetailsOpener _detailsOpener;
    LifetimeGuard _lifetime;
};

// The strip itself; reads the nearest status bar's data. It stays empty while a dialog, sheet or
// drawer covers its window, as a banner of a route that is not the topmost one.
class ConnectivityBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int colorAnimationMs = 200;
    static constexpr int maxLines = 2;

    explicit ConnectivityBanner(QWidget *parent = nullptr);
    ~ConnectivityBanner() override;
    // The full text of the status (the strip shows at most two lines of it).
    QString text() const { return _text; }
    // What the strip shows: the text cut to two lines with an ellipsis.
    QString shownText() const;
    // The status colour, and the colour drawn at this moment (it moves towards the status colour).
    QColor color() const { return _color; }
    QColor shownColor() const { return _shownColor; }
    QVariantAnimation *colorAnimation() const { return _animation; }
    void refresh();

signals:
    void tapped(); // opens the outbox details sheet
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    bool coveredByOverlay() const;
    void watchWindow();
    void animateTo(const QColor &color);
    void updateShownText();

    QLabel *_label = nullptr;
    QLabel *_icon = nullptr;
    QString _text;
    QColor _color;
    QColor _shownColor;
    QVariantAnimation *_animation = nullptr;
    QPointer<GlobalConnectivityStatusBar> _source;
    QPointer<QWidget> _watchedWindow;
};

// The layout screens put around their body: a box of at most half the height with the banners
// (connectivity, then live-location sharing) above the child, shown only by the outermost region.
class GlobalStatusBannerRegion : public QWidget {
    Q_OBJECT
public:
    // The live-location sharing banner; its subsystem installs the factory.
    using BannerFactory = std::function<QWidget *()>;
    static void setLiveLocationBannerFactory(BannerFactory factory);

    explicit GlobalStatusBannerRegion(QWidget *child, QWidget *parent = nullptr);
    bool showsBanners() const;
    ConnectivityBanner *banner() const { return _banner; }
    QWidget *bannerBox() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBox();

    QScrollArea *_box = nullptr;
    QWidget *_banners = nullptr;
    ConnectivityBanner *_banner = nullptr;
    QWidget *_liveLocationBanner = nullptr;
    bool _nested = false;
};

} // namespace quorvel
