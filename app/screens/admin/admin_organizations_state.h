#pragma once

#include "models/organization.h"
#include "screens/admin/admin_card_list.h"
#include "screens/admin/admin_console.h"
#include "services/admin/admin_figures.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <vector>

namespace quorvel::admin {

// The console's clubs: every club but the system rows, by name, each with its card. One row the
// record cannot read fails the whole read, and what was read before stays.
class AdminOrganizationsState : public QObject {
    Q_OBJECT

public:
    explicit AdminOrganizationsState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent = nullptr);

    QCoro::Task<void> load();
    const std::vector<Organization> &organizations() const { return _organizations; }
    // The card of each club, in the clubs' order.
    const std::vector<AdminCardRow> &cards() const { return _cards; }

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    std::vector<Organization> _organizations;
    std::vector<AdminCardRow> _cards;
    LifetimeGuard _lifetime;
};

// One club read again, local copy first, with its usage figures and its legal consents.
class AdminOrganizationOverviewState : public QObject {
    Q_OBJECT

public:
    AdminOrganizationOverviewState(std::shared_ptr<AdminConsoleEnvironment> env, Organization organization,
                                   QObject *parent = nullptr);

    QCoro::Task<void> load();
    const Organization &organization() const { return _organization; }
    const OrganizationAdminStats &stats() const { return _stats; }
    const OrganizationConsentInfo &consents() const { return _consents; }
    // The club as its editor saved it, shown at once: a fresh read could still answer the
    // device's older copy.
    void showSaved(const Organization &saved) { _organization = saved; }

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    Organization _organization;
    OrganizationAdminStats _stats;
    OrganizationConsentInfo _consents;
    LifetimeGuard _lifetime;
};

// The club editor's write through the outbox, one at a time. saved gets the club as saved: with the
// changes once they reached the backend, as it was while they wait in the outbox.
class AdminOrganizationEditState : public QObject {
    Q_OBJECT

public:
    AdminOrganizationEditState(std::shared_ptr<AdminConsoleEnvironment> env, Organization organization,
                               QObject *parent = nullptr);

    const Organization &organization() const { return _organization; }
    bool saving() const { return _saving; }
    // A blank name is refused before anything is written.
    QCoro::Task<void> save(outbox_org::OrganizationChanges changes);

signals:
    void savingChanged(bool saving);
    void saved(const quorvel::Organization &organization, bool queued);
    void failed(const QString &message);

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    Organization _organization;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
