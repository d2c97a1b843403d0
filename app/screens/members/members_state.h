#pragma once

#include "models/game.h"
#include "models/member.h"
#include "models/role.h"
#include "platform/preferences_store.h"
#include "screens/members/member_rules.h"
#include "services/accounts/created_member.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/organization/member_avatar_loader.h"
#include "services/supabase/login_code_operations.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {
class AccountSession;
}

namespace quorvel::members {

// A new member as the create form hands it to the server function.
struct NewMember {
    std::optional<QString> email;
    QString firstName;
    QString lastName;
    QString password;
    std::optional<QString> phone;
    std::optional<QString> description;
};

// A member's changed data as the edit form writes it.
struct MemberEdit {
    QString firstName;
    QString lastName;
    QString email;
    std::optional<QString> phoneE164;
    bool updatePhone = false;
    QString description;
};

// What the members screen reads and writes. The writes are bound to the session that opened it.
class MembersDirectory {
public:
    virtual ~MembersDirectory() = default;
    using OnFresh = std::function<void(std::vector<Member>)>;
    virtual QCoro::Task<std::vector<Member>>
    membersLocalFirst(QString organizationId, std::chrono::milliseconds minSyncInterval, OnFresh onFresh) = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
    virtual QCoro::Task<void> refreshPermissions(QString memberId, QString organizationId) = 0;
    virtual ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) = 0;
    // Foreground and not restricted, as the periodic refresh needs.
    virtual bool appResumed() const = 0;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
    virtual MemberAvatarSource &avatars() = 0;

    virtual QCoro::Task<CreatedMember> createMember(QString organizationId, NewMember member) = 0;
    virtual QCoro::Task<void> updateMember(QString memberId, MemberEdit edit, QString requesterMemberId,
                                           QString requesterOrganizationId) = 0;
    virtual QCoro::Task<void> deleteMember(QString memberId) = 0;
    virtual QCoro::Task<void> resetPassword(QString memberId, QString password, QString requesterMemberId,
                                            QString organizationId) = 0;

    virtual QCoro::Task<QList<Role>> roles(QString organizationId) = 0;
    virtual QCoro::Task<MemberRoleGameScope> roleGameScope(QString memberId) = 0;
    virtual QCoro::Task<std::vector<Game>> organizationGames(QString organizationId) = 0;
    virtual QCoro::Task<MemberRoleGameScope> setRoleAndGameScope(QSet<QString> gameIds, QString memberId,
                                                                 QString roleId, QString scopeMode) = 0;
    virtual QCoro::Task<void> setLegacyRole(QString assignerMemberId, QString memberId, QString roleId) = 0;

    // Online, unrestricted and fit for more than small transfers.
    virtual bool allowsLoginCodeRequest() const = 0;
    // A refusal throws (AppException with the server's code).
    virtual QCoro::Task<MemberLoginCode> createLoginCode(QString memberId, bool requiresPasswordChange) = 0;

    virtual Clock &clock() = 0;
};

// An open form while its write runs: it shows itself busy, tells a failure inside itself and closes
// once written. After the user closed it every call does nothing.
class MemberForm {
public:
    virtual ~MemberForm() = default;
    virtual void setBusy(bool busy) = 0;
    virtual void error(const QString &text) = 0;
    virtual void close() = 0;
};
using MemberFormPtr = std::shared_ptr<MemberForm>;

// What the role form starts from.
struct RoleFormInputs {
    Member member;
    // As assignableRoles orders them.
    QList<Role> roles;
    MemberRoleGameScope scope;
    // Newest first.
    std::vector<Game> games;
    RoleChoice initial;
};

