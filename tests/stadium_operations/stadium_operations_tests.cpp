/*
 * Checks the Supabase-backed services for stadium maps, positions, legal documents, catalogue and
 * system data without a running backend. Pure rules such as path building, labels and version
 * numbers are called directly. The other tests share a fixture whose client points at a closed
 * local port, so work that reaches the network fails with a connection error. What the services
 * did is then read from the thrown message and from the doubles, which record uploads, queued
 * writes, patches and function calls. A fake clock makes the timestamps in paths and payloads
 * exact.
 */
#include "stadium_doubles.h"

#include "services/core/service_errors.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A port on which nothing listens, so every request fails with a refused connection.
int closedPort() {
    // Port 0 lets the system pick a free port. The number has to be read while the server is still
    // listening, because a closed server reports 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// A gateway whose backend cannot be reached.
class UnreachableGateway : public ::testing::Test {
protected:
    // The gateway gets a raw pointer to the client and to the clock, so the client is built first
    // and the fixture keeps owning both. Only the queue is shared.
    UnreachableGateway() {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        options.anonKey = QStringLiteral("anon-key");
        options.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(options);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        deps.offlineQueue = queue;
        deps.clock = &clock;
        gateway = std::make_unique<SupabaseService>(deps);
    }

    // Members are destroyed in reverse order of declaration. The gateway therefore goes before the
    // client and the clock it points to; keep it below them.
    FakeClock clock;
    std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    MemoryStorage storage;
};

// Turns a thrown std::exception into its text so that messages can be compared. A run that does
// not throw yields a marker text, so a test expecting an error message fails visibly instead of
// passing.
QString errorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// ---- image references --------------------------------------------------------------------------

struct ReferenceCase {
    const char *reference; // nullptr: no reference
    // In both expected fields nullptr means that the service must return no value, not an empty
    // string.
    const char *expectedPath;
    const char *expectedUrl;
};

// Blank text counts as no reference, and outer blanks are trimmed. An address in the public images
// bucket is cut after "/images/" and percent-decoded, so "org%20icons/a%20b.png" becomes "org
// icons/a b.png" and is then signed again. A foreign address, or one that ends at the bucket
// without naming an object, has no path and comes back unchanged.
TEST_F(UnreachableGateway, ImageReferencesResolveToSignedAddressesOfTheirImagesPath) {
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    const ReferenceCase cases[] = {
        {nullptr, nullptr, nullptr},
        {"   ", nullptr, nullptr},
        {" stadium_maps/org/org_1.png ", "stadium_maps/org/org_1.png",
         "https://files.test/sign/images/stadium_maps/org/org_1.png?ttl=3600"},
        {"https://x.test/storage/v1/object/public/images/org_icons/a.png", "org_icons/a.png",
         "https://files.test/sign/images/org_icons/a.png?ttl=3600"},
        {"https://x.test/storage/v1/object/public/images/org%20icons/a%20b.png", "org icons/a b.png",
         "https://files.test/sign/images/org icons/a b.png?ttl=3600"},
        {"https://cdn.test/logos/a.png", nullptr, "https://cdn.test/logos/a.png"},
        {"https://x.test/storage/v1/object/public/images", nullptr, "https://x.test/storage/v1/object/public/images"},
    };
    for (const auto &c : cases) {
        // The null case has to become an empty optional here. QString::fromUtf8(nullptr) would
        // give a null string inside a filled optional, which is a different input.
        const auto reference = c.reference ? std::optional<QString>(QString::fromUtf8(c.reference)) : std::nullopt;
        SCOPED_TRACE(c.reference ? c.reference : "<null>");
        const auto path = SupabaseStadiumMapService::extractImagesStoragePath(reference);
        EXPECT_EQ(path, c.expectedPath ? std::optional<QString>(QString::fromUtf8(c.expectedPath)) : std::nullopt);
        const auto url = runTask(maps.resolveImageRenderUrl(reference));
        EXPECT_EQ(url, c.expectedUrl ? std::optional<QString>(QString::fromUtf8(c.expectedUrl)) : std::nullopt);
    }
}

TEST_F(UnreachableGateway, ImageAddressFallsBackToPublicThenToTheReference) {
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    storage.failSigning = true;
    EXPECT_EQ(runTask(maps.resolveImageRenderUrl(QStringLiteral("org_icons/o/a.png"))),
              QStringLiteral("https://files.test/public/images/org_icons/o/a.png"));
    // Signing still fails at this point, so both kinds of address are now unavailable and the
    // method returns the bare reference instead of throwing.
    storage.failPublic = true;
    EXPECT_EQ(runTask(maps.resolveImageRenderUrl(QStringLiteral("org_icons/o/a.png"))),
              QStringLiteral("org_icons/o/a.png"));
}

// The uploaded object's name is built from the organization and the time; the given file name
// contributes only its extension. "map.JPEG" is matched without regard to case and stored as jpg.
// An unknown or missing extension, and the path tail in "x.png/../../etc", fall back to png, so no
// part of such a name reaches the storage path.
TEST_F(UnreachableGateway, MapUploadsTakeOnlyKnownImageExtensions) {
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    // The expected paths carry milliseconds, read from the same clock the service was given, hence
    // the division of the microseconds by 1000.
    const qint64 ms = clock.now().microsSinceEpoch() / 1000;
    const struct {
        const char *fileName;
        const char *extension;
        const char *contentType;
    } cases[] = {{"map.JPEG", "jpg", "image/jpeg"},
                 {"Map.webp", "webp", "image/webp"},
                 {"map.gif", "png", "image/png"},
                 {"map", "png", "image/png"},
                 {"x.png/../../etc", "png", "image/png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString path =
            runTask(maps.uploadStadiumMap("img", QString::fromUtf8(c.fileName), QStringLiteral("org")));
        EXPECT_EQ(path, QStringLiteral("stadium_maps/org/org_%1.%2").arg(ms).arg(QLatin1String(c.extension)));
        EXPECT_EQ(storage.uploads.back().options.contentType, QLatin1String(c.contentType));
        // The three png cases produce the same path because the time does not move. With upsert
        // set, storage replaces an existing object instead of rejecting the second upload.
        EXPECT_TRUE(storage.uploads.back().options.upsert);
        clock.advance(std::chrono::milliseconds(0));
    }
    EXPECT_EQ(SupabaseStadiumMapService::awayMapPath("org", "game", 5, "a.jpeg"),
              QStringLiteral("stadium_maps/org/away_games/game/game_5.jpg"));
    // Instruction paths end in .pdf whatever the given name says: both "Plan.PDF" and "plan.sh"
    // do.
    EXPECT_EQ(SupabaseStadiumMapService::awayInstructionPdfPath("org", "game", "pos", 5, "Plan.PDF"),
              QStringLiteral("org/away_games/game/pos_5.pdf"));
    EXPECT_EQ(SupabaseStadiumPositionService::instructionPdfPath("org", "pos", 5, "plan.sh"),
              QStringLiteral("org/org_pos_5.pdf"));
}

TEST_F(UnreachableGateway, InvalidGameMapCalibrationIsRefusedBeforeAnyBackendAccess) {
    SupabaseStadiumMapService maps(*gateway, &storage, &clock);
    const GeoCalibrationPoint a{0.1, 0.1, 52.0, 13.0};
    const GeoCalibrationPoint b{0.9, 0.1, 52.0, 13.1};
    const GeoCalibrationPoint c{0.5, 0.9, 52.1, 13.05};
    // Shares the second coordinate 0.1 with a and b, so the three points lie on one line and
    // determine no affine mapping. With c the determinant is 0.8 * 0.8 - 0.4 * 0 = 0.64, so a, b
    // and c do.
    const GeoCalibrationPoint onLine{0.5, 0.1, 52.0, 13.05};
    const auto save = [&](QList<GeoCalibrationPoint> points, std::optional<QString> source) {
        return errorOf([&] { runTask(maps.saveGameStadiumMap("g", "p.png", "o", points, source)); });
    };
    EXPECT_EQ(save({a, b}, std::nullopt), QStringLiteral("Invalid stadium map calibration"));
    EXPECT_EQ(save({a, b, onLine}, QStringLiteral("upload")), QStringLiteral("Invalid stadium map calibration"));
    // An empty point list gets its own message when the source is a satellite image, because such
    // a map cannot be saved without calibration.
    EXPECT_EQ(save({}, QStringLiteral("satellite")), QStringLiteral("A selected map area requires GPS calibration"));
    EXPECT_TRUE(calibrationHasAffineMapping({a, b, c}));
    // A valid calibration reaches the (unreachable) backend.
    EXPECT_TRUE(save({a, b, c}, QStringLiteral("satellite")).contains(QLatin1String("onnection")));
}

TEST(CheckinLogLabels, NamesTrimmedShortNamesAsFallbackAndDashForDeletedPositions) {
    const Json logs = Json::parse(R"([
        {"id":"l1","position_id":"p1","occurred_at":"2026-01-01T10:00:00Z"},
        {"id":"l2","position_id":"p2","occurred_at":"2026-01-01T10:01:00Z"},
        {"id":"l3","position_id":"gone","occurred_at":"2026-01-01T10:02:00Z"},
        {"id":"l4","position_id":null,"occurred_at":"2026-01-01T10:03:00Z"},
        {"id":"l5","position_id":"p3","occurred_at":"2026-01-01T10:04:00Z"}])");
    // The entry with an empty id is a trap: a log whose position_id is null must not be matched to
    // it, otherwise l4 would be labelled "empty id" instead of "-".
    const Json locations = Json::parse(R"([
        {"id":"p1","name":"  Nordtor  ","short_name":"N"},
        {"id":"p2","name":"   ","short_name":" S1 "},
        {"id":"p3","name":null,"short_name":null},
        {"id":"","name":"empty id","short_name":null}])");
    const auto entries = SupabaseStadiumPositionService::labelCheckinLogs(logs, locations);
    std::vector<std::string> labels;
    for (const auto &entry : entries) {
        labels.push_back(entry["id"].get<std::string>() + "=" + entry["position_name"].get<std::string>());
    }
    // l1 shows that a name wins over the short name. l5 differs from l3 and l4: its position
    // exists but has neither name, so the label is empty, while the dash is kept for positions
    // that cannot be found.
    EXPECT_EQ(labels, (std::vector<std::string>{"l1=Nordtor", "l2=S1", "l3=-", "l4=-", "l5="}));
}

