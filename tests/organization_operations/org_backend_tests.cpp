/*
 * Runs the organisation, role and consent services against the suite's gateway and database under
 * the rights of real signed-in members. A test signs in a Device, builds the service over its
 * gateway, calls it and then reads the tables by SQL, because a call that reports success proves
 * little when access rules can silently filter a write. The refusals are checked from both sides:
 * the error the caller sees and the unchanged rows. Consent tests also have to fill the list of
 * current versions before they build their service, which stores those versions first.
 */
#include "org_backend_fixture.h"

#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "support/qt_text.h"

#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class OrganizationMemberBackendTest : public OrgBackendTest {
protected:
    std::unique_ptr<SupabaseOrganizationMemberService> operationsFor(Device &device) {
        SupabaseOrganizationMemberService::Dependencies deps;
        deps.gateway = device.gateway.get();
        // The call is recorded and answered with 200 and an empty object. Nothing happens in the
        // database, so a login e-mail changed through a function is seen in functionCalls and not
        // in the tables.
        deps.invokeFunction = [this](QString name, Json body, SessionScopePtr) -> QCoro::Task<EdgeFunctionResponse> {
            functionCalls.push_back({name, body});
            co_return EdgeFunctionResponse{200, Json::object()};
        };
        return std::make_unique<SupabaseOrganizationMemberService>(*prefs, *session, clock, deps);
    }
    std::vector<std::pair<QString, Json>> functionCalls;
};

} // namespace

TEST_F(OrganizationMemberBackendTest, PasswordHashIsNeverReadableButTheNamedColumnsAre) {
    // A recognisable hash is stored first, so that a leak would be visible in the replies.
    b.sql("UPDATE public.organizations SET password_hash = 'secret-hash' WHERE id = $1", {org});
    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(admin.accessToken);
    // Selecting all columns includes the hash, so the whole request is refused with PostgreSQL's
    // missing-privilege code 42501 and not answered with the hash left out. Readers of this table
    // have to name their columns.
    const auto all = http.send("GET", "/rest/v1/organizations?select=*");
    EXPECT_TRUE(all.status == 401 || all.status == 403) << all.status;
    EXPECT_EQ(all.json()["code"], "42501");
    const auto hash = http.send("GET", "/rest/v1/organizations?select=password_hash");
    EXPECT_EQ(hash.json()["code"], "42501");
    EXPECT_FALSE(hash.body.contains("secret-hash"));

    Device device(b, admin);
    auto operations = operationsFor(device);
    // The service manages the same read because it does not ask for the hash. The blanks around
    // the number are dropped before the lookup.
    const Organization byText = runTask(operations->getOrganization(" 12345 "));
    EXPECT_EQ(byText.id, q(org));
    EXPECT_EQ(byText.name, "FC Demo");
    EXPECT_FALSE(QString::fromStdString(byText.toJson().dump()).contains("secret-hash"));
}

TEST_F(OrganizationMemberBackendTest, OrganizationReadsAreCachedInMemoryUnderBothIdentifiers) {
    Device device(b, admin);
    auto operations = operationsFor(device);
    runTask(operations->getOrganizationByUuid(q(org)));
    // The name is changed behind the service's back. The next read uses the text id although the
    // first used the UUID, and the old name shows that one read filled the cache for both.
    b.sql("UPDATE public.organizations SET name = 'Renamed' WHERE id = $1", {org});
    EXPECT_EQ(runTask(operations->getOrganization("12345")).name, "FC Demo");
    // An unknown UUID is an error and does not fall back to the cached club.
    EXPECT_THROW(runTask(operations->getOrganizationByUuid(newId())), AppException);
}

TEST_F(OrganizationMemberBackendTest, UnknownUuidMatchingTheLoginCacheGivesTheMinimalOrganization) {
    const QString unknown = newId();
    // The login cache names a UUID that the database does not have, as the only source for the
    // organisation asked for below.
    prefs->setString("organization_uuid", unknown);
    prefs->setString("organization_name", "FC Cache");
    Device device(b, admin);
    auto operations = operationsFor(device);
    // With no row to read, the UUID serves as both identifiers, the name comes from the login
    // cache and the colours are defaults.
    const Organization minimal = runTask(operations->getOrganization(unknown));
    EXPECT_EQ(minimal.id, unknown);
    EXPECT_EQ(minimal.organizationId, unknown);
    EXPECT_EQ(minimal.name, "FC Cache");
    EXPECT_EQ(minimal.primaryColor, "#001a4d");
    EXPECT_EQ(minimal.secondaryColor, "#ffffff");
    // Once the login cache names another organisation there is nothing to fall back on. A new id
    // is asked for, so that nothing kept for the first one can answer.
    prefs->setString("organization_uuid", "someone-else");
    const QString other = newId();
    try {
        runTask(operations->getOrganization(other));
        ADD_FAILURE() << "an organisation nobody has was found";
    } catch (const AppException &error) {
        EXPECT_EQ(error.message(), "Organization mit ID " + other + " nicht gefunden");
    }
}

TEST_F(OrganizationMemberBackendTest, MembersOfATextIdComeThroughTheResolvedUuid) {
    Device device(b, steward);
    auto operations = operationsFor(device);
    // Members refer to their club by UUID, so the number 12345 has to be resolved first. The
    // steward may read the whole list, the administrator included.
    const auto members = runTask(operations->getMembers("12345"));
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].memberNumber, "12345-1");
    EXPECT_EQ(members[1].memberNumber, "12345-2");
    // An unknown club gives an empty member list, whereas reading the organisation itself by an
    // unknown UUID throws.
    EXPECT_TRUE(runTask(operations->getMembers(newId())).isEmpty());
}

