// The backend's sync manifest of an organisation: stable while nothing changes, moving with every
// change of a mirrored row or of the games the caller can read, and never counting rows the caller
// may not read.
#include "mirror/mirror_backend_fixture.h"

#include "domain_seed.h"
#include "services/coordinator/sync_coordinator_adapters.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A game of the demo seed with at least one log entry. Without such rows the updates below would
// change nothing and the comparisons would fail.
const char *kGame1 = "d0000000-0000-4000-8000-000000000701";

class ManifestBackendTest : public ::testing::Test {
protected:
    // The harness is one instance for all tests and they change its rows, so the seed runs again
    // before each of them.
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        steward = std::make_unique<MirrorDevice>("steward@demo.quorvel.test", "demo-steward-2024");
        backend = std::make_unique<OrganizationSyncMirrorBackend>(*steward->mirror, *steward->gateway);
    }
    Json manifest(const QString &organizationId = kDemoOrg) { return runTask(backend->loadManifest(organizationId)); }

    BackendHarness &b = BackendHarness::instance();
    std::unique_ptr<MirrorDevice> steward;
    // Refers to the steward's mirror and gateway. It is declared after the steward so that it is
    // destroyed first.
    std::unique_ptr<OrganizationSyncMirrorBackend> backend;
};

TEST_F(ManifestBackendTest, TheManifestMovesWithRowChangesAndVisibilityOnly) {
    const Json first = manifest();
    // Nothing may vary from call to call, such as the time of loading.
    EXPECT_EQ(manifest().dump(), first.dump());
    EXPECT_GT(first["tables"]["games"]["n"].get<long long>(), 0);

    // The number of rows stays the same, so a manifest made of counts alone would miss this
    // change.
    b.sql("UPDATE public.game_logs SET message = message || '!' WHERE game_id = $1", {kGame1});
    const Json afterLog = manifest();
    EXPECT_NE(afterLog["tables"]["game_logs"].dump(), first["tables"]["game_logs"].dump());
    EXPECT_EQ(afterLog["visible_games"], first["visible_games"]);

    // Only marks the game as deleted; its row remains, yet the set of visible games must move.
    b.sql("UPDATE public.games SET sync_deleted_at = now() WHERE id = $1", {kGame1});
    EXPECT_NE(manifest()["visible_games"], afterLog["visible_games"]);
}

TEST_F(ManifestBackendTest, AnotherClubsManifestCountsNothingOfItsRows) {
    DomainSeed seed(b);
    const auto other = seed.organization("SV Fremd", "99");
    const auto season = seed.season(other, "2026/27");
    // The foreign club does own a game, so the zero below means that it is hidden and not that
    // there is none.
    seed.game(other, season);
    const Json foreign = manifest(QString::fromStdString(other));
    EXPECT_EQ(foreign["tables"]["games"]["n"], 0);
    EXPECT_EQ(foreign["tables"]["units"]["n"], 0);
}

} // namespace
