#pragma once

#include "services/app_lifecycle_state.h"
#include "services/connectivity_service.h"
#include "services/outbox_queue.h"
#include "utils/clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace quorvel {

enum class ConnectivityBannerStatus { hidden, noInternet, poorUpToDate, poorPending, syncing };

ConnectivityBannerStatus computeConnectivityBannerStatus(bool offlineMode, bool isOnline, bool isRestricted,
                                                         int pendingCount);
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
    void didChangeAppLifecycleState(AppLifecycleState state);

    // The nearest status bar above widget, or null.
    static GlobalConnectivityStatusBar *maybeOf(const QWidget *widget);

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
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The strip itself; reads the nearest status bar's data.
class ConnectivityBanner : public QWidget {
    Q_OBJECT
public:
    explicit ConnectivityBanner(QWidget *parent = nullptr);
    QString text() const;
    QColor color() const { return _color; }
    void refresh();

signals:
    void tapped(); // opens the outbox details sheet

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void attach();
    QLabel *_label = nullptr;
    QLabel *_icon = nullptr;
    QColor _color;
    QPointer<GlobalConnectivityStatusBar> _source;
};

// The layout screens put around their body: the banners above the child, shown only by the
// outermost region.
class GlobalStatusBannerRegion : public QWidget {
    Q_OBJECT
public:
    explicit GlobalStatusBannerRegion(QWidget *child, QWidget *parent = nullptr);
    bool showsBanners() const;
    ConnectivityBanner *banner() const { return _banner; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    ConnectivityBanner *_banner = nullptr;
    bool _nested = false;
};

} // namespace quorvel