// ---- legal documents ---------------------------------------------------------------------------

TEST(LegalDocuments, LanguageFileNameAndPathRules) {
    for (const char *english : {"en", "EN", "En"}) {
        EXPECT_EQ(SupabaseOrganizationContentService::legalDocumentLanguage(QLatin1String(english)), "en");
    }
    // Everything other than "en" in any case falls back to German. The input is not trimmed, so "
    // en" is German too.
    for (const char *german : {"de", "fr", "", " en"}) {
        EXPECT_EQ(SupabaseOrganizationContentService::legalDocumentLanguage(QLatin1String(german)), "de");
    }
    EXPECT_EQ(SupabaseOrganizationContentService::cleanFileName(QStringLiteral("AGB (final).pdf")), "AGB__final_.pdf");
    EXPECT_EQ(SupabaseOrganizationContentService::cleanFileName(QStringLiteral("äöü")), "_");
    // Slashes become underscores while dots stay, so a file name cannot add a level to the storage
    // path.
    EXPECT_EQ(SupabaseOrganizationContentService::cleanFileName(QStringLiteral("../../x y.pdf")), ".._.._x_y.pdf");
    EXPECT_EQ(SupabaseOrganizationContentService::storagePath("terms", "de", 3, 1700000000000, "AGB (final).pdf"),
              "terms/de/v3/1700000000000_AGB__final_.pdf");
    EXPECT_EQ(legalDocumentDefinitions().size(), 5);
    EXPECT_EQ(legalDocumentDefinitionForColumn("dpa_accepted_at")->assetPath,
              "assets/docs/4_Auftragverarbeitungsvertrag (AAV).pdf");
    EXPECT_FALSE(legalDocumentDefinitionForKey("cookies"));
    EXPECT_EQ(iconDataCodeText(legalDocumentDefinitionForKey("tom")->icon), "IconDataCode.tom");
}

