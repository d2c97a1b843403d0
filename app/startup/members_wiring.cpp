/*
 * Connects the members screen to the application services and the gateway. GatewayMembersDirectory
 * answers the screen's requests by forwarding them: accounts and passwords go to the registration
 * service, member and role changes to the operation groups, and the member list to the local-first
 * reads. It takes the session scope once, when it is built, and passes it along with the writes of
 * the operation groups and the login-code call. Pictures come from GatewayAvatarSource, which the
 * directory owns and which can also be made on its own.
 */
#include "startup/members_wiring.h"

#include "screens/members/members_screen.h"
#include "screens/members/members_state.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/created_member.h"
#include "services/accounts/registration_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/login_code_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/supabase_service.h"
#include "services/supabase/system_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"

#include <supabase/http_client.h>

#include <QGuiApplication>

namespace quorvel {

namespace {

// Holds only references, so the services and the backend must outlive it. A picture takes two
// steps: signedAvatarUrl() turns a stored path into an address, or into nothing, and download()
// fetches the bytes of such an address.
class GatewayAvatarSource final : public MemberAvatarSource {
public:
    GatewayAvatarSource(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    // The path is taken by value, so the coroutine keeps its own copy while it is suspended.
    QCoro::Task<std::optional<QString>> signedAvatarUrl(QString avatarPath) override {
        auto signing = _services.accounts().ownAccount().signedAvatarUrl(std::optional<QString>(avatarPath));
        co_return co_await signing;
    }
    QCoro::Task<std::optional<QByteArray>> download(QString url) override {
        auto downloading = downloadBytes(_backend, std::move(url));
        co_return co_await downloading;
    }

private:
    AppServices &_services;
    BackendServices &_backend;
};

// The environment of one members screen. Apart from the fixed _scope and the avatar source it
// keeps no state of its own: lists, permissions and preferences are asked from the services at
// each call, so nothing here has to be invalidated when they change.
class GatewayMembersDirectory final : public QObject, public members::MembersDirectory {
public:
    GatewayMembersDirectory(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend), _scope(backend.core().gateway().scopeForCurrentSession()),
          _avatars(services, backend) {}

    // The returned list is the first answer; onFresh is handed on to the read service for later
    // data, and minSyncInterval limits how often it syncs.
    QCoro::Task<std::vector<Member>>
    membersLocalFirst(QString organizationId, std::chrono::milliseconds minSyncInterval, OnFresh onFresh) override {
        auto reading =
            _backend.localFirstReads().getMembersLocalFirst(organizationId, minSyncInterval, std::move(onFresh));
        co_return co_await reading;
    }
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        auto asking = _services.permissions().mayDo(memberId, action);
        co_return co_await asking;
    }
    QCoro::Task<void> refreshPermissions(QString memberId, QString organizationId) override {
        auto initializing = reloadMemberPermissions(_services, std::move(memberId), std::move(organizationId));
        co_await initializing;
    }
    // The caller has to keep the returned subscription for as long as it wants to be told of
    // changes.
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return _services.permissions().addListener(std::move(listener));
    }
    bool appResumed() const override { return applicationInForeground(); }
    PreferencesStore &preferences() override { return _services.preferences(); }
    const AccountSession &account() override { return _services.session(); }
    MemberAvatarSource &avatars() override { return _avatars; }

    // Goes to the account server function rather than to the operation groups, and the JSON answer
    // is turned into a CreatedMember before it reaches the screen.
    QCoro::Task<CreatedMember> createMember(QString organizationId, members::NewMember member) override {
        CreateMemberInput input;
        input.email = member.email;
        input.firstName = member.firstName;
        input.lastName = member.lastName;
        input.organizationId = organizationId;
        input.password = member.password;
        input.phone = member.phone;
        input.description = member.description;
        auto creating = _services.accounts().registration().createMember(std::move(input));
        const Json answer = co_await creating;
        co_return createdMemberFrom(answer);
    }
    QCoro::Task<void> updateMember(QString memberId, members::MemberEdit edit, QString requesterMemberId,
                                   QString requesterOrganizationId) override {
        outbox_org::MemberChanges changes;
        changes.firstName = edit.firstName;
        changes.lastName = edit.lastName;
        changes.email = edit.email;
        changes.phoneE164 = edit.phoneE164;
        // Travels beside the number itself, so that an absent phoneE164 can be told apart: with
        // updatePhone set it is part of the change, without it the phone is not meant to be
        // touched.
        changes.updatePhone = edit.updatePhone;
        changes.description = edit.description;
        // An empty requester id is left unset instead of being sent as an empty string; the
        // organisation id below is treated the same way.
        if (!requesterMemberId.isEmpty()) {
            changes.requesterMemberId = requesterMemberId;
        }
        if (!requesterOrganizationId.isEmpty()) {
            changes.requesterOrganizationId = requesterOrganizationId;
        }
        auto updating = _backend.operations().organizations.updateMember(memberId, std::move(changes), _scope);
        co_await updating;
    }
    QCoro::Task<void> deleteMember(QString memberId) override {
        auto deleting = _backend.operations().organizations.deleteMember(memberId, _scope);
        co_await deleting;
    }
    // Uses the registration service like createMember(), not the operation groups that carry
    // updateMember() and deleteMember().
    QCoro::Task<void> resetPassword(QString memberId, QString password, QString requesterMemberId,
                                    QString organizationId) override {
        auto updating = _services.accounts().registration().updateMemberPassword(memberId, password, requesterMemberId,
                                                                                 organizationId);
        co_await updating;
    }

