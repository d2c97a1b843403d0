// The club data screen, the offline data screen and the published club brands over the
// application's object graph against the local backend, and what a client that skips the
// screens must not get.
#include "app_graph_backend.h"
#include "backend_harness.h"
#include "domain_seed.h"
#include "platform/preferences_store.h"
#include "screens/settings/offline_mode_screen.h"
#include "screens/settings/organization_settings_screen.h"
#include "services/branding/club_branding_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/club_data_wiring.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/coro_test.h"
#include "support/fake_file_picker.h"
#include "support/in_memory_secure_store.h"
#include "support/qt_text.h"
#include "support/solid_png.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The default gives the local backend 20 seconds, because the screens here wait for real requests.
// Callers have to assert the result, as running out of time shows only in the returned value.
bool spinUntil(const std::function<bool()> &done, int deadlineMs = 20000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

QByteArray pngOf(QColor colour) {
    return solidPng(colour, QSize(24, 24));
}

// Each test starts from a freshly seeded club with an admin and a viewer, and with the application
// signed in as the admin. The tests then look at the outcome from outside the application: with
// SQL through b, and with plain HTTP requests through as().
class ClubDataBackendTest : public AppGraphBackendTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines below already use the seed, the database
        // handle and the directory that the fixture inherits.
        AppGraphBackendTest::SetUp();
        org = seed.organization("FC Verein", "81");
        admin = seed.member(org, "81-1", {seed.role(org, "Admin", {"admin"})}, "Ada", "Admin");
        viewer = seed.member(org, "81-2", {seed.role(org, "Standard", {"standard_access"})}, "Vera", "Viewer");
        // Both columns get known values, so that a test can empty the e-mail and see whether the
        // venue survives a save that does not touch it.
        b.sql("UPDATE public.organizations SET email = 'club@example.org', stadium_name = 'Arena' WHERE id = $1",
              {org});

        AppServices::Options options = testAppOptions(dir);
        auto picker = std::make_unique<FakeFilePicker>();
        // The raw pointer is taken before the move hands the picker's ownership over. The tests
        // need it to see when the picker was opened and to answer it.
        files = picker.get();
        options.filePicker = std::move(picker);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs against a null services pointer.
        ASSERT_TRUE(startOnline(std::move(options)));
        signInWithPassword(admin);
        // The user id is dereferenced without a check, so this line has to stay behind the
        // sign-in.
        const QString user = *services->backendServices().core().gateway().currentAuthUserId();
        PreferencesStore &prefs = services->preferences();
        // These four keys name the active user, member and club. The club is stored under both of
        // its ids, the UUID and the text id "81". A screen opened without a member id depends on
        // the stored member_id.
        prefs.setString(QStringLiteral("auth_user_id"), user);
        prefs.setString(QStringLiteral("member_id"), q(admin.memberId));
        prefs.setString(QStringLiteral("organization_uuid"), q(org));
        prefs.setString(QStringLiteral("organization_id"), QStringLiteral("81"));
        // The admin's rights are loaded before a test builds a screen, since the screen's view
        // depends on them.
        runTask(services->permissions().initializeForMember(q(admin.memberId), true, std::nullopt, q(org)));
        // Copies the club into the device's database. The offline test needs this copy: it first
        // expects records to be there and then clears them.
        runTask(services->backendServices().organizationMirror().mirrorOrganization(q(org), user));
    }

    // Builds a client that talks to the gateway without the application. With a null member it
    // carries the anon key alone, like a visitor who has not signed in; otherwise it also carries
    // that member's own token.
    BackendHttp as(const SeededMember *member) {
        BackendHttp http(url, b.anonKey());
        if (member) {
            http.setBearer(member->accessToken);
        }
        return http;
    }

    std::string org;
    SeededMember admin, viewer;
    // Not owned here. It is set in SetUp and valid only as long as the picker that was moved into
    // the application's options.
    FakeFilePicker *files = nullptr;
};

