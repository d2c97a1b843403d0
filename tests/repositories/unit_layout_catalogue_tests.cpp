// The saved layout catalogue read local-first with its 4 s refresh, and deploying a saved layout.
#include "offline_data/offline_data_fakes.h"
#include "repository_fixture.h"
#include "support/fake_clock.h"

#include "services/core/service_errors.h"
#include "services/local_db/unit_store.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "utils/completion.h"

namespace quorvel::test {
namespace {

// Checks the saved layout catalogue, the deployment of a saved layout to a game and the unit icon
// cache against fakes. FakeLayoutSource records each request and can refuse one layout's units or
// hold the list back until release(). LayoutCatalogueTest joins it with a switchable connection, a
// fake clock and a temporary database, so a test can lead a refresh into success, failure, a
// timeout or an account switch and then look at what the cache holds. The deployment test gives
// the same catalogue to the game unit repository. The icon tests use no fixture and cover path
// rules and caching over a fake storage.
struct FakeLayoutSource final : RadioPartnerLayoutSource {
    QList<RadioPartnerLayout> layouts;
    QHash<QString, QList<RadioPartnerLayoutUnit>> units;
    QString failingLayout;
    bool hang = false;
    QStringList calls;
    std::shared_ptr<Completion<int>> hanging = std::make_shared<Completion<int>>();

    ~FakeLayoutSource() override { release(); }
    // A test, TearDown and the destructor may all call this; the check keeps the value from being
    // set a second time.
    void release() {
        if (!hanging->isDone()) {
            hanging->setValue(0);
        }
    }
    QCoro::Task<QList<RadioPartnerLayout>> getLayouts(QString organizationId) override {
        // Recorded before the wait, so a test can poll calls to learn that a held read is under
        // way.
        calls << QStringLiteral("layouts ") + organizationId;
        if (hang) {
            co_await Completion<int>::wait(hanging);
        }
        // The list is copied after the wait, so a held read returns what layouts contains when it
        // is released.
        co_return QList<RadioPartnerLayout>(layouts);
    }
    QCoro::Task<QList<RadioPartnerLayoutUnit>> getLayoutUnits(QString layoutId) override {
        calls << QStringLiteral("units ") + layoutId;
        if (layoutId == failingLayout) {
            throw AppException(QStringLiteral("backend refused"));
        }
        co_return units.value(layoutId);
    }
};

// One switch drives both the network and the permission for interactive reads; offline mode stays
// off, so going offline here means a lost connection and not a user's choice.
struct FakeConnection final : OfflineReadConnectivity {
    bool online = true;
    bool offlineMode() const override { return false; }
    bool networkPresent() const override { return online; }
    bool allowsInteractiveReads() const override { return online; }
};

RadioPartnerLayout layout(const char *id, const char *created) {
    return RadioPartnerLayout{id, "org", QStringLiteral("Layout ") + id, Timestamp::parse(QString::fromLatin1(created)),
                              QStringLiteral("home")};
}

RadioPartnerLayoutUnit layoutUnit(const char *id, const char *layoutId, const char *unitId,
                                  std::optional<qint64> slot) {
    return RadioPartnerLayoutUnit{id, layoutId, unitId, slot, Timestamp::parse(u"2026-02-01T10:00:00Z")};
}

class LayoutCatalogueTest : public SignedInLocalDbTest {
protected:
    void SetUp() override {
        SignedInLocalDbTest::SetUp();
        context.clock = &clock;
        catalogue = std::make_unique<OfflineLayoutCatalogue>(context, source, connection);
    }
    // A read that the time limit gave up on finishes while the catalogue still exists.
    void TearDown() override {
        source.release();
        drainEvents();
    }
    QStringList layoutIds() {
        QStringList ids;
        for (const RadioPartnerLayout &read : runTask(catalogue->readLayouts("org"))) {
            ids << read.id;
        }
        return ids;
    }

    FakeClock clock;
    FakeLayoutSource source;
    FakeConnection connection;
    // Declared last and so destroyed first, while the source, connection and clock it works with
    // still exist.
    std::unique_ptr<OfflineLayoutCatalogue> catalogue;
};

TEST_F(LayoutCatalogueTest, OnlineTheBackendListReplacesTheCacheAndOtherwiseTheCachedListStands) {
    source.layouts = {layout("L2", "2026-03-02T10:00:00Z"), layout("L1", "2026-03-01T10:00:00Z")};
    // The unit without a slot comes first here, so finding it last in the offline read below shows
    // that the catalogue sorts and does not just repeat the backend's order.
    source.units = {{"L1", {layoutUnit("u2", "L1", "B", std::nullopt), layoutUnit("u1", "L1", "A", 3)}}};
    EXPECT_EQ(layoutIds(), (QStringList{"L2", "L1"}));
    // A refresh asks for the list once and then for the units of each layout in turn, so the
    // offline read below finds the units cached without anyone having asked for them.
    EXPECT_EQ(source.calls, (QStringList{"layouts org", "units L2", "units L1"}));

    // Offline: the cached list, newest first, and the units by slot with unplaced ones last.
    connection.online = false;
    source.calls.clear();
    EXPECT_EQ(layoutIds(), (QStringList{"L2", "L1"}));
    const std::vector<RadioPartnerLayoutUnit> units = runTask(catalogue->readLayoutUnits("L1", "org"));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].unitId, "A");
    EXPECT_EQ(units[1].unitId, "B");
    EXPECT_TRUE(source.calls.isEmpty());