TEST_F(OrganizationMemberBackendTest, OrganizationUpdateIsVerifiedAgainstTheAccessRules) {
    Device stewardDevice(b, steward);
    auto stewardOps = operationsFor(stewardDevice);
    outbox_org::OrganizationChanges changes;
    changes.name = QStringLiteral("Hijacked");
    try {
        // The access rules filter the steward's update down to no rows, which the database does
        // not treat as an error. The service has to check what was applied and raise 42501 itself,
        // or the caller would believe the name had changed.
        runTask(stewardOps->updateOrganization("12345", changes));
        ADD_FAILURE() << "a filtered update looked applied";
    } catch (const supabase::BackendException &error) {
        EXPECT_EQ(error.code(), "42501");
        EXPECT_EQ(error.message(), "Organization update was not applied completely");
    }
    // A refusal must not be queued for later: sending it again under the same rights could not
    // succeed.
    EXPECT_TRUE(stewardDevice.outbox->added.isEmpty());
    EXPECT_EQ(one("SELECT name FROM public.organizations WHERE id = $1", {org}), "FC Demo");

    Device adminDevice(b, admin);
    auto adminOps = operationsFor(adminDevice);
    // Puts the old name into the cache, so that the last check can tell whether the update also
    // replaced the cached organisation.
    runTask(adminOps->getOrganization(q(org)));
    changes.name = QStringLiteral("FC Demo 1900");
    changes.primaryColor = QStringLiteral("#aa0000");
    runTask(adminOps->updateOrganization(q(org), changes));
    EXPECT_EQ(one("SELECT name || ' ' || primary_color FROM public.organizations WHERE id = $1", {org}),
              "FC Demo 1900 #aa0000");
    EXPECT_EQ(runTask(adminOps->getOrganization("12345")).name, "FC Demo 1900");
}

TEST_F(OrganizationMemberBackendTest, MemberUpdateRules) {
    Device device(b, admin);
    auto operations = operationsFor(device);
    // Starts with a verified number, so that both an ignored change and a cleared verification can
    // be seen.
    b.sql("UPDATE public.members SET phone_e164 = '+491701', phone_verified_at = now() WHERE id = $1",
          {steward.memberId});

    outbox_org::MemberChanges sameEmail;
    sameEmail.email = QStringLiteral("  12345-2@CLUB.test ");
    sameEmail.phoneE164 = QStringLiteral("+49999");
    Member updated = runTask(operations->updateMember(q(steward.memberId), sameEmail));
    EXPECT_TRUE(functionCalls.empty());
    EXPECT_EQ(updated.email, "12345-2@CLUB.test");
    EXPECT_EQ(updated.phoneE164, "+491701"); // updatePhone false: the number is ignored

    // With updatePhone set, a blank number means removal. The verification time has to go with it,
    // or a number entered later would appear verified.
    outbox_org::MemberChanges clearPhone;
    clearPhone.updatePhone = true;
    clearPhone.phoneE164 = QStringLiteral("   ");
    updated = runTask(operations->updateMember(q(steward.memberId), clearPhone));
    EXPECT_FALSE(updated.phoneE164);
    EXPECT_EQ(
        one("SELECT coalesce(phone_verified_at::text, 'none') FROM public.members WHERE id = $1", {steward.memberId}),
        "none");

    // A different address also changes the login, which an ordinary table update does not reach,
    // so the service goes through the server function. The recorded list holds one call because
    // the two updates before made none.
    outbox_org::MemberChanges newEmail;
    newEmail.email = QStringLiteral("new@club.test");
    newEmail.requesterMemberId = q(admin.memberId);
    runTask(operations->updateMember(q(steward.memberId), newEmail));
    ASSERT_EQ(functionCalls.size(), 1u);
    EXPECT_EQ(functionCalls[0].first, "update-member-email");
    EXPECT_EQ(functionCalls[0].second["newEmail"], "new@club.test");

    // A blank address is rejected as an application error; unlike the phone number, the e-mail
    // cannot be cleared this way.
    outbox_org::MemberChanges blank;
    blank.email = QStringLiteral("  ");
    EXPECT_THROW(runTask(operations->updateMember(q(steward.memberId), blank)), AppException);
}

TEST_F(OrganizationMemberBackendTest, MemberWithoutTheRightCannotChangeAnotherMember) {
    Device device(b, steward);
    auto operations = operationsFor(device);
    outbox_org::MemberChanges changes;
    changes.firstName = QStringLiteral("Mallory");
    // The steward may read the administrator's row but not change it, and here the service reports
    // the refusal as a backend error.
    EXPECT_THROW(runTask(operations->updateMember(q(admin.memberId), changes)), supabase::BackendException);
    EXPECT_EQ(one("SELECT first_name FROM public.members WHERE id = $1", {admin.memberId}), "Ada");

    // The procedures behind the server functions check the caller as well.
    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(steward.accessToken);
    auto reply = http.sendJson("POST", "/rest/v1/rpc/delete_member", {{"p_member_id", admin.memberId}});
    EXPECT_EQ(reply.json()["code"], "42501");
    reply = http.sendJson("POST", "/rest/v1/rpc/update_member_email",
                          {{"p_member_id", admin.memberId}, {"p_new_email", "mallory@evil.test"}});
    EXPECT_EQ(reply.json()["code"], "42501");
    // The login address lives in auth.users and not in the member row, so it is checked there to
    // show that the refused procedure did not get halfway.
    EXPECT_EQ(one("SELECT email FROM auth.users WHERE id = $1", {admin.userId}), "12345-1@club.test");
}

