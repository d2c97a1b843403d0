#pragma once

#include "services/offline_data/offline_data_service.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// What the offline data screen reads and runs: the local counts, the offline data service and
// the connection.
class OfflineModeEnvironment {
public:
    virtual ~OfflineModeEnvironment() = default;
    virtual QCoro::Task<Json> counts(QString organizationId, QString organizationUuid) = 0;
    virtual QCoro::Task<std::optional<Timestamp>> lastSync(QString organizationKey) = 0;
    virtual QCoro::Task<qint64> dataSize(QString organizationId) = 0;
    virtual QCoro::Task<OfflineMediaStats> mediaStats(QString organizationId) = 0;
    virtual QCoro::Task<void> downloadAllData(QString organizationId, QString organizationUuid) = 0;
    virtual QCoro::Task<void> clearData(QString organizationId) = 0;
    // The club's queued changes that a clearing drops unsent.
    virtual QCoro::Task<qint64> unsentChanges(QString organizationId, QString organizationUuid) = 0;
    // The download's listeners; only the owner that attached them detaches them.
    virtual void attachListeners(const QObject *owner, OfflineDataService::StatusCallback onStatus,
                                 OfflineDataService::ProgressCallback onProgress) = 0;
    virtual void detachListeners(const QObject *owner) = 0;
    virtual bool isOnline() const = 0;
    virtual bool isRestricted() const = 0;
    virtual bool allowsBulkTransfers() const = 0;
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

// One row of the datasets section: its count key and catalogue label.
struct OfflineCountRow {
    const char *key;
    const char *labelKey;
};
// The eight shown keys in order ("game_units" is counted but neither shown nor added).
const QList<OfflineCountRow> &offlineCountRows();
// The sum of the shown keys; a missing or non-numeric key counts 0.
qint64 offlineTotalRecords(const Json &counts);
qint64 offlineCount(const Json &counts, const char *key);
// Day.month.year hour:minute in local time, each with two digits but the year.
QString offlineSyncTimeText(const QDateTime &local);
// The fraction as a whole percentage, halves away from zero.
QString offlinePercentText(double fraction);

enum class OfflineNoticeKind { success, error };

// The question the offline page asks before its data goes.
class OfflineModePrompts {
public:
    virtual ~OfflineModePrompts() = default;
    // unsent: the queued changes the clearing would drop.
    virtual QCoro::Task<bool> confirmClear(qint64 unsent) = 0;
};

class OfflineModeState : public QObject {
    Q_OBJECT

public:
    OfflineModeState(OfflineModeEnvironment &env, OfflineModePrompts &prompts, QString organizationId,
                     QString organizationUuid, std::optional<QString> memberId, QObject *parent = nullptr);
    ~OfflineModeState() override;

    QCoro::Task<void> loadStatus();
    QCoro::Task<void> downloadData();
    // Only after the user confirmed.
    QCoro::Task<void> clearData();
    // How many unsent changes a clearing would drop; zero when that cannot be read.
    QCoro::Task<qint64> unsentChanges();
    // Asks, telling the unsent changes, then clears.
    QCoro::Task<void> confirmAndClear();

    bool downloading() const { return _downloading; }
    bool loading() const { return _loading; }
    const QString &statusText() const { return _statusText; }
    const QString &stepText() const { return _stepText; }
    qint64 completed() const { return _completed; }
    qint64 total() const { return _total; }
    double fraction() const { return _fraction; }
    const std::optional<Timestamp> &lastSync() const { return _lastSync; }
    const Json &counts() const { return _counts; }
    qint64 dataSize() const { return _dataSize; }
    const OfflineMediaStats &mediaStats() const { return _mediaStats; }
    int mediaFileCount() const;
    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }

signals:
    void changed();
    void notice(quorvel::OfflineNoticeKind kind, const QString &text);

private:
    void resetProgress();

    OfflineModeEnvironment &_env;
    OfflineModePrompts &_prompts;
    QString _organizationId;
    QString _organizationUuid;
    std::optional<QString> _memberId;
    bool _downloading = false;
    bool _loading = false;
    QString _statusText;
    QString _stepText;
    qint64 _completed = 0;
    qint64 _total = 1;
    double _fraction = 0;
    std::optional<Timestamp> _lastSync;
    Json _counts = Json::object();
    qint64 _dataSize = 0;
    OfflineMediaStats _mediaStats;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
