/*
 * Exercises a gateway's choice between writing to the server and queueing in the outbox, and the
 * rules that sort errors into lost connections and server answers. The write cases prepare a
 * connectivity state, script the fake server, run the write and then inspect the outbox. The
 * classification cases bypass the gateway and read through a real client, so the transport raises
 * its own exceptions. Row verification, small parsing helpers and the organization cache are
 * covered as well.
 */
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Offline comes from a reachability report, OfflineMode from a stored preference. Both queue
// writes, but under OfflineMode the service still reports online.
enum class Link { Online, Restricted, Offline, OfflineMode };
// ConnectionClosed leaves the request without an answer, while PermissionDenied and
// StatementTimeout are answers carrying an error code. Only the first may lead to queueing.
enum class Outcome { Success, ConnectionClosed, PermissionDenied, StatementTimeout };

// A connectivity service brought into the given state through its real inputs.
struct ConnectivityRig {
    // The preference is written before the service is created, so init() already finds it.
    explicit ConnectivityRig(FakeClock &clock, Link link) {
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        if (link == Link::OfflineMode) {
            prefs->setBool(ConnectivityService::offlineModeKey, true);
        }
        ConnectivityService::Dependencies deps;
        deps.clock = &clock;
        deps.reachability = &reachability;
        deps.preferences = prefs.get();
        deps.random = [](int) { return 0; };
        // Captures this, so the rig must stay where it was built. failCheck is read on each call,
        // not copied at construction.
        deps.healthCheck = [this]() -> QCoro::Task<void> {
            if (failCheck) {
                throw supabase::BackendException(supabase::ErrorSource::Rest, 500, "XX000", "boom");
            }
            co_return;
        };
        // Has to be set before init(), because a failing check with no reachability report is what
        // produces the restricted state.
        failCheck = link == Link::Restricted;
        service = std::make_unique<ConnectivityService>(deps);
        runTask(service->init());
        clock.advance(std::chrono::milliseconds(0));
        if (link == Link::Offline) {
            // The loss is reported after init() and three seconds of fake time, so the service
            // sees a change rather than an offline start.
            clock.advance(std::chrono::seconds(3));
            reachability.report(false);
        }
    }
    // Member order matters: destruction runs upwards, so the service goes first, then the
    // reachability and preferences it points to, and last the directory holding the preferences
    // file.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    FakeReachability reachability;
    bool failCheck = false;
    std::unique_ptr<ConnectivityService> service;
};

class SupabaseServiceTest : public GatewayFixture {};

} // namespace

