#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "services/supabase/supabase_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// A created two-leg tie: the tie and both of its games, as the creating procedure returns them.
struct TwoLegGameTieResult {
    GameTie tie;
    Game firstLeg;
    Game secondLeg;

    // {"tie", "first_leg", "second_leg"}, each a complete row; a missing key or one that is not a
    // map is a type error.
    static TwoLegGameTieResult fromJson(const Json &json);
};

// A cup tie over two legs is created in one backend transaction (tie and both games), online or
// queued for later under one client request id, so every replay names the same creation.
class TwoLegTieOperations {
public:
    // The message of the state error that reports a creation queued for later.
    static inline const QString kQueued = QStringLiteral("TWO_LEG_TIE_QUEUED");

    // The organisation's UUID for its UUID or text code; nullopt when it is unknown.
    using OrganizationResolver = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    // resolver empty: the organisation row is read by its UUID or text code.
    explicit TwoLegTieOperations(SupabaseService &gateway, OrganizationResolver resolver = {});

    // Fails with the state error kQueued when the creation was queued instead of sent.
    QCoro::Task<TwoLegGameTieResult> createTwoLegGameTie(QString competitionId, Json firstLeg, Json secondLeg,
                                                         QString organizationId, QString seasonId,
                                                         std::optional<QString> clientRequestId = std::nullopt,
                                                         SessionScopePtr scope = nullptr);
    // nullopt when the tie or one of its legs is not available.
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString tieId);

private:
    QCoro::Task<TwoLegGameTieResult> createOnline(QString competitionId, Json firstLeg, Json secondLeg,
                                                  QString organizationId, QString seasonId, QString clientRequestId,
                                                  SessionScopePtr scope);
    QCoro::Task<std::optional<QString>> resolveOrganization(QString reference);
    [[noreturn]] static void throwQueued();

    SupabaseService &_gateway;
    OrganizationResolver _resolver;
};

} // namespace quorvel