TEST_F(OrganizationMemberBackendTest, DeleteMemberProcedureLeavesATombstoneAndIsSafeToResend) {
    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(admin.accessToken);
    // The same deletion is sent twice, as after a lost reply. The second call meets an already
    // deleted member and still answers 200 with success.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto reply = http.sendJson("POST", "/rest/v1/rpc/delete_member", {{"p_member_id", steward.memberId}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json()["success"], true);
    }
    // The member row stays and carries a deletion time, the login is really removed, and no live
    // role assignment is left.
    EXPECT_EQ(one("SELECT (sync_deleted_at IS NOT NULL)::text FROM public.members WHERE id = $1", {steward.memberId}),
              "true");
    EXPECT_EQ(one("SELECT count(*)::text FROM auth.users WHERE id = $1", {steward.userId}), "0");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.member_roles WHERE member_id = $1 AND sync_deleted_at IS NULL",
                  {steward.memberId}),
              "0");

    Device device(b, admin);
    auto operations = operationsFor(device);
    // Rows with a deletion time are left out of the list, so of the two seeded members the
    // administrator remains.
    EXPECT_EQ(runTask(operations->getMembers(q(org))).size(), 1);

    const auto email = http.sendJson("POST", "/rest/v1/rpc/update_member_email",
                                     {{"p_member_id", admin.memberId}, {"p_new_email", " Ada@Club.test "}});
    EXPECT_EQ(email.status, 200) << email.body.toStdString();
    EXPECT_EQ(one("SELECT email FROM auth.users WHERE id = $1", {admin.userId}), "ada@club.test");
}

TEST_F(OrganizationMemberBackendTest, DeleteMemberReadsTheRowFirstAndTellsTheClub) {
    Device device(b, admin);
    std::vector<QStringList> notices;
    SupabaseOrganizationMemberService::Dependencies deps;
    deps.gateway = device.gateway.get();
    deps.invokeFunction = [](QString, Json, SessionScopePtr) -> QCoro::Task<EdgeFunctionResponse> {
        co_return EdgeFunctionResponse{200, Json::object()};
    };
    // Collects the notice's arguments as plain text, with a marker when no acting member is given,
    // so that one comparison covers them all.
    deps.notifyMemberEvent = [&notices](QString type, QString name, QString orgId, QString orgName,
                                        std::optional<QString> trigger) -> QCoro::Task<void> {
        notices.push_back({type, name, orgId, orgName, trigger.value_or("<none>")});
        co_return;
    };
    // The stored member id carries blanks on purpose; the notice below has to name it without
    // them.
    prefs->setString("member_id", q(" " + admin.memberId + " "));
    SupabaseOrganizationMemberService operations(*prefs, *session, clock, deps);
    runTask(operations.deleteMember(q(steward.memberId)));
    // Lets queued events run before counting, so that a notice sent after the deletion has
    // returned is included.
    drainEvents();
    ASSERT_EQ(notices.size(), 1u);
    // The removed member's name comes from the row and not from the caller, who passed only an id.
    // It has to be read before the deletion, after which it may no longer be available.
    EXPECT_EQ(notices[0], (QStringList{"member_removed", "Paul Steward", q(org), "FC Demo", q(admin.memberId)}));

    // A refused deletion reports the function's error.
    deps.invokeFunction = [](QString, Json, SessionScopePtr) -> QCoro::Task<EdgeFunctionResponse> {
        // The status is a success code, yet the body holds an error. The service has to look at
        // the body too, or a refused deletion would pass as done.
        co_return EdgeFunctionResponse{202, Json{{"error", "Member is the owner"}}};
    };
    SupabaseOrganizationMemberService refusing(*prefs, *session, clock, deps);
    try {
        runTask(refusing.deleteMember(q(admin.memberId)));
        ADD_FAILURE();
    } catch (const AppException &error) {
        EXPECT_EQ(error.message(), "Member is the owner");
    }
}

namespace {

// Role tests use a service that has the gateway as its only dependency, so the acting member can
// only come from the signed-in session or the call's arguments.
class RoleBackendTest : public OrgBackendTest {
protected:
    std::unique_ptr<SupabaseRolePermissionService> rolesFor(Device &device) {
        SupabaseRolePermissionService::Dependencies deps;
        deps.gateway = device.gateway.get();
        return std::make_unique<SupabaseRolePermissionService>(deps);
    }
    // Permissions are granted by id while tests speak of keys; this looks the id up in the stored
    // catalogue.
    std::string permissionId(const std::string &key) {
        return one("SELECT id FROM public.permissions WHERE key = $1", {key});
    }
};

// Keeps the order of the list, because the order of roles is part of what is checked.
QStringList roleNames(const QList<Role> &roles) {
    QStringList out;
    for (const auto &r : roles) {
        out << r.name;
    }
    return out;
}

// Sorted, since the order of a role's permissions is not checked. Expected lists therefore have to
// be written in alphabetical order.
QStringList keys(const Role &role) {
    QStringList out;
    for (const auto &p : role.permissions) {
        out << p.key;
    }
    out.sort();
    return out;
}

} // namespace

