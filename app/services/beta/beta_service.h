#pragma once

#include "models/beta_feature.h"
#include "platform/preferences_store.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

class AccountSession;

// A club's request for a beta code, a row of "beta_code_requests" with the club's name and the
// assigned code embedded.
struct BetaCodeRequest {
    QString id;
    QString organizationId;
    std::optional<QString> organizationName;
    QString status = QStringLiteral("pending");
    std::optional<QString> rejectionReason;
    std::optional<QString> code;
    std::optional<QString> requestedBy;
    std::optional<QString> betaCodeId;
    std::optional<Timestamp> handledAt;
    std::optional<Timestamp> createdAt;

    static BetaCodeRequest fromJson(const Json &json);
    bool isPending() const { return status == QLatin1String("pending"); }
    bool isApproved() const { return status == QLatin1String("approved"); }
    bool isRejected() const { return status == QLatin1String("rejected"); }
};

// Which club has which unlocked feature, a row of "org_beta_features" for the console.
struct BetaRedemption {
    QString id;
    QString organizationId;
    std::optional<QString> organizationName;
    QString featureKey;
    bool enabled = false;
    std::optional<QString> code;
    std::optional<Timestamp> redeemedAt;

    static BetaRedemption fromJson(const Json &json);
};

// A feature of one club as its settings list it: the key, and whether it is on where the row
// says so with a boolean.
struct BetaOrgFeature {
    QString featureKey;
    std::optional<bool> enabled;

    static BetaOrgFeature fromJson(const Json &json);
};

struct BetaRedeemResult {
    std::optional<QString> featureKey;
    QString message;
    bool success = false;
};

struct BetaActionResult {
    QString message;
    bool success = false;
};

struct BetaOrganization {
    QString id;
    QString name;
};

// What the beta flags and codes read and write on the backend. Reads fail when the backend cannot
// answer; writes that the access rules filter fail too.
class BetaBackend {
public:
    virtual ~BetaBackend() = default;
    // "feature_key, enabled" of the club's rows, in the backend's order.
    virtual QCoro::Task<Json> featureFlags(QString organizationId) = 0;
    // All columns of the club's rows, newest redemption first.
    virtual QCoro::Task<Json> organizationFeatures(QString organizationId) = 0;
    // The club's request row with its embeds, or null.
    virtual QCoro::Task<Json> requestForOrganization(QString organizationId) = 0;
    // Inserts a request and answers the stored row with its embeds.
    virtual QCoro::Task<Json> insertRequest(Json values) = 0;
    // The answer of "redeem_beta_code", whatever its form.
    virtual QCoro::Task<Json> redeem(QString code, QString organizationId) = 0;
    virtual QCoro::Task<void> updateFeature(QString organizationId, QString featureKey, Json values) = 0;
    virtual QCoro::Task<void> notifyBetaEvent(QString body, QString organizationId, QString title,
                                              std::optional<QString> triggeredByMemberId) = 0;

    virtual QCoro::Task<Json> listCodes() = 0;
    // The stored row; a taken code fails with the backend's unique-violation code.
    virtual QCoro::Task<Json> insertCode(Json values) = 0;
    virtual QCoro::Task<void> updateCode(QString id, Json values) = 0;
    virtual QCoro::Task<void> deleteCode(QString id) = 0;
    virtual QCoro::Task<Json> listRequests() = 0;
    virtual QCoro::Task<void> updateRequest(QString id, Json values) = 0;
    virtual QCoro::Task<Json> listRedemptions() = 0;
    virtual QCoro::Task<Json> listOrganizations() = 0;
};

// The one place that knows which beta features a club has: the flags on the backend, their copy
// in the preferences ("beta_features_<club>") and the process-wide memory cache; redeeming,
// requesting and switching; and the operators' code administration.
class BetaService {
public:
    using LabelBuilder = std::function<QString(const QString &)>;
    // A six-digit code from 100000 to 999999; the default draws from the system's secure source.
    using CodeSource = std::function<quint32()>;

    static constexpr int codeAttempts = 5;

    BetaService(BetaBackend &backend, PreferencesStore &preferences, const AccountSession &session, Clock &clock,
                CodeSource codes = {});

    static QString prefsKey(const QString &organizationId) { return QStringLiteral("beta_features_") + organizationId; }
    // The stored copy with each value true only when it is the boolean true; none when absent or
    // not a JSON object.
    std::optional<std::vector<std::pair<QString, bool>>> readPrefs(const QString &organizationId) const;
    QCoro::Task<void> primeFromPrefs(QString organizationId);
    // Never fails: without an answer, the stored copy, else what the cache holds, else an empty map
    // that is not cached.
    QCoro::Task<std::vector<std::pair<QString, bool>>> loadAndCacheBetaForOrg(QString organizationId);
    QCoro::Task<std::vector<std::pair<QString, bool>>> listCachedOrgFeatures(QString organizationId);
    bool isBetaFeatureEnabledCached(const QString &organizationId, const QString &featureKey) const;
    bool anyBetaEnabledCached(const QString &organizationId) const;
    bool hasCachedEntry(const QString &organizationId) const { return _cache.contains(organizationId); }

    QCoro::Task<QList<BetaOrgFeature>> listOrgFeatures(QString organizationId);
    QCoro::Task<std::optional<BetaCodeRequest>> getRequestForOrg(QString organizationId);
    QCoro::Task<BetaCodeRequest> requestBetaCode(std::optional<QString> memberId, QString organizationId);
    // Never fails; a failure is reported in the result.
    QCoro::Task<BetaRedeemResult> redeemCode(QString code, QString organizationId,
                                             LabelBuilder featureLabelBuilder = {},
                                             LabelBuilder notificationBodyBuilder = {},
                                             std::optional<QString> notificationTitle = std::nullopt);
    QCoro::Task<void> setFeatureEnabled(QString organizationId, QString featureKey, bool enabled, QString body,
                                        QString title);

    static QString fallbackBetaFeatureLabel(const QString &value);

    // The operators' console.
    QCoro::Task<QList<BetaCode>> listBetaCodes();
    QCoro::Task<void> upsertBetaCode(QString code, QString description, QString featureValue, std::optional<QString> id,
                                     bool isActive, qint64 maxSeats, std::optional<Timestamp> validUntil);
    QCoro::Task<void> deleteBetaCode(QString id);
    QCoro::Task<BetaCode> createBetaCode(QString description, QString featureValue);
    QCoro::Task<QList<BetaCodeRequest>> listRequests();
    QCoro::Task<BetaActionResult> approveRequest(QString description, QString featureValue, BetaCodeRequest request);
    QCoro::Task<void> rejectRequest(QString reason, QString requestId);
    QCoro::Task<QList<BetaRedemption>> listRedemptions();
    QCoro::Task<BetaActionResult> assignCodeToOrg(QString code, QString organizationId,
                                                  LabelBuilder featureLabelBuilder = {},
                                                  LabelBuilder notificationBodyBuilder = {},
                                                  std::optional<QString> notificationTitle = std::nullopt);
    QCoro::Task<QList<BetaOrganization>> listOrganizations();

    // A fresh code from the code source, as six-digit text.
    QString drawCode() const;

private:
    void sendPush(QString body, QString organizationId, QString title);
    QString nowText() const;

    BetaBackend &_backend;
    PreferencesStore &_preferences;
    const AccountSession &_session;
    Clock &_clock;
    CodeSource _codes;
    QHash<QString, std::vector<std::pair<QString, bool>>> _cache;
};

} // namespace quorvel
