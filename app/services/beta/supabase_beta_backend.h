#pragma once

#include "services/beta/beta_service.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/notification_push_service.h"

namespace quorvel {

// The beta tables and the redeem procedure over the gateway's REST client; switches and the
// console's writes are verified, so a write the access rules filter fails.
class SupabaseBetaBackend final : public BetaBackend {
public:
    static inline const QString requestSelect = QStringLiteral("*, organizations(name), beta_codes(code)");
    static inline const QString redemptionSelect =
        QStringLiteral("id, organization_id, feature_key, enabled, redeemed_at, organizations(name), beta_codes(code)");

    explicit SupabaseBetaBackend(SupabaseService &gateway) : _gateway(gateway), _push(gateway) {}

    QCoro::Task<Json> featureFlags(QString organizationId) override;
    QCoro::Task<Json> organizationFeatures(QString organizationId) override;
    QCoro::Task<Json> requestForOrganization(QString organizationId) override;
    QCoro::Task<Json> insertRequest(Json values) override;
    QCoro::Task<Json> redeem(QString code, QString organizationId) override;
    QCoro::Task<void> updateFeature(QString organizationId, QString featureKey, Json values) override;
    QCoro::Task<void> notifyBetaEvent(QString body, QString organizationId, QString title,
                                      std::optional<QString> triggeredByMemberId) override;
    QCoro::Task<Json> listCodes() override;
    QCoro::Task<Json> insertCode(Json values) override;
    QCoro::Task<void> updateCode(QString id, Json values) override;
    QCoro::Task<void> deleteCode(QString id) override;
    QCoro::Task<Json> listRequests() override;
    QCoro::Task<void> updateRequest(QString id, Json values) override;
    QCoro::Task<Json> listRedemptions() override;
    QCoro::Task<Json> listOrganizations() override;

private:
    // The club's beta feature rows that are not deleted, with columns.
    supabase::PostgrestQuery featuresOf(const QString &organizationId, const QString &columns);

    SupabaseService &_gateway;
    NotificationPushService _push;
};

} // namespace quorvel