TEST_F(RoleBackendTest, RolesComeInDescendingNameOrderWithTheirPermissions) {
    // The third role begins with Z and was added last, so descending name order puts it first.
    // Both the order of creation and ascending order would put Admin first.
    seed.role(org, "Zeugwart", {"settings_manage_radio", "gameday_chat"});
    Device device(b, steward);
    auto roles = rolesFor(device);
    const auto list = runTask(roles->getRoles("12345"));
    EXPECT_EQ(roleNames(list), (QStringList{"Zeugwart", "Steward", "Admin"}));
    EXPECT_EQ(keys(list[0]), (QStringList{"gameday_chat", "settings_manage_radio"}));
    EXPECT_EQ(keys(list[1]), (QStringList{"gameday_protocol_view"}));
    // An upper-case UUID counts as a text id, finds no club by it and reads the roles by the
    // unchanged reference, which the backend still matches.
    EXPECT_EQ(runTask(roles->getRoles(q(org).toUpper())).size(), 3);
    EXPECT_TRUE(runTask(roles->getRoles("99999")).isEmpty());
}

TEST_F(RoleBackendTest, RoleUpdateFilteredByTheAccessRulesFailsAndKeepsThePermissions) {
    Device device(b, steward);
    auto roles = rolesFor(device);
    try {
        // The steward tries to rename the own role and give it the admin permission in one call.
        runTask(roles->updateRole(std::nullopt, QStringLiteral("Boss"), QStringList{q(permissionId("admin"))},
                                  q(stewardRole)));
        ADD_FAILURE() << "a filtered role update looked applied";
    } catch (const supabase::BackendException &error) {
        EXPECT_EQ(error.code(), "42501");
        EXPECT_EQ(error.message(), "Role update was not applied completely");
    }
    EXPECT_TRUE(device.outbox->added.isEmpty());
    // The permissions are as before, so the refused rename did not let the second half of the call
    // through.
    EXPECT_EQ(keys(runTask(roles->getRole(q(stewardRole)))), (QStringList{"gameday_protocol_view"}));
}

TEST_F(RoleBackendTest, PermissionReplacementIsAllOrNothing) {
    Device device(b, admin);
    auto roles = rolesFor(device);
    // Name and description are left out and stay unchanged, while the permission list is replaced
    // as a whole: the seeded gameday_protocol_view is gone afterwards.
    const Role changed = runTask(roles->updateRole(
        std::nullopt, std::nullopt, QStringList{q(permissionId("gameday_chat")), q(permissionId("gameday_todos"))},
        q(stewardRole)));
    EXPECT_EQ(keys(changed), (QStringList{"gameday_chat", "gameday_todos"}));

    const QString unknown = newId();
    // One id is valid and one belongs to no permission. If the valid one were kept or the old ones
    // were already deleted, the role would end up with rights nobody chose; the previous two have
    // to remain.
    EXPECT_THROW(runTask(roles->updateRole(std::nullopt, std::nullopt, QStringList{q(permissionId("admin")), unknown},
                                           q(stewardRole))),
                 supabase::BackendException);
    EXPECT_EQ(keys(runTask(roles->getRole(q(stewardRole)))), (QStringList{"gameday_chat", "gameday_todos"}));
}

TEST_F(RoleBackendTest, CreateAndDeleteRoleWithVerification) {
    Device device(b, admin);
    auto roles = rolesFor(device);
    const Role created = runTask(
        roles->createRole(QStringLiteral("Ordnungsdienst"), "Ordner", "12345", {q(permissionId("gameday_chat"))}));
    // The club was given by its number, and the stored role carries the resolved UUID.
    EXPECT_EQ(created.organizationId, q(org));
    EXPECT_EQ(keys(created), (QStringList{"gameday_chat"}));
    // A replay of the same creation adds nothing and answers the same role.
    const Role replayed = runTask(roles->createRole(QStringLiteral("Ordnungsdienst"), "Ordner", "12345",
                                                    {q(permissionId("gameday_chat"))}, created.id));
    EXPECT_EQ(replayed.id, created.id);
    EXPECT_EQ(one("SELECT count(*)::text FROM public.roles WHERE name = 'Ordner'"), "1");

    runTask(roles->deleteRole(created.id));
    // The deletion is a mark on the row, so the query counts the roles without a deletion time.
    EXPECT_EQ(one("SELECT count(*)::text FROM public.roles WHERE id = $1 AND sync_deleted_at IS NULL",
                  {created.id.toStdString()}),
              "0");
    // Deleting a role again is an error, because no live row is left to change. This differs from
    // the member procedure above, which accepts a repeated call.
    EXPECT_THROW(runTask(roles->deleteRole(created.id)), supabase::BackendException);

    Device stewardDevice(b, steward);
    auto stewardRoles = rolesFor(stewardDevice);
    try {
        // The steward's deletion is filtered and not rejected by the database, so the message
        // comes from the service's check that the row was really changed.
        runTask(stewardRoles->deleteRole(q(adminRole)));
        ADD_FAILURE();
    } catch (const supabase::BackendException &error) {
        EXPECT_EQ(error.message(), "Role delete was not applied completely");
    }
}

