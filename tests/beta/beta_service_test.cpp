// The beta flags and codes over an in-memory backend: the flag rules, the stored copy, the
// fall-backs of a failed load, what a redeem reports and pushes, and the console's writes.

#include "beta_fakes.h"

#include "services/accounts/account_session.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The expected literals further down, such as "123456@o1" and {"organization_id", "o1"}, spell
// this id out, so changing it here means changing them too.
const QString kOrg = QStringLiteral("o1");

// Members are built in the order they are declared, whatever the initialiser list says: dir before
// prefs, prefs before session, and service last because its constructor takes the others. The draw
// function holds this, so a copied world would go on drawing from the list of the world it was
// copied from.
struct BetaWorld {
    // The draw function hands out draws from the front and answers 424242 once the list is empty.
    // With draws = {100000, 999999}, the third draw is 424242, so tests that leave the list alone
    // still know which code comes out.
    BetaWorld()
        : prefs(dir.filePath(QStringLiteral("prefs.json"))),
          service(backend, prefs, session, clock, [this] { return draws.empty() ? 424242u : draws.takeFirst(); }) {
        // The redeem test expects this id in the member field of the push. It is written after
        // session and service have been built over prefs.
        prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
    }
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession session{prefs};
    FakeClock clock{Timestamp::parse(u"2026-03-01T10:00:00Z")};
    FakeBetaBackend backend;
    QList<quint32> draws;
    BetaService service;
};

// enabled is a Json value and not a bool, so that a case can also pass null.
Json row(const char *key, Json enabled) {
    return Json{{"feature_key", key}, {"enabled", enabled}};
}

} // namespace

// Each case is asked twice: of the service that loaded the rows, and of a second service that
// knows just the stored copy. No case has a row for ai_radio_protocol, so its answer can be true
// only through the "all" key.
TEST(BetaFlagsTest, TheFlagRulesOverTheLoadedRows) {
    struct Case {
        const char *name;
        Json rows;
        bool background;
        bool radio;
        bool any;
    };
    // In the first case app_background is off but "all" is on, so the three answers are true. In
    // the fourth the same key comes twice, first true and then false, and the false of the later
    // row holds.
    const std::vector<Case> cases = {
        {"all on overrides an off key", Json::array({row("app_background", false), row("all", true)}), true, true,
         true},
        {"only all off", Json::array({row("all", false)}), false, false, false},
        {"one key on", Json::array({row("app_background", true)}), true, false, true},
        {"the later of two rows decides", Json::array({row("app_background", true), row("app_background", false)}),
         false, false, false},
        {"enabled null is off", Json::array({row("app_background", nullptr)}), false, false, false},
    };
    for (const Case &c : cases) {
        // A new world per case keeps the cache and the stored copy of one case out of the next.
        BetaWorld w;
        w.backend.flags[kOrg] = c.rows;
        runTask(w.service.loadAndCacheBetaForOrg(kOrg));
        EXPECT_EQ(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("app_background")), c.background) << c.name;
        EXPECT_EQ(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("ai_radio_protocol")), c.radio) << c.name;
        EXPECT_EQ(w.service.anyBetaEnabledCached(kOrg), c.any) << c.name;
        // The stored copy gives the same answers once primed into another service.
        PreferencesStore &prefs = w.prefs;
        // This service starts with an empty memory and shares the preferences with the first, so
        // what it answers after priming comes from the copy that the load wrote.
        BetaService reader(w.backend, prefs, w.session, w.clock);
        runTask(reader.primeFromPrefs(kOrg));
        EXPECT_EQ(reader.isBetaFeatureEnabledCached(kOrg, QStringLiteral("app_background")), c.background) << c.name;
        EXPECT_EQ(reader.anyBetaEnabledCached(kOrg), c.any) << c.name;
    }
}

