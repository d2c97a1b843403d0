#pragma once

#include <QString>
#include <QWidget>

namespace quorvel {

class AppServices;
class BackendServices;

// The stadium screen's "Dashboard" panel for the signed-in organisation, over the backend
// gateway; none without a signed-in organisation.
QWidget *makeStadiumDashboardPanel(AppServices &services, BackendServices &backend);

// The stadium screen is not built: its labelled stand-in carries the dashboard panel it would
// show in its "Dashboard" tab.
QWidget *makeStadiumStandin(AppServices &services, BackendServices &backend, const QString &destination);

} // namespace quorvel