// A language that lacks the highest existing number takes that number; one that already has it
// gets the next. With de at 1 and 2, a new en document becomes 2 and a new de document 3. With de
// at 4 and en at 3, en skips nothing and becomes 4. The first document is 1.
TEST(LegalDocuments, VersionNumbersAreSharedBetweenLanguages) {
    const auto version = [](const char *language, qint64 number) {
        LegalDocumentVersion v;
        v.languageCode = QLatin1String(language);
        v.versionNumber = number;
        return v;
    };
    const struct {
        QList<LegalDocumentVersion> existing;
        const char *language;
        qint64 expected;
    } cases[] = {
        {{}, "de", 1},
        {{version("de", 1), version("de", 2)}, "en", 2},
        {{version("de", 1), version("de", 2)}, "de", 3},
        {{version("de", 3), version("en", 3)}, "de", 4},
        {{version("de", 4), version("en", 3)}, "en", 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SupabaseOrganizationContentService::nextVersionNumber(c.existing, QLatin1String(c.language)),
                  c.expected);
    }
}

TEST_F(UnreachableGateway, DownloadWithoutStoragePathAndUnknownKeysAreRefused) {
    SupabaseOrganizationContentService legal(*gateway, &storage, &clock);
    // Left at its defaults, so it carries no storage path and the download is refused with that
    // message, not with a connection error.
    LegalDocumentVersion version;
    EXPECT_EQ(errorOf([&] { runTask(legal.downloadLegalDocumentVersion(version)); }),
              QStringLiteral("Legal document version has no storage path"));
    EXPECT_TRUE(errorOf([&] {
                    runTask(legal.uploadLegalDocumentVersion("%PDF", "../etc", "a.pdf", "de", std::nullopt, "T"));
                }).startsWith(QLatin1String("Unknown legal document key")));
    // The unknown key has to be refused before the file is stored, otherwise an object without a
    // matching document would remain.
    EXPECT_TRUE(storage.uploads.empty());
    // A failed read of the current versions is a failure, never "no current version".
    EXPECT_THROW(runTask(legal.getCurrentLegalDocumentVersions("de")), supabase::TransportException);
    EXPECT_THROW(runTask(legal.getCurrentLegalDocumentVersion("terms", "de")), supabase::TransportException);
}