// Runs one write for each pair of link state and server behaviour, and checks the request, the
// queue, the follow-up and the caller's result together.
TEST_F(SupabaseServiceTest, QueueOrWriteDecisionTable) {
    struct Row {
        Link link;
        Outcome outcome;
        // sent and queued can both be true: the direct write was tried, failed without an answer,
        // and the change then went to the outbox.
        bool sent;
        bool queued;
        bool throws;
    };
    // For Online with ConnectionClosed the request is recorded, one createUnit entry is added and
    // the caller gets "optimistic". In the Offline and OfflineMode rows no request leaves, so
    // their outcome has no effect.
    const Row rows[] = {
        {Link::Online, Outcome::Success, true, false, false},
        {Link::Online, Outcome::ConnectionClosed, true, true, false},
        {Link::Online, Outcome::PermissionDenied, true, false, true},
        // A refusal the server sent is never queued, whatever its words.
        {Link::Online, Outcome::StatementTimeout, true, false, true},
        // A poor connection still writes directly.
        {Link::Restricted, Outcome::Success, true, false, false},
        {Link::Restricted, Outcome::ConnectionClosed, true, true, false},
        {Link::Offline, Outcome::Success, false, true, false},
        {Link::OfflineMode, Outcome::Success, false, true, false},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(index++);
        ConnectivityRig rig(clock, row.link);
        // The outbox is shared by all rows; without this the size check below would count earlier
        // entries.
        outbox->added.clear();
        makeGateway(rig.service.get());
        const auto link = rig.service->state();
        // OfflineMode is expected to report online here although its row queues, so the state
        // alone does not decide where a write goes.
        if (row.link == Link::Online || row.link == Link::OfflineMode) {
            ASSERT_EQ(link, AppConnectivityState::online);
        } else if (row.link == Link::Restricted) {
            ASSERT_EQ(link, AppConnectivityState::restricted);
        } else {
            ASSERT_EQ(link, AppConnectivityState::offline);
        }
        server.setHandler([&row](const RecordedRequest &) {
            switch (row.outcome) {
            case Outcome::Success:
                return CannedResponse::json(201, nlohmann::ordered_json::array({{{"id", "unit-1"}}}));
            case Outcome::ConnectionClosed:
                return CannedResponse::close();
            case Outcome::PermissionDenied:
                return CannedResponse::json(403, {{"code", "42501"}, {"message", "permission denied for table units"}});
            case Outcome::StatementTimeout:
                return CannedResponse::json(
                    500, {{"code", "57014"}, {"message", "canceling statement due to statement timeout"}});
            }
            // None of the four outcomes gets here; it gives the lambda a return value on every
            // path.
            return CannedResponse::empty(500);
        });
        // Recorded requests pile up across rows, so a row's own traffic shows only as growth over
        // this count.
        const int before = static_cast<int>(server.requests().size());
        bool followUp = false;
        auto *gw = gateway.get();
        outbox::payloads::UnitChange created;
        created.unitId = QStringLiteral("unit-1");
        created.organizationId = QStringLiteral("org-1");
        created.type = OperationType::createUnit;
        // The arguments are the change to queue, the direct write, the result to return when
        // queued, and a follow-up that must run only in the queued case.
        auto write = gateway->writeWithOutboxFallback<QString>(
            created,
            [gw]() -> QCoro::Task<QString> {
                auto query = gw->rest().from("units").insert(Json{{"id", "unit-1"}}).select("id");
                auto response = co_await query.execute();
                co_return QStringLiteral("server");
            },
            [] { return QStringLiteral("optimistic"); }, [&followUp] { followUp = true; });
        if (row.throws) {
            // Caught by hand instead of with EXPECT_THROW, because the code must show that the
            // server's own error came through unchanged.
            try {
                runTask(std::move(write));
                ADD_FAILURE() << "expected the server's refusal";
            } catch (const supabase::BackendException &e) {
                EXPECT_EQ(e.code(), row.outcome == Outcome::StatementTimeout ? "57014" : "42501");
            }
        } else {
            const QString result = runTask(std::move(write));
            EXPECT_EQ(result, row.queued ? "optimistic" : "server");
        }
        EXPECT_EQ(server.requests().size() > before, row.sent);
        ASSERT_EQ(outbox->added.size(), row.queued ? 1u : 0u);
        EXPECT_EQ(followUp, row.queued);
        if (row.queued) {
            EXPECT_EQ(outbox->added[0].first, "createUnit");
            // The queued payload must equal the one built from the change, or a later replay would
            // send something else.
            EXPECT_EQ(outbox->added[0].second, created.toPayload());
        }
        // The handler refers to this row and the gateway uses this rig's service, so both are
        // dropped before the loop body ends.
        server.setHandler({});
        gateway.reset();
    }
}

// Offline mode sends the write to the outbox, which refuses it. The direct write would succeed, so
// the exception can only come from queueing; swallowing it would lose the change without the
// caller knowing.
TEST_F(SupabaseServiceTest, FailingEnqueueReachesTheCaller) {
    ConnectivityRig rig(clock, Link::OfflineMode);
    makeGateway(rig.service.get());
    outbox->failAdds = true;
    auto write = gateway->writeWithOutboxFallback<void>(outbox::payloads::RoleRef{{}, QStringLiteral("r")},
                                                        []() -> QCoro::Task<void> { co_return; }, {});
    EXPECT_THROW(runTask(std::move(write)), AppException);
}

