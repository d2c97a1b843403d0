#pragma once

#include "models/game.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/unit.h"
#include "utils/json_utils.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

// What the sign-in screens read from the backend besides the accounts services. A subsystem this
// build does not have answers none (the local-first mirror, the local game copy).
class SignInBackend {
public:
    virtual ~SignInBackend() = default;
    // The organisation from the local mirror, or none (also when there is no mirror yet).
    virtual QCoro::Task<std::optional<Organization>> getOrganizationLocalFirst(QString organizationId,
                                                                               QString organizationUuid) = 0;
    virtual QCoro::Task<Organization> getOrganizationByUuid(QString uuid) = 0;
    virtual QCoro::Task<Organization> getOrganization(QString reference) = 0;
    // The member row ("first_name", "last_name" …) or none.
    virtual QCoro::Task<std::optional<Json>> getMemberById(QString memberId) = 0;
    virtual QCoro::Task<void> upsertDeviceTokenTracking(QString deviceId, QString memberNumber) = 0;
    // The displayable address of a logo path, or none.
    virtual QCoro::Task<std::optional<QString>> resolveImageRenderUrl(QString reference) = 0;
    virtual QCoro::Task<std::optional<Game>> getLocalGame(QString gameId) = 0;
    virtual QCoro::Task<Game> getRemoteGame(QString gameId) = 0;
    // Online and the device's offline mode off.
    virtual bool remoteReadsAllowed() const = 0;
    // Starts the organisation mirror of the new account without waiting; nothing without a mirror.
    virtual void startOrganizationMirror(QString organizationUuid, QString userId) = 0;
    // The organisation's units and members as the local-first reads answer them (which also
    // starts their refresh); a failure without a local copy.
    virtual QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) = 0;
    // The file of the organisation's offline download at relativePath, or none.
    virtual std::optional<QString> offlineFilePath(QString organizationId, QString relativePath) = 0;
};

} // namespace quorvel