// Priming is strict about types: a value that merely looks true leaves the feature off, yet its
// key stays in the list.
TEST(BetaFlagsTest, AStoredCopyPrimesOnlyBooleanTrueAsOn) {
    BetaWorld w;
    EXPECT_FALSE(w.service.anyBetaEnabledCached(kOrg));
    EXPECT_TRUE(runTask(w.service.listCachedOrgFeatures(kOrg)).empty());
    // Text, a number and a real boolean stand side by side; "yes" and 1 must read as off, and true
    // alone as on.
    w.prefs.setString(BetaService::prefsKey(kOrg),
                      QStringLiteral(R"({"app_background":"yes","ai_radio_protocol":1,"app_icon":true})"));
    runTask(w.service.primeFromPrefs(kOrg));
    EXPECT_FALSE(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("app_background")));
    EXPECT_FALSE(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("ai_radio_protocol")));
    EXPECT_TRUE(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("app_icon")));
    const auto listed = runTask(w.service.listCachedOrgFeatures(kOrg));
    // Three entries although one is on: features that are off are listed too.
    ASSERT_EQ(listed.size(), 3u);
    // Sorted by name, ai_radio_protocol would come first, so this holds the list to the order in
    // which the copy was written.
    EXPECT_EQ(listed[0].first, QStringLiteral("app_background"));

    // A copy that is no JSON object counts as none.
    w.prefs.setString(BetaService::prefsKey(QStringLiteral("o2")), QStringLiteral("[true]"));
    runTask(w.service.primeFromPrefs(QStringLiteral("o2")));
    // The entry itself is asked for, because anyBetaEnabledCached answers false both for no entry
    // and for an entry with nothing on.
    EXPECT_FALSE(w.service.hasCachedEntry(QStringLiteral("o2")));
}

// The steps build on one another: first neither copy nor cache exists, then a copy fills the
// cache, then the copy is removed and the cache is all that remains. Reordering them would let an
// earlier source answer for a later one.
TEST(BetaFlagsTest, AnUnreachableBackendFallsBackToTheCopyThenTheCacheThenNothing) {
    BetaWorld w;
    w.backend.unreachable = true;
    EXPECT_TRUE(runTask(w.service.loadAndCacheBetaForOrg(kOrg)).empty());
    EXPECT_FALSE(w.service.hasCachedEntry(kOrg)) << "an empty answer of a failure is not cached";

    // The backend is still unreachable here, so the one flag returned below can come only from
    // this copy, and the load puts it into the memory cache as well.
    w.prefs.setString(BetaService::prefsKey(kOrg), QStringLiteral(R"({"app_background":true})"));
    const auto fromCopy = runTask(w.service.loadAndCacheBetaForOrg(kOrg));
    ASSERT_EQ(fromCopy.size(), 1u);
    EXPECT_TRUE(w.service.isBetaFeatureEnabledCached(kOrg, QStringLiteral("app_background")));

    // Without the copy, the memory cache stays what it was.
    w.prefs.remove(BetaService::prefsKey(kOrg));
    // The one flag is what the load before left in memory; an empty answer here would mean that a
    // failed load had cleared the cache.
    EXPECT_EQ(runTask(w.service.loadAndCacheBetaForOrg(kOrg)).size(), 1u);
    EXPECT_TRUE(w.service.anyBetaEnabledCached(kOrg));

    // A malformed answer falls back in the same way.
    w.backend.unreachable = false;
    // An object stands where a list of rows is expected. The call neither throws nor answers with
    // nothing: the one flag known before comes back.
    w.backend.flags[kOrg] = Json::object();
    EXPECT_EQ(runTask(w.service.loadAndCacheBetaForOrg(kOrg)).size(), 1u);
}

