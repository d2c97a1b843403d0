// The permission goals: a check of one key against the active member's set in memory, and a
// member's snapshot read from the local database file by a store that holds nothing in memory yet
// (50 roles of 52 keys each). Each is measured next to its bare counterpart in
// the same run (a set lookup; the same row read without decoding) and reported with the ratio;
// the read also shows the first check of a key after it, which makes the keys into a set.
#include "platform/memory_allocator.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/permission_snapshot_store.h"
#include "services/permissions/effective_permission_service.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace quorvel;

namespace {

using bench::await;

const QString kMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kUser = QStringLiteral("bench-user");
const QString kOrganization = QStringLiteral("bench-org");

class BenchPermissionBackend final : public PermissionBackend {
public:
    std::optional<QString> currentUserId() const override { return kUser; }
    QCoro::Task<Json> rpc(QString, Json) override {
        co_return Json{{"revision", "r1"},
                       {"permissions", fullPermissionKeySet()},
                       {"role_count", 50},
                       {"organization_id", kOrganization},
                       {"member_number", "12-5"}};
    }
    QCoro::Task<Json> memberContext(QString) override { co_return Json(nullptr); }
};

// The result of a coroutine that finishes without waiting (a check answered from memory).
template <typename T> T readyResult(QCoro::Task<T> task) {
    std::optional<T> out;
    auto collect = [](QCoro::Task<T> running, std::optional<T> &into) -> QCoro::Task<void> { into = co_await running; };
    auto collecting = collect(std::move(task), out);
    if (!out) {
        std::abort(); // it waited: not the path this benchmark measures
    }
    return *out;
}

using bench::median;

using bench::reportAgainstBare;

struct Folder {
    Folder() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        prefs.setString(QStringLiteral("auth_user_id"), kUser);
    }
    QTemporaryDir dir;
    PreferencesStore prefs;
};

// A check of one key by the service whose active member's set is in memory (the same answer as
// its gate, checked once), next to a lookup of the key in the same set.
void BM_CachedPermissionCheck(benchmark::State &state) {
    Folder folder;
    BenchPermissionBackend backend;
    PermissionSnapshotService snapshots([] { return nullptr; }, folder.prefs, Clock::system());
    OfflineWriteLease lease(Clock::system());
    bool online = true;
    EffectivePermissionService::Dependencies deps;
    deps.backend = &backend;
    deps.preferences = &folder.prefs;
    deps.snapshots = &snapshots;
    deps.lease = &lease;
    deps.mayRefresh = [&online] { return online; };
    EffectivePermissionService permissions(deps);
    await(permissions.initializeForMember(kMember, true));
    online = false;
    const PermissionSet set = permissions.effectiveSet();
    const QString key = QStringLiteral("gameday_protocol_edit");
    if (!set.contains(key)) {
        state.SkipWithError("the member's set was not loaded");
        return;
    }
    constexpr int kBatch = 1000;
    if (readyResult(permissions.hasPermission(kMember, key)) != permissions.cachedPermission(kMember, key)) {
        state.SkipWithError("the cached check and the gate disagree");
        return;
    }
    std::vector<double> checks;
    std::vector<double> bare;
    const auto checkBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(permissions.cachedPermission(kMember, key));
        }
    };
    const auto lookUpBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(set.contains(key));
        }
    };
    for (auto _ : state) {
        checks.push_back(bench::nanosecondsOf(checkBatch) / kBatch);
        bare.push_back(bench::nanosecondsOf(lookUpBatch) / kBatch);
    }
    reportAgainstBare(state, "ns", checks, bare);
}
BENCHMARK(BM_CachedPermissionCheck)->Unit(benchmark::kMillisecond)->Iterations(200);

// A member's snapshot read from the database file by a store with an empty memory, next to the
// same row read without decoding it.
void BM_SnapshotReadFromLocalFile(benchmark::State &state) {
    Folder folder;
    LocalDatabaseOptions options;
    options.folder = folder.dir.path();
    LocalDatabaseService database(folder.prefs, options);
    // 50 roles of 52 keys each; range(0) of them distinct (52: every role holds the catalogue, as
    // the backend's union gives it; 2,600: no two roles share a key; 26,000: ten times that, 50
    // roles of 520 keys).
    const int distinct = int(state.range(0));
    const int perRole = std::max(52, distinct / 50);
    QStringList keys;
    for (int role = 0; role < 50; ++role) {
        for (int key = 0; key < perRole; ++key) {
            keys << QStringLiteral("key_%1").arg((role * perRole + key) % distinct);
        }
    }
    keys.removeDuplicates();
    {
        PermissionSnapshotService writer([&database] { return &database; }, folder.prefs, Clock::system());
        await(
            writer.saveSnapshot(kUser, kMember, QStringLiteral("12-5"), kOrganization, keys, QStringLiteral("r1"), {}));
    }
    std::vector<double> reads;
    std::vector<double> firstChecks;
    std::vector<double> bare;
    const QString checked = keys.back();
    for (auto _ : state) {
        PermissionSnapshotService store([&database] { return &database; }, folder.prefs, Clock::system());
        QElapsedTimer timer;
        timer.start();
        const std::optional<EffectivePermissionSnapshot> snapshot =
            await(store.getSnapshot(kMember, kUser, kOrganization));
        reads.push_back(timer.nsecsElapsed() / 1000.0);
        // The keys are made into a set when first asked for: the first check of a key after the
        // read pays for that, shown on its own.
        timer.restart();
        const bool granted = snapshot && snapshot->permissions.contains(checked);
        firstChecks.push_back(timer.nsecsElapsed() / 1000.0);
        if (!granted || snapshot->permissions.size() != keys.size()) {
            state.SkipWithError("the snapshot was not read back");
            return;
        }
        timer.restart();
        const std::vector<Json> rows =
            await(database.permissionSnapshots().readPermissionSnapshots(kMember, kOrganization, kUser));
        bare.push_back(timer.nsecsElapsed() / 1000.0);
        benchmark::DoNotOptimize(rows.size());
    }
    reportAgainstBare(state, "us", reads, bare);
    state.counters["first_check_median_us"] = median(firstChecks);
}
BENCHMARK(BM_SnapshotReadFromLocalFile)->Arg(52)->Arg(2600)->Arg(26000)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv);
}
