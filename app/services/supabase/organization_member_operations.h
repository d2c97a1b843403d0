#pragma once

#include "models/member.h"
#include "models/organization.h"
#include "services/accounts/auth_facade.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class AccountSession;

class PreferencesStore;

// The columns of an organisation the client reads. Never "*": the row's password hash is not
// readable for the client roles, and a select of every column would be refused.
inline const QString kOrganizationColumns = QStringLiteral(
    "id,organization_id,name,abbreviation,responsible_person,email,primary_color,secondary_color,logo_url,"
    "stadium_name,org_number,dashboard_code,created_at,updated_at");

// Organisation reads (memory cache, 4 s per query, the sign-in's login cache as fallback) and the
// organisation and member writes, direct or through the outbox.
class SupabaseOrganizationMemberService {
public:
    static constexpr std::chrono::milliseconds organizationReadLimit{4000};
    static inline const QString passwordAlphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

    // What the member-removed notice needs of the push service: event type, member name,
    // organisation id and name, triggering member. It must catch its own failures.
    using MemberEventNotifier =
        std::function<QCoro::Task<void>(QString eventType, QString memberName, QString organizationId,
                                        QString organizationName, std::optional<QString> triggeredByMemberId)>;
    using FunctionInvoker =
        std::function<QCoro::Task<EdgeFunctionResponse>(QString name, Json body, SessionScopePtr scope)>;

    struct Dependencies {
        SupabaseService *gateway = nullptr;
        FunctionInvoker invokeFunction;        // default: the auth facade's server-function call
        MemberEventNotifier notifyMemberEvent; // none: no notice
    };

    SupabaseOrganizationMemberService(PreferencesStore &preferences, const AccountSession &session, Clock &clock,
                                      Dependencies deps);

    QCoro::Task<Organization> getOrganization(QString reference);
    QCoro::Task<Organization> getOrganizationByUuid(QString uuid);
    QCoro::Task<QList<Member>> getMembers(QString reference);
    QCoro::Task<void> updateOrganization(QString reference, outbox_org::OrganizationChanges changes,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<Member> updateMember(QString memberId, outbox_org::MemberChanges changes,
                                     SessionScopePtr scope = nullptr);
    // A member's own change of its first and last name, the member itself the requester.
    QCoro::Task<Member> updateMemberNames(QString memberId, QString firstName, QString lastName,
                                          QString organizationId);
    QCoro::Task<void> deleteMember(QString memberId, SessionScopePtr scope = nullptr);
    static QString generateRandomPassword();

private:
    QCoro::Task<std::optional<Json>> readOrganizationRow(QString column, QString value);
    std::optional<Organization> loginCacheFallback(const QString &reference);
    QCoro::Task<QList<Member>> readMembers(QString organizationId);
    QCoro::Task<void> updateOrganizationDirect(QString reference, outbox_org::OrganizationChanges changes,
                                               SessionScopePtr scope);
    QCoro::Task<Member> updateMemberDirect(QString memberId, outbox_org::MemberChanges changes, SessionScopePtr scope);
    QCoro::Task<void> deleteMemberDirect(QString memberId, SessionScopePtr scope);
    Member pendingMember(const QString &memberId, const outbox_org::MemberChanges &changes, const Timestamp &at) const;

    SupabaseService &_gateway;
    PreferencesStore &_preferences;
    const AccountSession &_session;
    Clock &_clock;
    FunctionInvoker _invokeFunction;
    MemberEventNotifier _notifyMemberEvent;
    std::shared_ptr<SupabaseAuthFacadeService> _facade;
};

} // namespace quorvel
