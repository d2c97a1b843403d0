#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;
class ProtocolExportSources;

// Where a protocol's PDF is read from in the running app: entries, units and members from the
// device, the device's refused writes, the rest from the backend.
std::unique_ptr<ProtocolExportSources> makeProtocolExportSources(BackendServices &backend);

// The protocol archive of the organisation over the composition root; it owns its environment.
// openDrawer: the navigation drawer over the screen (its entry marked); none: no menu button.
using ProtocolArchiveDrawer =
    std::function<void(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId)>;
QWidget *makeProtocolArchiveScreen(AppServices &services, BackendServices &backend, QString organizationId,
                                   std::optional<QString> memberId, ProtocolArchiveDrawer openDrawer = {});

} // namespace quorvel