// Every case redeems the same code with a different answer of the backend, then checks the result,
// the code as it was sent, and whether a push and a reload of the flags followed.
TEST(BetaRedeemTest, TheAnswerDecidesTheResultAndThePush) {
    struct Case {
        const char *name;
        Json answer;
        bool success;
        const char *message;
        // The key exactly as the backend sent it. For " all , app_icon" the spaces stay in the
        // result, while the push names the trimmed parts.
        std::optional<QString> featureKey;
        const char *pushedBody; // nullptr: no push
    };
    // Success must be a JSON boolean in an object: a list around a good answer, a bare number or
    // the text "true" all end as "Unknown error.". A success without a message reads "Unlocked.",
    // and one without a key is pushed as beta_feature.
    const std::vector<Case> cases = {
        {"success alone", Json{{"success", true}}, true, "Unlocked.", std::nullopt,
         "Feature beta_feature was unlocked."},
        {"a list", Json::array({Json{{"success", true}}}), false, "Unknown error.", std::nullopt, nullptr},
        {"a number", Json(7), false, "Unknown error.", std::nullopt, nullptr},
        {"success as text", Json{{"success", "true"}}, false, "Unknown error.", std::nullopt, nullptr},
        {"the backend's refusal", Json{{"success", false}, {"message", "Invalid code."}}, false, "Invalid code.",
         std::nullopt, nullptr},
        {"a key list", Json{{"success", true}, {"feature_key", " all , app_icon"}, {"message", "ok"}}, true, "ok",
         QStringLiteral(" all , app_icon"), "Feature all_beta_features, app_icon was unlocked."},
    };
    for (const Case &c : cases) {
        BetaWorld w;
        w.backend.redeemAnswer = c.answer;
        // The rows are there before the redeem, so that the reload after a success has something
        // to find; the check of anyBetaEnabledCached below rests on them.
        w.backend.flags[kOrg] = Json::array({row("all", true)});
        // The code is passed with spaces around it and must reach the backend as "123456".
        const BetaRedeemResult result = runTask(w.service.redeemCode(QStringLiteral(" 123456 "), kOrg));
        EXPECT_EQ(result.success, c.success) << c.name;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(result.featureKey, c.featureKey) << c.name;
        EXPECT_EQ(w.backend.redeemed, QStringList{QStringLiteral("123456@o1")}) << c.name;
        // The push may still be under way when redeemCode returns. Without running the events
        // first, an empty list of pushes would prove nothing in the refused cases.
        drainEvents();
        if (c.pushedBody) {
            ASSERT_EQ(w.backend.pushes.size(), 1u) << c.name;
            EXPECT_EQ(w.backend.pushes[0]["body"], c.pushedBody) << c.name;
            EXPECT_EQ(w.backend.pushes[0]["title"], "Beta feature unlocked") << c.name;
            EXPECT_EQ(w.backend.pushes[0]["member"], "m1") << c.name;
            EXPECT_TRUE(w.service.anyBetaEnabledCached(kOrg)) << c.name << ": the flags are loaded after a success";
        } else {
            EXPECT_TRUE(w.backend.pushes.empty()) << c.name;
            EXPECT_EQ(w.backend.flagReads, 0) << c.name;
        }
    }
}

// A redeem that fails on the way, or whose answer has a field of the wrong type, comes back as a
// result with success false and a message starting "Error: "; the caller gets no exception.
TEST(BetaRedeemTest, FailuresAndWrongTypesBecomeAnErrorResult) {
    BetaWorld w;
    w.backend.unreachable = true;
    BetaRedeemResult result = runTask(w.service.redeemCode(QStringLiteral("123456"), kOrg));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Error: "))) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QStringLiteral("connection refused")));
    drainEvents();
    EXPECT_TRUE(w.backend.pushes.empty());

    w.backend.unreachable = false;
    // A refusal whose message is the number 5 is treated as an error, and the number is not turned
    // into text.
    w.backend.redeemAnswer = Json{{"success", false}, {"message", 5}};
    result = runTask(w.service.redeemCode(QStringLiteral("123456"), kOrg));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Error: ")));

    // The builders name the feature in the club's language.
    w.backend.redeemAnswer = Json{{"success", true}, {"feature_key", "app_background"}};
    result = runTask(w.service.redeemCode(
        QStringLiteral("123456"), kOrg, [](const QString &value) { return QStringLiteral("<%1>").arg(value); },
        [](const QString &label) { return label + QStringLiteral(" frei"); }, QStringLiteral("Titel")));
    EXPECT_TRUE(result.success);
    drainEvents();
    // A count of one also shows that the wrongly typed answer before it pushed nothing.
    ASSERT_EQ(w.backend.pushes.size(), 1u);
    // The first builder turns app_background into "<app_background>", and the second gets that
    // label and appends " frei".
    EXPECT_EQ(w.backend.pushes[0]["body"], "<app_background> frei");
    EXPECT_EQ(w.backend.pushes[0]["title"], "Titel");
}