TEST_F(RoleBackendTest, MemberWithoutTheRightCannotAssignARole) {
    Device device(b, steward);
    auto roles = rolesFor(device);
    // The steward names himself as both assigner and receiver of the admin role. The call fails
    // and nothing is queued.
    EXPECT_THROW(runTask(roles->assignRoleToMember(q(steward.memberId), q(steward.memberId), q(adminRole))),
                 supabase::BackendException);
    EXPECT_TRUE(device.outbox->added.isEmpty());
    // The second way to the same assignment is tried as well, since a role can also be set
    // together with a game scope. The count below covers both attempts.
    EXPECT_THROW(runTask(roles->setMemberRoleAndGameScope({}, q(steward.memberId), q(adminRole), "all")),
                 supabase::BackendException);
    EXPECT_EQ(one("SELECT count(*)::text FROM public.member_roles WHERE member_id = $1 AND role_id = $2",
                  {steward.memberId, adminRole}),
              "0");
}

TEST_F(RoleBackendTest, AssigningMemberComesFromTheSession) {
    const auto third = seed.member(org, "12345-3", {}, "Tom", "Third");
    Device device(b, admin);
    auto roles = rolesFor(device);
    // The call names the steward as the assigning member, but the request runs in the
    // administrator's session, and that member is what the row records.
    runTask(roles->assignRoleToMember(q(steward.memberId), q(third.memberId), q(stewardRole)));
    EXPECT_EQ(one("SELECT assigned_by::text FROM public.member_roles WHERE member_id = $1", {third.memberId}),
              admin.memberId);
    // The second call replaces the first assignment, so the member's row names the admin role
    // afterwards.
    runTask(roles->setLegacyMemberRole(std::nullopt, q(third.memberId), q(stewardRole)));
    runTask(roles->setLegacyMemberRole(std::nullopt, q(third.memberId), q(adminRole)));
    EXPECT_EQ(one("SELECT role_id::text FROM public.member_roles WHERE member_id = $1", {third.memberId}), adminRole);
}

TEST_F(RoleBackendTest, GameScopeIsStoredAndEchoed) {
    const auto season = seed.season(org, "2025/26");
    const QString g1 = q(seed.game(org, season));
    const QString g2 = q(seed.game(org, season));
    Device device(b, admin);
    auto roles = rolesFor(device);
    const auto selected =
        runTask(roles->setMemberRoleAndGameScope({g1, g2}, q(steward.memberId), q(stewardRole), "selected"));
    EXPECT_EQ(selected.scopeMode, "selected");
    // Compared as sets, because the order in which the games come back is not fixed.
    EXPECT_EQ(QSet<QString>(selected.gameIds.begin(), selected.gameIds.end()), (QSet<QString>{g1, g2}));
    EXPECT_TRUE(selected.allowsGame(g1));

    // A game is passed along with the mode "all". The mode wins and the list is dropped, so the
    // stored scope cannot contradict itself.
    const auto all = runTask(roles->setMemberRoleAndGameScope({g1}, q(steward.memberId), q(stewardRole), "all"));
    EXPECT_EQ(all.scopeMode, "all");
    EXPECT_TRUE(all.gameIds.isEmpty());
    const auto read = runTask(roles->getMemberRoleGameScope(q(steward.memberId)));
    EXPECT_EQ(read.roleId, q(stewardRole));
    EXPECT_EQ(read.scopeMode, "all");
    // A mode other than the known ones is an application error instead of being stored.
    EXPECT_THROW(runTask(roles->setMemberRoleAndGameScope({}, q(steward.memberId), q(stewardRole), "some")),
                 AppException);
}

namespace {

// Builds a version marked as current with a new id on each call, so two versions with the same key
// and number are still different rows. Leaving published empty gives a version without a
// publication time.
LegalDocumentVersion version(const char *key, qint64 number, std::optional<const char *> published,
                             bool requiresConsent = true) {
    LegalDocumentVersion v;
    v.id = newId();
    v.documentKey = QString::fromLatin1(key);
    v.versionNumber = number;
    v.requiresConsent = requiresConsent;
    v.isCurrent = true;
    if (published) {
        v.publishedAt = Timestamp::parse(QString::fromLatin1(*published));
    }
    return v;
}

// Searches the service's own mapping backwards, so tests can start from a document key. A key
// without a column gives an empty name.
QString columnForKey(const QString &key) {
    for (const auto &column : LegalConsentOperations::consentColumns()) {
        if (LegalConsentOperations::documentKeyForColumn(column) == key) {
            return column;
        }
    }
    return {};
}

class ConsentBackendTest : public OrgBackendTest {
protected:
    // Stores the versions held in current as German rows and returns the service, so current has
    // to be filled first. A version without a publication time is stored with the present time,
    // while the object the provider hands out keeps it empty.
    std::unique_ptr<LegalConsentOperations> consentsFor(Device &device) {
        // Consent rows refer to stored versions, so the versions the provider hands out exist.
        for (const auto &v : current) {
            b.sql("INSERT INTO public.legal_document_versions (id, document_key, language_code, version_number, "
                  "requires_consent, published_at) VALUES ($1, $2, 'de', $3, $4, coalesce($5::timestamptz, now())) "
                  "ON CONFLICT DO NOTHING",
                  {v.id.toStdString(), v.documentKey.toStdString(), std::to_string(v.versionNumber),
                   v.requiresConsent ? "true" : "false",
                   v.publishedAt ? std::optional<std::string>(v.publishedAt->toIso8601().toStdString())
                                 : std::optional<std::string>()});
        }
        // The provider ignores the language it is asked for and reads current when called.
        // Requests for "de" and "en" therefore see the same versions in these tests.
        return std::make_unique<LegalConsentOperations>(*device.gateway,
                                                        [this](QString) -> QCoro::Task<QList<LegalDocumentVersion>> {
                                                            co_return QList<LegalDocumentVersion>(current);
                                                        });
    }
    QList<LegalDocumentVersion> current;
};

} // namespace

