#include "local_first_fixture.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"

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
    runTask(localDb->entityCache().replaceEntityPage(kOrg, true, {}, QStringLiteral("organizations"), kViewer));
    EXPECT_FALSE(runTask(reads->getOrganizationLocalFirst(QStringLiteral("88"))));
    settle();
    remote.organization = organizationRecord(QStringLiteral("FC Remote"));
    const auto fetched = runTask(reads->getOrganizationLocalFirst(QStringLiteral("77"), true, 30s, {}, kOrg));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, QStringLiteral("FC Remote"));
    EXPECT_TRUE(runTask(localDb->organizations().getOrganizationByUuid(kOrg)));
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
    runTask(localDb->organizations().replaceMembersForOrganization(kOrg, {typed}));
    mirror(QStringLiteral("members"), {});
    reads->markSynced(QStringLiteral("members:") + kViewer + u':' + kOrg);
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
    EXPECT_TRUE(runTask(localDb->syncState().isEntityTableComplete(kOrg, QStringLiteral("competitions"), kViewer)));
}

// A guest reads the host club's units and members (the protocol's radio partners and reporters):
// a stamp that another account on the device left confirms nothing of the guest's own copy.
TEST_F(OrganizationReadsTest, AnotherAccountsStampDoesNotConfirmThisAccountsEmptyClubLists) {
    remote.units = QList<Unit>();
    remote.members = QList<Member>();
    ASSERT_TRUE(runTask(reads->getUnitsLocalFirst(kOrg)).empty());
    ASSERT_TRUE(runTask(reads->getMembersLocalFirst(kOrg)).empty());
    settle();

    session = QStringLiteral("viewer-2");
    prefs->setString(QStringLiteral("auth_user_id"), *session);
    for (int read = 1; read <= 2; ++read) {
        runTask(reads->getUnitsLocalFirst(kOrg));
        runTask(reads->getMembersLocalFirst(kOrg));
        settle();
    }
    // Refreshed at once for the new account, then held by its own stamp.
    EXPECT_EQ(remote.calls.value(QStringLiteral("getUnits")), 2);
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMembers")), 2);
}

// Seasons are not part of the first download: a caller that must find the current season waits
// for the backend on the first visit, and answers the mirror after that.
TEST_F(OrganizationReadsTest, SeasonsWaitForTheBackendOnlyWhenNeverMirrored) {
    GameSeason season;
    season.id = QStringLiteral("s-1");
    season.organizationId = kOrg;
    season.season = QStringLiteral("2026/27");
    season.createdAt = Timestamp::parse(u"2026-01-01T00:00:00Z");
    remote.seasons = QList<GameSeason>{season};

    EXPECT_TRUE(runTask(reads->getGameSeasonsLocalFirst(kOrg)).empty());
    settle();
    runTask(localDb->entityCache().replaceEntityPage(kOrg, true, {}, QStringLiteral("game_seasons"), kViewer));

    const std::vector<GameSeason> fetched = runTask(reads->getGameSeasonsLocalFirst(kOrg, {}, true));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched.front().id, QStringLiteral("s-1"));
    const int calls = remote.calls.value(QStringLiteral("getGameSeasonsByUuid"));

    goOffline();
    const std::vector<GameSeason> mirrored = runTask(reads->getGameSeasonsLocalFirst(kOrg, {}, true));
    ASSERT_EQ(mirrored.size(), 1u);
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGameSeasonsByUuid")), calls);

    // Offline with nothing mirrored: the empty answer, not a hang.
    runTask(localDb->entityCache().replaceEntityPage(kOrg, true, {}, QStringLiteral("game_seasons"), kViewer));
    EXPECT_TRUE(runTask(reads->getGameSeasonsLocalFirst(kOrg, {}, true)).empty());
}