// The value is split at commas, each part is trimmed, and the parts are joined again with ", ". An
// empty part becomes beta_feature, so "app_icon,,app_background" gives three labels, and "all" is
// replaced wherever it stands as a part of its own.
TEST(BetaRedeemTest, FallbackLabels) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QStringLiteral("beta_feature")},
        {QStringLiteral("   "), QStringLiteral("beta_feature")},
        {QStringLiteral("  all "), QStringLiteral("all_beta_features")},
        {QStringLiteral("app_icon"), QStringLiteral("app_icon")},
        {QStringLiteral("app_icon,,app_background"), QStringLiteral("app_icon, beta_feature, app_background")},
        {QStringLiteral("all,app_icon"), QStringLiteral("all_beta_features, app_icon")},
    };
    for (const auto &[value, label] : cases) {
        EXPECT_EQ(BetaService::fallbackBetaFeatureLabel(value), label) << value.toStdString();
    }
}

TEST(BetaMemberWritesTest, RequestsAndSwitches) {
    BetaWorld w;
    // Without a member id the requested_by key is left out of the row altogether, not sent as null
    // or as empty text.
    runTask(w.service.requestBetaCode(QString(), kOrg));
    runTask(w.service.requestBetaCode(QStringLiteral("m1"), kOrg));
    ASSERT_EQ(w.backend.insertedRequests.size(), 2u);
    EXPECT_EQ(w.backend.insertedRequests[0], (Json{{"organization_id", "o1"}}));
    EXPECT_EQ(w.backend.insertedRequests[1], (Json{{"organization_id", "o1"}, {"requested_by", "m1"}}));

    // The row the reload after the switch will find; the fake's flags are set by hand here, so the
    // enabled cache below shows that a reload took place.
    w.backend.flags[kOrg] = Json::array({row("app_background", true)});
    runTask(w.service.setFeatureEnabled(kOrg, QStringLiteral("app_background"), true, QStringLiteral("b"),
                                        QStringLiteral("t")));
    ASSERT_EQ(w.backend.featureUpdates.size(), 1u);
    // Sent as UTC with its zone, never as a zone-less local time.
    EXPECT_EQ(w.backend.featureUpdates[0]["values"],
              (Json{{"enabled", true}, {"updated_at", "2026-03-01T10:00:00.000Z"}}));
    EXPECT_TRUE(w.service.anyBetaEnabledCached(kOrg));
    drainEvents();
    EXPECT_EQ(w.backend.pushes.size(), 1u);

    // A refused switch neither reloads nor pushes.
    w.backend.refuseWrites = true;
    // The count is taken just before the refused switch, so the comparison does not depend on how
    // many reads came earlier.
    const int reads = w.backend.flagReads;
    EXPECT_THROW(runTask(w.service.setFeatureEnabled(kOrg, QStringLiteral("app_background"), false, QStringLiteral("b"),
                                                     QStringLiteral("t"))),
                 supabase::BackendException);
    drainEvents();
    EXPECT_EQ(w.backend.flagReads, reads);
    EXPECT_EQ(w.backend.pushes.size(), 1u);
}

