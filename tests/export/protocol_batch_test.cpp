// The batch export: the refused requests, progress game by game, failures and cancellation in
// the middle of a batch, the reads it makes once, the audit entry, and the ZIP and combined PDF
// read back.

#include "export/batch_fixture.h"
#include "export/export_fixture.h"
#include "export/zip_read_back.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_filename.h"
#include "support/sample_records.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Runs exportBatch on the coordinator directly, without a screen. The fixture is itself the export
// chain: sources supplies the data and logs the reads, audit keeps the entries, and run() drives
// the export to its end while collecting the progress reports. A test sets failures or hooks on
// sources, runs a request, and compares the result with progress, reads and audit. These records
// add up when one test runs several batches.
class ProtocolBatch : public ::testing::Test, public ProtocolExportChain {
protected:
    // The file names carry local time, so the zone has to be fixed: 16:05 UTC on 14 September
    // becomes 18.05 in German summer time.
    static void SetUpTestSuite() { useGermanTime(); }

    ProtocolBatch() : ProtocolExportChain(Timestamp::parse(u"2024-09-14T16:05:00Z")) {
        Member exporter = namedMember(kBatchMember, QStringLiteral("Max"), QStringLiteral("Ordner"));
        exporter.organizationId = kBatchOrg;
        // The exporter is the one member known to the sources. A request with another id finds
        // nobody.
        sources.members = {exporter};
    }

    ProtocolBatchExportRequest request(QList<Game> games,
                                       ProtocolBatchExportFormat format = ProtocolBatchExportFormat::zip) {
        ProtocolBatchExportRequest r;
        r.games = std::move(games);
        r.memberId = kBatchMember;
        r.format = format;
        return r;
    }

    // Returns the finished result. An exception from the export leaves through here, which the
    // tests for refused and empty batches depend on.
    ProtocolBatchExportResult run(ProtocolBatchExportRequest r, std::function<bool()> cancelled = {}) {
        return runTask(exportCoordinator->exportBatch(
            std::move(r), cancelled ? cancelled : [] { return false; },
            [this](const ProtocolBatchExportProgress &p) { progress.push_back(p); }));
    }

    // The batch audit entries only (the generator writes none in a batch).
    std::vector<RecordingAuditLog::Entry> batchAudits() const {
        std::vector<RecordingAuditLog::Entry> out;
        for (const RecordingAuditLog::Entry &call : audit.entries) {
            // Nothing is filtered out: an entry with another action fails the test and is still
            // returned, so the counts stay honest.
            EXPECT_EQ(call.action, QStringLiteral("protocol_batch_export"));
            out.push_back(call);
        }
        return out;
    }

    std::vector<ProtocolBatchExportProgress> progress;
};

TEST_F(ProtocolBatch, RefusesInvalidRequestsBeforeReadingOrReporting) {
    QList<Game> tooMany;
    // One game above the limit of 50. The remainder keeps the day between 1 and 28, and repeated
    // games do not matter because the number is what gets refused.
    for (int i = 1; i <= 51; ++i) {
        tooMany.push_back(batchGame(i % 28 + 1));
    }
    struct Case {
        const char *name;
        QList<Game> games;
        QString code;
    };
    const std::vector<Case> cases = {
        {"no games", {}, ProtocolBatchArgumentError::errorCode},
        {"51 games", tooMany, ProtocolBatchRangeError::errorCode},
        {"two organisations",
         {batchGame(1), batchGame(2, QStringLiteral("other-org"))},
         ProtocolBatchArgumentError::errorCode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run(request(c.games));
            // Reached when no exception came. The failure is noted and the loop goes on to the
            // next case.
            ADD_FAILURE() << "accepted";
        } catch (const ProtocolBatchRangeError &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.value(), 51);
            EXPECT_EQ(e.minimum(), 1);
            EXPECT_EQ(e.maximum(), 50);
            EXPECT_EQ(e.name(), QStringLiteral("games.length"));
        } catch (const ProtocolBatchArgumentError &e) {
            EXPECT_EQ(e.code(), c.code);
            if (c.games.isEmpty()) {
                EXPECT_EQ(e.argumentName(), QStringLiteral("games"));
                EXPECT_TRUE(e.message().endsWith(QStringLiteral("must not be empty")));
            } else {
                EXPECT_EQ(e.message(), QStringLiteral("All games must belong to the same organization"));
            }
        }
    }
    // Checked after the three cases together: none of them may have sent a report, read the
    // members or written an audit entry.
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(sources.memberReads.isEmpty());
    EXPECT_TRUE(audit.entries.empty());
}

