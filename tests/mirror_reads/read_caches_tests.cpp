/*
 * Checks the expiry, staleness and refusal rules of the caches that keep JSON text in the
 * preferences. Each test writes through a cache and reads back through it, moving the fake clock
 * where age matters. It also looks into the preferences directly, which tells an entry that is
 * merely refused from one that is gone, and lets it damage stored text on purpose.
 */
#include "services/offline_data/cache_service.h"

#include "platform/preferences_store.h"
#include "support/fake_clock.h"
#include "support/prefs_folder_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class ReadCachesTest : public PrefsFolderTest {
protected:
    // Sets the age counted from start and does not add to an earlier call: 600000 ms followed by
    // 600001 ms moves the clock by one millisecond, and 0 ms turns it back. The age is right only
    // for entries written while the clock stood at start.
    void ageBy(std::chrono::milliseconds age) { clock.setNow(start.addMillis(age.count())); }

    // Declared before the clock, which is initialised from it.
    Timestamp start = Timestamp::parse(u"2026-03-01T12:00:00Z");
    FakeClock clock{start};
};

TEST_F(ReadCachesTest, ShortListsServeForTenMinutesToTheMillisecond) {
    CacheService cache(*prefs, clock);
    cache.setData(QStringLiteral("units_org"), Json::array({1, 2}));
    // Ten minutes are 10 * 60 * 1000 = 600000 ms; the limit itself still serves, one millisecond
    // more does not.
    ageBy(600000ms);
    EXPECT_EQ(cache.getData(QStringLiteral("units_org")), Json::array({1, 2}));
    ageBy(600001ms);
    EXPECT_FALSE(cache.getData(QStringLiteral("units_org")));
    EXPECT_TRUE(prefs->contains(QStringLiteral("units_org"))); // expired entries stay

    // A stamp without text, or with text that is not JSON, serves nothing.
    ageBy(0ms);
    // The age is zero again, so the misses below come from the absent or broken text and not from
    // expiry.
    prefs->remove(QStringLiteral("units_org"));
    EXPECT_FALSE(cache.getData(QStringLiteral("units_org")));
    prefs->setString(QStringLiteral("units_org"), QStringLiteral("[1,"));
    EXPECT_FALSE(cache.getData(QStringLiteral("units_org")));
}

// Two limits apply: the caller's 24 hours only mark the value as stale, while the plain read
// refuses it after seven days.
TEST_F(ReadCachesTest, LongEntriesReportTheirAge) {
    EnhancedCacheService cache(*prefs, clock);
    const QString key = QStringLiteral("games_uuid_org");
    ASSERT_TRUE(cache.setData(key, Json{{"games", 3}}));
    struct Case {
        std::chrono::milliseconds age;
        bool stale;
    };
    // 24 hours are 86400000 ms. At exactly that age the value is fresh; one millisecond later it
    // is stale but still handed over.
    for (const Case &c : {Case{86400000ms, false}, Case{86400001ms, true}}) {
        ageBy(c.age);
        const CacheResult result = cache.getDataWithStaleness(key, 24h);
        EXPECT_TRUE(result.exists);
        EXPECT_EQ(result.isStale, c.stale) << c.age.count();
        EXPECT_EQ(result.data, (Json{{"games", 3}}));
    }
    ageBy(std::chrono::hours(24 * 7));
    EXPECT_TRUE(cache.getData(key));
    ageBy(std::chrono::hours(24 * 7) + 1ms);
    EXPECT_FALSE(cache.getData(key));

    // Without its stamp the value is stale for the plain read but still found.
    prefs->remove(key + QStringLiteral("_timestamp"));
    EXPECT_FALSE(cache.getData(key));
    const CacheResult unstamped = cache.getDataWithStaleness(key, 24h);
    EXPECT_TRUE(unstamped.exists);
    EXPECT_TRUE(unstamped.isStale);

    // Unreadable text is "not found".
    prefs->setString(key, QStringLiteral("{oops"));
    const CacheResult unreadable = cache.getDataWithStaleness(key, 24h);
    EXPECT_FALSE(unreadable.exists);
    // Not stale does not mean fresh here, so callers have to look at exists first.
    EXPECT_FALSE(unreadable.isStale);
    EXPECT_FALSE(unreadable.data);

    // The entry still holds the unreadable text, so clearing does not depend on being able to
    // parse it.
    cache.clear(key);
    EXPECT_FALSE(prefs->contains(key));
}

TEST_F(ReadCachesTest, UnencodableValueIsNotStored) {
    EnhancedCacheService cache(*prefs, clock);
    // These two bytes are not valid UTF-8 and cannot be written as JSON text. The failure must
    // leave neither a value nor a stamp behind.
    EXPECT_FALSE(cache.setData(QStringLiteral("stadium_map_url_org"), Json(std::string("\xff\xfe"))));
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_url_org")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_url_org_timestamp")));
}

TEST_F(ReadCachesTest, VerifiedGameScopeIsStoredSortedAndReadOnlyForItsMember) {
    MemberGameScopeCache cache(*prefs);
    MemberRoleGameScope scope;
    scope.memberId = QStringLiteral("m-1");
    scope.roleId = QStringLiteral("r-1");
    scope.scopeMode = QStringLiteral("selected");
    // Out of order on purpose, so that the sorted list below can only come from the cache.
    scope.gameIds = {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    scope.selectedEnabled = true;
    cache.save(QStringLiteral("v"), QStringLiteral("org"), scope);

    const QString key = MemberGameScopeCache::keyFor(QStringLiteral("v"), QStringLiteral("org"), QStringLiteral("m-1"));
    EXPECT_EQ(key, QStringLiteral("verified_member_game_scope_v_org_m-1"));
    const Json stored = Json::parse(prefs->getString(key)->toStdString());
    EXPECT_EQ(stored["game_ids"], Json::array({"a", "b", "c"}));
    // The read takes viewer, member, organisation, whereas keyFor() takes viewer, organisation,
    // member. All are strings, so a swapped pair compiles and simply finds nothing.
    const auto read = cache.read(QStringLiteral("v"), QStringLiteral("m-1"), QStringLiteral("org"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->gameIds, (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(read->selectedEnabled);

    // Nothing stored without viewer, organisation or member.
    const auto keysBefore = prefs->keys();
    cache.save(QString(), QStringLiteral("org"), scope);
    cache.save(QStringLiteral("v"), QString(), scope);
    MemberRoleGameScope anonymous = scope;
    anonymous.memberId.clear();
    cache.save(QStringLiteral("v"), QStringLiteral("org"), anonymous);
    // Comparing the whole key list also catches a write under a malformed key.
    EXPECT_EQ(prefs->keys(), keysBefore);

    // A foreign member's entry and an unknown mode read as nothing.
    Json foreign = stored;
    // The key still names m-1 while the text names m-2, so a matching key is not enough: the
    // stored member has to match as well.
    foreign["member_id"] = "m-2";
    prefs->setString(key, QString::fromStdString(foreign.dump()));
    EXPECT_FALSE(cache.read(QStringLiteral("v"), QStringLiteral("m-1"), QStringLiteral("org")));
    // Starts again from the valid text, which leaves the mode as the only reason for the refusal.
    Json unknownMode = stored;
    unknownMode["scope_mode"] = "some";
    prefs->setString(key, QString::fromStdString(unknownMode.dump()));
    EXPECT_FALSE(cache.read(QStringLiteral("v"), QStringLiteral("m-1"), QStringLiteral("org")));
    EXPECT_FALSE(cache.read(QString(), QStringLiteral("m-1"), QStringLiteral("org")));
}

} // namespace
} // namespace quorvel::test
