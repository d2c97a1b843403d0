#pragma once

#include "utils/lifetime_guard.h"

#ifndef Q_MOC_RUN // moc cannot parse the C++20 library headers behind these
#include "screens/activity/offline_queue_entry.h"
#include "services/outbox/outbox_media_cleanup.h"
#include <qcoro/qcorotask.h>
#endif

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class LocalDatabaseService;
class OfflineQueueService;

enum class OfflineActivityStatus { hidden, noInternet, poorUpToDate, poorPending, syncing };

// What the sheet needs of the running application.
class OfflineActivityEnvironment {
public:
    struct Connection {
        bool offlineMode = false;
        bool online = false;
        bool restricted = false;
    };
    virtual ~OfflineActivityEnvironment() = default;
    virtual Connection connection() const = 0;
    // Calls listener on every connectivity change until the returned function is called.
    virtual std::function<void()> listen(std::function<void()> listener) = 0;
    virtual OfflineQueueService &queue() = 0;
    virtual LocalDatabaseService &localDatabase() = 0;
    // The only folders from which a discarded draft's media files are deleted.
    virtual const OutboxMediaFolders &mediaFolders() const = 0;
    // One drain run of the sync worker.
    virtual QCoro::Task<void> processNow() = 0;
};

namespace offline_activity {
OfflineActivityStatus statusFor(const OfflineActivityEnvironment::Connection &connection, qint64 pendingCount);
quint32 accentFor(OfflineActivityStatus status);
QString statusKey(OfflineActivityStatus status); // "hidden", "noInternet", …
QString connectionLabel(const OfflineActivityEnvironment::Connection &connection, const AppLocalizations &texts);
// The glyph of an entry's or the sheet's icon name: each kind of change keeps its own, a name the
// icon font lacks shows the sync arrows.
QString activityIconName(const QString &materialName);
} // namespace offline_activity

// The sheet's state: the queue as last read, refreshed on creation, every 3 s and on every
// connectivity change; retry and discard of single operations.
class OfflineQueueDetailsSheetState : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 3000;

    OfflineQueueDetailsSheetState(OfflineActivityEnvironment &environment, const AppLocalizations &texts,
                                  QObject *parent = nullptr);
    ~OfflineQueueDetailsSheetState() override;

    bool isLoading() const { return _loading; }
    qint64 pendingCount() const { return _pendingCount; }
    qint64 totalBytes() const { return _totalBytes; }
    const std::vector<OfflineQueueEntry> &queued() const { return _queued; }
    const std::vector<OfflineQueueEntry> &needsAttention() const { return _attention; }
    bool isBusy(const QString &operationId) const { return _busy.contains(operationId); }
    OfflineActivityStatus status() const;
    OfflineActivityEnvironment::Connection connection() const { return _environment.connection(); }
    const AppLocalizations &texts() const { return _texts; }

    QCoro::Task<void> refresh();
    QCoro::Task<void> retryOperation(QString operationId);
    // After the person agreed. Answers the text of a notice to show, if any.
    QCoro::Task<std::optional<QString>> discardOperation(OfflineQueueEntry entry);

signals:
    void changed();

private:
    // One change of an entry: it gets the sheet's token, for what it may only do while the sheet stands.
    using EntryChange = std::function<QCoro::Task<void>(LifetimeGuard::Token alive)>;

    void setBusy(const QString &id, bool busy);
    void refreshLogged();
    // Runs change with the entry's row busy, then reloads the list while the sheet stands; a failure
    // is passed on once the row is free again.
    QCoro::Task<void> changeEntry(QString operationId, EntryChange change);

    OfflineActivityEnvironment &_environment;
    const AppLocalizations &_texts;
    bool _loading = true;
    qint64 _pendingCount = 0;
    qint64 _totalBytes = 0;
    std::vector<OfflineQueueEntry> _queued;
    std::vector<OfflineQueueEntry> _attention;
    QSet<QString> _busy;
    std::function<void()> _stopListening;
    int _timer = 0;
    LifetimeGuard _lifetime;

protected:
    void timerEvent(QTimerEvent *event) override;
};

} // namespace quorvel
