/*
 * Resolves the route to a club UUID, fills the service's flag cache for that club and then answers
 * listedFeatures() from the cache. init() must have run first: until it has found a UUID the list
 * is empty.
 */
#include "screens/beta/beta_features_state.h"

#include "services/beta/beta_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/lifetime_guard.h"
#include "utils/time_limit.h"

#include <utility>

namespace quorvel::beta {

BetaFeaturesState::BetaFeaturesState(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                                     QObject *parent)
    : QObject(parent), _env(std::move(env)), _route(std::move(organizationRoute)) {}

QCoro::Task<void> BetaFeaturesState::init() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // The lookup may take at most resolveLimit, 7000 ms; a time-out lands in the general
        // handler below, so the screen still leaves its spinner.
        auto resolving =
            guarded(alive, withTimeLimit<std::optional<QString>>(_env->resolveOrganizationUuid(_route), resolveLimit,
                                                                 _env->clock(), QStringLiteral("BetaFeatures")));
        const std::optional<QString> uuid = co_await resolving;
        if (uuid && !uuid->isEmpty()) {
            _uuid = uuid;
            BetaService &service = _env->service();
            auto priming = guarded(alive, service.primeFromPrefs(*uuid));
            co_await priming;
            // This await does not go through guarded(), which is why alive is tested below before
            // a member is touched.
            auto loading = service.loadAndCacheBetaForOrg(*uuid);
            co_await loading;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[BetaFeatures] opening: ") + errorText(std::current_exception()));
    }
    if (!alive) {
        co_return;
    }
    // Reached after a failure too: the list then shows whatever flags the cache already held.
    _loading = false;
    emit changed();
}

QList<BetaFeature> BetaFeaturesState::listedFeatures() const {
    QList<BetaFeature> listed;
    if (!_uuid) {
        return listed;
    }
    const BetaService &service = _env->service();
    for (const BetaFeature &feature : betaFeatures()) {
        if (feature.key == QLatin1String("ai_radio_protocol")) {
            continue; // reached through the drawer and the game workspace
        }
        if (service.isBetaFeatureEnabledCached(*_uuid, feature.key)) {
            listed.push_back(feature);
        }
    }
    return listed;
}

} // namespace quorvel::beta
