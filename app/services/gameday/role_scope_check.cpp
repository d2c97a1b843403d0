/*
 * Answers whether a member's role reaches a game, and which of the member's own keys count there.
 * A private account is settled from the stored account type alone; for others the cached scope is
 * read first, then replaced and saved again when the backend answers. A failed fetch leaves the
 * cached scope in force.
 */
#include "services/gameday/role_scope_check.h"

#include "platform/preference_text.h"
#include "services/offline_data/cache_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

namespace quorvel {

QStringList roleKeysInGame(const QStringList &ownKeys, const PreferencesStore &preferences) {
    // A missing account type does not equal "private", so the member's own keys are kept.
    return storedTrimmedString(preferences, QStringLiteral("account_type")) == QStringLiteral("private") ? QStringList()
                                                                                                         : ownKeys;
}

QCoro::Task<bool> roleScopeAllowsGame(RoleScopeCheck check, QString memberId, QString gameId,
                                      QString gameOrganizationId, LifetimeGuard::Token alive) {
    PreferencesStore &prefs = check.preferences;
    if (storedTrimmedString(prefs, QStringLiteral("account_type")) == QStringLiteral("private")) {
        co_return true;
    }
    const QString organization = check.signedIn.organizationUuid();
    QString user = check.sessionUserId.value_or(QString()).trimmed();
    if (user.isEmpty()) {
        user = storedTrimmedString(prefs, QStringLiteral("auth_user_id")).value_or(QString());
    }
    // The cache is keyed by user and organisation, so a blank one ends the check here, as does a
    // game of another organisation, before the cache or the backend is asked.
    if (organization.isEmpty() || organization != gameOrganizationId.trimmed() || user.isEmpty()) {
        co_return false;
    }
    MemberGameScopeCache cache(prefs);
    std::optional<MemberRoleGameScope> scope = cache.read(user, memberId, organization);
    if (check.remoteAllowed && check.fetchScope) {
        try {
            // Anything thrown in this block, also by the save, leaves scope as the cache gave it.
            auto fetch = withTimeLimit(check.fetchScope(memberId), check.limit, check.clock, check.logTag);
            const MemberRoleGameScope fresh = co_await fetch;
            if (!alive) {
                co_return false;
            }
            cache.save(user, organization, fresh);
            scope = fresh;
        } catch (...) {
            appLog(QStringLiteral("[%1] Role scope read failed, using the stored scope: ").arg(check.logTag) +
                   errorText(std::current_exception()));
        }
    }
    // With neither a fresh nor a cached scope the answer is false.
    co_return scope && scope->allowsGame(gameId);
}

} // namespace quorvel
