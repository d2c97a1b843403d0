#pragma once

#include "models/organization.h"

#include <QString>

#include <coroutine>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The web dashboard of an organisation's stadium situation: its link for the control room's
// screen, and the 4-digit PIN that the web page asks for.

// The dashboard page of base (ends with "/") for the organisation's UUID.
QString stadiumDashboardLink(const QString &webBase, const QString &organizationUuid);

enum class DashboardPinProblem { empty, wrongLength, notDigits };

// Why the trimmed text cannot be saved as the PIN; none when it can. Leading zeros are kept: the
// PIN is text.
std::optional<DashboardPinProblem> dashboardPinProblem(const QString &text);

// Four digits drawn uniformly from the system's cryptographic source, zero-padded.
QString generateDashboardPin();

// The QR code's edge for the panel's available width.
int dashboardQrEdge(int availableWidth);

// The field's counter: the trimmed length (at most 4) of 4.
QString dashboardPinCounter(const QString &text);

// What the panel reads and writes: the organisation from the backend gateway, and its PIN
// through the organisation update (written at once online, queued otherwise).
class StadiumDashboardSource {
public:
    virtual ~StadiumDashboardSource() = default;
    // None when the backend has no such organisation; failures raise.
    virtual QCoro::Task<std::optional<Organization>> organization(QString organizationUuid) = 0;
    virtual QCoro::Task<void> saveDashboardCode(QString organizationUuid, QString code) = 0;
    virtual QString webBase() const = 0;
    virtual Timestamp now() const = 0;
    // Hands the link to the system browser; false when the platform cannot open it.
    virtual bool openExternally(const QString &link) = 0;
};

} // namespace quorvel