// A refresh stays with the account it started for: an account switch while it waits for the
// backend moves none of its writes into the other account's file.
TEST_F(OrganizationReadsTest, RefreshesWriteIntoTheAccountTheyStartedFor) {
    const QString other = QStringLiteral("viewer-2");
    const Timestamp created = Timestamp::parse(u"2026-01-01T00:00:00Z");
    remote.organization = organizationRecord(QStringLiteral("FC Pinned"));
    Member member = namedMember(QStringLiteral("m-1"), QStringLiteral("Anna"), QStringLiteral("Ordner"));
    member.organizationId = kOrg;
    member.memberNumber = QStringLiteral("77-1");
    remote.members = QList<Member>{member};
    Unit unit;
    unit.id = QStringLiteral("u-1");
    unit.organizationId = kOrg;
    unit.name = QStringLiteral("Ordner");
    remote.units = QList<Unit>{unit};
    Competition competition;
    competition.id = QStringLiteral("c-1");
    competition.organizationId = kOrg;
    competition.name = QStringLiteral("Liga");
    competition.createdAt = created;
    remote.competitions = QList<Competition>{competition};
    GameSeason season;
    season.id = QStringLiteral("s-1");
    season.organizationId = kOrg;
    season.season = QStringLiteral("2026/27");
    season.createdAt = created;
    remote.seasons = QList<GameSeason>{season};
    StadiumLocation location;
    location.id = QStringLiteral("p-1");
    location.organizationId = kOrg;
    location.name = QStringLiteral("Block A");
    location.createdAt = location.updatedAt = created;
    remote.stadiumLocations = QList<StadiumLocation>{location};

    using TypedCount = std::function<size_t(const DbContext &)>;
    struct Case {
        QString table;
        std::function<void()> read; // starts the refresh
        TypedCount typed;           // the typed table's rows, where the refresh writes one
    };
    const std::vector<Case> cases = {
        {QStringLiteral("organizations"), [&] { runTask(reads->getOrganizationLocalFirst(QStringLiteral("77"))); },
         [&](const DbContext &db) {
             return size_t(runTask(localDb->organizations().getOrganizationByUuid(kOrg, db)) ? 1 : 0);
         }},
        {QStringLiteral("members"), [&] { runTask(reads->getMembersLocalFirst(kOrg)); },
         [&](const DbContext &db) {
             return runTask(localDb->organizations().getMembersByOrganization(kOrg, db)).size();
         }},
        {QStringLiteral("units"), [&] { runTask(reads->getUnitsLocalFirst(kOrg)); },
         [&](const DbContext &db) { return runTask(localDb->units().getUnitsByOrganization(kOrg, db)).size(); }},
        {QStringLiteral("competitions"), [&] { runTask(reads->getCompetitionsLocalFirst(kOrg)); }, {}},
        {QStringLiteral("game_seasons"), [&] { runTask(reads->getGameSeasonsLocalFirst(kOrg)); }, {}},
        {QStringLiteral("stadium_locations"), [&] { runTask(reads->getStadiumLocationsLocalFirst(kOrg)); }, {}},
    };
    const DbContext started = runTask(localDb->database());
    const auto cachedRows = [&](const DbContext &db, const QString &table) {
        const SqlRows rows =
            runTask(db.query(QStringLiteral("SELECT count(*) AS n FROM offline_entity_cache WHERE table_name = ?"),
                             Json::array({table.toStdString()})));
        return rows.at(0).value("n", qint64(-1));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        prefs->setString(QStringLiteral("auth_user_id"), kViewer);
        session = kViewer;
        remote.duringFetch = [&] {
            prefs->setString(QStringLiteral("auth_user_id"), other);
            session = other;
        };
        c.read();
        settle();
        remote.duringFetch = {};
        const DbContext switched = runTask(localDb->database());
        ASSERT_NE(switched.scope(), started.scope());
        EXPECT_EQ(runTask(localDb->entityCache().readCachedEntities(kOrg, c.table, kViewer, started)).size(), 1u);
        EXPECT_TRUE(runTask(localDb->syncState().isEntityTableComplete(kOrg, c.table, kViewer, started)));
        EXPECT_EQ(cachedRows(switched, c.table), 0);
        if (c.typed) {
            EXPECT_EQ(c.typed(started), 1u);
            EXPECT_EQ(c.typed(switched), 0u);
        }
    }
}

} // namespace
} // namespace quorvel::test
