// A game's mirrored files and recordings: reads and counts compare ids as text, and a delete
// leaves a tombstone and one queued operation whose payload carries what the cache knew.
#include "repository_fixture.h"

#include "services/repositories/offline_game_media_repository.h"

namespace quorvel::test {
namespace {

// Checks the media repository against rows planted in the entity cache for game G, another game
// and the entries L1 and L2. SetUp caches them under organisation o for the signed-in user, and
// the tests then read, count, watch or delete them. A delete is followed into two places: the
// cache, where the row must drop out of reads, and the outbox, where the payload shows what was
// known locally.
class GameMediaRepositoryTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        cache("game_files", {{"id", "f1"}, {"game_id", "G"}, {"game_log_id", "L1"}, {"file_path", "g/f1.jpg"}});
        cache("game_files", {{"id", "f2"}, {"game_id", "G"}, {"game_log_id", "L1"}});
        cache("game_files", {{"id", "f3"}, {"game_id", "G"}});                            // no log entry
        cache("game_files", {{"id", "f4"}, {"game_id", "other"}, {"game_log_id", "L1"}}); // another game
        cache("game_log_audio", {{"id", "a1"}, {"game_log_id", "L2"}, {"storage_path", "audio/a1.m4a"}});
        cache("game_log_audio", {{"id", "a2"}, {"game_log_id", "L1"}});
    }
    static QStringList idsOf(const std::vector<Json> &rows) {
        QStringList ids;
        for (const Json &row : rows) {
            ids << QString::fromStdString(row["id"].get<std::string>());
        }
        ids.sort();
        return ids;
    }
    // Each call builds a new repository, so a delete through one and a read through the next meet
    // in the shared context and its database.
    OfflineGameMediaRepository media() { return OfflineGameMediaRepository(context); }
};

TEST_F(GameMediaRepositoryTest, ReadsAndCountsKeepToTheGameAndItsEntries) {
    EXPECT_EQ(idsOf(runTask(media().readGameFiles("G", "o"))), QStringList({"f1", "f2", "f3"}));
    EXPECT_EQ(idsOf(runTask(media().readGameLogFiles("G", "L1", "o"))), QStringList({"f1", "f2"}));
    EXPECT_EQ(idsOf(runTask(media().readGameLogAudio("L2", "o"))), QStringList({"a1"}));
    EXPECT_TRUE(runTask(media().readGameFiles("G", "other-org")).empty());

    // L1 has f1 and f2 plus the recording a2, hence {2, 1}; f4 names L1 too but belongs to another
    // game. L2 has just a1, hence {0, 1}. The repeated L1 is not counted twice, and L3 and the
    // blank id get no entry rather than a zero one.
    const QHash<QString, GameLogMediaCount> counts =
        runTask(media().countForLogs("G", {"L1", "L2", "L1", "L3", ""}, "o"));
    const QHash<QString, GameLogMediaCount> expected{{"L1", {2, 1}}, {"L2", {0, 1}}};
    EXPECT_EQ(counts, expected);
    EXPECT_TRUE(runTask(media().countForLogs("G", {"L9"}, "o")).isEmpty());
}

TEST_F(GameMediaRepositoryTest, DeletingAFileTombstonesItQueuesItAndTellsTheWatch) {
    OfflineGameMediaRepository repository = media();
    std::vector<QStringList> seen;
    auto watch = repository.watchGameFiles("G", "o");
    watch.listen([&](const std::vector<Json> &rows) { seen.push_back(idsOf(rows)); });
    // The first list must arrive before the delete, or the wait for two lists below could not tell
    // the initial read from the update.
    pollUntil([&] { return !seen.empty(); });

    runTask(repository.deleteGameFile("f1", "g/f1.jpg", "o"));
    pollUntil([&] { return seen.size() >= 2; });
    EXPECT_EQ(seen.back(), QStringList({"f2", "f3"}));
    EXPECT_EQ(idsOf(runTask(repository.readGameFiles("G", "o"))), QStringList({"f2", "f3"}));

    const SqlRows queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["operation_type"], "deleteGameFile");
    EXPECT_EQ(queued[0]["status"], "pending");
    EXPECT_EQ(queued[0]["aggregate_id"], "f1");
    const Json payload = payloadOf(queued[0]);
    EXPECT_EQ(payload["mutationId"], queued[0]["id"]);
    // The mutation id is generated, so it is taken from the payload itself and pinned by the line
    // above. gameId and gameLogId were not passed to the delete: they come from the cached row of
    // f1.
    EXPECT_EQ(payload, (Json{{"mutationId", payload["mutationId"]},
                             {"organizationId", "o"},
                             {"fileId", "f1"},
                             {"filePath", "g/f1.jpg"},
                             {"gameId", "G"},
                             {"gameLogId", "L1"}}));

    // Never mirrored: the delete still goes out, knowing only what the caller gave.
    runTask(repository.deleteGameFile("f9", "g/f9.jpg", "o"));
    // gameId and gameLogId are absent here, not null; a null member would make the two objects
    // unequal.
    const Json bare = payloadOf(outbox().back());
    EXPECT_EQ(
        bare,
        (Json{
            {"mutationId", bare["mutationId"]}, {"organizationId", "o"}, {"fileId", "f9"}, {"filePath", "g/f9.jpg"}}));
    EXPECT_EQ(wake.count, 2);
}

TEST_F(GameMediaRepositoryTest, ARecordingsTombstoneKeepsTheGivenOrElseTheCachedStoragePath) {
    // a1 takes its path from the cache, a2 has none cached and takes the given one, and a9 was
    // never cached, so its path and log entry stay null although it still gets a tombstone row.
    const struct {
        const char *id;
        std::optional<QString> given;
        Json storagePath;
        Json gameLogId;
    } cases[] = {
        {"a1", std::nullopt, "audio/a1.m4a", "L2"},
        {"a2", QStringLiteral("audio/given.m4a"), "audio/given.m4a", "L1"},
        {"a9", std::nullopt, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        runTask(media().deleteGameLogAudio(c.id, "o", c.given));
        const SqlRows tomb = runTask(
            db().query(QStringLiteral("SELECT data_json, deleted FROM offline_entity_cache WHERE entity_id = ?"),
                       Json::array({c.id})));
        ASSERT_EQ(tomb.size(), 1u) << c.id;
        EXPECT_EQ(tomb[0]["deleted"], 1);
        const Json data = Json::parse(tomb[0]["data_json"].get<std::string>());
        EXPECT_EQ(data.value("storage_path", Json()), c.storagePath) << c.id;
        const Json payload = payloadOf(outbox().back());
        EXPECT_EQ(payload["audioId"], c.id);
        EXPECT_EQ(payload.value("gameLogId", Json()), c.gameLogId) << c.id;
        EXPECT_EQ(outbox().back()["operation_type"], "deleteGameLogAudio");
    }
    EXPECT_TRUE(runTask(media().readGameLogAudio("L2", "o")).empty());
}

} // namespace
} // namespace quorvel::test