    // A failed unit read fails the whole refresh, and a stalled list read gives up after 4 s:
    // the cache is left as it was either time.
    connection.online = true;
    source.layouts = {layout("L3", "2026-03-03T10:00:00Z")};
    source.failingLayout = "L3";
    // The list with L3 did arrive, but its units were refused. The caller gets the old list and no
    // error, and L3 must not appear without its units.
    EXPECT_EQ(layoutIds(), (QStringList{"L2", "L1"}));
    source.failingLayout.clear();
    source.hang = true;
    source.calls.clear();
    auto reading = catalogue->readLayouts("org");
    // The clock may move only once the list read has begun; advanced earlier, it could pass before
    // the time limit is set and the read would hang.
    ASSERT_TRUE(pollUntil([&] { return !source.calls.isEmpty(); }));
    // The fake clock reaches the 4 s limit at once, with the backend still silent.
    clock.advance(std::chrono::seconds(4));
    std::vector<RadioPartnerLayout> afterTimeout = runTask(std::move(reading));
    ASSERT_EQ(afterTimeout.size(), 2u);
    EXPECT_EQ(afterTimeout[0].id, "L2");
}

// A refresh that an account switch overtakes stores nothing: neither in the next account's file
// nor under its viewer, since the backend may have answered under the next session already.
TEST_F(LayoutCatalogueTest, ARefreshAcrossAnAccountSwitchWritesNothingForTheNextAccount) {
    QString user = QStringLiteral("a");
    context.currentUserId = [&user] { return std::optional<QString>(user); };
    // Built again because the context now has a different user callback. The callback reads the
    // local variable, so changing that switches the user in the middle of a refresh.
    catalogue = std::make_unique<OfflineLayoutCatalogue>(context, source, connection);
    signIn(QStringLiteral("a"));
    source.layouts = {layout("L1", "2026-03-01T10:00:00Z")};
    source.hang = true;
    auto reading = catalogue->readLayouts("org");
    ASSERT_TRUE(pollUntil([&] { return !source.calls.isEmpty(); }));

    // Both the current user and the signed-in database move to b while the list read is held, so
    // the backend's answer arrives in the wrong session.
    user = QStringLiteral("b");
    signIn(QStringLiteral("b"));
    source.release();
    EXPECT_TRUE(runTask(std::move(reading)).empty()) << "the account's own cache, empty, stands";
    for (const char *viewer : {"a", "b"}) {
        EXPECT_TRUE(runTask(service->entityCache().readCachedEntitiesForViewer(OfflineLayoutCatalogue::kLayoutsTable,
                                                                               QString::fromLatin1(viewer)))
                        .empty())
            << viewer;
    }

    // Signed in as b from the start, b's refresh is stored for b.
    source.hang = false;
    // The same catalogue stores again once no switch comes between, so the refused write above was
    // tied to that one refresh and leaves no lasting block.
    EXPECT_EQ(layoutIds(), (QStringList{"L1"}));
    EXPECT_EQ(runTask(service->entityCache().readCachedEntitiesForViewer(OfflineLayoutCatalogue::kLayoutsTable,
                                                                         QStringLiteral("b")))
                  .size(),
              1u);
}

TEST_F(LayoutCatalogueTest, ASavedLayoutDeploysItsUnitsInItsSlotsOnlyOnceItWasCached) {
    OfflineGameUnitRepository gameUnits(context, catalogue.get());
    Game game;
    game.id = "G";
    game.organizationId = "org";
    game.createdAt = Timestamp::parse(u"2026-03-01T15:00:00Z");
    // Offline with nothing cached there is no layout to deploy. The refusal must come before the
    // outbox is touched, which the query below checks.
    connection.online = false;
    try {
        runTask(gameUnits.applySavedLayout(game, "L1"));
        ADD_FAILURE() << "a layout that was never cached was applied";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Das Funkpartner-Layout ist lokal nicht verfügbar."));
    }
    EXPECT_TRUE(runTask(db().query("SELECT id FROM offline_outbox")).empty());

    Unit unitA;
    unitA.id = "A";
    unitA.organizationId = "org";
    unitA.name = "Block A";
    unitA.icon = "shield";
    unitA.defaultResponsible = QStringLiteral("Kai");
    unitA.createdAt = game.createdAt;
    // A is known locally with a default responsible; B appears in the layout but has no local
    // unit, so there is no default to take for it.
    runTask(service->units().replaceUnitsForOrganization("org", {unitA}));
    connection.online = true;
    source.layouts = {layout("L1", "2026-03-01T10:00:00Z")};
    source.units = {{"L1", {layoutUnit("u1", "L1", "A", 9), layoutUnit("u2", "L1", "B", 6)}}};
    // The test has not read the catalogue itself, so the layout gets into the cache through this
    // call, which now succeeds with the same arguments that failed before.
    runTask(gameUnits.applySavedLayout(game, "L1"));

    std::map<QString, std::pair<qint64, QString>> deployed;
    for (const GameUnit &unit : runTask(service->units().getGameUnits("G"))) {
        // -1 stands for a missing position, to keep it apart from position 0; a missing
        // responsible reads as an empty text.
        deployed[unit.unitId] = {unit.position.value_or(-1), unit.responsible.value_or(QString())};
    }
    EXPECT_EQ(deployed, (std::map<QString, std::pair<qint64, QString>>{{"A", {9, "Kai"}}, {"B", {0, ""}}}));
}

