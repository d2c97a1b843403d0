/*
 * Translates the sharing service into texts and runs the conversations around it: permission
 * before a start, a question before opening the shared game, and a question before an account is
 * left. Nothing is cached here; each text is worked out from the service at the moment of the
 * call, and the service's change signal is passed on so that widgets read again. The coroutines
 * take a token from _lifetime before they wait, because the widget that owns this object can go
 * away while a dialog or a request is still open.
 */
#include "screens/live_location/live_location_share_state.h"

#include "generated_l10n/app_localizations.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"

#include <utility>

namespace quorvel {

LiveLocationShareState::LiveLocationShareState(LiveLocationSharingService &sharing, LiveLocationSharePrompts &prompts,
                                               QObject *parent)
    : QObject(parent), _sharing(sharing), _prompts(prompts) {
    // Signal to signal: listeners of this object need no access to the service.
    connect(&_sharing, &LiveLocationSharingService::changed, this, &LiveLocationShareState::changed);
}

LiveLocationShareState::~LiveLocationShareState() {
    // Done while the members still exist, so that coroutines holding a token learn that this
    // object is going.
    _lifetime.invalidate();
}

// The device state matters only for the game that is really shared. With game A shared and the
// device denied, A's card reads the denied text while B's card keeps the plain title, since
// isSharingGame is false for B.
QString LiveLocationShareState::switchLabel(const QString &gameId) const {
    const bool sharing = _sharing.isSharingGame(gameId);
    // The switch stays on while the share waits for the device, and says why nothing is shared.
    const char *key = sharing ? "liveLocationSharingOn" : "liveLocationShareTitle";
    if (sharing) {
        switch (_sharing.deviceState()) {
        case LiveShareDeviceState::denied:
            key = "liveLocationSwitchDenied";
            break;
        case LiveShareDeviceState::off:
            key = "liveLocationSwitchOff";
            break;
        case LiveShareDeviceState::noFix:
            key = "liveLocationSwitchNoFix";
            break;
        // Waiting for a first position keeps the ordinary "on" text, as running normally does.
        case LiveShareDeviceState::waiting:
        case LiveShareDeviceState::sharing:
            break;
        }
    }
    return activeText(key);
}

QString LiveLocationShareState::bannerText() const {
    const auto &session = _sharing.session();
    if (!session) {
        return {};
    }
    // The strip says what really happens: a share the device gives no position for says why.
    const char *key = "liveLocationBannerText";
    switch (_sharing.deviceState()) {
    case LiveShareDeviceState::denied:
        key = "liveLocationBannerDenied";
        break;
    case LiveShareDeviceState::off:
        key = "liveLocationBannerOff";
        break;
    case LiveShareDeviceState::noFix:
        key = "liveLocationBannerNoFix";
        break;
    case LiveShareDeviceState::waiting:
    case LiveShareDeviceState::sharing:
        break;
    }
    // The pairing label fills the placeholder, so each of these banner texts needs one in every
    // language.
    return activeText(key).arg(session->pairingLabel());
}

// The request is taken by value because the coroutine still needs it after its waits; geo is a
// reference and must outlive the permission question. Switching off looks at neither: it stops
// whatever share is running, whichever game the request names.
QCoro::Task<void> LiveLocationShareState::setSharing(bool on, LiveLocationShareRequest request,
                                                     GeoLocationService &geo) {
    auto alive = _lifetime.token();
    try {
        if (!on) {
            auto stopping = guarded(alive, _sharing.stop());
            co_await stopping;
            co_return;
        }
        // Without a member there is nobody to share for, so the call ends silently before the
        // device is asked for permission.
        if (request.memberId.isEmpty()) {
            co_return;
        }
        // Permission comes before the session is built, so a refusal leaves the service untouched.
        auto asking = guarded(alive, geo.ensurePermission());
        const LocationPermissionState permission = co_await asking;
        if (permission != LocationPermissionState::granted) {
            _prompts.error(activeText("liveLocationPermissionRequired"));
            co_return;
        }
        LiveShareSession session;
        session.orgUuid = request.game.organizationId;
        session.gameId = request.game.id;
        session.memberId = request.memberId;
        session.memberLabel = request.memberName;
        session.homeAbbr = request.game.homeTeam;
        session.guestAbbr = request.game.guestTeam;
        session.transform = request.georef;
        auto starting = guarded(alive, _sharing.start(session));
        co_await starting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _prompts.error(activeText("liveLocationShareFailed"));
    }
}

QCoro::Task<void> LiveLocationShareState::manageShare(OpenShare open) {
    // A copy is taken before the question, so the answer opens the game that was asked about even
    // when the share ends or changes while the dialog is up.
    const std::optional<LiveShareSession> session = _sharing.session();
    if (!session) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking =
        guarded(alive, _prompts.confirm(activeText("liveLocationManageTitle"), activeText("liveLocationManageMessage"),
                                        activeText("liveLocationManageConfirm")));
    const bool confirmed = co_await asking;
    // An empty open is allowed: the question is still asked, but confirming it then does nothing.
    if (!confirmed || !open) {
        co_return;
    }
    auto opening = guardedFailure(alive, open(*session));
    // Offline or the game is gone: nothing opens; the strip stays for another try.
    co_await opening;
}

LiveLocationExitDialogCopy LiveLocationShareState::exitCopy(LiveLocationExitGuard::Action action) {
    LiveLocationExitDialogCopy copy;
    copy.title = activeText("liveLocationExitTitle");
    if (action == LiveLocationExitGuard::Action::switchAccount) {
        copy.message = activeText("liveLocationExitSwitchMessage");
        copy.confirmLabel = activeText("liveLocationExitSwitchConfirm");
    } else {
        copy.message = activeText("liveLocationExitLogoutMessage");
        copy.confirmLabel = activeText("liveLocationExitLogoutConfirm");
    }
    return copy;
}

QCoro::Task<bool> LiveLocationShareState::confirmAndStop(LiveLocationExitGuard::Action action) {
    auto alive = _lifetime.token();
    // The question appears only for a running share. Declining returns false before the stop, so
    // the share goes on and the caller has to stay.
    if (_sharing.isSharing()) {
        const LiveLocationExitDialogCopy copy = exitCopy(action);
        auto asking = guarded(alive, _prompts.confirm(copy.title, copy.message, copy.confirmLabel));
        if (!co_await asking) {
            co_return false;
        }
    }
    // Also with nothing running: a persisted share of this account must not come back after sign-out.
    auto stopping = _sharing.stop();
    co_await stopping;
    co_return true;
}

} // namespace quorvel
