#pragma once

#include "local_db/local_db_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/repositories/offline_write_context.h"
#include "support/fake_clock.h"

#include <functional>
#include <utility>
#include <vector>

namespace quorvel::test {

inline const Timestamp kRepositoryNow = Timestamp::parse(u"2026-03-01T15:10:00Z");

struct CountingWake final : OfflineWriteWake {
    void requestDrain() override { ++count; }
    int count = 0;
};

// Game "G" of organisation "o", Home against Guest: the game the repository tests write under.
inline Game homeAgainstGuest() {
    Game g;
    g.id = "G";
    g.organizationId = "o";
    g.homeTeam = "Home";
    g.guestTeam = "Guest";
    return g;
}

// An offline write context over a temporary local database, signed in as "user"; what else the
// context needs (lease, wake, clock) each fixture adds.
class SignedInLocalDbTest : public LocalDbTest {
protected:
    void SetUp() override {
        LocalDbTest::SetUp();
        context.localDb = service.get();
        context.currentUserId = [] { return std::optional<QString>(QStringLiteral("user")); };
    }

    OfflineWriteContext context;
};

// An offline repository's collaborators over a temporary local database, signed in as "user".
class RepositoryTest : public SignedInLocalDbTest {
protected:
    void SetUp() override {
        SignedInLocalDbTest::SetUp();
        context.lease = &lease;
        context.wake = &wake;
        context.clock = &clock;
    }
    SqlRows outbox() { return runTask(db().query(QStringLiteral("SELECT * FROM offline_outbox ORDER BY rowid"))); }
    static Json payloadOf(const Json &row) { return Json::parse(row["payload_json"].get<std::string>()); }
    void expireLease() { lease.setLastConfirmedAt(clock.now().addSeconds(-OfflineWriteLease::kLeaseSeconds - 1)); }
    // Each named write fails with the lease's refusal; the name says which one did not.
    using NamedWrites = std::vector<std::pair<const char *, std::function<QCoro::Task<void>()>>>;
    static void expectEachRefusedByTheLease(const NamedWrites &writes) {
        for (const auto &[name, write] : writes) {
            try {
                runTask(write());
                ADD_FAILURE() << name;
            } catch (const StateError &error) {
                EXPECT_EQ(error.message(), "Berechtigungen müssen vor weiteren Änderungen online bestätigt werden.");
            }
        }
    }
    void cache(const QString &table, const Json &row, const QString &organizationId = QStringLiteral("o")) {
        runTask(service->entityCache().cacheEntity(row, QString::fromStdString(row["id"].get<std::string>()),
                                                   organizationId, table, QStringLiteral("user")));
    }
    std::vector<Json> cached(const QString &table) {
        return runTask(service->entityCache().readCachedEntities(QStringLiteral("o"), table, QStringLiteral("user")));
    }

    FakeClock clock{kRepositoryNow};
    OfflineWriteLease lease{clock};
    CountingWake wake;
};

} // namespace quorvel::test