// Only an acceptance of the very version row in force counts: not one of the same number in the
// other language, not one of an older version, not a column time alone.
TEST_F(ConsentBackendTest, OnlyAnAcceptanceOfTheCurrentVersionRowCounts) {
    // The two times differ, so the result shows which one was used: with a valid acceptance it has
    // to be the acceptance's time and not the column's.
    const char *columnTime = "2025-06-01T10:00:00Z";
    const char *acceptedTime = "2025-07-01T00:00:00Z";
    enum class Accepted { none, current, otherLanguage, older };
    // One arrangement of a current version, its consent column and an acceptance. An empty
    // expected value means that no consent counts.
    struct Row {
        const char *name;
        LegalDocumentVersion current;
        bool columnSet;
        Accepted accepted;
        std::optional<const char *> expected;
    };
    // A consent needs both the column set and an acceptance of the current version. Documents that
    // ask for none take their publication time instead, or the start of 1970 when there is none.
    const Row rows[] = {
        {"v1 without its row", version("privacy_policy", 1, "2025-08-01T00:00:00Z"), true, Accepted::none,
         std::nullopt},
        {"v2 published before the column, without its row", version("privacy_policy", 2, "2025-05-01T00:00:00Z"), true,
         Accepted::none, std::nullopt},
        {"the same number in English", version("terms", 2, "2025-05-01T00:00:00Z"), true, Accepted::otherLanguage,
         std::nullopt},
        {"an older version", version("terms", 5, "2025-09-01T00:00:00Z"), true, Accepted::older, std::nullopt},
        {"row of the current version", version("dpa", 4, "2025-09-01T00:00:00Z"), true, Accepted::current,
         acceptedTime},
        {"row while the column is cleared", version("dpa", 6, "2025-09-01T00:00:00Z"), false, Accepted::current,
         std::nullopt},
        {"no consent needed, empty column", version("tom", 2, "2025-03-03T00:00:00Z", false), false, Accepted::none,
         "2025-03-03T00:00:00Z"},
        {"no consent needed, no publication", version("tom", 2, std::nullopt, false), false, Accepted::none,
         "1970-01-01T00:00:00Z"},
    };
    Device device(b, admin);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        current = {row.current};
        if (!row.current.requiresConsent) {
            // Versions without consent only count when some current version asks for one.
            current.push_back(version("dpa", 1, "2025-01-01T00:00:00Z"));
        }
        auto consents = consentsFor(device);
        // A column name cannot be bound as a parameter, so it is joined into the statement; it
        // comes from the service's fixed list of columns.
        const std::string column = (columnForKey(row.current.documentKey)).toStdString();
        b.sql("UPDATE public.organizations SET " + column + " = $2 WHERE id = $1",
              {org, row.columnSet ? std::optional<std::string>(columnTime) : std::nullopt});
        std::optional<std::string> acceptedVersion;
        const std::string key = row.current.documentKey.toStdString();
        const std::string number = std::to_string(row.current.versionNumber);
        // The acceptance refers to the current row itself, or to a second version stored just for
        // this case: the same number in English, or the German version one number lower, such as
        // terms 4 when 5 is in force.
        if (row.accepted == Accepted::current) {
            acceptedVersion = row.current.id.toStdString();
        } else if (row.accepted == Accepted::otherLanguage || row.accepted == Accepted::older) {
            const bool english = row.accepted == Accepted::otherLanguage;
            acceptedVersion = newId().toStdString();
            b.sql("INSERT INTO public.legal_document_versions (id, document_key, language_code, version_number) "
                  "VALUES ($1, $2, $3, $4::int)",
                  {acceptedVersion, key, english ? "en" : "de",
                   english ? number : std::to_string(row.current.versionNumber - 1)});
        }
        if (acceptedVersion) {
            // Key and number are copied from the version row that was accepted, so the acceptance
            // agrees with it and only the choice of the row decides.
            b.sql("INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, "
                  "document_key, version_number, accepted_at) "
                  "SELECT $1, id, document_key, version_number, $3 FROM public.legal_document_versions WHERE id = $2",
                  {org, acceptedVersion, acceptedTime});
        }
        // The language is given in capitals, so the call also has to cope with a code that is not
        // in lower case.
        const auto times = runTask(consents->getOrganizationLegalConsentTimestamps("12345", "DE"));
        const auto got = times.value(QString::fromStdString(column));
        if (row.expected) {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->microsSinceEpoch(), Timestamp::parse(QString::fromLatin1(*row.expected)).microsSinceEpoch());
        } else {
            // The message reads the time although got should be empty. That is fine, because the
            // streamed text is evaluated only when the check has failed and a value is there.
            EXPECT_FALSE(got) << " gave " << got->toIso8601().toStdString();
        }
        // Clears the acceptances so the next row starts without one; the club and the signed-in
        // device are shared by all rows.
        b.sql("DELETE FROM public.organization_legal_document_acceptances");
    }
}