// Runs the real screen's state against the database: first a save with one renamed, one emptied
// and one foreign change, then a logo upload and its removal. After each step the row, the stored
// object and the branding cache are compared.
TEST_F(ClubDataBackendTest, TheClubDataScreenSavesOnlyChangesAndItsLogoComesAndGoesWithTheCache) {
    std::unique_ptr<QWidget> page(
        makeOrganizationSettingsScreen(*services, services->backendServices(), std::nullopt, q(org), std::nullopt));
    auto *screen = qobject_cast<OrganizationSettingsScreen *>(page.get());
    ASSERT_TRUE(screen);
    OrganizationSettingsState &state = screen->state();
    // The permission check and the loading run asynchronously. The fields are read only after the
    // view has become the form, when the club's values are in them.
    ASSERT_TRUE(spinUntil([&] { return state.view() == OrganizationSettingsState::View::form; }))
        << static_cast<int>(state.view());
    auto *email = screen->findChild<QLineEdit *>(QStringLiteral("org_settings_email"));
    ASSERT_TRUE(email);
    EXPECT_EQ(email->text(), QStringLiteral("club@example.org"));

    // Another device renames the venue meanwhile; a save of other fields leaves it alone.
    b.sql("UPDATE public.organizations SET stadium_name = 'Neue Arena' WHERE id = $1", {org});
    screen->findChild<QLineEdit *>(QStringLiteral("org_settings_name"))->setText(QStringLiteral("FC Verein 1881"));
    email->clear();
    // Runs the save to its end, so the query below already sees the written row.
    runTask(state.save(screen->form()));
    // The coalesce separates an empty e-mail from NULL: the emptied field must give "FC Verein
    // 1881||Neue Arena|...", while a NULL would put "<null>" between the first two bars. Without
    // it a NULL would turn the whole concatenation into NULL.
    EXPECT_EQ(one("SELECT name || '|' || coalesce(email, '<null>') || '|' || stadium_name || '|' || abbreviation "
                  "FROM public.organizations WHERE id = $1",
                  {org}),
              "FC Verein 1881||Neue Arena|" +
                  one("SELECT abbreviation FROM public.organizations WHERE id = $1", {org}));

    const QByteArray logo = pngOf(Qt::red);
    // The task is kept instead of run to its end, because it waits inside the picker until
    // finish() is called below. Running it here would block the test before it could answer.
    auto uploading = state.uploadLogo(screen);
    ASSERT_TRUE(spinUntil([&] { return files->opened == 1; }));
    // The picture travels as bytes inside the PickedFile. The test writes no file at the /tmp
    // path, so the upload has to work from the bytes.
    PickedFile file{QStringLiteral("wappen.png"), QStringLiteral("/tmp/wappen.png"), logo.size(), logo};
    files->finish(FilePickerResult{{file}});
    runTask(std::move(uploading));
    const std::optional<QString> path = state.logoReference();
    ASSERT_TRUE(path);
    // The object name is built from the text id, not the UUID: folder "81", then a name beginning
    // with "81_". The rest is chosen during the upload, so only the prefix is compared.
    EXPECT_TRUE(path->startsWith(QStringLiteral("org_icons/81/81_")));
    EXPECT_EQ(one("SELECT logo_url FROM public.organizations WHERE id = $1", {org}), path->toStdString());
    EXPECT_TRUE(services->organizationBranding().providerFor(q(org)));
    // Fetching the object under the recorded path shows that the column points to something that
    // was really stored.
    EXPECT_EQ(as(&admin).send("GET", QStringLiteral("/storage/v1/object/authenticated/images/") + *path).status, 200);

    runTask(state.deleteLogo());
    EXPECT_EQ(one("SELECT logo_url FROM public.organizations WHERE id = $1", {org}), "");
    // The path was copied before the removal and still names the old object. The failing request
    // therefore shows that the object went as well, not just the reference in the row.
    EXPECT_NE(as(&admin).send("GET", QStringLiteral("/storage/v1/object/authenticated/images/") + *path).status, 200);
    EXPECT_FALSE(services->organizationBranding().providerFor(q(org)));
}

// Checks the same right at two places: the screen must refuse to show its form, and the backend
// must refuse the viewer's own token when the requests are sent directly.
TEST_F(ClubDataBackendTest, AMemberWithoutTheRightSeesNoFormAndCannotWriteTheClubOrItsLogo) {
    // The application stays signed in as the admin; just the stored member and the loaded rights
    // switch to the viewer. The screen's refusal therefore comes from the member's rights and not
    // from a missing session.
    services->preferences().setString(QStringLiteral("member_id"), q(viewer.memberId));
    runTask(services->permissions().initializeForMember(q(viewer.memberId), true, std::nullopt, q(org)));
    std::unique_ptr<QWidget> page(makeOrganizationSettingsScreen(*services, services->backendServices(), std::nullopt,
                                                                 q(org), q(viewer.memberId)));
    auto *screen = qobject_cast<OrganizationSettingsScreen *>(page.get());
    ASSERT_TRUE(spinUntil([&] { return screen->state().view() == OrganizationSettingsState::View::noPermission; }));

    // A client that skips the screen gets nowhere either.
    const HttpReply patch =
        as(&viewer).sendJson("PATCH", QStringLiteral("/rest/v1/organizations?select=id&id=eq.") + q(org),
                             {{"name", "Gekapert"}}, {{"Prefer", "return=representation"}});
    // With return=representation the reply lists the rows that were changed. An empty array means
    // that the filter matched no row this member may update, even if the status itself is a
    // success.
    EXPECT_EQ(patch.json().size(), 0u);
    const HttpReply upload = as(&viewer).send("POST", QStringLiteral("/storage/v1/object/images/org_icons/81/x.png"),
                                              pngOf(Qt::blue), {{"Content-Type", "image/png"}});
    EXPECT_NE(upload.status, 200);
    // Reads the row past both the screen and the REST interface, as the final word on whether
    // anything was written.
    EXPECT_EQ(one("SELECT name FROM public.organizations WHERE id = $1", {org}), "FC Verein");
}

