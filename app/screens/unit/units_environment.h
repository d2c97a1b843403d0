#pragma once

#include "models/radio_partner_layout.h"
#include "models/unit.h"
#include "platform/file_picker.h"
#include "services/repositories/radio_partner_slots.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class Clock;

// What the units screen, the unit editor, the layouts screen and the layout wizard reach of the
// running application. Units are written through the offline repository (they work offline);
// icon uploads and the layouts go to the backend directly and need a connection.
class UnitsEnvironment {
public:
    virtual ~UnitsEnvironment() = default;

    // The clock the screens' 5 s rights checks run on.
    virtual Clock &clock() = 0;
    // The stored member id ("member_id"), or empty.
    virtual QString storedMemberId() = 0;
    // Whether the rulebook allows the member the action; raises when it cannot be asked.
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;

    // The local copy's units; forceRemote asks the background refresh to run now.
    virtual QCoro::Task<std::vector<Unit>> readUnitsLocalFirst(QString organizationId, bool forceRemote) = 0;
    // Delivers the local copy's units at once and after every change, until the handle goes.
    virtual std::shared_ptr<void> watchUnits(QString organizationId, std::function<void(std::vector<Unit>)> onData) = 0;
    virtual QCoro::Task<Unit> createUnit(QString organizationId, QString name, QString icon,
                                         std::optional<QString> description, std::optional<QString> defaultResponsible,
                                         std::optional<QString> phoneNumber) = 0;
    virtual QCoro::Task<void> updateUnit(Unit unit) = 0;
    virtual QCoro::Task<void> deleteUnit(Unit unit) = 0;

    // One image file (its path and size, no bytes), or none when nothing was picked.
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(QString pickerName) = 0;
    // The whole file; raises when it cannot be read.
    virtual QByteArray readFile(QString path) = 0;
    // Stores bytes at path of "images" (overwriting) and returns the object's public address;
    // raises without a connection or when the backend refuses.
    virtual QCoro::Task<QString> uploadUnitIcon(QString storagePath, QByteArray bytes, QString contentType) = 0;
    // The public address of path in "images".
    virtual QString imagesPublicUrl(QString path) = 0;
    virtual void copyToClipboard(QString text) = 0;

    // The organisation's layouts (newest first) and one layout's units, local-first.
    virtual QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readLayoutUnits(QString layoutId,
                                                                             QString organizationId) = 0;
    virtual QCoro::Task<RadioPartnerLayout> createLayout(QString organizationId, QString name) = 0;
    virtual QCoro::Task<void> updateLayoutName(QString layoutId, QString name) = 0;
    virtual QCoro::Task<void> setLayoutType(QString layoutId, std::optional<QString> type) = 0;
    virtual QCoro::Task<void> clearLayoutTypeForOrg(QString organizationId, QString type) = 0;
    virtual QCoro::Task<void> deleteLayout(QString layoutId) = 0;
    virtual QCoro::Task<void> updateUnitPositions(QString layoutId, radio_slots::UnitPositions positions) = 0;

    // Whether the drawer can be opened, and opening it over host with destination marked.
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId,
                            bool stadiumSelected) = 0;
    virtual void push(QWidget *from, QWidget *page) = 0;
    // Closes the page (the topmost route that holds it).
    virtual void close(QWidget *page) = 0;
};

} // namespace quorvel
