/*
 * Exercises the rules a local-first read follows: when a refresh is due, which rows win, which
 * games are readable and how ids are shortened. The tests share the fixture's clock, preferences,
 * session and fake remote. They set those up, call the read service, then look at the answer, the
 * stored stamp or the number of remote calls. Steps inside a test build on each other, because
 * moving the clock or changing a preference stays in effect for the lines after it.
 */
#include "local_first_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class ReadRulesTest : public LocalFirstTest {};

TEST_F(ReadRulesTest, RefreshDueByStamp) {
    const QString key = QStringLiteral("logs:g");
    const QString pref = LocalFirstReadService::kStampPrefix + key;
    struct Case {
        const char *name;
        std::optional<QString> stamp; // none: no stamp stored
        std::chrono::milliseconds interval;
        bool due;
        bool confirmed;
    };
    // The expectations rest on the fixture clock standing at 12:00:00Z. With 10 s, a stamp of
    // 11:59:55Z is 5 s old and not due, while 11:59:50Z is exactly 10 s old and due. The +02:00
    // stamp is the same moment as 11:59:50Z.
    const Case cases[] = {
        {"zero interval ignores a fresh stamp", QStringLiteral("2026-03-01T12:00:00Z"), 0ms, true, true},
        {"negative interval", QStringLiteral("2026-03-01T12:00:00Z"), -5ms, true, true},
        {"no stamp", std::nullopt, 10s, true, false},
        {"empty stamp", QString(), 10s, true, false},
        {"stamp that is no time", QStringLiteral("yesterday"), 10s, true, false},
        {"within the interval", QStringLiteral("2026-03-01T11:59:55Z"), 10s, false, true},
        {"exactly the interval", QStringLiteral("2026-03-01T11:59:50Z"), 10s, true, true},
        {"future stamp holds back", QStringLiteral("2026-03-01T12:00:30Z"), 10s, false, true},
        {"offset stamp compared in UTC", QStringLiteral("2026-03-01T13:59:50+02:00"), 10s, true, true},
    };
    for (const Case &c : cases) {
        if (c.stamp) {
            prefs->setString(pref, *c.stamp);
        } else {
            // Every row uses the same key, so without the removal the stamp of the row before
            // would still be there and decide the result.
            prefs->remove(pref);
        }
        EXPECT_EQ(reads->shouldSync(key, c.interval), c.due) << c.name;
        EXPECT_EQ(reads->hasConfirmedCache(key), c.confirmed) << c.name;
    }
    // A stamp of the wrong type counts as none.
    prefs->setInt(pref, 5);
    EXPECT_TRUE(reads->shouldSync(key, 10s));
    EXPECT_FALSE(reads->hasConfirmedCache(key));
    // A future stamp holds refreshes until the interval has passed after it.
    prefs->setString(pref, QStringLiteral("2026-03-01T12:00:30Z"));
    // The stamp is 12:00:30Z, so with 10 s the refresh falls due at 12:00:40Z. 39 s after noon is
    // one second short of that, and the extra second below reaches it.
    clock.setNow(clock.now().addSeconds(39));
    EXPECT_FALSE(reads->shouldSync(key, 10s));
    clock.setNow(clock.now().addSeconds(1));
    EXPECT_TRUE(reads->shouldSync(key, 10s));
}

TEST_F(ReadRulesTest, MarkSyncedWritesUtcNow) {
    clock.setNow(Timestamp::parse(u"2026-03-01T14:00:00+02:00"));
    reads->markSynced(QStringLiteral("chat:g"));
    const auto stamp = stampOf(QStringLiteral("chat:g"));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(Timestamp::parse(*stamp).isAtSameMomentAs(Timestamp::parse(u"2026-03-01T12:00:00Z")));
    // The comparison above would also pass for a text with an offset, so the UTC spelling needs
    // its own check.
    EXPECT_TRUE(stamp->endsWith(QLatin1Char('Z'))) << stamp->toStdString();
}

TEST_F(ReadRulesTest, DebugIds) {
    // Ids are trimmed first. Twelve characters still appear whole, while the 36-character one
    // keeps its first six and last four around three dots.
    const std::pair<const char *, const char *> cases[] = {
        {"", "<empty>"},
        {"   ", "<empty>"},
        {"abcdefghijkl", "abcdefghijkl"},
        {" abc ", "abc"},
        {"123e4567-e89b-12d3-a456-426614174000", "123e45...4000"},
    };
    for (const auto &[id, shown] : cases) {
        EXPECT_EQ(LocalFirstReadService::debugId(QString::fromLatin1(id)), QString::fromLatin1(shown)) << id;
    }
}

