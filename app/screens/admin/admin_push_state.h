#pragma once

#include "models/app_release.h"
#include "screens/admin/admin_system_backend.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <vector>

namespace quorvel::admin {

// The newest active production release available on a platform, with that platform's store address.
struct AdminPushRelease {
    AppRelease release;
    QString storeUrl;
};
QMap<QString, AdminPushRelease> adminPushLatestReleases(const QList<AppRelease> &releasesNewestFirst);

// What the push pages read and send: the people to choose from, the newest release of each
// platform, and one push at a time. Each answers with its signal; a page shows the answer.
class AdminPushState : public QObject {
    Q_OBJECT

public:
    explicit AdminPushState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent = nullptr);

    // A failure keeps the people read before and is told with membersFailed.
    QCoro::Task<void> loadMembers();
    // Fails as the read fails, keeping the releases read before.
    QCoro::Task<void> loadReleases();
    // Sent with the service's answer; refused with the words to show, the refusal's or the failure's.
    QCoro::Task<void> send(Json body);

    const std::vector<AdminMember> &members() const { return _members; }
    const QMap<QString, AdminPushRelease> &releases() const { return _releases; }
    AdminSystemBackend &backend() { return *_backend; }

signals:
    void membersLoaded();
    void membersFailed();
    void releasesLoaded();
    void sent(const quorvel::AdminPushAnswer &answer);
    void refused(const QString &text);

private:
    std::shared_ptr<AdminSystemBackend> _backend;
    std::vector<AdminMember> _members;
    QMap<QString, AdminPushRelease> _releases;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
