/*
 * Drives the organisation services through cached list reads, logo name and path parsing,
 * organisation lookup, offline writes and legal consent reads, and checks what reaches the caller,
 * the cache, the outbox and the server. Cache tests steer time with a fake clock and replace the
 * backend with lambdas that count their calls. The gateway tests use a fake server whose canned
 * replies and recorded requests show what was really sent. Offline tests switch connectivity off
 * through a stored preference before the gateway is built, so accepted writes land in the outbox
 * and the request list stays empty.
 */
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/core/service_errors.h"
#include "services/offline_data/cache_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "support/steady_connectivity.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Builds a role for organisation "org", the same key the cache tests read and patch. Both
// timestamps are fixed and equal, so lists of these roles can differ only by id and name.
Role role(const QString &id, const QString &name) {
    Role r;
    r.id = id;
    r.organizationId = QStringLiteral("org");
    r.name = name;
    r.createdAt = Timestamp::parse(u"2025-01-01T00:00:00Z");
    r.updatedAt = r.createdAt;
    return r;
}

// The creation time is a parameter because cached competitions are kept in that order. A test can
// therefore insert them in the opposite order and still know the expected result.
Competition competition(const QString &id, const QString &name, const char *createdAt) {
    Competition c;
    c.id = id;
    c.organizationId = QStringLiteral("org");
    c.name = name;
    c.createdAt = Timestamp::parse(QString::fromLatin1(createdAt));
    return c;
}

// Keeps the order of the input, so comparing the result checks the sorting of the list as well as
// its content.
QStringList names(const QList<Role> &roles) {
    QStringList out;
    for (const auto &r : roles) {
        out << r.name;
    }
    return out;
}

// The cached lists over a real preferences file, a fake clock and backend reads the test controls.
class CachedListsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, which this list relies on: the directory must
    // exist before its path goes to the preferences, and the cache needs both preferences and
    // clock. The source lambdas capture this and look at the backend fields only when a read runs,
    // so those fields may be declared after lists.
    CachedListsTest()
        : prefs(dir.filePath("prefs.json")), cache(prefs, clock),
          lists(cache,
                SupabaseCacheService::Sources{[this](QString) -> QCoro::Task<QList<Competition>> {
                                                  // Counted before the failure check, so a refused
                                                  // read counts as an attempt too.
                                                  ++competitionReads;
                                                  if (failReads) {
                                                      // The lambda is a coroutine, so the exception is
                                                      // stored in its task and surfaces where the task is
                                                      // awaited, as a failed network read would.
                                                      throw AppException(QStringLiteral("backend down"));
                                                  }
                                                  co_return QList<Competition>(backendCompetitions);
                                              },
                                              [](QString) -> QCoro::Task<QList<Unit>> { co_return QList<Unit>{}; },
                                              [this](QString) -> QCoro::Task<QList<Role>> {
                                                  ++roleReads;
                                                  if (failReads) {
                                                      throw AppException(QStringLiteral("backend down"));
                                                  }
                                                  co_return QList<Role>(backendRoles);
                                              }}) {
        // A fixed start time makes the age of a cached entry depend on clock.advance alone, not on
        // how long the test takes.
        clock.setNow(Timestamp::parse(u"2026-03-01T12:00:00Z"));
    }

    QTemporaryDir dir;
    FakeClock clock;
    PreferencesStore prefs;
    CacheService cache;
    SupabaseCacheService lists;
    QList<Competition> backendCompetitions;
    QList<Role> backendRoles;
    bool failReads = false;
    int competitionReads = 0;
    int roleReads = 0;
};

} // namespace

// Checks both sides of the freshness limit with a backend whose content has changed meanwhile. The
// returned id tells where the answer came from: c1 is the cached copy, c2 the new backend list.
TEST_F(CachedListsTest, CachedListIsServedUntilTenMinutesThenTheReadWaitsForTheBackend) {
    backendCompetitions = {competition("c1", "Liga", "2025-01-01T00:00:00Z")};
    runTask(lists.getCompetitionsCached("org"));
    ASSERT_EQ(competitionReads, 1);

    backendCompetitions = {competition("c2", "Pokal", "2025-02-01T00:00:00Z")};
    failReads = true;
    // 600 seconds is exactly the limit and still counts as fresh. One more second, 601 in total,
    // makes the entry too old to be served without waiting for the backend.
    clock.advance(std::chrono::seconds(600));
    // Still fresh at exactly 10 minutes: the cached list comes back although the refresh fails.
    auto served = runTask(lists.getCompetitionsCached("org"));
    ASSERT_EQ(served.size(), 1);
    EXPECT_EQ(served[0].id, "c1");
    // Lets the background refresh run into its failure while failReads is still set. Otherwise it
    // could finish after the reset below and store c2, and the last read would no longer show that
    // an expired list waits for the backend.
    drainEvents();

    failReads = false;
    clock.advance(std::chrono::seconds(1));
    auto fresh = runTask(lists.getCompetitionsCached("org"));
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh[0].id, "c2");
}