TEST(UnitIconCache, OnlyIconPathsOfTheImagesBucketAreLoaded) {
    // A bare path, one led by the bucket name, and public or signed addresses all come down to the
    // same path, with the query dropped. Another folder, another bucket, the bucket alone, a path
    // that climbs out with ".." and blanks give nothing.
    const struct {
        const char *address;
        std::optional<QString> path;
    } cases[] = {
        {"units_icons/org/a.png", QStringLiteral("units_icons/org/a.png")},
        {"images/units_icons/org/a.png", QStringLiteral("units_icons/org/a.png")},
        {"https://b.test/storage/v1/object/public/images/units_icons/org/a.png",
         QStringLiteral("units_icons/org/a.png")},
        {"https://b.test/storage/v1/object/sign/images/units_icons/org/a.png?token=t",
         QStringLiteral("units_icons/org/a.png")},
        {"https://b.test/storage/v1/object/public/images/stadium_maps/m.png", std::nullopt},
        {"https://b.test/storage/v1/object/public/images", std::nullopt},
        {"https://b.test/storage/v1/object/public/qorv/units_icons/a.png", std::nullopt},
        {"units_icons/../stadium_maps/m.png", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UnitIconCache::normalizeToImagesBucketPath(QString::fromLatin1(c.address)), c.path) << c.address;
    }
}

TEST(UnitIconCache, KeepsIconsPerAccountAndOrganisationUntilTheOrganisationIsCleared) {
    QTemporaryDir dir;
    FakeStorage storage;
    storage.objects.insert(QStringLiteral("images/units_icons/org/a.png"), "icon-a");
    std::optional<QString> user = QStringLiteral("u1");
    UnitIconCache icons(
        storage, [&] { return user; }, dir.filePath(QStringLiteral("icons")));
    const QString key = UnitIconCache::scopeKey("u1", "org", "units_icons/org/a.png");
    // The key becomes a single file name: account, organisation and path are joined, and the
    // slashes turn into underscores, so no subfolders arise.
    EXPECT_TRUE(icons.iconCacheFile(key).endsWith(QStringLiteral("/u1_org_units_icons_org_a.png.bin")));

    EXPECT_EQ(runTask(icons.loadIconBytes("units_icons/org/a.png", QStringLiteral("org"))), QByteArray("icon-a"));
    EXPECT_TRUE(QFile::exists(icons.iconCacheFile(key)));
    // The icon is cached for u1, but the call names u2 while u1 is signed in, so it returns
    // nothing.
    EXPECT_FALSE(runTask(icons.loadIconBytes("units_icons/org/a.png", QStringLiteral("org"), QStringLiteral("u2"))));
    // A failed download is not tried again until the organisation is cleared.
    EXPECT_FALSE(runTask(icons.loadIconBytes("units_icons/org/b.png", QStringLiteral("org"))));
    // The object now exists, so the next miss can come only from the remembered failure.
    storage.objects.insert(QStringLiteral("images/units_icons/org/b.png"), "icon-b");
    EXPECT_FALSE(runTask(icons.loadIconBytes("units_icons/org/b.png", QStringLiteral("org"))));
    storage.calls.clear();
    EXPECT_EQ(runTask(icons.loadIconBytes("units_icons/org/a.png", QStringLiteral("org"))), QByteArray("icon-a"));
    // An icon that was loaded before is served without asking the storage again.
    EXPECT_TRUE(storage.calls.isEmpty());

    // Clearing removes the file of the listed icon, here named with its bucket prefix. It also
    // forgets the failure of b, which is not in the list, so b is downloaded next.
    runTask(icons.clearOrganizationCache({QStringLiteral("images/units_icons/org/a.png")}, "org", "u1"));
    EXPECT_FALSE(QFile::exists(icons.iconCacheFile(key)));
    EXPECT_EQ(runTask(icons.loadIconBytes("units_icons/org/b.png", QStringLiteral("org"))), QByteArray("icon-b"));
    EXPECT_EQ(storage.calls, QStringList{"storage images/units_icons/org/b.png"});
}

} // namespace
} // namespace quorvel::test
