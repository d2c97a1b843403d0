/*
 * Builds a position's check-in link by joining strings, and the text and subject that accompany it
 * when it is shared. positionShareText takes a finished link as it stands and fills its lower part
 * from checkinWorkflowSteps.
 */
#include "screens/stadium/position_checkin_link.h"

#include "config/backend_build_config.h"
#include "widgets/kit_environment.h"

namespace quorvel::stadium {

// The base must bring its own closing "/", since none is added after it: "base/", "org1" and "p7"
// give "base/org1/p7".
QString positionCheckinLink(const QString &checkinBase, const QString &organizationId, const QString &positionId) {
    return checkinBase + organizationId + QLatin1Char('/') + positionId;
}

QString checkinBaseAddress() {
    return QStringLiteral(QUORVEL_BUILD_WEB_BASE_URL) + QStringLiteral("checkin/");
}

// The four steps are joined by line breaks, with none after the last; the "Workflow:" heading is
// not in the result, positionShareText writes it.
QString checkinWorkflowSteps() {
    return widgets::kitText("stadiumWorkflowStep1") + QLatin1Char('\n') + widgets::kitText("stadiumWorkflowStep2") +
           QLatin1Char('\n') + widgets::kitText("stadiumWorkflowStep3") + QLatin1Char('\n') +
           widgets::kitText("stadiumWorkflowStep4");
}

QString positionShareText(const StadiumLocation &position, const QString &link) {
    QString text = widgets::kitText("stadiumShareHeading") + position.name;
    text += QLatin1Char('\n');
    // A position without a description leaves an empty line here, so the layout below it stays the
    // same.
    text += position.description.value_or(QString());
    text += QStringLiteral("\n\n");
    text += widgets::kitText("stadiumShareScan");
    text += QLatin1Char('\n');
    text += link;
    text += QStringLiteral("\n\n");
    text += QStringLiteral("Workflow:");
    text += QLatin1Char('\n');
    text += checkinWorkflowSteps();
    text += QStringLiteral("\n      ");
    return text;
}

QString positionShareSubject(const StadiumLocation &position) {
    return widgets::kitText("stadiumShareSubject") + position.name;
}

} // namespace quorvel::stadium