// Missing or null optional fields get a default, while a missing organisation id or a value of the
// wrong type throws JsonTypeError.
TEST(BetaRecordsTest, RequestsAndRedemptionsFromRows) {
    // A null status counts as pending, a null beta_codes gives no code, and a time that cannot be
    // parsed gives no time instead of an exception. The club's name comes from the nested
    // organizations object.
    const BetaCodeRequest request = BetaCodeRequest::fromJson(Json{{"id", "r1"},
                                                                   {"organization_id", "o1"},
                                                                   {"status", nullptr},
                                                                   {"organizations", {{"name", "FC"}}},
                                                                   {"beta_codes", nullptr},
                                                                   {"created_at", "not a time"}});
    EXPECT_TRUE(request.isPending());
    EXPECT_EQ(request.organizationName, QStringLiteral("FC"));
    EXPECT_FALSE(request.code);
    EXPECT_FALSE(request.createdAt);
    EXPECT_THROW(BetaCodeRequest::fromJson(Json{{"id", "r1"}}), JsonTypeError);
    EXPECT_THROW(BetaCodeRequest::fromJson(Json{{"id", "r1"}, {"organization_id", "o1"}, {"requested_by", 3}}),
                 JsonTypeError);

    // Without feature_key and enabled the record reads as an empty key that is off; the number 1
    // as a key, below, is refused.
    const BetaRedemption redemption = BetaRedemption::fromJson(Json{{"id", "f1"}, {"organization_id", "o1"}});
    EXPECT_EQ(redemption.featureKey, QString());
    EXPECT_FALSE(redemption.enabled);
    EXPECT_THROW(BetaRedemption::fromJson(Json{{"id", "f1"}, {"organization_id", "o1"}, {"feature_key", 1}}),
                 JsonTypeError);

    BetaWorld w;
    w.backend.organizations =
        Json::array({Json{{"id", "o2"}, {"name", "Zebra"}}, Json{{"id", "o3"}, {"name", nullptr}}});
    const QList<BetaOrganization> clubs = runTask(w.service.listOrganizations());
    ASSERT_EQ(clubs.size(), 2);
    // The second row has a null name, which is shown as a dash so that the club still appears in
    // the list.
    EXPECT_EQ(clubs[1].name, QStringLiteral("—"));
}

// The id argument decides the way: empty inserts a new code, "c9" updates that row.
TEST(BetaConsoleTest, SavingACodeInsertsOrUpdatesWithUtcTimes) {
    BetaWorld w;
    runTask(w.service.upsertBetaCode(QStringLiteral(" 111111 "), QStringLiteral("d"), QStringLiteral("all"), QString(),
                                     true, 3, std::nullopt));
    ASSERT_EQ(w.backend.insertedCodes.size(), 1u);
    EXPECT_EQ(w.backend.insertedCodes[0]["code"], "111111");
    // No end date is sent as an explicit null, so the key is present in the row.
    EXPECT_TRUE(w.backend.insertedCodes[0]["valid_until"].is_null());
    EXPECT_EQ(w.backend.insertedCodes[0]["updated_at"], "2026-03-01T10:00:00.000Z");

    // The same instant in the machine's own zone. Whatever that zone is, the row must carry 12:00
    // UTC again.
    const Timestamp local = Timestamp::parse(u"2026-04-01T12:00:00Z").toLocal();
    runTask(w.service.upsertBetaCode(QStringLiteral("222222"), QStringLiteral("d"), QStringLiteral("app_icon"),
                                     QStringLiteral("c9"), false, 1, local));
    ASSERT_EQ(w.backend.updatedCodes.size(), 1u);
    EXPECT_EQ(w.backend.updatedCodes[0]["id"], "c9");
    EXPECT_EQ(w.backend.updatedCodes[0]["values"]["valid_until"], "2026-04-01T12:00:00.000Z");
    // Still the one from the first call, so the update did not insert as well.
    EXPECT_EQ(w.backend.insertedCodes.size(), 1u);
}

