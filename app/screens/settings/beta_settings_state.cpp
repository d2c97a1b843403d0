/*
 * Holds what the beta page shows and carries out its actions as coroutines. init() turns the route
 * into an organization id, and load() uses that id to fill the features and the request; redeem,
 * requestCode and toggle need the id as well. After a wait, the code checks a lifetime token or
 * relies on a guarded call before it touches members, since the object may have been destroyed
 * meanwhile. Busy flags are set before the wait and followed by changed, so the page can lock its
 * buttons. Failures reach the user through the notice signal.
 */
#include "screens/settings/beta_settings_state.h"

#include "models/beta_feature.h"
#include "screens/beta/beta_texts.h"
#include "utils/errors.h"
#include "utils/lifetime_guard.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <exception>
#include <utility>

namespace quorvel::beta {

namespace {

// Looks up the language at the time of the call, so a label follows the language set at that
// moment.
QString labelOf(const QString &value) {
    return betaFeatureLabel(widgets::KitEnvironment::languageCode(), value);
}

} // namespace

BetaSettingsState::BetaSettingsState(std::shared_ptr<BetaScreenEnvironment> env, QString organizationRoute,
                                     std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(std::move(env)), _route(std::move(organizationRoute)), _memberId(std::move(memberId)) {}

// Answers and informs in one step: on false the error notice has already been sent, so callers
// just return.
bool BetaSettingsState::requireStableConnection() {
    if (_env->allowsBulkTransfers()) {
        return true;
    }
    emit notice(BetaNoticeKind::error, betaText("betaNoConnection"));
    return false;
}

QCoro::Task<void> BetaSettingsState::init() {
    const LifetimeGuard::Token alive = _lifetime.token();
    std::optional<QString> uuid;
    try {
        auto resolving = withTimeLimit<std::optional<QString>>(_env->resolveOrganizationUuid(_route), resolveLimit,
                                                               _env->clock(), QStringLiteral("BetaSettings"));
        uuid = co_await resolving;
    } catch (...) {
        // A failed or timed out lookup is treated like an unknown organization. The block below
        // then ends loading with empty lists instead of leaving the spinner up.
        uuid.reset();
    }
    if (!alive) {
        co_return;
    }
    if (!uuid || uuid->isEmpty()) {
        _loading = false;
        emit changed();
        co_return;
    }
    _uuid = uuid;
    auto loading = load();
    co_await loading;
}

QCoro::Task<void> BetaSettingsState::load() {
    if (!_uuid) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // A local copy, so the service calls do not depend on the member across the waits.
    const QString uuid = *_uuid;
    _loading = true;
    emit changed();
    // Results are gathered in locals and stored only once everything has succeeded. If the second
    // read fails, the features from the first are dropped and the previous lists remain.
    QList<BetaFeatureRow> features;
    std::optional<BetaCodeRequest> request;
    std::exception_ptr failure;
    try {
        BetaService &service = _env->service();
        // Each of the two reads gets its own limit of 6000 ms, so together they may take up to
        // about 12 seconds.
        if (_env->allowsBulkTransfers()) {
            auto listing =
                guarded(alive, withTimeLimit<QList<BetaOrgFeature>>(service.listOrgFeatures(uuid), readLimit,
                                                                    _env->clock(), QStringLiteral("BetaSettings")));
            features = co_await listing;
            auto asking = withTimeLimit<std::optional<BetaCodeRequest>>(service.getRequestForOrg(uuid), readLimit,
                                                                        _env->clock(), QStringLiteral("BetaSettings"));
            request = co_await asking;
        } else {
            // On a restricted connection only cached features are read. The request stays empty
            // here, and storing it below clears an earlier one.
            auto listing = service.listCachedOrgFeatures(uuid);
            const auto cached = co_await listing;
            for (const auto &[key, enabled] : cached) {
                features.push_back(BetaFeatureRow{key, enabled});
            }
        }
    } catch (const CancelledException &) {
        // Cancellation is passed on and not recorded as a failure, so it never turns into an error
        // notice.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    // Loading ends before the failure check, because both outcomes must take the spinner away.
    _loading = false;
    if (failure) {
        emit changed();
        emit notice(BetaNoticeKind::error, betaText("betaLoadFailed") + betaErrorText(failure));
        co_return;
    }
    _features = features;
    _request = request;
    emit changed();
}

QCoro::Task<void> BetaSettingsState::redeem(QString codeField) {
    if (_redeeming || !requireStableConnection()) {
        co_return;
    }
    const QString code = codeField.trimmed();
    bool numeric = false;
    code.toInt(&numeric);
    // Both tests are needed: "12345" is numeric but too short, and "12a456" has the length but
    // does not convert. The text itself is sent and not the number, so "000042" keeps its leading
    // zeros.
    if (code.size() != 6 || !numeric) {
        emit notice(BetaNoticeKind::error, betaText("betaCodeSixDigits"));
        co_return;
    }
    if (!_uuid) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _redeeming = true;
    emit changed();
    // The service receives builders instead of finished texts, as the label depends on a feature
    // that is known only once the code has been looked up.
    BetaService::LabelBuilder label = [](const QString &value) { return labelOf(value); };
    BetaService::LabelBuilder body = [](const QString &featureLabel) {
        return betaText("betaNotificationUnlockedBody").arg(featureLabel);
    };
    auto redeeming = guarded(
        alive, _env->service().redeemCode(code, *_uuid, label, body, betaText("betaNotificationUnlockedTitle")));
    const BetaRedeemResult result = co_await redeeming;
    // The button is released before the result is examined, so a refused code can be corrected and
    // sent again.
    _redeeming = false;
    emit changed();
    if (!result.success) {
        emit notice(BetaNoticeKind::error, result.message);
        co_return;
    }
    emit codeAccepted();
    emit notice(BetaNoticeKind::success, betaText("betaRedeemed"));
    // The new feature is not added by hand; a fresh load brings it into the list.
    auto loading = load();
    co_await loading;
}

QCoro::Task<void> BetaSettingsState::requestCode() {
    if (!_uuid || _requesting || !requireStableConnection()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _requesting = true;
    emit changed();
    std::exception_ptr failure;
    std::optional<BetaCodeRequest> stored;
    try {
        auto requesting = _env->service().requestBetaCode(_memberId, *_uuid);
        stored = co_await requesting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    _requesting = false;
    if (failure) {
        emit changed();
        emit notice(BetaNoticeKind::error, betaText("betaRequestFailed") + betaErrorText(failure));
        // After a failed request the list and the request are read again, so the page shows what
        // the service holds and not a guess.
        auto loading = load();
        co_await loading;
        co_return;
    }
    _request = stored;
    emit changed();
    emit notice(BetaNoticeKind::success, betaText("betaRequestSent"));
}

QCoro::Task<void> BetaSettingsState::toggle(QString featureKey, bool enabled) {
    if (!_uuid) {
        co_return;
    }
    if (!requireStableConnection()) {
        emit changed(); // the switch goes back to what the list holds
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The row is changed before the service is asked, so the switch responds at once. If saving
    // fails, the load at the end replaces this value with the stored one.
    for (BetaFeatureRow &row : _features) {
        if (row.featureKey == featureKey) {
            row.enabled = enabled;
        }
    }
    emit changed();
    const QString label = labelOf(featureKey);
    const QString title = betaText(enabled ? "betaEnabledTitle" : "betaDisabledTitle");
    const QString body = label + betaText(enabled ? "betaEnabledBody" : "betaDisabledBody");
    std::exception_ptr failure;
    try {
        auto switching = _env->service().setFeatureEnabled(*_uuid, featureKey, enabled, body, title);
        co_await switching;
    } catch (...) {
        failure = std::current_exception();
    }
    // Success needs no further signal, since the row already holds the new value.
    if (!failure || !alive) {
        co_return;
    }
    emit notice(BetaNoticeKind::error, betaText("betaSaveFailed") + betaErrorText(failure));
    auto loading = load();
    co_await loading;
}

} // namespace quorvel::beta