TEST_F(ClubDataBackendTest, ClearingTheOfflineCopyLeavesNothingOfTheClubOnTheDevice) {
    // The hub names the club by its UUID.
    std::unique_ptr<QWidget> page(
        makeOfflineModeScreen(*services, services->backendServices(), std::nullopt, q(org), q(org), q(admin.memberId)));
    auto *screen = qobject_cast<OfflineModeScreen *>(page.get());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(spinUntil([&] { return !screen->state().loading(); }));
    // There must be something to clear, otherwise the zeros after the clearing would prove
    // nothing.
    EXPECT_GT(offlineTotalRecords(screen->state().counts()), 0);
    EXPECT_EQ(screen->countText(QStringLiteral("organizations")), QStringLiteral("1"));

    runTask(screen->state().clearData());
    EXPECT_EQ(offlineTotalRecords(screen->state().counts()), 0);
    LocalDatabaseService &local = services->backendServices().localDatabase();
    // Asks the local database itself rather than the screen's figures. It passes the text id and
    // the UUID, so the counts can cover records filed under either.
    const Json left = runTask(local.organizations().getOfflineCountsForOrganization(QStringLiteral("81"), q(org)));
    // Walks over whatever keys the database reports, so a newly counted kind of record is checked
    // without a change here. The key is printed to tell which kind was left behind.
    for (auto it = left.begin(); it != left.end(); ++it) {
        EXPECT_EQ(it.value().get<qint64>(), 0) << it.key();
    }
    // The club's own row is looked up by both ids, since each lookup could find it separately.
    EXPECT_FALSE(runTask(local.organizations().getOrganizationByUuid(q(org))));
    EXPECT_FALSE(runTask(local.organizations().getOrganizationByTextId(QStringLiteral("81"))));
}

// Follows two publications, one published and one not, through three readers: a visitor without a
// session, a member trying to write, and the application's branding service.
TEST_F(ClubDataBackendTest, PublishedBrandsArePublicTheirLogosDownloadAndOnlyTheServiceWritesThem) {
    b.sql("INSERT INTO public.club_brand_publications (club_key, display_name, abbreviation, logo_path, logo_revision, "
          "is_published, published_at) VALUES ('svb', 'SV Beispielstadt', 'SVB', 'svb/logo.png', '1', true, now()), "
          "('hidden', 'Versteckt', 'VS', 'hidden/logo.png', '1', false, NULL)");
    // The service key serves as both the API key and the bearer token. This client puts the logo
    // in place, which the admin's token must not manage further down.
    BackendHttp service(url, b.serviceKey());
    service.setBearer(b.serviceKey());
    const QByteArray logo = pngOf(Qt::green);
    ASSERT_EQ(service
                  .send("POST", QStringLiteral("/storage/v1/object/club-brand-assets/svb/logo.png"), logo,
                        {{"Content-Type", "image/png"}})
                  .status,
              200);

    // Before anyone signs in: the published brand and its logo, nothing else.
    const HttpReply anon = as(nullptr).send("GET", QStringLiteral("/rest/v1/club_brand_publications?select=club_key"));
    ASSERT_EQ(anon.status, 200);
    // The hidden row must be filtered out by the backend. The size is asserted before the element
    // below is read by its index.
    ASSERT_EQ(anon.json().size(), 1u);
    EXPECT_EQ(anon.json()[0]["club_key"], "svb");
    EXPECT_EQ(as(nullptr).send("GET", QStringLiteral("/storage/v1/object/public/club-brand-assets/svb/logo.png")).body,
              logo);

    // A member writes neither brands nor their logos, nor a website the notices would open.
    const HttpReply insert = as(&admin).sendJson(
        "POST", QStringLiteral("/rest/v1/club_brand_publications"),
        {{"club_key", "fake"}, {"display_name", "Fake"}, {"logo_path", "fake/logo.png"}, {"is_published", true}});
    // The row is filled in like a real publication, and the sender is an admin of a club. That
    // role does not reach as far as the shared brands.
    EXPECT_GE(insert.status, 400);
    EXPECT_NE(as(&admin)
                  .send("POST", QStringLiteral("/storage/v1/object/club-brand-assets/svb/other.png"), logo,
                        {{"Content-Type", "image/png"}})
                  .status,
              200);
    // The statement goes straight to the database, so here the database itself has to turn the
    // address down, whoever writes it.
    EXPECT_THROW(b.sql("UPDATE public.club_brand_publications SET official_website_url = 'javascript:alert(1)' "
                       "WHERE club_key = 'svb'"),
                 std::exception);

    ClubBrandingService &clubs = services->clubBranding();
    runTask(clubs.refresh());
    // Two rows exist, but the service may list just the published one.
    ASSERT_EQ(clubs.publications().size(), 1);
    // The name is written in lower case on purpose: the lookup has to match "SV Beispielstadt"
    // regardless of case, then download the logo and return the path of the local file.
    const std::optional<QString> copy = runTask(clubs.localLogoFileFor(QStringLiteral("sv beispielstadt")));
    ASSERT_TRUE(copy);
    QFile stored(*copy);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), logo);
}

} // namespace
