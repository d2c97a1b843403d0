#pragma once

#include "services/sync/global_data_refresh.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace quorvel {

// Reloads a screen's data when a refresh notice concerns its areas, or, while the screen holds
// edits, offers the reload in a banner.
class DataRefreshBoundary : public QWidget {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<void>()>;

    static inline const QString defaultBannerText = QStringLiteral("Neue Daten verfügbar");
    static inline const QString defaultActionLabel = QStringLiteral("Neu laden");
    static inline const QString failedText = QStringLiteral("Aktualisierung fehlgeschlagen");

    struct Options {
        DataRefreshCoordinator *coordinator = nullptr;
        QString scopeKey;
        DataRefreshAreas areas;
        Reload onRefresh;
        bool deferAutomaticReload = false;
        Reload onManualReload; // optional
        QString bannerText = defaultBannerText;
        QString actionLabel = defaultActionLabel;
    };

    DataRefreshBoundary(Options options, QWidget *child, QWidget *parent = nullptr);
    ~DataRefreshBoundary() override;

    // Moves the boundary to another scope: a reload still running for the old one leaves no trace.
    void setScopeKey(const QString &scopeKey);
    void setDeferAutomaticReload(bool defer) { _options.deferAutomaticReload = defer; }

    bool bannerVisible() const { return _bannerVisible; }
    bool failed() const { return _failed; }
    bool refreshing() const { return _refreshing; }
    QString bannerLabelText() const;
    QPushButton *actionButton() const { return _button; }

private:
    void onNotice(const DataRefreshNotice &notice);
    void reload(bool forced);
    QCoro::Task<void> runReload(bool forced);
    void updateBanner();

    Options _options;
    QWidget *_banner = nullptr;
    QLabel *_label = nullptr;
    QPushButton *_button = nullptr;
    QMetaObject::Connection _subscription;
    bool _bannerVisible = false;
    bool _failed = false;
    bool _refreshing = false;
    bool _refreshQueued = false;
    quint64 _generation = 0;
    LifetimeGuard _lifetime;
};

// What screens use: a boundary on the process-wide coordinator for the active scope, but only
// when the screen shows the active organisation and no single game; otherwise the child itself.
struct GlobalDataRefreshBoundary {
    static QWidget *wrap(const QString &organizationId, const std::optional<QString> &gameId, DataRefreshAreas areas,
                         DataRefreshBoundary::Reload onRefresh, QWidget *child, bool deferAutomaticReload = false,
                         DataRefreshBoundary::Reload onManualReload = {});
};

} // namespace quorvel
