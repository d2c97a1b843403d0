/*
 * Builds the dashboard link, checks and draws its PIN, and sizes the QR code. The functions share
 * no state; the check and the counter trim the text alike, so both judge the same characters.
 */
#include "services/home/stadium_dashboard.h"

#include <QRandomGenerator>

#include <algorithm>

namespace quorvel {

QString stadiumDashboardLink(const QString &webBase, const QString &organizationUuid) {
    return webBase + QStringLiteral("dashboard.php?org=") + organizationUuid;
}

std::optional<DashboardPinProblem> dashboardPinProblem(const QString &text) {
    const QString pin = text.trimmed();
    if (pin.isEmpty()) {
        return DashboardPinProblem::empty;
    }
    if (pin.size() != 4) {
        return DashboardPinProblem::wrongLength;
    }
    // Only ASCII digits: other scripts' digits would pass isDigit but not the web page's check.
    if (!std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return DashboardPinProblem::notDigits;
    }
    return std::nullopt;
}

QString generateDashboardPin() {
    // The bound is exclusive, giving 0 to 9999; padding turns 42 into "0042", which passes
    // dashboardPinProblem.
    const quint32 number = QRandomGenerator::system()->bounded(10000u);
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

int dashboardQrEdge(int availableWidth) {
    if (availableWidth >= 560) {
        return 180;
    }
    // Below 560 the edge follows the width: 250 gives 162, 200 is raised to 140 and 300 is cut to
    // 200.
    return std::clamp(availableWidth - 88, 140, 200);
}

QString dashboardPinCounter(const QString &text) {
    return QStringLiteral("%1/4").arg(std::min<qsizetype>(text.trimmed().size(), 4));
}

} // namespace quorvel