// The menu, forms, questions and notices of the members screen, shown over it. The forms stay open
// while their write runs: they hand what was typed to the state (createMember, saveMember,
// resetPassword, saveRole) together with themselves.
class MembersPrompts {
public:
    virtual ~MembersPrompts() = default;
    virtual void error(const QString &text) = 0;
    virtual void success(const QString &text) = 0;
    // None when the menu closed without a choice.
    virtual QCoro::Task<std::optional<MemberAction>> chooseAction(Member member, QList<MemberAction> actions) = 0;
    virtual QCoro::Task<void> createForm() = 0;
    // True when the form closed after its write.
    virtual QCoro::Task<bool> editForm(Member member) = 0;
    virtual QCoro::Task<void> resetForm(Member member) = 0;
    // The choice that was written; none when the form closed without a write.
    virtual QCoro::Task<std::optional<RoleChoice>> roleForm(RoleFormInputs inputs) = 0;
    // The founding administrator's role cannot be changed.
    virtual QCoro::Task<void> roleProtected() = 0;
    virtual QCoro::Task<bool> confirmDelete(Member member) = 0;
    // Whether the code shall require a new password; none when the question was cancelled.
    virtual QCoro::Task<std::optional<bool>> loginCodeQuestion(Member member) = 0;
    virtual QCoro::Task<void> showLoginCode(Member member, MemberLoginCode code, bool requiresPasswordChange) = 0;
    virtual QCoro::Task<void> showPasswordResult(QString memberNumber, QString password, QString title,
                                                 std::optional<QString> email) = 0;
};

// The member management of one organisation: the sorted list and its search, whether the member
// may manage roles (checked now and then), and the operations of the member menu.
class MembersState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds listSyncInterval{30000};

    MembersState(MembersDirectory &directory, QString organizationId, std::optional<QString> memberId,
                 QObject *parent = nullptr);
    ~MembersState() override;

    // Ends every running job; later answers change nothing.
    void close();
    void setPrompts(MembersPrompts *prompts) { _prompts = prompts; }
    // The first check and the first read.
    void start();

    QCoro::Task<void> load(bool forceRemoteSync = false);
    // The list forced from the server and the rights, side by side.
    QCoro::Task<void> reloadAll();
    QCoro::Task<void> loadPermissions();
    // The periodic work: the rights read again, while the app is in the foreground.
    QCoro::Task<void> refreshPermissionsInBackground();
    void setQuery(const QString &query);

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    std::optional<QString> effectiveMemberId() const;
    MembersDirectory &directory() const { return _directory; }
    const std::vector<Member> &members() const { return _members; }
    const std::vector<Member> &shownMembers() const { return _shown; }
    const QString &query() const { return _query; }
    bool loading() const { return _loading; }
    bool mayManageRoles() const { return _mayManageRoles; }

    // The member menu and its operations, asking through the prompts.
    QCoro::Task<void> showMemberMenu(Member member);
    QCoro::Task<void> runAction(MemberAction action, Member member);
    QCoro::Task<void> addMember();
    QCoro::Task<void> editMember(Member member);
    QCoro::Task<void> deleteMember(Member member);
    QCoro::Task<void> resetPasswordOf(Member member);
    QCoro::Task<void> manageRoles(Member member);
    QCoro::Task<void> createLoginQrCode(Member member);

    // The writes of the open forms.
    QCoro::Task<void> createMember(NewMember member, MemberFormPtr form);
    QCoro::Task<void> saveMember(Member member, MemberEdit edit, MemberFormPtr form);
    QCoro::Task<void> resetPassword(Member member, QString password, MemberFormPtr form);
    QCoro::Task<void> saveRole(QString memberId, bool scopeSupported, RoleChoice wanted, MemberFormPtr form);

signals:
    void changed();

private:
    void setMembers(std::vector<Member> members);
    QCoro::Task<void> deleteConfirmed(Member member);

    MembersDirectory &_directory;
    QString _organizationId;
    std::optional<QString> _memberId;
    MembersPrompts *_prompts = nullptr;
    std::vector<Member> _members;
    std::vector<Member> _shown;
    QString _query;
    bool _loading = true;
    bool _mayManageRoles = false;
    bool _refreshRunning = false;
    bool _checkRunning = false;
    ChangeKeyBroadcaster::Subscription _permissionSubscription;
    LifetimeGuard _lifetime;
};

// What the role form's notice says was given: a role for selected games only is easily taken for none.
QString roleSavedText(const QList<Role> &roles, const RoleChoice &saved);

} // namespace quorvel::members
