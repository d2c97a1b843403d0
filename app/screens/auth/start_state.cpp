/*
 * Turns the ids a device has stored into one of two signals. checkExistingLogin reads the ids,
 * lets the auth service restore its session, looks for the organisation and emits resume; the
 * other paths end in showEntries, which emits entriesShown. The organisation comes from the
 * backend, then the cached JSON, then a record built from single preferences, so being offline
 * does not stop a resume. The coroutine can outlive the object: it works on its own copy of the
 * context and checks the lifetime token before it touches the object.
 */
#include "screens/auth/start_state.h"

#include "platform/preference_reads.h"
#include "services/accounts/account_session.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QColor>

using namespace std::chrono_literals;

namespace quorvel {

StartState::StartState(SignInContext ctx, QObject *parent) : QObject(parent), _ctx(ctx) {}

// The flag is cleared before the signal, so a slot that asks isCheckingLogin() already gets false.
// The resume path does not come through here and leaves the flag true.
void StartState::showEntries() {
    _isCheckingLogin = false;
    emit entriesShown();
}

QCoro::Task<void> StartState::checkExistingLogin() {
    // The token is taken before the first suspension, because the object may be destroyed while a
    // co_await is pending. The context copy lives in the coroutine frame and stays usable after
    // that.
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    PreferencesStore &prefs = ctx.preferences;
    try {
        const SignedInMember signedIn = ctx.session().member();
        const QString organizationId = signedIn.storedOrganizationId().value_or(QString());
        const QString memberId = signedIn.storedMemberId().value_or(QString());
        const QString organizationUuid = signedIn.storedOrganizationUuid().value_or(QString());
        // A resume needs a member id and at least one organisation id. A member id with only a
        // UUID goes on; both organisation ids without a member id stop here.
        if ((organizationId.isEmpty() && organizationUuid.isEmpty()) || memberId.isEmpty()) {
            appLog(QStringLiteral("[StartScreen] No cached login data – skipping session restore"));
            if (alive) {
                showEntries();
            }
            co_return;
        }
        // Neither false nor an exception ends the check, since both are only logged. What decides
        // is whether currentUserId() has a value further down.
        try {
            const bool restored = co_await ctx.auth.ensureStartupSessionRestored(8000ms);
            appLog(QStringLiteral("[StartScreen] Startup session bootstrap: ") +
                   (restored ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (...) {
            appLog(QStringLiteral("[StartScreen] Startup session bootstrap failed: ") +
                   errorText(std::current_exception()));
        }
        const QString loginIdentifier =
            preference::readString(prefs, QStringLiteral("login_identifier")).value_or(QString());
        const bool isSystemAdmin = preference::readBool(prefs, QStringLiteral("is_system_admin")).value_or(false);
        // Asked again: the restore may have stored the organisation meanwhile.
        const bool hasOrgId = ctx.session().member().storedOrganizationId().has_value();
        // With both ids stored the key is the organisation id; with only the UUID stored it is the
        // UUID.
        const QString key = hasOrgId ? organizationId : organizationUuid;
        appLog(QStringLiteral("[StartScreen] Checking login - orgId: %1, memberId: %2, uuid: %3, identifier: %4")
                   .arg(organizationId, memberId, organizationUuid, loginIdentifier));
        if (!key.isEmpty()) {
            // Stored ids alone are not enough: without a signed-in user the entries are shown,
            // even though a member and an organisation are known.
            if (!ctx.currentUserId()) {
                appLog(QStringLiteral("[StartScreen] No active Supabase session, staying on start/login"));
                if (alive) {
                    showEntries();
                }
                co_return;
            }
            if (alive) {
                std::optional<Organization> organization;
                // A system admin skips the backend and both fallbacks, so resume carries an empty
                // organisation for them.
                if (!(isSystemAdmin || key == kSystemAdminOrganizationKey)) {
                    try {
                        const Organization loaded =
                            co_await ctx.backend.getOrganization(organizationUuid.isEmpty() ? key : organizationUuid);
                        appLog(QStringLiteral("[StartScreen] Loaded org: %1, logo: %2")
                                   .arg(loaded.name, loaded.logoUrl.value_or(QString())));
                        organization = loaded;
                    } catch (...) {
                        appLog(QStringLiteral("[StartScreen] Error loading org: ") +
                               errorText(std::current_exception()));
                        // This fallback only reads preferences and does not suspend, which matters
                        // because C++ forbids co_await inside a catch handler.
                        const QString cached =
                            preference::readString(prefs, QStringLiteral("cached_organization")).value_or(QString());
                        if (!cached.isEmpty()) {
                            // Broken JSON has its own handler, so it leads on to the minimal
                            // record and not to the outer catch, which would show the entries.
                            try {
                                organization = Organization::fromJson(Json::parse(cached.toStdString()));
                                appLog(QStringLiteral("[StartScreen] Loaded org from cached_organization"));
                            } catch (...) {
                                appLog(QStringLiteral("[StartScreen] Failed to decode cached_organization: ") +
                                       errorText(std::current_exception()));
                            }
                        }
                    }
                    // Reached when the backend failed and the cache was empty or unreadable. Each
                    // id stands in for the other: if only the UUID "u1" is stored, the key is "u1"
                    // and both id and organizationId become "u1".
                    if (!organization) {
                        Organization minimal;
                        minimal.id = organizationUuid.isEmpty() ? key : organizationUuid;
                        minimal.organizationId = organizationId.isEmpty() ? key : organizationId;
                        minimal.name =
                            preference::readString(prefs, QStringLiteral("organization_name")).value_or(organizationId);
                        // Colours are kept as text, so the defaults go through QColor::name(),
                        // which gives the "#rrggbb" form; white becomes "#ffffff".
                        minimal.primaryColor =
                            preference::readString(prefs, QStringLiteral("organization_primary_color"))
                                .value_or(QColor(theme::AppColors::brand).name());
                        minimal.secondaryColor =
                            preference::readString(prefs, QStringLiteral("organization_secondary_color"))
                                .value_or(QColor(Qt::white).name());
                        const QString logo = preference::trimmedOrEmpty(
                            preference::readString(prefs, QStringLiteral("org_logo_member_") + memberId));
                        if (!logo.isEmpty()) {
                            minimal.logoUrl = logo;
                        }
                        minimal.createdAt = ctx.clock.now().toUtc();
                        minimal.updatedAt = minimal.createdAt;
                        organization = minimal;
                        appLog(QStringLiteral("[StartScreen] Built minimal offline org fallback"));
                    }
                }
                // Asked again because the organisation request may have suspended since the last
                // check, and the signal needs a living object.
                if (!alive) {
                    co_return;
                }
                appLog(QStringLiteral("[StartScreen] Navigating to transition with org: ") +
                       (organization ? QStringLiteral("true") : QStringLiteral("false")));
                SignInTarget target;
                target.organizationId = organizationUuid.isEmpty() ? organizationId : organizationUuid;
                target.loginIdentifier = loginIdentifier;
                target.memberId = memberId;
                target.organization = organization;
                target.isSystemAdmin = isSystemAdmin;
                emit resume(target);
                co_return;
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[StartScreen] Error in checkExistingLogin: ") + errorText(std::current_exception()));
    }
    // Reached after an exception or with an empty key. A destroyed object also falls through to
    // here and emits nothing.
    if (alive) {
        showEntries();
    }
}

} // namespace quorvel