// ---- catalogue writes when the backend cannot be reached ---------------------------------------

TEST(UnitChange, OnlyGivenColumnsAndNullsWhenReplacingAll) {
    outbox_payloads::UnitFields onlyName;
    onlyName.name = QStringLiteral("Ordner");
    EXPECT_EQ(SupabaseCatalogService::unitChange(onlyName, false).dump(), R"({"name":"Ordner"})");
    EXPECT_EQ(
        SupabaseCatalogService::unitChange({}, true).dump(),
        R"({"description":null,"abbreviation":null,"default_responsible":null,"phone_number":null,"icon_url":null})");
    outbox_payloads::UnitFields emptyIcon;
    // A set but empty address is written as null, which clears the icon. An unset one leaves the
    // column out and the stored icon untouched.
    emptyIcon.iconUrl = QString();
    EXPECT_EQ(SupabaseCatalogService::unitChange(emptyIcon, false).dump(), R"({"icon_url":null})");
}

TEST_F(UnreachableGateway, NetworkFailuresQueueCatalogueWritesWithTheirPayloads) {
    FakeCatalogueCollaborators collaborators;
    collaborators.addOrganization(QStringLiteral("d0000000-0000-4000-8000-000000000001"), QStringLiteral("4711"));
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);

    // The call returns a unit although the backend is unreachable: it is built locally from the
    // given id and the clock, and the write goes to the queue. Both carry the organization id as
    // passed in, "4711", not the UUID registered above.
    const Unit unit = runTask(catalogue.createUnit("4711", "Ordner", "security", {}, QStringLiteral("u-1")));
    EXPECT_EQ(unit.id, "u-1");
    EXPECT_EQ(unit.organizationId, "4711");
    EXPECT_EQ(unit.createdAt, clock.now());

    const Competition cup =
        runTask(catalogue.createCompetition("org", "Pokal", "cup", std::nullopt, true, QStringLiteral("c-1")));
    EXPECT_EQ(cup.tieBreakMode, std::nullopt);
    runTask(catalogue.updateCompetition("c-1", "Landespokal", QStringLiteral("org")));
    runTask(catalogue.deleteCompetition("c-1", QStringLiteral("org")));
    runTask(catalogue.deleteUnit("u-1"));

    // One entry per write, in call order. This is an ASSERT because the lines below index into the
    // list and must not run on a shorter one.
    ASSERT_EQ(queue->added.size(), 5u);
    EXPECT_EQ(queue->added[0].first, "createUnit");
    EXPECT_EQ(queue->added[0].second.dump(),
              R"({"id":"u-1","organizationId":"4711","name":"Ordner","icon":"security","description":null,)"
              R"("abbreviation":null,"defaultResponsible":null,"phoneNumber":null,"iconUrl":null,)"
              R"("createdAt":"2026-01-01T12:00:00.000Z"})");
    EXPECT_EQ(queue->added[1].second.dump(),
              R"({"competitionId":"c-1","organizationId":"org","name":"Pokal","createdAt":"2026-01-01T12:00:00.000Z",)"
              R"("competitionType":"cup","tieBreakMode":null,"awayGoalsRule":true})");
    EXPECT_EQ(queue->added[2].first, "updateCompetition");
    EXPECT_EQ(queue->added[3].second.dump(), R"({"competitionId":"c-1","organizationId":"org"})");
    EXPECT_EQ(queue->added[4].second.dump(), R"({"unitId":"u-1"})");
    // Only the competition writes leave patches here, one each for create, update and delete. They
    // are applied even though the writes themselves were only queued.
    EXPECT_EQ(collaborators.patches,
              (std::vector<QString>{"upsert org c-1", "rename org c-1 Landespokal", "remove org c-1"}));
}