// With no cached list to fall back on, the backend error must reach the caller; an empty list
// would look like an organisation without roles.
TEST_F(CachedListsTest, NothingCachedAndBackendDownFailsTheRead) {
    failReads = true;
    EXPECT_THROW(runTask(lists.getRolesCached("org")), AppException);
}

// Storing r1 twice must leave one entry, since records are matched by id. The list comes back
// sorted by name, not in insertion order: beta, Alpha, beta goes in and Alpha, beta comes out.
TEST_F(CachedListsTest, UpsertIntoEmptyCacheThenReadReturnsThatRecordAndRefreshes) {
    runTask(lists.upsertRoleInCache("org", role("r1", "beta")));
    runTask(lists.upsertRoleInCache("org", role("r2", "Alpha")));
    runTask(lists.upsertRoleInCache("org", role("r1", "beta")));
    backendRoles = {role("r9", "From backend")};
    EXPECT_EQ(names(runTask(lists.getRolesCached("org"))), (QStringList{"Alpha", "beta"}));
    drainEvents();
    // One read in total means the three upserts did not ask the backend and the cached read
    // started one refresh. The count is taken before the next read, which may start another.
    EXPECT_EQ(roleReads, 1);
    EXPECT_EQ(names(runTask(lists.getRolesCached("org"))), (QStringList{"From backend"}));
}

// The later competition is inserted first, yet the cache must hold the January entry at index 0
// and the June entry at index 1. The raw cached JSON is compared, so a patch for an unknown id may
// neither add a record nor alter an existing one.
TEST_F(CachedListsTest, CompetitionPatchesKeepCreationOrderAndIgnoreUnknownIds) {
    runTask(lists.upsertCompetitionInCache("org", competition("late", "B", "2025-06-01T00:00:00Z")));
    runTask(lists.upsertCompetitionInCache("org", competition("early", "A", "2025-01-01T00:00:00Z")));
    const auto before = cache.getData(SupabaseCacheService::competitionsKey("org"));
    runTask(lists.updateCompetitionNameInCache("org", "missing", "X"));
    EXPECT_EQ(cache.getData(SupabaseCacheService::competitionsKey("org")), before);

    runTask(lists.updateCompetitionNameInCache("org", "late", "Renamed"));
    runTask(lists.removeCompetitionFromCache("org", "early"));
    const auto after = cache.getData(SupabaseCacheService::competitionsKey("org"));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0]["name"], "Renamed");
    // Index 1 of the old snapshot is "late", the entry that survives. Its creation time must
    // outlive the rename, because the order of the list depends on it.
    EXPECT_EQ((*after)[0]["created_at"], (*before)[1]["created_at"]);
}

// The text after the last dot is matched without regard to case, so "a.b.WebP" gives webp. Names
// without a dot or with an ending outside the list fall back to bin and a generic type. Text from
// the file name, such as the path pieces in "evil.png/../../x", thus never ends up in the
// extension.
TEST(LogoFileTest, ExtensionsComeOnlyFromTheKnownList) {
    struct Row {
        const char *name;
        const char *extension;
        const char *type;
    };
    const Row rows[] = {
        {"LOGO.PNG", "png", "image/png"},
        {"club.jpeg", "jpeg", "image/jpeg"},
        {"a.b.WebP", "webp", "image/webp"},
        {"photo.heic", "heic", "image/heic"},
        {"logo", "bin", "application/octet-stream"},
        {"evil.png/../../x", "bin", "application/octet-stream"},
        {"x.svg", "bin", "application/octet-stream"},
    };
    for (const auto &row : rows) {
        const auto file = OrganizationLogoOperations::logoFile(QString::fromUtf8(row.name));
        EXPECT_EQ(file.extension, row.extension) << row.name;
        EXPECT_EQ(file.contentType, row.type) << row.name;
    }
}

