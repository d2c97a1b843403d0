#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The protocol archive of the organisation over the composition root; it owns its environment.
// openDrawer: the navigation drawer over the screen (its entry marked); none: no menu button.
using ProtocolArchiveDrawer =
    std::function<void(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId)>;
QWidget *makeProtocolArchiveScreen(AppServices &services, BackendServices &backend, QString organizationId,
                                   std::optional<QString> memberId, ProtocolArchiveDrawer openDrawer = {});

} // namespace quorvel