namespace {

// Performs one read against the target and returns what it threw, or null if it succeeded. The
// exception is kept with its original type, which the classifiers need.
std::exception_ptr failureOfRead(const QUrl &target) {
    supabase::ClientOptions options;
    options.url = target;
    options.anonKey = QStringLiteral("anon-key");
    options.autoRefreshToken = false;
    // Bounds the wait on a server that accepts the request but does not answer.
    options.timeout = std::chrono::milliseconds(400);
    supabase::SupabaseClient local(options);
    auto query = local.from("games").select();
    try {
        runTask(query.execute());
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

// Each target breaks at a different stage: connecting, name lookup, waiting for the answer, and
// the TLS handshake. The .invalid domain is reserved and does not resolve, and the last target
// speaks https to a server that replies with garbage.
TEST(NetworkLikeError, RealTransportFailuresAreNetworkLike) {
    FakeHttpServer stalled;
    stalled.enqueue(CannedResponse::stall());
    FakeHttpServer garbage;
    garbage.enqueue(CannedResponse::garbage());
    const QUrl targets[] = {
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort())),    // refused port
        QUrl(QStringLiteral("http://quorvel-no-such-host.invalid")),      // unknown host
        stalled.url(),                                                    // stalled server
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(garbage.port())), // TLS failure
    };
    for (const QUrl &target : targets) {
        SCOPED_TRACE(target.toString().toStdString());
        const std::exception_ptr error = failureOfRead(target);
        ASSERT_TRUE(error);
        EXPECT_TRUE(SupabaseService::isNetworkLikeError(error)) << errorText(error).toStdString();
        EXPECT_TRUE(ResilientRpcExecutor::isTransientTransportFailure(error)) << errorText(error).toStdString();
    }
    // An expired time limit counts as network-like too, even though no transport was involved.
    EXPECT_TRUE(SupabaseService::isNetworkLikeError(std::make_exception_ptr(timeLimitPassed(std::chrono::seconds(5)))));
}

// Once a server has answered, the wording of its message must not make the error look like an
// outage, or refused writes would be queued. The transient flag is a separate question and follows
// the code: PGRST000 and 08006 qualify, P0001 does not despite its text.
TEST(NetworkLikeError, AnswersWithTheWordsAreNotNetworkLike) {
    struct Answer {
        int status;
        nlohmann::ordered_json body;
        bool transient; // the retried procedures reconnect once for these codes
    };
    const Answer answers[] = {
        {500, {{"code", "57014"}, {"message", "canceling statement due to statement timeout"}}, false},
        {503, {{"code", "PGRST000"}, {"message", "Could not connect: connection refused"}}, true},
        {500, {{"code", "08006"}, {"message", "connection failure"}}, true},
        {400, {{"code", "P0001"}, {"message", "network socket handshake failed host lookup"}}, false},
        {502, {{"message", "upstream connection timeout"}}, false},
    };
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.body.dump());
        FakeHttpServer server;
        server.enqueue(CannedResponse::json(answer.status, answer.body));
        const std::exception_ptr error = failureOfRead(server.url());
        ASSERT_TRUE(error);
        EXPECT_FALSE(SupabaseService::isNetworkLikeError(error)) << errorText(error).toStdString();
        EXPECT_EQ(ResilientRpcExecutor::isTransientTransportFailure(error), answer.transient);
    }
    const auto expired =
        std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Auth, 401, "bad_jwt", "JWT expired"));
    EXPECT_FALSE(SupabaseService::isNetworkLikeError(expired));
    // Our own exceptions are never taken for an outage by their words either.
    const auto own = std::make_exception_ptr(AppException("Connection closed before full header was received"));
    EXPECT_FALSE(SupabaseService::isNetworkLikeError(own));
    EXPECT_FALSE(ResilientRpcExecutor::isTransientTransportFailure(own));
    // Without a code, the words alone must not make a Functions error transient.
    const auto function = std::make_exception_ptr(
        supabase::BackendException(supabase::ErrorSource::Functions, 500, "", "socketexception: connection refused"));
    EXPECT_FALSE(ResilientRpcExecutor::isTransientTransportFailure(function));
}