TEST_F(ReadRulesTest, RowChoice) {
    const std::vector<int> mirrored{1};
    const std::vector<int> emptyMirror;
    const std::vector<int> operational{2};
    const std::vector<int> emptyOperational;
    // With the first flag set, operational rows count even when empty. Without it, an empty
    // operational list gives way to the mirrored rows, whatever the second flag says.
    EXPECT_EQ(preferOperationalEntities(true, false, mirrored, emptyOperational), emptyOperational);
    EXPECT_EQ(preferOperationalEntities(false, false, mirrored, operational), operational);
    EXPECT_EQ(preferOperationalEntities(false, true, emptyMirror, emptyOperational), emptyOperational);
    EXPECT_EQ(preferOperationalEntities(false, false, mirrored, emptyOperational), mirrored);
    EXPECT_EQ(preferOperationalEntities(false, true, mirrored, emptyOperational), mirrored);
}

TEST_F(ReadRulesTest, OnlyExactlyOnlineAndOfflineModeOffFetch) {
    EXPECT_FALSE(reads->shouldSkipRemoteSync());
    goOffline();
    EXPECT_TRUE(reads->shouldSkipRemoteSync());
}

TEST_F(ReadRulesTest, GameScopeFollowsTheStoredIdentity) {
    const auto readable = [this](const char *gameId) {
        return runTask(reads->canReadGame(QString::fromLatin1(gameId)));
    };
    // A private account reads every game without asking the backend.
    EXPECT_TRUE(readable("any"));
    EXPECT_TRUE(remote.calls.isEmpty());

    // A club member without stored member id reads none.
    prefs->setString(QStringLiteral("account_type"), QStringLiteral("club"));
    prefs->setString(QStringLiteral("organization_uuid"), kOrg);
    EXPECT_FALSE(readable("g-1"));

    // A failed check with no scope ever known: nothing readable, retried only after 10 s.
    prefs->setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    EXPECT_FALSE(readable("g-1"));
    remote.scope = MemberRoleGameScope::fromJson(
        Json{{"member_id", "m-1"}, {"role_id", "r-1"}, {"scope_mode", "selected"}, {"game_ids", Json::array({"g-1"})}});
    // The remote could answer by now, but the failure just before still holds. The count of 1
    // below shows that this read did not ask again.
    EXPECT_FALSE(readable("g-1"));
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMemberRoleGameScope")), 1);
    // 11 s is past the 10 s wait, so the next read asks again. The answer for g-2 then comes from
    // the same scope, which is why two reads add only one call.
    clock.setNow(clock.now().addSeconds(11));
    EXPECT_TRUE(readable("g-1"));
    EXPECT_FALSE(readable("g-2"));
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMemberRoleGameScope")), 2);

    // Offline, a new service instance answers from the confirmed scope in the preferences.
    remote.scope.reset();
    goOffline();
    EXPECT_TRUE(readable("g-1"));
    EXPECT_FALSE(readable("g-2"));
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMemberRoleGameScope")), 2);

    // Without a viewer nothing is readable.
    session.reset();
    prefs->remove(QStringLiteral("auth_user_id"));
    EXPECT_FALSE(readable("g-1"));
}

TEST_F(ReadRulesTest, PendingOperationOutsideTheSetDoesNotHoldTheRefresh) {
    queueOperation(QStringLiteral("upsertGameTodo"),
                   Json{{"gameId", kGame.toStdString()}, {"mutationId", "m-1"}, {"todoId", "t-1"}, {"text", "Ordner"}});
    // An empty list is still a successful answer, so the refresh can finish and leave a stamp.
    remote.chat = QList<GameChatMessage>();
    runTask(reads->getGameChatMessagesLocalFirst(kGame));
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getChatMessages")), 1);
    // The stamp key holds viewer and game, so another viewer of the same game has a separate
    // stamp.
    EXPECT_TRUE(stampOf(QStringLiteral("chat:") + kViewer + u':' + kGame));
}

} // namespace
} // namespace quorvel::test
