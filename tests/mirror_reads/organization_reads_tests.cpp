#include "local_first_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class OrganizationReadsTest : public LocalFirstTest {
protected:
    Organization organizationRecord(const QString &name) const {
        Organization organization;
        organization.id = kOrg;
        organization.organizationId = QStringLiteral("77");
        organization.name = name;
        organization.abbreviation = QStringLiteral("FCR");
        organization.responsiblePerson = QStringLiteral("Ada");
        organization.createdAt = Timestamp::parse(u"2026-01-01T00:00:00Z");
        return organization;
    }
};

TEST_F(OrganizationReadsTest, OrganisationFoundByTextIdAndFetchedOnAMissWhenAsked) {
    // Mirrored under its text id: found although the UUID given matches nothing.
    mirror(QStringLiteral("organizations"), {organizationRecord(QStringLiteral("FC Mirror")).toJson()});
    const auto mirrored =
        runTask(reads->getOrganizationLocalFirst(QStringLiteral("77"), false, 30s, {}, QStringLiteral("no-such-uuid")));
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(mirrored->name, QStringLiteral("FC Mirror"));
    settle();

    // Nothing local: without waiting the read answers none; with waiting it answers the backend's.
    runTask(localDb->replaceEntityPage(kOrg, true, {}, QStringLiteral("organizations"), kViewer));
    EXPECT_FALSE(runTask(reads->getOrganizationLocalFirst(QStringLiteral("88"))));
    settle();
    remote.organization = organizationRecord(QStringLiteral("FC Remote"));
    const auto fetched = runTask(reads->getOrganizationLocalFirst(QStringLiteral("77"), true, 30s, {}, kOrg));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, QStringLiteral("FC Remote"));
    EXPECT_TRUE(runTask(localDb->getOrganizationByUuid(kOrg)));
    // The UUID keys the stamp apart from the text id.
    EXPECT_TRUE(stampOf(QStringLiteral("organization:") + kOrg));
    EXPECT_FALSE(stampOf(QStringLiteral("organization:77")));
    settle();

    goOffline();
    EXPECT_FALSE(runTask(reads->getOrganizationLocalFirst(QStringLiteral("99"), true, 30s, {}, QStringLiteral("x"))));
}

TEST_F(OrganizationReadsTest, ConfirmedEmptyListsAndForcedRefreshes) {
    // A completed member mirror that is empty is answered as it is, not from the typed table.
    Member typed;
    typed.id = QStringLiteral("m-typed");
    typed.organizationId = kOrg;
    runTask(localDb->replaceMembersForOrganization(kOrg, {typed}));
    mirror(QStringLiteral("members"), {});
    reads->markSynced(QStringLiteral("members:") + kOrg);
    EXPECT_TRUE(runTask(reads->getMembersLocalFirst(kOrg)).empty());
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMembers")), 0);

    // An empty competition list refreshes at once, even right after a refresh.
    remote.competitions = QList<Competition>();
    for (int read = 1; read <= 2; ++read) {
        EXPECT_TRUE(runTask(reads->getCompetitionsLocalFirst(kOrg)).empty());
        settle();
        EXPECT_EQ(remote.calls.value(QStringLiteral("getCompetitions")), read);
    }
    EXPECT_TRUE(runTask(localDb->isEntityTableComplete(kOrg, QStringLiteral("competitions"), kViewer)));
}

} // namespace
} // namespace quorvel::test