TEST_F(ProtocolBatch, AcceptsOneAndFiftyGames) {
    // Games without log entries keep the fifty protocols small.
    sources.logsPerGame = 0;
    QList<Game> fifty;
    for (int i = 0; i < 50; ++i) {
        Game game = batchGame(i % 28 + 1);
        // The days repeat after 28 games, so index 0 and index 28 would otherwise share an id.
        game.id = QStringLiteral("g%1").arg(i);
        fifty.push_back(game);
    }
    EXPECT_EQ(run(request({batchGame(1)})).exportedGameIds, QStringList{QStringLiteral("game-1")});
    EXPECT_EQ(run(request(fifty)).exportedGameIds.size(), 50);
    // Two batches ran in this test, hence two reads, however many games they held.
    EXPECT_EQ(sources.memberReads.size(), 2) << "members are read once per batch";
}

TEST_F(ProtocolBatch, GoesOnPastAFailedGameAndReportsProgressBeforeEach) {
    sources.failingGames = {QStringLiteral("game-2")};
    const QList<Game> games = {batchGame(1), batchGame(2), batchGame(3)};
    const ProtocolBatchExportResult result = run(request(games));

    // A report comes before each game with the number already handled, then a last one without a
    // label, so three games give four reports. A failed game counts as handled: the third starts
    // at 2 although one protocol exists by then.
    const std::vector<ProtocolBatchExportProgress> expected = {
        {0, 3, QStringLiteral("FC Heim 1 \u2013 SV Gast 1")},
        {1, 3, QStringLiteral("FC Heim 2 \u2013 SV Gast 2")},
        {2, 3, QStringLiteral("FC Heim 3 \u2013 SV Gast 3")},
        {3, 3, QString()},
    };
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(result.exportedGameIds, (QStringList{QStringLiteral("game-1"), QStringLiteral("game-3")}));
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].gameId, QStringLiteral("game-2"));
    EXPECT_EQ(result.fileName, QStringLiteral("Spielprotokolle_14.09.2024_18.05.zip"));

    const auto audits = batchAudits();
    ASSERT_EQ(audits.size(), 1u);
    const RecordingAuditLog::Entry &entry = audits[0];
    EXPECT_EQ(entry.category, QStringLiteral("pdf"));
    // The entry stands for the whole batch but takes the id of the first exported game.
    EXPECT_EQ(entry.entityId, QStringLiteral("game-1"));
    EXPECT_EQ(entry.entityType, QStringLiteral("game_batch"));
    EXPECT_EQ(entry.organizationId, kBatchOrg);
    EXPECT_EQ(entry.memberId, kBatchMember);
    EXPECT_EQ(entry.context["format"], "zip");
    // Counts the exported games, not the three requested. The failed one is listed by its id
    // below.
    EXPECT_EQ(entry.context["count"], 2);
    EXPECT_EQ(entry.context["game_ids"], Json::array({"game-1", "game-3"}));
    EXPECT_EQ(entry.context["failed_game_ids"], Json::array({"game-2"}));
    EXPECT_EQ(entry.context["cancelled"], false);

    // The archive holds the two protocols under their game names, each a PDF of its own game.
    const auto entries = readZipEntries(result.bytes);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].first, ProtocolExportFilename::gamePdf(games[0]));
    EXPECT_EQ(entries[1].first, ProtocolExportFilename::gamePdf(games[2]));
    EXPECT_EQ(entries[0].first, QStringLiteral("01.09.2024_FC_Heim_1_SV_Gast_1.pdf"));
    // The second entry belongs to the third game, because the failed game leaves no gap in the
    // archive. Its text is read to show that name and content go together.
    const PdfOnDisk third(entries[1].second);
    EXPECT_TRUE(third.pageTexts().join(QString()).contains(QStringLiteral("FC Heim 3")));
}