TEST_F(ConsentBackendTest, OrganizationConsentTakesTheActingMemberFromTheSession) {
    current = {version("terms", 2, "2025-01-01T00:00:00Z")};
    Device device(b, admin);
    auto consents = consentsFor(device);
    // The call expects the name of a consent column. The document key "terms" is refused as a
    // wrong argument before any consent is stored.
    EXPECT_THROW(runTask(consents->acceptOrganizationLegalConsent("terms", "de", "12345")), ArgumentError);
    // The steward is named as the acting member, but the administrator is signed in, and the
    // acceptance and the log both have to show the administrator.
    runTask(consents->acceptOrganizationLegalConsent("terms_accepted_at", "de", "12345", q(steward.memberId)));
    EXPECT_EQ(one("SELECT member_id::text || ' ' || member_name FROM public.organization_legal_document_acceptances"),
              admin.memberId + " Ada Admin");
    EXPECT_EQ(one("SELECT member_id::text || ' ' || action FROM public.organization_legal_consent_log"),
              admin.memberId + " accepted");
    EXPECT_TRUE(runTask(consents->getOrganizationLegalConsentTimestamps(q(org), "de")).value("terms_accepted_at"));

    const auto history = runTask(consents->getOrganizationLegalConsentHistory("terms_accepted_at", "12345"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["action"], "accepted");

    // After the revocation the consent no longer counts, and the acceptance row is marked as
    // deleted instead of being removed.
    runTask(consents->revokeOrganizationLegalConsent("terms_accepted_at", "de", std::nullopt, "12345"));
    EXPECT_FALSE(runTask(consents->getOrganizationLegalConsentTimestamps("12345", "de")).value("terms_accepted_at"));
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_document_acceptances "
                  "WHERE sync_deleted_at IS NULL"),
              "0");
}

TEST_F(ConsentBackendTest, ConsentOfAMemberWithoutTheRightIsNotReportedAsAccepted) {
    current = {version("privacy_policy", 1, "2025-01-01T00:00:00Z")};
    Device device(b, steward);
    auto consents = consentsFor(device);
    // The refusal has to reach the caller as an error, and the read after it confirms that no
    // consent became visible.
    EXPECT_THROW(runTask(consents->acceptOrganizationLegalConsent("privacy_policy_accepted_at", "de", "12345")),
                 supabase::BackendException);
    EXPECT_FALSE(
        runTask(consents->getOrganizationLegalConsentTimestamps("12345", "de")).value("privacy_policy_accepted_at"));
}

TEST_F(ConsentBackendTest, MemberConsentsAreTheMembersOwn) {
    current = {version("privacy_policy", 1, "2025-01-01T00:00:00Z"), version("tom", 1, "2025-02-02T00:00:00Z", false)};
    Device device(b, steward);
    auto consents = consentsFor(device);
    auto times = runTask(consents->getMemberLegalConsentTimestamps(q(steward.memberId), "en"));
    // Three different reasons show here: the privacy policy asks for consent and has none yet, tom
    // asks for none and counts from its publication, and dpa has no current version at all.
    EXPECT_FALSE(times.value("privacy_policy_accepted_at"));
    EXPECT_TRUE(times.value("tom_accepted_at"));
    EXPECT_FALSE(times.value("dpa_accepted_at"));

    runTask(consents->acceptMemberLegalConsent("privacy_policy_accepted_at", "en", q(steward.memberId)));
    EXPECT_TRUE(runTask(consents->getMemberLegalConsentTimestamps(q(steward.memberId), "en"))
                    .value("privacy_policy_accepted_at"));
    // Nobody accepts in another member's name.
    EXPECT_THROW(runTask(consents->acceptMemberLegalConsent("privacy_policy_accepted_at", "en", q(admin.memberId))),
                 supabase::BackendException);
    runTask(consents->revokeMemberLegalConsent("privacy_policy_accepted_at", "en", q(steward.memberId)));
    EXPECT_FALSE(runTask(consents->getMemberLegalConsentTimestamps(q(steward.memberId), "en"))
                     .value("privacy_policy_accepted_at"));
    // The log keeps both steps in their order. The refused attempt for the administrator left no
    // entry, otherwise there would be a third action.
    EXPECT_EQ(one("SELECT string_agg(action, ',' ORDER BY created_at) FROM public.member_legal_document_consent_log"),
              "accepted,revoked");
}

