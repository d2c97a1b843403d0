/*
 * Checks how roles and the permission catalogue are built from mirrored table rows alone. Static
 * helpers make the rows, mirror() puts them under a table name, and the service joins roles to
 * permissions through the grant rows. The results depend on a known viewer, held both in the
 * session and in the preferences.
 */
#include "local_first_fixture.h"

namespace quorvel::test {
namespace {

class RolesFromMirrorTest : public LocalFirstTest {
protected:
    static Json role(const char *id, const char *name) {
        return Json{{"id", id},
                    {"organization_id", kOrg.toStdString()},
                    {"name", name},
                    {"description", nullptr},
                    {"created_at", "2026-01-01T00:00:00Z"},
                    {"updated_at", "2026-01-01T00:00:00Z"}};
    }
    static Json permission(Json id, const char *key) {
        Json row{{"key", key}, {"name", key}, {"description", nullptr}, {"created_at", "2026-01-01T00:00:00Z"}};
        // A null id leaves the key out of the row instead of storing a null, which gives a
        // permission that no grant can point to.
        if (!id.is_null()) {
            row["id"] = id;
        }
        return row;
    }
    static Json grant(const char *id, const char *roleId, const char *permissionId) {
        return Json{{"id", id}, {"role_id", roleId}, {"permission_id", permissionId}};
    }
};

TEST_F(RolesFromMirrorTest, AssemblesGrantsKeepingDuplicatesAndDroppingUnknownPermissions) {
    mirror(QStringLiteral("roles"), {role("r-steward", "Steward"), role("r-empty", "Nobody"), role("r-lead", "Lead")});
    mirror(QStringLiteral("permissions"),
           {permission("p-read", "games.read"), permission("p-write", "games.write"), permission(nullptr, "orphan")});
    // g1 and g2 grant the same permission twice and both survive. g3 points to an id with no
    // permission row and g6 has no permission id, so both are dropped without failing the read.
    mirror(QStringLiteral("role_permissions"),
           {grant("g1", "r-steward", "p-read"), grant("g2", "r-steward", "p-read"), grant("g3", "r-steward", "p-gone"),
            grant("g4", "r-lead", "p-write"), grant("g5", "r-lead", "p-read"),
            Json{{"id", "g6"}, {"role_id", "r-lead"}}});

    const std::vector<Role> roles = runTask(reads->getRolesFromMirror(kOrg));

    QStringList assembled;
    for (const Role &r : roles) {
        QStringList keys;
        for (const Permission &p : r.permissions) {
            keys << p.key;
        }
        assembled << r.id + QLatin1Char('=') + keys.join(QLatin1Char(','));
    }
    // Only the roles are sorted, so their order is left open. The keys within a role are not, so
    // r-lead must list g4's permission before g5's.
    assembled.sort();
    EXPECT_EQ(assembled, (QStringList{"r-empty=", "r-lead=games.write,games.read", "r-steward=games.read,games.read"}));
}

TEST_F(RolesFromMirrorTest, NoViewerGivesEmptyListsAndABrokenRowFailsTheRead) {
    mirror(QStringLiteral("roles"), {role("r-1", "Steward")});
    mirror(QStringLiteral("permissions"), {permission("p-1", "games.read")});
    // Session and stored user id are cleared together, and both are set again below before the
    // catalogue is read.
    session.reset();
    prefs->remove(QStringLiteral("auth_user_id"));
    EXPECT_TRUE(runTask(reads->getRolesFromMirror(kOrg)).empty());
    EXPECT_TRUE(runTask(reads->getPermissionsFromMirror(kOrg)).empty());

    session = kViewer;
    prefs->setString(QStringLiteral("auth_user_id"), kViewer);
    const auto catalogue = runTask(reads->getPermissionsFromMirror(kOrg));
    // Stops the test here on a wrong size, since front() on an empty vector is undefined.
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue.front().key, QStringLiteral("games.read"));
    // This row has an id but no name or dates. One such row makes the whole read throw instead of
    // being skipped.
    mirror(QStringLiteral("roles"), {Json{{"id", "r-broken"}}});
    EXPECT_THROW(runTask(reads->getRolesFromMirror(kOrg)), AppException);
}

} // namespace
} // namespace quorvel::test
