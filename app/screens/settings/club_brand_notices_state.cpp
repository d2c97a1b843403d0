/*
 * Passes the branding service's change signal on to the page and runs the reload, with a flag that
 * keeps a second reload from starting meanwhile.
 */
#include "screens/settings/club_brand_notices_state.h"

#include "services/branding/club_branding_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

namespace quorvel {

ClubBrandNoticesState::ClubBrandNoticesState(ClubBrandingService &clubs, QObject *parent)
    : QObject(parent), _clubs(clubs) {
    connect(&_clubs, &ClubBrandingService::changed, this, &ClubBrandNoticesState::changed);
}

// Tokens are invalidated before any member is destroyed, so a reload still waiting finds them
// dead.
ClubBrandNoticesState::~ClubBrandNoticesState() {
    _lifetime.invalidate();
}

void ClubBrandNoticesState::start() {
    fireAndForget(_clubs.initialize(), QStringLiteral("ClubBrandNotices"), QStringLiteral("initialize"));
}

QCoro::Task<void> ClubBrandNoticesState::reload() {
    auto alive = _lifetime.token();
    if (_reloading) {
        co_return;
    }
    _reloading = true;
    emit changed();
    auto refreshing = guardedFailure(alive, _clubs.refresh());
    // A null pointer means success. Either way the flag is cleared afterwards, otherwise no
    // further reload could start.
    if (const std::exception_ptr failure = co_await refreshing) {
        appLog(QStringLiteral("[ClubBrandNotices] reload failed: ") + errorText(failure));
        emit failed(widgets::kitText("brandNoticesReloadFailed"));
    }
    _reloading = false;
    emit changed();
}

} // namespace quorvel
