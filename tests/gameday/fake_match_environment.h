/*
 * Takes the place of the local storage behind the match controls. The three mutation methods pack
 * their arguments into one record type and pass it to a single private coroutine, which numbers
 * the attempt, waits if asked to, and then refuses or stores it. The other reads answer from
 * public fields or rethrow the error a test put there. The clock belongs to the caller and must
 * outlive this object.
 */
#pragma once

// The match controls' writes and reads as a test sets them: every local write is recorded in order
// (or refused), and each may wait on the fake clock first.

#include "screens/gameday/gameday_match_environment.h"
#include "services/core/service_errors.h"
#include "support/fake_clock.h"

#include <exception>
#include <set>

namespace quorvel::test {

// One accepted write. The entry is the phase marker or the goal and stays empty for a penalty
// score; the payload is kept in its serialised form.
struct RecordedWrite {
    QString type; // "applyPhaseMutation", "applyGoalMutation", "updatePenaltyScore"
    Game game;
    std::optional<GameLog> entry;
    QString mutationId;
    Json payload;
    QString viewerId;
};

class FakeMatchEnvironment final : public GameDayMatchEnvironment {
public:
    explicit FakeMatchEnvironment(FakeClock &clock) : _clock(clock) {}

    // Throws straight away instead of through a task. The writes do not look at leaseExpired
    // themselves, so a mutation sent without this check is still recorded.
    void ensureOfflineMutationAllowed() override {
        if (leaseExpired) {
            throw StateError(QStringLiteral("lease expired"), QStringLiteral("offline_write_lease_expired"));
        }
    }
    QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                              outbox::payloads::PhaseMutation payload, QString viewerId) override {
        auto writing =
            write({QStringLiteral("applyPhaseMutation"), game, marker, mutationId, payload.toPayload(), viewerId});
        co_await writing;
    }
    QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                             outbox::payloads::GoalMutation payload, QString viewerId) override {
        auto writing =
            write({QStringLiteral("applyGoalMutation"), game, goal, mutationId, payload.toPayload(), viewerId});
        co_await writing;
    }
    QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                     QString mutationId, outbox::payloads::PenaltyScore payload,
                                                     QString viewerId) override {
        // Stored as home, then guest, the reverse of the parameters: expectedGuest 2 and
        // expectedHome 3 give {3, 2}. It is noted before the write, so refused attempts leave an
        // entry here but none in writes.
        penaltyExpectations.push_back({expectedHome, expectedGuest});
        auto writing = write(
            {QStringLiteral("updatePenaltyScore"), game, std::nullopt, mutationId, payload.toPayload(), viewerId});
        co_await writing;
    }
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString, QString) override {
        ++tieReads;
        if (tieError) {
            std::rethrow_exception(tieError);
        }
        co_return std::optional<TwoLegGameTieResult>(tie);
    }
    QCoro::Task<std::vector<Game>> getOrganizationGames(QString) override {
        if (gamesError) {
            std::rethrow_exception(gamesError);
        }
        co_return std::vector<Game>(organizationGames);
    }
    QCoro::Task<QStringList> loadPermissionsForMember(QString) override {
        ++permissionLoads;
        if (permissionError) {
            std::rethrow_exception(permissionError);
        }
        co_return QStringList(permissions);
    }

    std::vector<RecordedWrite> writes;
    std::vector<std::pair<qint64, qint64>> penaltyExpectations;
    // 1-based numbers of the write attempts that fail.
    std::set<int> failingAttempts;
    std::chrono::milliseconds writeDelay{0};
    int attempts = 0;
    bool leaseExpired = false;
    std::optional<TwoLegGameTieResult> tie;
    std::exception_ptr tieError;
    std::vector<Game> organizationGames;
    std::exception_ptr gamesError;
    QStringList permissions;
    std::exception_ptr permissionError;
    int tieReads = 0, permissionLoads = 0;

private:
    QCoro::Task<void> write(RecordedWrite record) {
        // The number is taken before the wait, so it follows the order of the calls and not the
        // order in which they finish. With failingAttempts {2}, three calls leave attempts at 3
        // and two records in writes.
        const int attempt = ++attempts;
        if (writeDelay.count() > 0) {
            co_await sleepFor(_clock, writeDelay);
        }
        // Looked up after the wait, so a test can still decide on the failure while the write is
        // pending.
        if (failingAttempts.count(attempt)) {
            throw StateError(QStringLiteral("disk full"));
        }
        writes.push_back(std::move(record));
    }

    FakeClock &_clock;
};

} // namespace quorvel::test