// Whoever the request names, an acceptance is stored under the signed-in member, its name and the
// server's time; a second acceptance of the same version changes nothing; and the rows, logs and
// consent columns cannot be written around the consent calls.
TEST_F(ConsentBackendTest, AcceptanceIsTheSignedInMembersWhateverTheRequestSays) {
    current = {version("terms", 2, "2025-01-01T00:00:00Z")};
    Device device(b, admin);
    auto consents = consentsFor(device);
    // Taken from the database clock, because the acceptance time is set there too. The fixture's
    // fake clock could not be compared with it.
    const std::string before = one("SELECT now()::text");
    const LegalConsentWrite first =
        runTask(consents->acceptOrganizationLegalConsent("terms_accepted_at", "de", "12345", q(steward.memberId)));
    EXPECT_TRUE(first.stored);
    ASSERT_TRUE(first.acceptedAt);
    EXPECT_EQ(one("SELECT member_id::text || ' ' || member_name FROM public.organization_legal_document_acceptances"),
              admin.memberId + " Ada Admin");
    EXPECT_EQ(one("SELECT (accepted_at >= $1::timestamptz)::text FROM public.organization_legal_document_acceptances",
                  {before}),
              "true");

    // The same version again: nothing new, the first time stays.
    const LegalConsentWrite second =
        runTask(consents->acceptOrganizationLegalConsent("terms_accepted_at", "de", "12345", std::nullopt));
    // stored tells whether this call added something, while acceptedAt tells when the consent was
    // given. On the repeat the first is false and the second still holds the original time.
    EXPECT_FALSE(second.stored);
    ASSERT_TRUE(second.acceptedAt);
    EXPECT_EQ(second.acceptedAt->microsSinceEpoch(), first.acceptedAt->microsSinceEpoch());
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_consent_log"), "1");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_document_acceptances"), "1");

    // A hostile client writing the tables or the column directly gets nothing through.
    struct Attempt {
        const char *what;
        // Each attempt is a function that starts its request when called, so the requests run one
        // after another within the loop and a failure is reported under its own name.
        std::function<QCoro::Task<supabase::PostgrestResponse>()> call;
    };
    const std::string versionId = current[0].id.toStdString();
    // These attempts run as the administrator, who may accept for the club. They show that even
    // this right does not open direct writes to the rows and the log, nor a consent in another
    // member's name.
    const Attempt attempts[] = {
        {"acceptance row naming another member",
         [&] {
             return device.gateway->rest()
                 .from(QStringLiteral("organization_legal_document_acceptances"))
                 .insert(Json{{"organization_id", org},
                              {"document_key", "terms"},
                              {"version_number", 9},
                              {"member_id", steward.memberId},
                              {"member_name", "Paul Steward"}})
                 .execute();
         }},
        {"log entry naming another member",
         [&] {
             return device.gateway->rest()
                 .from(QStringLiteral("organization_legal_consent_log"))
                 .insert(Json{{"organization_id", org},
                              {"member_id", steward.memberId},
                              {"consent_type", "terms"},
                              {"action", "accepted"}})
                 .execute();
         }},
        {"consent column set by the club's data",
         [&] {
             // The administrator may change other columns of this row, such as the name. An
             // exception is expected because the column itself is closed; a merely filtered update
             // would have ended without an error.
             return device.gateway->rest()
                 .from(QStringLiteral("organizations"))
                 .update(Json{{"dpa_accepted_at", "2030-01-01T00:00:00Z"}})
                 .eq(QStringLiteral("id"), q(org))
                 .execute();
         }},
        {"member consent for another member",
         [&] {
             return device.gateway->rest()
                 .rpc(QStringLiteral("accept_member_legal_consent"), Json{{"p_member_id", steward.memberId},
                                                                          {"p_consent_column", "terms_accepted_at"},
                                                                          {"p_document_version_id", versionId}})
                 .execute();
         }},
    };
    for (const Attempt &attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_THROW(runTask(attempt.call()), supabase::BackendException);
    }
    // The one acceptance and one log entry from above are still the only ones, so none of the
    // attempts was stored before it failed.
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_document_acceptances"), "1");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_consent_log"), "1");
    EXPECT_EQ(one("SELECT coalesce(dpa_accepted_at::text, 'none') FROM public.organizations WHERE id = $1", {org}),
              "none");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.member_legal_document_acceptances"), "0");
}

// The organisation's consent needs the owner's right to the legal documents: an administrator who
// is not the founding member is refused, and nothing is stored.
TEST_F(ConsentBackendTest, OrganizationConsentNeedsTheLegalDocumentsRight) {
    current = {version("terms", 2, "2025-01-01T00:00:00Z")};
    // This member has the same admin role as the first administrator but joined the club later, so
    // the role alone is shown not to be enough.
    const SeededMember second = seed.member(org, "12345-3", {adminRole}, "Sam", "Second");
    Device device(b, second);
    auto consents = consentsFor(device);
    try {
        runTask(consents->acceptOrganizationLegalConsent("terms_accepted_at", "de", "12345"));
        ADD_FAILURE() << "accepted without settings_legal_documents";
    } catch (const supabase::BackendException &error) {
        EXPECT_EQ(error.code(), "42501");
    }
    // The refusal leaves neither an acceptance nor a log entry behind, so the log cannot claim a
    // consent that was turned down.
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_document_acceptances"), "0");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.organization_legal_consent_log"), "0");
}

// A member's acceptance without a current version stores nothing and says so.
TEST_F(ConsentBackendTest, MemberAcceptanceWithoutACurrentVersionSaysNothingWasStored) {
    // With no versions the provider answers with an empty list, and there is nothing an acceptance
    // could refer to.
    current = {};
    Device device(b, steward);
    auto consents = consentsFor(device);
    try {
        runTask(consents->acceptMemberLegalConsent("dpa_accepted_at", "de", q(steward.memberId)));
        ADD_FAILURE() << "an acceptance that stored nothing succeeded";
    } catch (const AppException &error) {
        // The code lets a caller tell this case from other application errors without comparing
        // the message.
        EXPECT_EQ(error.code(), legalConsentNotStoredCode);
    }
    // The backend answers the same for a call without a version.
    const auto answer =
        runTask(device.gateway->rest()
                    .rpc(QStringLiteral("accept_member_legal_consent"), Json{{"p_member_id", steward.memberId},
                                                                             {"p_consent_column", "dpa_accepted_at"},
                                                                             {"p_document_version_id", nullptr}})
                    .execute());
    // The default of true makes a reply without the field fail the check, so the backend has to
    // say expressly that nothing was stored.
    EXPECT_EQ(answer.data.value("stored", Json(true)), Json(false));
    EXPECT_EQ(one("SELECT count(*)::text FROM public.member_legal_document_acceptances"), "0");
    EXPECT_EQ(one("SELECT count(*)::text FROM public.member_legal_document_consent_log"), "0");
}