// An update filtered out by row level security succeeds with 200 and an empty array.
// requireUpdatedRows turns that into a 42501 error, which is not network-like, so it reaches the
// caller and nothing is queued.
TEST_F(SupabaseServiceTest, EmptyUpdateAnswerRaisesTheVerificationError) {
    server.enqueue(CannedResponse::json(200, nlohmann::ordered_json::array()));
    auto *gw = gateway.get();
    auto update = [gw]() -> QCoro::Task<void> {
        auto query = gw->rest().from("units").update(Json{{"name", "A"}}).eq("id", "unit-7").select("id");
        auto response = co_await query.execute();
        requireUpdatedRows(response.data, QStringLiteral("Unit update"), QStringLiteral("unit-7"));
    };
    auto write = gateway->writeWithOutboxFallback<void>(outbox::payloads::UnitChange{{},
                                                                                     std::nullopt,
                                                                                     QStringLiteral("unit-7"),
                                                                                     std::nullopt,
                                                                                     {},
                                                                                     std::nullopt,
                                                                                     std::nullopt,
                                                                                     OperationType::updateUnit},
                                                        update, {});
    try {
        runTask(std::move(write));
        FAIL() << "expected the verification error";
    } catch (const supabase::BackendException &e) {
        EXPECT_EQ(e.code(), "42501");
        EXPECT_EQ(e.message(), "Unit update was not applied completely");
        EXPECT_EQ(e.details(), "Rows remained visible after the mutation for scope unit-7.");
        EXPECT_EQ(e.hint(), "Check the UPDATE/DELETE RLS policy for this game and role.");
        EXPECT_FALSE(SupabaseService::isNetworkLikeError(std::current_exception()));
    }
    EXPECT_TRUE(outbox->added.empty());
}

// The last argument tells whether the row still exists, which matters when the delete returned no
// rows. Empty and gone passes, a returned row passes even if the probe says true, and empty but
// still there throws.
TEST(MutationVerification, DeleteOfARowAlreadyGoneSucceeds) {
    auto gone = []() -> QCoro::Task<bool> { co_return false; };
    auto there = []() -> QCoro::Task<bool> { co_return true; };
    EXPECT_NO_THROW(runTask(requireDeletedRow(Json::array(), "Role delete", "r-1", gone)));
    EXPECT_NO_THROW(runTask(requireDeletedRow(Json::array({{{"id", "r-1"}}}), "Role delete", "r-1", there)));
    EXPECT_THROW(runTask(requireDeletedRow(Json::array(), "Role delete", "r-1", there)), supabase::BackendException);
}

TEST(GatewayHelpers, SmallHelpers) {
    EXPECT_EQ(SupabaseService::debugId(std::nullopt), "<empty>");
    EXPECT_EQ(SupabaseService::debugId(QStringLiteral("   ")), "<empty>");
    EXPECT_EQ(SupabaseService::debugId(QStringLiteral("0123456789ab")), "0123456789ab");
    // Twelve characters are shown whole; from thirteen on, the first six and last four remain
    // around the dots.
    EXPECT_EQ(SupabaseService::debugId(QStringLiteral("0123456789abc")), "012345...9abc");
    EXPECT_EQ(parseAppReleaseInt(Json(" 42 ")), 42);
    // Fractions are cut, not rounded, while text with any stray character, such as "4a", gives no
    // value at all.
    EXPECT_EQ(parseAppReleaseInt(Json(3.9)), 3);
    EXPECT_EQ(parseAppReleaseInt(Json("4a")), std::nullopt);
    EXPECT_EQ(parseAppReleaseInt(Json(nullptr)), std::nullopt);
    EXPECT_TRUE(SupabaseService::looksLikeUuid("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    // The rejected values each differ in one place: version digit 0, version digit 6, variant
    // digit c, and a leading space. Upper case is accepted.
    EXPECT_FALSE(SupabaseService::looksLikeUuid("3f2504e0-4f89-01d3-9a0c-0305e82c3301"));
    EXPECT_FALSE(SupabaseService::looksLikeUuid("3f2504e0-4f89-61d3-9a0c-0305e82c3301"));
    EXPECT_FALSE(SupabaseService::looksLikeUuid("3f2504e0-4f89-41d3-ca0c-0305e82c3301"));
    EXPECT_FALSE(SupabaseService::looksLikeUuid(" 3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
}

// One cached entry answers to both its id and its organizationId. The key is trimmed first, so "
// fcbayern " matches, and a blank key finds nothing.
TEST_F(SupabaseServiceTest, OrganisationCacheFindsByEitherId) {
    Organization org;
    org.id = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    org.organizationId = QStringLiteral("fcbayern");
    gateway->cacheOrganizationInMemory(org);
    EXPECT_FALSE(gateway->getOrganizationFromMemoryCache("   ").has_value());
    ASSERT_TRUE(gateway->getOrganizationFromMemoryCache(" fcbayern ").has_value());
    EXPECT_EQ(gateway->getOrganizationFromMemoryCache(org.id)->organizationId, "fcbayern");
}