// A reference may be a bare path inside the bucket or a full storage address. Bare paths are
// trimmed and need a known folder, so "logo.png" gives nothing. From an address, the part after
// the images bucket is taken, the query dropped and percent codes decoded: "a%20b.png?token=t"
// becomes "a b.png". An address that names no object or lies elsewhere gives nothing.
TEST(ImagesStoragePathTest, PathsAndAddressesOfTheImagesBucket) {
    struct Row {
        const char *reference;
        std::optional<QString> path;
    };
    const Row rows[] = {
        {"  org_icons/o1/o1_5.png ", QStringLiteral("org_icons/o1/o1_5.png")},
        {"stadium_maps/m.png", QStringLiteral("stadium_maps/m.png")},
        {"https://x.example/storage/v1/object/sign/images/org_icons/o1/a%20b.png?token=t",
         QStringLiteral("org_icons/o1/a b.png")},
        {"https://x.example/storage/v1/object/public/images", std::nullopt},
        {"https://x.example/other/bucket/a.png", std::nullopt},
        {"logo.png", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(OrganizationLogoOperations::imagesStoragePath(QString::fromUtf8(row.reference)), row.path)
            << row.reference;
    }
}

namespace {

// The organisation operations on the fake server, with the login cache in a real preferences file.
class OrganizationReadTest : public GatewayFixture {
protected:
    // The base SetUp comes first because it provides the gateway handed to the service. The
    // session and the service take references to the preferences, so these are created before
    // them.
    void SetUp() override {
        GatewayFixture::SetUp();
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        session = std::make_unique<AccountSession>(*prefs);
        SupabaseOrganizationMemberService::Dependencies deps;
        deps.gateway = gateway.get();
        // Answers with an empty response, so no edge function result can influence the reads
        // tested here.
        deps.invokeFunction = [](QString, Json, SessionScopePtr) -> QCoro::Task<EdgeFunctionResponse> {
            co_return EdgeFunctionResponse{};
        };
        operations = std::make_unique<SupabaseOrganizationMemberService>(*prefs, *session, clock, deps);
    }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> session;
    std::unique_ptr<SupabaseOrganizationMemberService> operations;
};

} // namespace

// The lookup makes two reads, each with its own time limit, and then turns to the stored login
// data. That data may be used only if its id equals the trimmed request: " 12345 " matches
// "12345", while "99999" ends in the not found error.
TEST_F(OrganizationReadTest, SlowBackendFallsBackToTheLoginCacheOnlyWhenItMatches) {
    struct Row {
        const char *storedTextId;
        bool found;
    };
    const Row rows[] = {{"12345", true}, {"99999", false}};
    for (const auto &row : rows) {
        // Rebuilds the fixture for each row, so an organisation remembered by the service in the
        // first row cannot answer the second.
        SetUp();
        prefs->setString("organization_name", "FC Demo");
        prefs->setString("organization_id", row.storedTextId);
        prefs->setString("organization_uuid", "7b0c3c8e-4f5a-4b8e-9d3a-2c1f0e9d8c7b");
        server.setHandler([](const RecordedRequest &) { return CannedResponse::stall(); });

        // Requests are counted relative to this number, so the waits below do not depend on what
        // the server has recorded before.
        const int before = server.requests().size();
        // Started without waiting for the result, because the test has to move the clock while the
        // read is pending. Each advance follows the arrival of a request, so that the read is
        // already under way when its time runs out.
        auto started = start(operations->getOrganization(" 12345 "));
        ASSERT_TRUE(server.waitForRequests(before + 1));
        clock.advance(std::chrono::milliseconds(4000));
        ASSERT_TRUE(server.waitForRequests(before + 2));
        // The second read (by id) runs out of time too.
        clock.advance(std::chrono::milliseconds(4000));
        ASSERT_TRUE(spinUntil([&] { return started->done; }));
        if (row.found) {
            ASSERT_FALSE(started->error) << errorText(started->error).toStdString();
            EXPECT_EQ(started->value->id, "7b0c3c8e-4f5a-4b8e-9d3a-2c1f0e9d8c7b");
            EXPECT_EQ(started->value->name, "FC Demo");
            // No colour was stored in the preferences, so this value is the default filled in for
            // an organisation rebuilt from login data.
            EXPECT_EQ(started->value->primaryColor, "#001a4d");
        } else {
            ASSERT_TRUE(started->error);
            EXPECT_EQ(errorText(started->error), "Organization mit ID 12345 nicht gefunden");
        }
    }
}

// Looks at the request itself: columns are listed by name, so password_hash is not fetched, which
// a select=* would allow. Afterwards the organisation is asked for by its uuid although it was
// first read by its text id; the request count staying at 1 proves that memory answered.
TEST_F(OrganizationReadTest, ReadOrganizationNamesItsColumnsAndIsCachedInMemory) {
    server.enqueue(CannedResponse::json(200, Json::array({Json{{"id", "7b0c3c8e-4f5a-4b8e-9d3a-2c1f0e9d8c7b"},
                                                               {"organization_id", "12345"},
                                                               {"name", "FC Demo"},
                                                               {"abbreviation", "FCD"},
                                                               {"responsible_person", "Ann"},
                                                               {"created_at", "2025-01-01T00:00:00Z"},
                                                               {"updated_at", "2025-01-01T00:00:00Z"}}})));
    const Organization org = runTask(operations->getOrganization("12345"));
    EXPECT_EQ(org.name, "FC Demo");
    ASSERT_EQ(server.requests().size(), 1);
    // Decoded first, since separators such as commas may be percent-encoded in the recorded query.
    const QByteArray query = QUrl::fromPercentEncoding(server.requests()[0].query()).toUtf8();
    EXPECT_TRUE(query.contains("select=id,organization_id,name")) << query.toStdString();
    EXPECT_FALSE(query.contains("password_hash"));
    EXPECT_FALSE(query.contains("select=*"));
    // Later reads by either identifier come from memory.
    EXPECT_EQ(runTask(operations->getOrganization("7b0c3c8e-4f5a-4b8e-9d3a-2c1f0e9d8c7b")).organizationId, "12345");
    EXPECT_EQ(server.requests().size(), 1);
}

namespace {

class OfflineWritesTest : public GatewayFixture {
protected:
    // Does not call the base SetUp but builds the gateway itself, because connectivity must be
    // ready by then. The offline flag goes into the preferences before init runs, so connectivity
    // comes up offline, and the lease is set before makeGateway is called.
    void SetUp() override {
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        session = std::make_unique<AccountSession>(*prefs);
        prefs->setBool(ConnectivityService::offlineModeKey, true);
        connectivity = steadyConnectivity(clock, reachability, *prefs);
        runTask(connectivity->init());
        writeLease = &lease;
        makeGateway(connectivity.get());
        clock.setNow(Timestamp::parse(u"2026-03-01T12:00:00Z"));
    }

    // The role operations over the gateway, caching into lists.
    std::unique_ptr<SupabaseRolePermissionService> roleOperations(SupabaseCacheService &lists) {
        SupabaseRolePermissionService::Dependencies deps;
        deps.gateway = gateway.get();
        deps.cache = &lists;
        deps.clock = &clock;
        return std::make_unique<SupabaseRolePermissionService>(deps);
    }

    // Runs on the fixture's clock, so tests can place the last confirmation at an exact distance
    // from now.
    OfflineWriteLease lease{clock};
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> session;
    FakeReachability reachability;
    std::unique_ptr<ConnectivityService> connectivity;
};

} // namespace

// An offline update still has to return a member, so one is put together from the changes: known
// fields are copied, a missing last name becomes empty, and the member number reads "pending". The
// organisation id comes from the requester's.
TEST_F(OfflineWritesTest, MemberUpdateReturnsThePendingPlaceholderAndQueuesEveryKey) {
    SupabaseOrganizationMemberService::Dependencies deps;
    deps.gateway = gateway.get();
    SupabaseOrganizationMemberService operations(*prefs, *session, clock, deps);
    outbox_org::MemberChanges changes;
    changes.firstName = QStringLiteral("Ann");
    changes.requesterOrganizationId = QStringLiteral("org-1");
    const Member member = runTask(operations.updateMember("m1", changes));
    EXPECT_EQ(member.memberNumber, "pending");
    EXPECT_EQ(member.accountType, "club");
    EXPECT_EQ(member.organizationId, "org-1");
    EXPECT_EQ(member.firstName, "Ann");
    EXPECT_EQ(member.lastName, "");
    EXPECT_EQ(member.createdAt, clock.now());
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(outbox->added.size(), 1u);
    EXPECT_EQ(outbox->added[0].first, "updateMember");
    // Comparing the dumped text fixes the names and order of the keys as well. Fields that were
    // not changed are written as null instead of being left out, and updatePhone is false
    // alongside the null phone number.
    EXPECT_EQ(outbox->added[0].second.dump(),
              R"({"memberId":"m1","firstName":"Ann","lastName":null,"email":null,"phoneE164":null,"updatePhone":false,)"
              R"("description":null,"requesterMemberId":null,"requesterOrganizationId":"org-1"})");
}

// The returned role shows no permissions although two were requested; they travel in the queued
// write instead. The returned role, the queued write and the cached entry must share one id, so
// that they stay recognisable as the same role.
TEST_F(OfflineWritesTest, RoleCreatedOfflineHasNoPermissionsAndIsInTheCachedList) {
    CacheService cache(*prefs, clock);
    // Built without backend sources, so whatever the list holds was put there by the write.
    SupabaseCacheService lists(cache, {});
    // The temporary service lives until the end of the full expression, so it outlasts the task
    // that runTask completes.
    const Role created = runTask(roleOperations(lists)->createRole(std::nullopt, "Ordner", "12345", {"p1", "p2"}));
    EXPECT_TRUE(created.permissions.isEmpty());
    EXPECT_EQ(created.organizationId, "12345");
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(outbox->added.size(), 1u);
    EXPECT_EQ(outbox->added[0].first, "createRole");
    EXPECT_EQ(outbox->added[0].second["permissionIds"], Json::array({"p1", "p2"}));
    EXPECT_EQ(outbox->added[0].second["roleId"], created.id.toStdString());
    EXPECT_EQ(outbox->added[0].second["createdAt"], "2026-03-01T12:00:00.000Z");
    const auto cached = cache.getData(SupabaseCacheService::rolesKey("12345"));
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->size(), 1u);
    EXPECT_EQ((*cached)[0]["id"], created.id.toStdString());
}

