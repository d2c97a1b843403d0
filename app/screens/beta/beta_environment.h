#pragma once

#include "services/beta/beta_service.h"
#include "utils/clock.h"

#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel::beta {

// What the beta screens work with besides the beta service.
class BetaScreenEnvironment {
public:
    virtual ~BetaScreenEnvironment() = default;
    virtual BetaService &service() = 0;
    // A stable connection: changes are refused without one.
    virtual bool allowsBulkTransfers() const = 0;
    // The club's UUID for the route's reference (text id or UUID), none when unknown.
    virtual QCoro::Task<std::optional<QString>> resolveOrganizationUuid(QString route) = 0;
    virtual Clock &clock() = 0;
    // Whether the screens' menu button has a drawer to open.
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
    virtual void openAppBackground(QWidget *from) = 0;
};

enum class BetaNoticeKind { success, error };

} // namespace quorvel::beta