TEST(BetaConsoleTest, ANewCodeIsDrawnAgainWhileItIsTaken) {
    BetaWorld w;
    // The fake refuses the first two inserts, so 100000 and 999999 are used up and 555555 is kept.
    // The three recorded inserts include the refused ones.
    w.draws = {100000u, 999999u, 555555u};
    w.backend.takenCodes = 2;
    const BetaCode code = runTask(w.service.createBetaCode(QStringLiteral("d"), QStringLiteral("all")));
    EXPECT_EQ(code.code, QStringLiteral("555555"));
    ASSERT_EQ(w.backend.insertedCodes.size(), 3u);
    EXPECT_EQ(w.backend.insertedCodes[0]["code"], "100000");

    // The system source stays within six digits without a leading zero.
    PreferencesStore prefs(w.dir.filePath(QStringLiteral("other.json")));
    const AccountSession session(prefs);
    // No draw function is passed, so this service draws from its built-in source.
    BetaService system(w.backend, prefs, session, w.clock);
    for (int i = 0; i < 200; ++i) {
        // toInt gives 0 for text that is no number, which the lower bound then catches.
        const int drawn = system.drawCode().toInt();
        ASSERT_GE(drawn, 100000);
        ASSERT_LE(drawn, 999999);
    }

    // As many refusals as there are attempts: the last one reaches the caller as an exception, and
    // the drawing does not go on for ever.
    w.backend.takenCodes = BetaService::codeAttempts;
    EXPECT_THROW(runTask(w.service.createBetaCode(QStringLiteral("d"), QStringLiteral("all"))),
                 supabase::BackendException);
}

// Approval runs through three writes: a new code for one seat, its redemption for the requesting
// organisation, and the update of the request. The last happens only if the redemption succeeded.
TEST(BetaConsoleTest, ApprovingWithAnEmptyDescriptionCreatesAssignsAndMarksTheRequest) {
    BetaWorld w;
    w.backend.redeemAnswer = Json{{"success", true}, {"feature_key", "all"}};
    BetaCodeRequest request;
    request.id = QStringLiteral("r1");
    // An organisation other than kOrg, so that "424242@o7" below shows the code went to the one
    // named in the request.
    request.organizationId = QStringLiteral("o7");
    const BetaActionResult result = runTask(w.service.approveRequest(QString(), QStringLiteral("all"), request));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Request approved."));
    ASSERT_EQ(w.backend.insertedCodes.size(), 1u);
    // This reference is read before the second approval, since a growing list may move its
    // elements and leave it dangling.
    const Json &code = w.backend.insertedCodes[0];
    EXPECT_EQ(code["description"], "Automatically created from beta request");
    EXPECT_EQ(code["max_seats"], 1);
    EXPECT_EQ(code["is_active"], true);
    EXPECT_TRUE(code["valid_until"].is_null());
    EXPECT_EQ(w.backend.redeemed, QStringList{QStringLiteral("424242@o7")});
    ASSERT_EQ(w.backend.updatedRequests.size(), 1u);
    EXPECT_EQ(w.backend.updatedRequests[0]["values"], (Json{{"status", "approved"},
                                                            {"beta_code_id", "code1"},
                                                            {"handled_at", "2026-03-01T10:00:00.000Z"},
                                                            {"rejection_reason", nullptr}}));
    drainEvents();
    ASSERT_EQ(w.backend.pushes.size(), 1u);
    EXPECT_EQ(w.backend.pushes[0]["body"], "Feature all_beta_features was unlocked.");

    // A failed assignment reports the procedure's message and leaves the request alone.
    w.backend.redeemAnswer = Json{{"success", false}, {"message", "This code has no seats left."}};
    const BetaActionResult failed =
        runTask(w.service.approveRequest(QStringLiteral("x"), QStringLiteral("all"), request));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, QStringLiteral("This code has no seats left."));
    EXPECT_EQ(w.backend.updatedRequests.size(), 1u);

    runTask(w.service.rejectRequest(QStringLiteral("  zu früh "), QStringLiteral("r2")));
    // Index 1 is the rejection because the failed approval added no update. The reason is stored
    // without the spaces around it.
    EXPECT_EQ(w.backend.updatedRequests[1]["values"]["rejection_reason"], "zu früh");
    EXPECT_EQ(w.backend.updatedRequests[1]["values"]["status"], "rejected");
}