namespace {

// Gives writes with different result types the common type Task<void>, so one table can hold them.
// The task is moved into the coroutine, which keeps it alive until it is done, and its exceptions
// pass through.
template <typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

// A tie that was queued instead of sent fails with kQueued.
QCoro::Task<void> acceptQueuedTie(QCoro::Task<TwoLegGameTieResult> task) {
    try {
        co_await std::move(task);
    } catch (const StateError &error) {
        // Other state errors, including the one for an expired lease, must go on to the caller;
        // swallowing them would make a refused write look queued.
        if (error.code() != TwoLegTieOperations::kQueued) {
            throw;
        }
    }
}

} // namespace

// The writes the gateway queues itself are bounded by the same lease as the repositories' writes:
// once it ran out nothing is queued or cached, one second earlier everything is.
TEST_F(OfflineWritesTest, QueuedRoleMemberAndTieWritesHoldOnlyWhileTheLeaseHolds) {
    CacheService cache(*prefs, clock);
    SupabaseCacheService lists(cache, {});
    const auto roles = roleOperations(lists);
    SupabaseOrganizationMemberService::Dependencies memberDeps;
    memberDeps.gateway = gateway.get();
    SupabaseOrganizationMemberService members(*prefs, *session, clock, memberDeps);
    TwoLegTieOperations ties(*gateway);
    outbox_org::MemberChanges changes;
    changes.firstName = QStringLiteral("Ann");
    // Holds functions rather than tasks, because each write runs twice, once past the lease and
    // once within it. The name is also the operation type expected in the outbox.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<void>()>>> writes{
        {"createRole",
         [&] {
             return ignoreResult(roles->createRole(std::nullopt, "Ordner", "12345", {"p1", "p2"}));
         }},
        {"assignRoleToMember", [&] { return roles->assignRoleToMember(std::nullopt, "m1", "r1"); }},
        {"removeRoleFromMember", [&] { return roles->removeRoleFromMember("m1", "r1"); }},
        {"updateMember", [&] { return ignoreResult(members.updateMember("m1", changes)); }},
        {"deleteMember", [&] { return members.deleteMember("m1"); }},
        {"createTwoLegGameTie",
         [&] {
             return acceptQueuedTie(ties.createTwoLegGameTie("c1", Json::object(), Json::object(), "12345", "s1"));
         }},
    };
    const qint64 leaseSeconds = OfflineWriteLease::kLeaseSeconds;
    for (const auto &[type, write] : writes) {
        SCOPED_TRACE(type);
        outbox->added.clear();
        const auto cachedRoles = [&] { return cache.getData(SupabaseCacheService::rolesKey("12345")); };
        // Taken anew for each write, because a successful createRole leaves its role in the cached
        // list for the rows after it.
        const auto rolesBefore = cachedRoles();
        // One second more than the lease length counts as expired. The second half uses exactly
        // the lease length, which is still valid, so the two calls meet at the limit.
        lease.setLastConfirmedAt(clock.now().addSeconds(-leaseSeconds - 1));
        try {
            runTask(write());
            // Reached only if the write did not throw. It records the failure and lets the
            // remaining checks run.
            ADD_FAILURE() << "queued past the lease";
        } catch (const StateError &error) {
            EXPECT_EQ(error.code(), kOfflineWriteLeaseExpiredCode);
        }
        EXPECT_TRUE(outbox->added.empty());
        EXPECT_EQ(cachedRoles(), rolesBefore);

        lease.setLastConfirmedAt(clock.now().addSeconds(-leaseSeconds));
        runTask(write());
        ASSERT_EQ(outbox->added.size(), 1u);
        EXPECT_EQ(outbox->added[0].first, type);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// Missing columns mean that no consent was recorded, and the result is allNone. The decision rests
// on the error code: the 42501 message names the same column as the 42703 one, yet it must be
// thrown, or a refused read would pass for a missing consent.
TEST_F(GatewayFixture, ConsentTimesOfABackendWithoutTheColumnsCountAsNotAcceptedByCodeOnly) {
    struct Answer {
        int status;
        const char *code;
        const char *message;
        bool missingColumn;
    };
    const Answer answers[] = {
        {400, "42703", "column organizations.tom_accepted_at does not exist", true},
        {400, "PGRST204", "Could not find the 'tom_accepted_at' column of 'organizations' in the schema cache", true},
        // The word alone decides nothing: these are refusals and reach the caller.
        {403, "42501", "permission denied for column tom_accepted_at", false},
        {500, "XX000", "column cache corrupted", false},
    };
    LegalConsentOperations consents(
        *gateway, [](QString) -> QCoro::Task<QList<LegalDocumentVersion>> { co_return QList<LegalDocumentVersion>{}; });
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.code);
        server.enqueue(CannedResponse::json(answer.status, Json{{"code", answer.code}, {"message", answer.message}}));
        if (answer.missingColumn) {
            EXPECT_EQ(runTask(consents.getOrganizationLegalConsentTimestamps("12345", "de")),
                      LegalConsentTimes::allNone());
        } else {
            EXPECT_THROW(runTask(consents.getOrganizationLegalConsentTimestamps("12345", "de")),
                         supabase::BackendException);
        }
    }
}