TEST_F(ProtocolBatch, AllFailingSendsTheFinalReportThenFailsWithoutAudit) {
    sources.failingGames = {QStringLiteral("game-1"), QStringLiteral("game-2")};
    EXPECT_THROW(run(request({batchGame(1), batchGame(2)})), ProtocolBatchNothingExportedError);
    ASSERT_FALSE(progress.empty());
    // The last report counts both failed games as handled and is sent before the exception. With
    // nothing exported, no audit entry follows.
    EXPECT_EQ(progress.back(), (ProtocolBatchExportProgress{2, 2, QString()}));
    EXPECT_TRUE(audit.entries.empty());
}

TEST_F(ProtocolBatch, CancelWhileTheSecondOfFiveRunsFinishesItAndStops) {
    bool cancel = false;
    // The flag turns true while the logs of game-2 are read. It takes effect before the next game,
    // so the second protocol is still completed.
    sources.onLogs = [&cancel](const QString &gameId) {
        if (gameId == QLatin1String("game-2")) {
            cancel = true;
        }
    };
    const ProtocolBatchExportResult result = run(
        request({batchGame(1), batchGame(2), batchGame(3), batchGame(4), batchGame(5)}), [&cancel] { return cancel; });
    EXPECT_EQ(result.exportedGameIds, (QStringList{QStringLiteral("game-1"), QStringLiteral("game-2")}));
    // The total stays at five while the count stops at two. With the reports before game-1 and
    // game-2 this makes three.
    EXPECT_EQ(progress.back(), (ProtocolBatchExportProgress{2, 5, QString()}));
    EXPECT_EQ(progress.size(), 3u);
    EXPECT_EQ(readZipEntries(result.bytes).size(), 2);
    const auto audits = batchAudits();
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].context["cancelled"], true);
    EXPECT_EQ(audits[0].context["count"], 2);
}

TEST_F(ProtocolBatch, CancelBeforeTheFirstGameExportsNothing) {
    EXPECT_THROW(run(request({batchGame(1), batchGame(2)}), [] { return true; }), ProtocolBatchNothingExportedError);
    // The cancel check comes before the first game's report, so the closing one stands alone. The
    // batch then ends with the same error as one in which every game failed.
    EXPECT_EQ(progress, (std::vector<ProtocolBatchExportProgress>{{0, 2, QString()}}));
    EXPECT_TRUE(sources.logReads.isEmpty());
}

TEST_F(ProtocolBatch, ReadsEachCompetitionOnceAndOnlyWhatTheGamesNeed) {
    QList<Game> games = {batchGame(1), batchGame(2), batchGame(3), batchGame(4)};
    games[0].competitionId = QStringLiteral("liga");
    games[1].competitionId = QStringLiteral("liga");
    games[2].competitionId = QStringLiteral("pokal");
    games[3].competitionId = QString(); // empty: no competition
    // Two games share a competition and its read fails, yet it is asked for once, so the missing
    // answer is remembered for the batch too.
    sources.failCompetition = true;     // none, and the games still export
    sources.failCheckins = true;
    const ProtocolBatchExportResult result = run(request(games));
    EXPECT_EQ(result.exportedGameIds.size(), 4);
    EXPECT_EQ(sources.competitionReads, (QStringList{QStringLiteral("liga"), QStringLiteral("pokal")}));
    EXPECT_TRUE(sources.commentReads.isEmpty()) << "no comment read without exportGamedayComment";

    ProtocolBatchExportRequest withComment = request({batchGame(1)});
    // The comment is read when this setting is on. The batch above left it out and made no such
    // read.
    withComment.settings["exportGamedayComment"] = true;
    run(withComment);
    EXPECT_EQ(sources.commentReads, QStringList{QStringLiteral("game-1")});
}

