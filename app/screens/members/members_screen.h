#pragma once

#include "models/game.h"
#include "models/member.h"
#include "models/role.h"
#include "platform/preferences_store.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/members/member_rules.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/organization/member_avatar_loader.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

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

// The answer of a login code request: the payload and its expiry, or the refusal's code.
struct LoginCodeAnswer {
    int status = 0;
    Json body;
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

    // memberNumber, email and the rest as the server function answers.
    virtual QCoro::Task<Json> createMember(QString organizationId, NewMember member) = 0;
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
    virtual QCoro::Task<LoginCodeAnswer> createLoginCode(QString memberId, bool requiresPasswordChange) = 0;

    virtual Clock &clock() = 0;
};

// The member management of one organisation: the list, its search, and the operations of its menu.
class MembersScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds permissionPeriod{5000};
    static constexpr std::chrono::milliseconds listSyncInterval{30000};

    MembersScreen(MembersDirectory &directory, std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                  std::optional<QString> memberId, QWidget *parent = nullptr);
    ~MembersScreen() override;

    QCoro::Task<void> load(bool forceRemoteSync = false);
    QCoro::Task<void> loadPermissions();
    QCoro::Task<void> refreshPermissionsInBackground();
    // The timer's work, when the screen is on top in the foreground.
    void permissionTick();

    const std::vector<Member> &members() const { return _members; }
    const std::vector<Member> &shownMembers() const { return _shown; }
    bool loading() const { return _loading; }
    bool mayManageRoles() const { return _mayManageRoles; }
    QLineEdit *searchField() const { return _search; }
    QToolButton *addButton() const { return _add; }
    std::optional<QString> effectiveMemberId() const;

    QCoro::Task<void> showMemberMenu(Member member);
    QCoro::Task<void> runAction(MemberAction action, Member member);
    QCoro::Task<void> addMember();
    QCoro::Task<void> editMember(Member member);
    QCoro::Task<void> deleteMember(Member member);
    QCoro::Task<void> resetPassword(Member member);
    QCoro::Task<void> manageRoles(Member member);
    QCoro::Task<void> createLoginQrCode(Member member);
    QCoro::Task<void> showPasswordResultDialog(QString memberNumber, QString password, QString title,
                                               std::optional<QString> email = std::nullopt);

private:
    // The deletion once the user has agreed to it.
    QCoro::Task<void> deleteConfirmed(Member member);
    void setMembersState(std::vector<Member> members);
    void applyFilter();
    void rebuild();
    QWidget *buildMemberCard(const Member &member);
    void openDrawer();

    MembersDirectory &_directory;
    std::optional<home::AppMenuDrawerContext> _drawerContext;
    QString _organizationId;
    std::optional<QString> _memberId;
    std::vector<Member> _members;
    std::vector<Member> _shown;
    bool _loading = true;
    bool _mayManageRoles = false;
    bool _refreshRunning = false;
    bool _checkRunning = false;
    QTimer *_permissionTimer;
    ChangeKeyBroadcaster::Subscription _permissionSubscription;
    QToolButton *_add;
    QToolButton *_menu;
    QWidget *_spinner;
    QWidget *_content;
    QLineEdit *_search;
    QVBoxLayout *_list;
    QPointer<home::AppMenuDrawerOverlay> _drawer;
    LifetimeGuard _lifetime;
};

// The login code with its countdown, dimmed once it expired.
class LoginQrCodeDialogBody : public QWidget {
    Q_OBJECT

public:
    LoginQrCodeDialogBody(QString payload, QDateTime expiresAt, bool requiresPasswordChange, Clock &clock,
                          QWidget *parent = nullptr);
    std::chrono::milliseconds remaining() const;
    bool expired() const { return remaining().count() <= 0; }
    QString statusText() const;
    // What the 1 s timer does.
    void tick();

private:
    QDateTime _expiresAt;
    Clock &_clock;
    QWidget *_code;
    QLabel *_status;
    QTimer *_timer;
};

} // namespace quorvel::members