TEST_F(UnreachableGateway, UnitListFallsBackToAFreshNonEmptyCachedCopyOnly) {
    FakeCatalogueCollaborators collaborators;
    collaborators.addOrganization(QStringLiteral("d0000000-0000-4000-8000-000000000001"), QStringLiteral("4711"));
    SupabaseCatalogService catalogue(*gateway, collaborators, &clock);

    EXPECT_TRUE(errorOf([&] { runTask(catalogue.getUnits("4711")); }).contains(QLatin1String("onnection")));
    // An empty cached list is treated like no cached copy, so the caller sees the connection error
    // rather than an organization without units.
    collaborators.cache["units_4711"] = Json::array();
    EXPECT_TRUE(errorOf([&] { runTask(catalogue.getUnits("4711")); }).contains(QLatin1String("onnection")));
    collaborators.cache["units_4711"] = Json::parse(
        R"([{"id":"u1","organization_id":"d0000000-0000-4000-8000-000000000001","name":"Ordner","icon":"security",)"
        R"("icon_url":null,"description":null,"abbreviation":null,"default_responsible":null,"phone_number":null,)"
        R"("created_at":"2026-01-01T10:00:00Z"}])");
    const auto units = runTask(catalogue.getUnits("4711"));
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units[0].name, "Ordner");
    // The same rows are still cached but now count as expired, so they no longer hide the failure.
    collaborators.expired.insert("units_4711");
    EXPECT_TRUE(errorOf([&] { runTask(catalogue.getUnits("4711")); }).contains(QLatin1String("onnection")));
}

// These reads answer a failure with a neutral value: the default state, no value or an empty list.
// The two cleanup calls have no expectation around them because an exception would already fail
// the test. removeMemberPresence is the exception and passes the error on.
TEST_F(UnreachableGateway, SwallowingAndNeutralSystemReads) {
    SupabaseSystemService system(*gateway, nullptr, &clock);
    EXPECT_EQ(runTask(system.getMaintenanceState()), AppMaintenanceState{});
    EXPECT_FALSE(runTask(system.getNotificationPreferences("m")));
    EXPECT_FALSE(runTask(system.getMemberById("m")));
    EXPECT_TRUE(runTask(system.listAppReleases()).isEmpty());
    runTask(system.cleanupOldPresenceEntries());
    runTask(system.clearMemberPresenceForGame("g", "m"));
    EXPECT_TRUE(
        errorOf([&] { runTask(system.removeMemberPresence("g", "m", "s")); }).contains(QLatin1String("onnection")));
}

// Records each call and answers with whatever response the test has set. The answer stays in place
// for later calls until it is replaced.
class FixedFunctions final : public ServerFunctions {
public:
    QCoro::Task<Response> invoke(QString name, Json body) override {
        calls.push_back({name, body});
        Response copy = response;
        co_return copy;
    }
    Response response;
    std::vector<std::pair<QString, Json>> calls;
};

TEST_F(UnreachableGateway, StoreSyncFailsWithTheAnswerTextOrTheDefaultMessage) {
    FixedFunctions functions;
    SupabaseSystemService system(*gateway, &functions, &clock);
    functions.response = {200, Json::object()};
    runTask(system.syncAppReleaseStoreStatus("r1"));
    EXPECT_EQ(functions.calls.back().first, "sync-store-release-status");
    EXPECT_EQ(functions.calls.back().second.dump(), R"({"releaseId":"r1"})");
    // A failed status with a null body leaves no text to show, so the default message is used. In
    // the next case the body is a JSON string, and that string becomes the message.
    functions.response = {404, nullptr};
    EXPECT_EQ(errorOf([&] { runTask(system.syncAppReleaseStoreStatus("r1")); }),
              QStringLiteral("Store-Sync fehlgeschlagen"));
    functions.response = {500, Json("store timeout")};
    EXPECT_EQ(errorOf([&] { runTask(system.syncAppReleaseStoreStatus("r1")); }), QStringLiteral("store timeout"));
}

} // namespace