    // Reads through the cached lists, so the roles may be those of an earlier read.
    QCoro::Task<QList<Role>> roles(QString organizationId) override {
        auto reading = _backend.operations().cachedLists.getRolesCached(organizationId);
        co_return co_await reading;
    }
    QCoro::Task<MemberRoleGameScope> roleGameScope(QString memberId) override {
        auto reading = _backend.operations().roles.getMemberRoleGameScope(memberId);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<Game>> organizationGames(QString organizationId) override {
        // The services outlive the screen; this directory may not, once the first read returns.
        OperationGroups &operations = _backend.operations();
        auto reading = operations.organizations.getOrganization(organizationId);
        const Organization organization = co_await reading;
        // The games are looked up by the id of the organisation just read, because organizationId
        // may be a reference in another form. If the first read throws, no games are requested.
        auto games = operations.games.getAllOrganizationGamesByUuid(organization.id);
        co_return co_await games;
    }
    // Role, scope mode and chosen games go out in one call, so the caller doesn't have to order
    // separate writes; the answer is the member's resulting scope.
    QCoro::Task<MemberRoleGameScope> setRoleAndGameScope(QSet<QString> gameIds, QString memberId, QString roleId,
                                                         QString scopeMode) override {
        auto writing =
            _backend.operations().roles.setMemberRoleAndGameScope(gameIds, memberId, roleId, scopeMode, _scope);
        co_return co_await writing;
    }
    QCoro::Task<void> setLegacyRole(QString assignerMemberId, QString memberId, QString roleId) override {
        auto writing = _backend.operations().roles.setLegacyMemberRole(
            assignerMemberId.isEmpty() ? std::nullopt : std::optional<QString>(assignerMemberId), memberId, roleId,
            _scope);
        co_await writing;
    }

    bool allowsLoginCodeRequest() const override {
        const ConnectivityService &connectivity = _backend.core().connectivity();
        // Both conditions must hold: a connection that is online but doesn't allow bulk transfers
        // still gives false. The state is read at each call, so the screen has to ask again after
        // a change.
        return connectivity.state() == AppConnectivityState::online && connectivity.allowsBulkTransfers();
    }
    QCoro::Task<MemberLoginCode> createLoginCode(QString memberId, bool requiresPasswordChange) override {
        // The functions stay held while the call runs, whatever becomes of this directory.
        std::shared_ptr<ServerFunctions> functions = _backend.operations().serverFunctions.under(_scope);
        // Dereferenced only while the local pointer above holds the functions; the coroutine frame
        // keeps that pointer until the answer is in.
        auto calling = createMemberLoginCode(*functions, std::move(memberId), requiresPasswordChange);
        co_return co_await calling;
    }

    Clock &clock() override { return _services.clock(); }

private:
    AppServices &_services;
    BackendServices &_backend;
    SessionScopePtr _scope;
    GatewayAvatarSource _avatars;
};

} // namespace

std::unique_ptr<MemberAvatarSource> makeMemberAvatarSource(AppServices &services, BackendServices &backend) {
    return std::make_unique<GatewayAvatarSource>(services, backend);
}

// The directory is made here, at opening, and that moment fixes the session its scoped writes
// belong to. It is handed to the screen as its environment, and each opened screen gets a new one.
QWidget *makeMembersScreen(AppServices &services, BackendServices &backend,
                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                           std::optional<QString> memberId) {
    return screenOwningEnvironment<members::MembersScreen>(new GatewayMembersDirectory(services, backend),
                                                           std::move(drawer), std::move(organizationId),
                                                           std::move(memberId));
}

} // namespace quorvel