TEST_F(ProtocolBatch, GamesWithTheSameFileNameKeepBothProtocols) {
    Game first = batchGame(7);
    Game second = batchGame(7);
    // Teams and day are the same, so both games get the same file name. Just the id and the
    // location tell them apart.
    second.id = QStringLiteral("game-7b");
    second.location = QStringLiteral("Zweiter Platz");
    const ProtocolBatchExportResult result = run(request({first, second}));
    EXPECT_EQ(result.exportedGameIds, (QStringList{QStringLiteral("game-7"), QStringLiteral("game-7b")}));
    const auto entries = readZipEntries(result.bytes);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].first, QStringLiteral("07.09.2024_FC_Heim_7_SV_Gast_7.pdf"));
    // The second file gets a number before the extension, so neither entry replaces the other when
    // the archive is unpacked. Its location shows that it holds the second game.
    EXPECT_EQ(entries[1].first, QStringLiteral("07.09.2024_FC_Heim_7_SV_Gast_7_2.pdf"));
    EXPECT_TRUE(PdfOnDisk(entries[1].second).pageTexts().join(QString()).contains(QStringLiteral("Zweiter Platz")));
}

TEST_F(ProtocolBatch, ZipEntryNamesAreUtf8) {
    Game game = batchGame(3);
    game.homeTeam = QStringLiteral("Fortuna Köln");
    const auto entries = readZipEntries(run(request({game})).bytes);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].first, ProtocolExportFilename::gamePdf(game));
    // The umlaut has to survive both the building of the file name and the entry name in the ZIP,
    // while the space becomes an underscore.
    EXPECT_TRUE(entries[0].first.contains(QStringLiteral("Fortuna_Köln")));
}

TEST_F(ProtocolBatch, UnknownMemberExportsWithoutExporter) {
    ProtocolBatchExportRequest r = request({batchGame(1)});
    r.memberId = QStringLiteral("not-a-member");
    run(r);
    const auto audits = batchAudits();
    ASSERT_EQ(audits.size(), 1u);
    // An unknown id does not stop the export. The audit entry is written without a member instead
    // of carrying an id that nobody has.
    EXPECT_EQ(audits[0].memberId, std::nullopt);
}

TEST_F(ProtocolBatch, CombinedPdfHoldsTheGamesInOrderAndNothingOfAFailedOne) {
    sources.failingGames = {QStringLiteral("game-2")};
    const ProtocolBatchExportResult result =
        run(request({batchGame(1), batchGame(2), batchGame(3)}, ProtocolBatchExportFormat::combinedPdf));
    EXPECT_EQ(result.fileName, QStringLiteral("Spielprotokolle_14.09.2024_18.05.pdf"));
    const QStringList pages = PdfOnDisk(result.bytes).pageTexts();
    const QString all = pages.join(QString());
    const qsizetype one = all.indexOf(QStringLiteral("FC Heim 1"));
    const qsizetype three = all.indexOf(QStringLiteral("FC Heim 3"));
    EXPECT_GE(one, 0);
    EXPECT_GT(three, one);
    EXPECT_FALSE(all.contains(QStringLiteral("FC Heim 2")));
    EXPECT_EQ(batchAudits()[0].context["format"], "combinedPdf");
    // Each game starts on a page of its own.
    int starts = 0;
    for (const QString &page : pages) {
        // Counts pages that carry the protocol's title, at most one per page. Two exported games
        // must give two, however many pages each of them fills.
        starts += page.contains(QStringLiteral("Funk- und Ereignisprotokoll")) ? 1 : 0;
    }
    EXPECT_EQ(starts, 2);
}

TEST_F(ProtocolBatch, SingleGamePdfWritesTheGeneratorsAuditOnlyWhenAsked) {
    // Without the last argument the audit entry is left out, as a batch needs it, since it writes
    // one entry of its own.
    EXPECT_FALSE(runTask(exportCoordinator->buildGamePdf(Json::object(), batchGame(1), kBatchMember)).isEmpty());
    EXPECT_TRUE(audit.entries.empty());
    runTask(exportCoordinator->buildGamePdf(Json::object(), batchGame(1), kBatchMember, true));
    // Lets pending events run, so that an entry written after the PDF was returned is counted too.
    drainEvents();
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, QStringLiteral("protocol_pdf_generated"));
    EXPECT_EQ(audit.entries[0].memberId, kBatchMember);
}

} // namespace
