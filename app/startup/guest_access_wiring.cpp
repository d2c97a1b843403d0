/*
 * Connects the guest access page to the application's services without the page knowing them. Two
 * adapters turn the page's operations into calls on the invite code and invitation services, and
 * the environment bundles them with the clock, connectivity, lifecycle and stored member. The
 * adapters keep no data: arguments pass through and errors travel back through the awaited tasks.
 * makeGameInviteCodesScreen() makes a new environment for each page and gives it to the screen,
 * while the services behind it are borrowed and have to outlive the page.
 */
#include "startup/guest_access_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "services/accounts/account_session.h"
#include "services/gameday/gameday_environment.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gameday_wiring.h"
#include "startup/sign_in_wiring.h"
#include "utils/clock.h"

namespace quorvel {

namespace guest_access_wiring {

// The page's operations over the root's invite code service.
class ServiceInviteCodes final : public GuestInviteCodeOperations {
public:
    explicit ServiceInviteCodes(GameInviteCodeService &service) : _service(service) {}

    // The arguments arrive by value and are moved on, so the coroutine does not depend on strings
    // of the page that may be gone by the time the answer comes. The other operations follow the
    // same pattern.
    QCoro::Task<std::vector<GameInviteCode>> listForGame(QString gameId) override {
        auto reading = _service.listForGame(std::move(gameId));
        co_return co_await reading;
    }
    QCoro::Task<GameInviteCode> create(QString gameId, qint64 maxUses, GuestPermissions permissions) override {
        auto creating = _service.create(std::move(gameId), maxUses, std::move(permissions));
        co_return co_await creating;
    }
    QCoro::Task<void> update(QString codeId, bool isActive, qint64 maxUses, GuestPermissions permissions) override {
        auto updating = _service.update(std::move(codeId), isActive, maxUses, std::move(permissions));
        co_await updating;
    }
    QCoro::Task<void> deleteCode(QString codeId) override {
        auto deleting = _service.delete_(std::move(codeId));
        co_await deleting;
    }
    // A refusal can come back as a normal result with success false and a message, so the page has
    // to look at the result as well as catch errors.
    QCoro::Task<GuestAccessResult> revokeGuestAccess(QString gameId, QString memberId) override {
        auto revoking = _service.revokeGuestAccess(std::move(gameId), std::move(memberId));
        const GameGuestAccessResult result = co_await revoking;
        // The service's type is translated into the page's own. The fields are filled by position,
        // message first and then success, so a change of order in GuestAccessResult has to be
        // followed here.
        co_return GuestAccessResult{result.message, result.success};
    }
    QCoro::Task<std::vector<GameGuestAccessEntry>> listGuestAccessForGame(QString gameId) override {
        auto reading = _service.listGuestAccessForGame(std::move(gameId));
        co_return co_await reading;
    }
    // The service answers at once, without a task. The coroutine exists to fit the page's
    // interface and has nothing to wait for.
    QCoro::Task<GuestPermissions> lastUsedPermissions() override {
        GuestPermissions remembered = _service.lastUsedPermissions();
        co_return remembered;
    }

private:
    GameInviteCodeService &_service;
};

// The page's direct invitations over the root's invitation service.
class ServiceMemberInvitations final : public GuestMemberInvitationOperations {
public:
    // Keeps a reference, not a copy, so invitations sent from the page go through the same service
    // object the backend hands to others.
    explicit ServiceMemberInvitations(GameMemberInvitationService &service) : _service(service) {}

    QCoro::Task<QString> sendInvitation(QString gameId, QString gameName, QString invitedMemberId,
                                        std::optional<QString> message, GuestPermissions permissions) override {
        auto sending = _service.sendInvitation(std::move(gameId), std::move(gameName), std::move(invitedMemberId),
                                               std::move(message), std::move(permissions));
        co_return co_await sending;
    }
    QCoro::Task<GameInviteTarget> resolveTarget(QString gameId, QString identifier) override {
        auto resolving = _service.resolveTarget(std::move(gameId), std::move(identifier));
        co_return co_await resolving;
    }
    QCoro::Task<std::vector<GameMemberInvitation>> listForGame(QString gameId) override {
        auto reading = _service.listForGame(std::move(gameId));
        co_return co_await reading;
    }

private:
    GameMemberInvitationService &_service;
};

// Combines two origins: connectivity and lifecycle come from the game-day environment, so this
// page judges them as the game-day screens do, while the clock and the member come from the
// application's services.
class AppGuestAccessEnvironment final : public GuestAccessEnvironment {
public:
    AppGuestAccessEnvironment(AppServices &services, BackendServices &backend, GameDayEnvironment &relay)
        : _services(services), _relay(relay), _codes(backend.gameInviteCodes()),
          _invitations(backend.gameMemberInvitations()) {
        // Signal to signal: the page hears the relay's lifecycle changes as if they were this
        // environment's own. Qt ends the connection when either object is destroyed.
        connect(&relay, &GameDayEnvironment::lifecycleChanged, this, &GuestAccessEnvironment::lifecycleChanged);
    }

    GuestInviteCodeOperations &codes() override { return _codes; }
    GuestMemberInvitationOperations &invitations() override { return _invitations; }
    Clock &clock() override { return _services.clock(); }
    // The answer is whether the backend is online by the relay's judgement. A device with a
    // working network can therefore still count as offline here.
    bool deviceOnline() const override { return _relay.backendOnline(); }
    bool offlineModeOn() const override { return _relay.offlineModeOn(); }
    AppLifecycleState lifecycleState() const override { return _relay.lifecycleState(); }
    // Read from the session at each call, so a change of the stored member shows without building
    // a new environment.
    std::optional<QString> storedMemberId() override { return _services.session().member().storedMemberId(); }

private:
    AppServices &_services;
    GameDayEnvironment &_relay;
    ServiceInviteCodes _codes;
    ServiceMemberInvitations _invitations;
};

} // namespace guest_access_wiring

// The relay is the sign-in wiring's environment and stays owned there. The page owns just the
// environment made here, so closing the page leaves the relay untouched for the other screens.
QWidget *makeGameInviteCodesScreen(AppServices &services, BackendServices &backend, SignInWiring &screens, Game game,
                                   GuestDrawerOpener openDrawer) {
    // The environment goes after the screen, whose state has stopped using it by then.
    return screenOwningEnvironment<GameInviteCodesScreen>(
        new guest_access_wiring::AppGuestAccessEnvironment(services, backend, screens.gameDayEnvironment()),
        std::move(openDrawer), std::move(game));
}

} // namespace quorvel
