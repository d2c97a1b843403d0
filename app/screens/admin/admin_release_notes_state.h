#pragma once

#include "models/app_release.h"
#include "screens/admin/admin_system_backend.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>

namespace quorvel::admin {

// The releases of the console's release notes, newest first, and what is done with them: the
// store check, the removal and the form's save. Each answers with its signal; the pages show it.
class AdminReleaseNotesState : public QObject {
    Q_OBJECT

public:
    explicit AdminReleaseNotesState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent = nullptr);

    // A failure keeps the releases read before and is told with loadFailed.
    QCoro::Task<void> load();
    // Then reads the list again.
    QCoro::Task<void> checkStore(QString releaseId);
    QCoro::Task<void> remove(QString releaseId);
    QCoro::Task<void> save(SupabaseSystemService::ReleaseInput input);

    const QList<AppRelease> &releases() const { return _releases; }
    bool loaded() const { return _loaded; }

signals:
    void releasesLoaded();
    void loadFailed(const QString &text);
    void storeChecked();
    // A check, a removal or a save that failed, in the words to show.
    void actionFailed(const QString &text);
    void saveFinished(bool saved);

private:
    std::shared_ptr<AdminSystemBackend> _backend;
    QList<AppRelease> _releases;
    bool _loaded = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
