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

// Opens the hub over from. A game's workspace says whether the member manages the game's settings
// (canManage); without that answer the rulebook is asked whether the member is a radio manager of
// the club (its administrators, or the radio settings' right).
QCoro::Task<void> openRadioProtocolHub(AppServices &services, BackendServices &backend, QPointer<QWidget> from,
                                       RadioProtocolDrawerOpener drawer, QString organizationId,
                                       std::optional<QString> memberId, std::optional<bool> canManage = std::nullopt);

} // namespace quorvel
