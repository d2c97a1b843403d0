#include "startup/guest_access_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "services/gameday/gameday_environment.h"
#include "services/service_errors.h"
#include "startup/app_services.h"
#include "startup/gameday_wiring.h"
#include "startup/sign_in_wiring.h"

namespace quorvel {

namespace guest_access_wiring {

StateError accessRefusal() {
    return StateError(
        QStringLiteral("Zugangsänderungen benötigen eine Internetverbindung. Es wurde nichts vorgemerkt."));
}

StateError invitationRefusal() {
    return StateError(QStringLiteral("Einladungen benötigen eine Internetverbindung. Es wurde nichts vorgemerkt."));
}

// The invite code and invitation services are not in the object graph yet: every call is refused
// with the services' own offline refusal, so the page shows its error state and changes nothing.
class UnavailableInviteCodes final : public GuestInviteCodeOperations {
public:
    QCoro::Task<std::vector<GameInviteCode>> listForGame(QString) override {
        throw accessRefusal();
        co_return {};
    }
    QCoro::Task<GameInviteCode> create(QString, qint64, GuestPermissions) override {
        throw accessRefusal();
        co_return {};
    }
    QCoro::Task<void> update(QString, bool, qint64, GuestPermissions) override {
        throw accessRefusal();
        co_return;
    }
    QCoro::Task<void> deleteCode(QString) override {
        throw accessRefusal();
        co_return;
    }
    QCoro::Task<GuestAccessResult> revokeGuestAccess(QString, QString) override {
        co_return GuestAccessResult{QStringLiteral("Error: ") + QString::fromUtf8(accessRefusal().what()), false};
    }
    QCoro::Task<std::vector<GameGuestAccessEntry>> listGuestAccessForGame(QString) override {
        throw accessRefusal();
        co_return {};
    }
    QCoro::Task<GuestPermissions> lastUsedPermissions() override { co_return GuestPermissions{}; }
};

class UnavailableMemberInvitations final : public GuestMemberInvitationOperations {
public:
    QCoro::Task<QString> sendInvitation(QString, QString, QString, std::optional<QString>, GuestPermissions) override {
        throw invitationRefusal();
        co_return {};
    }
    QCoro::Task<GameInviteTarget> resolveTarget(QString, QString) override {
        throw invitationRefusal();
        co_return {};
    }
    QCoro::Task<std::vector<GameMemberInvitation>> listForGame(QString) override {
        throw invitationRefusal();
        co_return {};
    }
};

class UnavailableGuestAccessEnvironment final : public GuestAccessEnvironment {
public:
    UnavailableGuestAccessEnvironment(AppServices &services, GameDayEnvironment &relay)
        : _services(services), _relay(relay) {
        connect(&relay, &GameDayEnvironment::lifecycleChanged, this, &GuestAccessEnvironment::lifecycleChanged);
    }

    GuestInviteCodeOperations &codes() override { return _codes; }
    GuestMemberInvitationOperations &invitations() override { return _invitations; }
    Clock &clock() override { return _services.clock(); }
    bool deviceOnline() const override { return _relay.backendOnline(); }
    bool offlineModeOn() const override { return _relay.offlineModeOn(); }
    AppLifecycleState lifecycleState() const override { return _relay.lifecycleState(); }
    std::optional<QString> storedMemberId() override {
        return signin::readString(_services.preferences(), QStringLiteral("member_id"));
    }

private:
    AppServices &_services;
    GameDayEnvironment &_relay;
    UnavailableInviteCodes _codes;
    UnavailableMemberInvitations _invitations;
};

} // namespace guest_access_wiring

QWidget *makeGameInviteCodesScreen(AppServices &services, SignInWiring &screens, Game game,
                                   GuestDrawerOpener openDrawer) {
    auto *env = new guest_access_wiring::UnavailableGuestAccessEnvironment(services, screens.gameDayEnvironment());
    auto *screen = new GameInviteCodesScreen(*env, std::move(openDrawer), std::move(game));
    // The environment goes after the screen, whose state has stopped using it by then.
    env->setParent(screen);
    return screen;
}

} // namespace quorvel
