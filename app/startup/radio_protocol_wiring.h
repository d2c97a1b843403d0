#pragma once

#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

using RadioProtocolDrawerOpener =
    std::function<void(QWidget *host, QString organizationId, std::optional<QString> memberId)>;

// The AI radio log's hub for the organisation; the radio-names action and the test recording
// only for its radio managers (canManage).
QWidget *makeRadioProtocolScreen(AppServices &services, BackendServices &backend, RadioProtocolDrawerOpener drawer,
                                 QString organizationId, std::optional<QString> memberId, bool canManage);

// Asks the rulebook whether the member manages the radio log, then opens the hub over from.
QCoro::Task<void> openRadioProtocolHub(AppServices &services, BackendServices &backend, QPointer<QWidget> from,
                                       RadioProtocolDrawerOpener drawer, QString organizationId,
                                       std::optional<QString> memberId);

} // namespace quorvel