// The two replies are used in order, first for the organisation lookup and then for its log. A
// refused log must throw, because an empty history would claim that nothing was ever accepted.
TEST_F(GatewayFixture, FailedConsentReadsAreFailuresNotEmptyAnswers) {
    // The organisation is found; its log read is refused.
    server.enqueue(CannedResponse::json(200, Json{{"id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"}}));
    server.enqueue(CannedResponse::json(500, Json{{"code", "57014"}, {"message", "canceling statement"}}));
    LegalConsentOperations consents(
        *gateway, [](QString) -> QCoro::Task<QList<LegalDocumentVersion>> { co_return QList<LegalDocumentVersion>{}; });
    EXPECT_THROW(runTask(consents.getOrganizationLegalConsentHistory("terms_accepted_at", "12345")),
                 supabase::BackendException);
    // A failed read of the current versions fails an acceptance before anything is written.
    LegalConsentOperations unreadable(*gateway, [](QString) -> QCoro::Task<QList<LegalDocumentVersion>> {
        // The co_return after the throw makes the lambda a coroutine, so the error is held in the
        // task and appears when it is awaited, not at the call itself.
        throw supabase::TransportException::connectionRefused("backend");
        co_return QList<LegalDocumentVersion>{};
    });
    // The history read above has already sent requests, so the count is taken here. If it is
    // unchanged afterwards, the failed acceptance sent nothing to the server.
    const auto sent = server.requests().size();
    EXPECT_THROW(runTask(unreadable.acceptMemberLegalConsent("terms_accepted_at", "de", "m1")),
                 supabase::TransportException);
    EXPECT_EQ(server.requests().size(), sent);
}
