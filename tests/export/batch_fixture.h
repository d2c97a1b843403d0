/*
 * Feeds the real protocol export code with in-memory reads, so that batches run without a database
 * or a network. A test sets the public fields of the faked sources before an export and afterwards
 * looks at the lists of what was read. The chain builds the PDF service and the coordinator over
 * those sources, sharing one fake clock and one recorded audit. Games are made from a number, so
 * that a game's id, date and team names can be worked out from it.
 */
#pragma once

// The reads a batch of protocols makes, faked: members, log entries (failing for chosen games),
// competitions, comments and check-ins, with what was read; and a game of the batch tests.

#include "export/export_fixture.h"
#include "services/export/protocol_batch_export.h"

#include <functional>
#include <set>

namespace quorvel::test {

inline const QString kBatchOrg = QStringLiteral("22222222-2222-4222-8222-222222222222");
inline const QString kBatchMember = QStringLiteral("33333333-3333-4333-8333-333333333333");

// For n = 7 this gives "game-7", the date 2024-09-07 and "FC Heim 7" against "SV Gast 7". The day
// is padded to two digits and September has 30 days, so n has to stay within 1 to 30 for a real
// date.
inline Game batchGame(int n, const QString &organizationId = kBatchOrg) {
    Game game;
    game.id = QStringLiteral("game-%1").arg(n);
    game.organizationId = organizationId;
    game.seasonId = QStringLiteral("season-1");
    game.gameDate = Timestamp::parse(QStringLiteral("2024-09-%1").arg(n, 2, 10, QLatin1Char('0')));
    game.gameTime = QStringLiteral("15:30:00");
    game.homeTeam = QStringLiteral("FC Heim %1").arg(n);
    game.guestTeam = QStringLiteral("SV Gast %1").arg(n);
    game.createdAt = Timestamp::parse(u"2024-08-01T10:00:00Z");
    return game;
}

class FakeBatchSources final : public ProtocolExportSources {
public:
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override {
        memberReads.push_back(organizationId);
        co_return std::vector<Member>(members);
    }
    // The read is recorded before it can fail, so a failing game still shows up in logReads. The
    // callback runs before the failure check, so a test can use it to alter failingGames for the
    // very read in progress.
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId) override {
        logReads.push_back(gameId);
        if (onLogs) {
            onLogs(gameId);
        }
        if (failingGames.count(gameId)) {
            throw AppException(QStringLiteral("local database unavailable"));
        }
        std::vector<GameLog> logs;
        // With the default of two entries, "game-1" gets "game-1-log-0" and "game-1-log-1", with
        // the texts "Meldung 0 zu game-1" and "Meldung 1 zu game-1".
        for (int i = 0; i < logsPerGame; ++i) {
            GameLog log;
            log.id = gameId + QStringLiteral("-log-%1").arg(i);
            log.gameId = gameId;
            log.message = QStringLiteral("Meldung %1 zu %2").arg(i).arg(gameId);
            // 13:30 UTC is 15:30 in German summer time, the gameTime of batchGame. The entries
            // share this one time, whatever the game's date, so time does not order them.
            log.occurredAt = Timestamp::parse(u"2024-09-01T13:30:00Z");
            log.createdAt = log.occurredAt;
            log.memberId = kBatchMember;
            logs.push_back(log);
        }
        co_return logs;
    }
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString, QString) override {
        co_return std::vector<GameUnit>{};
    }
    QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) override {
        competitionReads.push_back(competitionId);
        if (failCompetition) {
            throw AppException(QStringLiteral("no connection"));
        }
        Competition competition;
        competition.id = competitionId;
        competition.name = QStringLiteral("Liga ") + competitionId;
        co_return competition;
    }
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) override {
        commentReads.push_back(gameId);
        co_return QStringLiteral("Ruhiger Spieltag");
    }
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString, QString) override {
        if (failCheckins) {
            throw AppException(QStringLiteral("Failed to load check-in logs for game: offline"));
        }
        co_return QList<Json>{};
    }
    QCoro::Task<std::vector<Json>> getRefusedOperations() override {
        std::vector<Json> copy = refused;
        co_return copy;
    }
    std::vector<Json> refused;

    std::vector<Member> members;
    std::set<QString> failingGames;
    std::function<void(const QString &)> onLogs;
    bool failCompetition = false;
    bool failCheckins = false;
    int logsPerGame = 2;
    QStringList memberReads;
    QStringList logReads;
    QStringList competitionReads;
    QStringList commentReads;
};

// The protocol export chain over the faked reads: the PDF service and the coordinator on a fake
// clock, writing into a recorded audit; the archive's environments hand it out.
struct ProtocolExportChain {
    // The coordinator takes the PDF service by reference, so the service is built first.
    explicit ProtocolExportChain(Timestamp now = Timestamp::parse(u"2025-03-15T10:00:00Z")) : fakeClock(now) {
        ProtocolPdfService::Dependencies deps;
        deps.audit = &audit;
        deps.clock = &fakeClock;
        pdf = std::make_unique<ProtocolPdfService>(deps);
        exportCoordinator = std::make_unique<ProtocolExportCoordinator>(sources, *pdf, audit, fakeClock);
    }

    // The clock, the audit and the sources are declared ahead of the two services that are handed
    // their addresses or references, so they are built earlier and destroyed later.
    FakeClock fakeClock;
    RecordingAuditLog audit;
    FakeBatchSources sources;
    std::unique_ptr<ProtocolPdfService> pdf;
    std::unique_ptr<ProtocolExportCoordinator> exportCoordinator;
};

} // namespace quorvel::test
