// The club data screen's saving and logo, the club brands and their device copies, and the
// offline data screen's numbers, download and clearing.
#include "club_data_fakes.h"

#include "../supabase_client/fake_http_server.h"
#include "screens/settings/club_brand_notices_screen.h"
#include "screens/settings/offline_mode_screen.h"
#include "screens/settings/organization_settings_screen.h"
#include "services/branding/club_branding_service.h"
#include "support/accessibility_walk.h"
#include "support/window_fit.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Builds the form as it would stand for an untouched club: missing optional texts become empty
// ones. The two colours have to be readable, because value() throws on a colour that does not
// parse.
OrganizationForm formOf(const Organization &club) {
    return OrganizationForm{club.name,
                            club.abbreviation,
                            club.responsiblePerson,
                            club.email.value_or(QString()),
                            club.stadiumName.value_or(QString()),
                            parseOrganizationHex(club.primaryColor).value(),
                            parseOrganizationHex(club.secondaryColor).value(),
                            club.logoUrl};
}

QStringList sentFields(const outbox_org::OrganizationChanges &c) {
    QStringList fields;
    const auto add = [&fields](const char *name, const std::optional<QString> &value) {
        if (value) {
            fields << QString::fromLatin1(name) + QLatin1Char('=') + *value;
        }
    };
    add("name", c.name);
    add("abbreviation", c.abbreviation);
    add("responsiblePerson", c.responsiblePerson);
    add("email", c.email);
    add("stadiumName", c.stadiumName);
    add("primaryColor", c.primaryColor);
    add("secondaryColor", c.secondaryColor);
    add("logoUrl", c.logoUrl);
    return fields;
}

// Runs each case through a whole load and save, and compares what reached the environment. The
// change function gets both the held club and the form, because some cases depend on what was
// stored before and not just on what was typed.
TEST(OrganizationSettingsSave, SendsExactlyTheFieldsThatDifferFromTheHeldClub) {
    struct Case {
        const char *name;
        std::function<void(Organization &held, OrganizationForm &form)> change;
        QStringList sent; // empty: nothing is written
    };
    const std::vector<Case> cases{
        {"nothing changed", [](Organization &, OrganizationForm &) {}, {}},
        {"blanks around a name are no change",
         [](Organization &, OrganizationForm &form) { form.name = QStringLiteral("  FC Demo "); },
         {}},
        {"an emptied e-mail is cleared",
         [](Organization &, OrganizationForm &form) { form.email.clear(); },
         {QStringLiteral("email=")}},
        {"an emptied venue is cleared",
         [](Organization &, OrganizationForm &form) { form.stadiumName = "  "; },
         {QStringLiteral("stadiumName=")}},
        {"an e-mail where none was stored",
         [](Organization &held, OrganizationForm &form) {
             // The stored value is missing altogether here, so the comparison is between no value
             // and a text, not between two texts.
             held.email.reset();
             form.email = QStringLiteral("neu@example.org");
         },
         {QStringLiteral("email=neu@example.org")}},
        {"a logo address into the images bucket becomes its storage path",
         [](Organization &held, OrganizationForm &form) {
             // Held club and form carry the same full address, and still a change is sent:
             // everything up to and including the bucket name "images/" is dropped, which leaves
             // org_icons/4711/a.png. The next case holds such a path already and sends nothing.
             held.logoUrl =
                 QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/images/org_icons/4711/a.png");
             form.logoReference = held.logoUrl;
         },
         {QStringLiteral("logoUrl=org_icons/4711/a.png")}},
        {"a stored path stays unsent",
         [](Organization &held, OrganizationForm &form) {
             held.logoUrl = QStringLiteral("org_icons/4711/a.png");
             form.logoReference = held.logoUrl;
         },
         {}},
        {"two changes and a colour",
         [](Organization &, OrganizationForm &form) {
             form.abbreviation = QStringLiteral("FCQ");
             form.responsiblePerson = QStringLiteral("Bea Boss");
             // The colour is compared as text in the end: the three parts E3, 06 and 13 become
             // "#e30613", in lower case.
             form.primary = QColor(0xE3, 0x06, 0x13);
         },
         {QStringLiteral("abbreviation=FCQ"), QStringLiteral("responsiblePerson=Bea Boss"),
          QStringLiteral("primaryColor=#e30613")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOrganizationSettingsEnvironment env;
        Organization held = heldClub();
        // The form is built from the unchanged club, and then the case alters one or both. A case
        // that changes just the held club would leave the form with the old values.
        OrganizationForm form = formOf(held);
        c.change(held, form);
        // Stored after the case has altered it, so the state loads the altered club and compares
        // the form with that.
        env.stored = held;
        OrganizationSettingsState state(env, kClubUuid, std::nullopt);
        // The spy listens from before the loading on, so the single notice expected below also
        // means that the loading itself raised none.
        QSignalSpy notices(&state, &OrganizationSettingsState::notice);
        // Checks the right and also loads the club. The save needs this held copy to find out
        // which fields differ.
        runTask(state.checkPermissions());
        ASSERT_EQ(state.view(), OrganizationSettingsState::View::form);
        runTask(state.save(form));
        ASSERT_EQ(notices.size(), 1);
        // The second argument of the signal is the text. A save without changes reports success as
        // well, though nothing is written.
        EXPECT_EQ(notices.front().at(1).toString(), widgets::kitText("orgSettingsSaved"));
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(env.updates.empty());
            continue;
        }
        ASSERT_EQ(env.updates.size(), 1u);
        EXPECT_EQ(env.updates.front().uuid, kClubUuid);
        EXPECT_EQ(sentFields(env.updates.front().changes), c.sent);
        // The held copy took the sent values: the same form again writes nothing more.
        runTask(state.save(form));
        EXPECT_EQ(env.updates.size(), 1u);
    }
}

// Covers two ways to fail that must look alike to the user: the backend refuses the write, or the
// state was opened for another club than the one it loaded.
TEST(OrganizationSettingsSave, AFailedOrMisroutedSaveSaysSoAndWritesNothing) {
    for (const bool misrouted : {false, true}) {
        SCOPED_TRACE(misrouted);
        FakeOrganizationSettingsEnvironment env;
        // In the misrouted run the backend would accept the write, so the failure can only come
        // from the state's own comparison of the ids.
        env.updateFails = !misrouted;
        // A route naming another club than the one loaded.
        OrganizationSettingsState state(env, misrouted ? QStringLiteral("99") : kClubUuid, kClubMember);
        runTask(state.checkPermissions());
        ASSERT_EQ(state.view(), OrganizationSettingsState::View::form);
        QSignalSpy notices(&state, &OrganizationSettingsState::notice);
        OrganizationForm form = formOf(heldClub());
        form.name = QStringLiteral("FC Neu");
        runTask(state.save(form));
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.front().at(1).toString(), widgets::kitText("orgSettingsSaveFailed"));
        // Empty for different reasons: the refused write throws before it is recorded, and the
        // misrouted one must not be sent at all.
        EXPECT_TRUE(env.updates.empty());
        // The held copy keeps the old name, so a second try with the same form still finds a
        // difference to send.
        EXPECT_EQ(state.held()->name, QStringLiteral("FC Demo"));
    }
}

// The route may name the club by either id. Without a member of its own, the state takes the
// stored one, but just for the active club; then it asks for the right and shows the form or the
// refusal.
TEST(OrganizationSettingsAccess, ThePermissionViewFollowsTheMemberAndTheRight) {
    struct Case {
        const char *name;
        QString route;
        std::optional<QString> member;
        bool granted;
        OrganizationSettingsState::View view;
        // The member ids that the right was asked for. An empty list means the decision was made
        // without a question.
        QStringList asked;
        // How often the refused signal was raised. It accompanies a real refusal, but not the case
        // where no member is known.
        int refusals;
    };
    // Neither id of the active club, so the stored member must not be used for it. The right is
    // switched on in that case, which shows that the view comes from the missing member and not
    // from an answer.
    const QString other = QStringLiteral("6f1c2a7e-0000-4000-8000-0000000000ff");
    const std::vector<Case> cases{
        {"the active club's stored member may",
         kClubTextId,
         std::nullopt,
         true,
         OrganizationSettingsState::View::form,
         {kClubMember},
         0},
        {"another club without a member",
         other,
         std::nullopt,
         true,
         OrganizationSettingsState::View::noPermission,
         {},
         0},
        {"refused",
         kClubUuid,
         QStringLiteral("m-2"),
         false,
         OrganizationSettingsState::View::noPermission,
         {QStringLiteral("m-2")},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOrganizationSettingsEnvironment env;
        env.granted = c.granted;
        OrganizationSettingsState state(env, c.route, c.member);
        QSignalSpy refused(&state, &OrganizationSettingsState::refused);
        runTask(state.checkPermissions());
        EXPECT_EQ(state.view(), c.view);
        EXPECT_EQ(env.rightQueries, c.asked);
        EXPECT_EQ(refused.size(), c.refusals);
    }
}

// Follows one logo through each place that holds it: the bucket, the club's row, the state, the
// cache, and the member's copy. After the removal nothing may be left in any of them.
TEST(OrganizationSettingsLogo, AnUploadThenARemovalDeletesTheOldObjectsTheCacheEntryAndTheDrawerCopy) {
    FakeOrganizationSettingsEnvironment env;
    Organization club = heldClub();
    club.logoUrl = QStringLiteral("org_icons/4711/4711_old.png");
    // The old logo really exists in the bucket, so its disappearance after the upload can be seen.
    env.objects.insert(*club.logoUrl, "old");
    env.stored = club;
    OrganizationSettingsState state(env, kClubUuid, std::nullopt);
    runTask(state.checkPermissions());

    const QByteArray logo = clubPng(Qt::red);
    env.picked = PickedLogo{logo, QStringLiteral("wappen.png"), QStringLiteral("/tmp/wappen.png")};
    // The null stands for the parent widget of the file dialog, which this environment does not
    // use.
    runTask(state.uploadLogo(nullptr));
    const QString uploaded = QStringLiteral("org_icons/4711/4711_1.png");
    // The order counts: the new object is stored before the old one is deleted. The other way
    // round, a failed upload would leave the club's row pointing to nothing.
    EXPECT_EQ(env.log, (QStringList{QStringLiteral("upload wappen.png"), QStringLiteral("delete ") + *club.logoUrl}));
    EXPECT_EQ(env.objects.keys(), QStringList{uploaded});
    // One write for the whole upload, carrying the new path.
    ASSERT_EQ(env.updates.size(), 1u);
    EXPECT_EQ(env.updates.front().changes.logoUrl, uploaded);
    EXPECT_EQ(state.logoReference(), uploaded);
    EXPECT_EQ(state.renderUrl(), QStringLiteral("http://127.0.0.1:1/signed/") + uploaded);
    // The cache holds the logo without a download, and so do the drawer and the sign-in cards.
    EXPECT_TRUE(env.cache.providerFor(kClubUuid));
    // The stem of the member's copy in the preferences. The bare key holds the logo's storage
    // path, "_path" the local file, and "_hash" is checked with them after the removal.
    const QString base = QStringLiteral("org_logo_member_") + kClubMember;
    EXPECT_EQ(env.prefs.getString(base), uploaded);
    const std::optional<QString> drawerFile = env.prefs.getString(base + QStringLiteral("_path"));
    ASSERT_TRUE(drawerFile);
    QFile file(*drawerFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 32 x 32 picture reaches the member's file byte for byte.
    EXPECT_EQ(file.readAll(), logo);
    // Closed before the removal below, because some platforms, such as Windows, refuse to delete a
    // file that is still open.
    file.close();

    runTask(state.deleteLogo());
    EXPECT_EQ(env.log.last(), QStringLiteral("delete ") + uploaded);
    EXPECT_TRUE(env.objects.isEmpty());
    ASSERT_EQ(env.updates.size(), 2u);
    // An optional that holds an empty text, not an unset one: the removal has to send the field so
    // that it is cleared in the row. An unset field would not equal QString() here and would leave
    // the old path in place.
    EXPECT_EQ(env.updates.back().changes.logoUrl, QString());
    EXPECT_FALSE(state.logoReference());
    EXPECT_FALSE(env.cache.providerFor(kClubUuid));
    EXPECT_FALSE(env.prefs.getString(OrganizationBrandingStore::metadataKey(kClubUuid)));
    // The folder is searched for files instead of one known name, so that a leftover under any
    // name is found.
    EXPECT_TRUE(QDir(env.dir.filePath(QStringLiteral("branding"))).entryList(QDir::Files).isEmpty());
    for (const QString &key : {base, base + QStringLiteral("_hash"), base + QStringLiteral("_path")}) {
        EXPECT_FALSE(env.prefs.getString(key)) << key.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(*drawerFile));
}

// Two uploads that must leave the display as it was: one ends in the file dialog, the other after
// the object is stored, when the path cannot be written to the club.
TEST(OrganizationSettingsLogo, ACancelledPickChangesNothingAndAFailedRecordKeepsTheShownLogo) {
    FakeOrganizationSettingsEnvironment env;
    OrganizationSettingsState state(env, kClubUuid, std::nullopt);
    runTask(state.checkPermissions());
    QSignalSpy notices(&state, &OrganizationSettingsState::notice);
    // Nothing has been picked yet, which plays a cancelled dialog. That is no failure, so there
    // must be neither a notice nor a stored object.
    runTask(state.uploadLogo(nullptr));
    EXPECT_TRUE(env.log.isEmpty());
    EXPECT_TRUE(notices.isEmpty());

    env.picked = PickedLogo{clubPng(Qt::blue), QStringLiteral("a.png"), QStringLiteral("/tmp/a.png")};
    // The upload itself still succeeds; just the following update of the club is refused.
    env.updateFails = true;
    runTask(state.uploadLogo(nullptr));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front().at(1).toString(), widgets::kitText("orgSettingsLogoUploadFailed"));
    // The club had no logo before, so the state must still have none, and the cache must not hold
    // the picture whose path was never recorded.
    EXPECT_FALSE(state.logoReference());
    // The busy flag has to fall on the failing path too.
    EXPECT_FALSE(state.logoBusy());
    EXPECT_FALSE(env.cache.providerFor(kClubUuid));
}

TEST(OrganizationHex, ReadsSixDigitsWithAnyNumberOfHashesAndWritesLowerCase) {
    // Hashes are removed wherever they stand and blanks around the text are ignored, so " #00#1a4d
    // " reads as 001a4d. What remains must be six hexadecimal digits: "#abc" is not widened, seven
    // digits are not cut, and a "g" makes the text unreadable. The leading FF in the expected
    // values is the full opacity.
    const std::vector<std::pair<QString, std::optional<QRgb>>> cases{
        {QStringLiteral("#001A4D"), 0xFF001A4D},    {QStringLiteral("001a4d"), 0xFF001A4D},
        {QStringLiteral(" #00#1a4d "), 0xFF001A4D}, {QStringLiteral("#abc"), std::nullopt},
        {QStringLiteral("#00g1a4"), std::nullopt},  {QStringLiteral("#001a4d0"), std::nullopt},
    };
    for (const auto &[text, colour] : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QColor> parsed = parseOrganizationHex(text);
        // Asserted, so the value below is read only when there is one.
        ASSERT_EQ(parsed.has_value(), colour.has_value());
        if (colour) {
            EXPECT_EQ(parsed->rgba(), *colour);
            EXPECT_EQ(organizationColorToHex(*parsed), QStringLiteral("#001a4d"));
        }
    }
    // A stored colour that is no colour shows the default.
    EXPECT_EQ(organizationColor(QStringLiteral("red"), Qt::white), QColor(Qt::white));
}

// ---- Club brands ----

Json publication(const char *key, const char *name, const char *revision, Json aliases = Json::array(),
                 std::string path = {}) {
    // Builds a row as the backend delivers it. Without a path of its own it gets "<key>/logo.png",
    // which the service accepts; a path in another folder makes the row invalid.
    return Json{{"club_key", key},
                {"display_name", name},
                {"abbreviation", "X"},
                {"aliases", aliases},
                {"logo_path", path.empty() ? std::string(key) + "/logo.png" : path},
                {"logo_revision", revision},
                {"official_website_url", nullptr},
                {"attribution_label", ""},
                {"is_partner", false}};
}

// Answers from rows at the time of each read, so a test changes rows and calls refresh() to play a
// new state of the backend.
struct FakePublications final : ClubBrandPublicationSource {
    Json rows = Json::array();
    QUrl base;
    int reads = 0;
    QCoro::Task<Json> selectPublications() override {
        ++reads;
        Json copy = rows;
        co_return copy;
    }
    QUrl publicUrl(const QString &path) const override {
        // With an empty base the result is a bare path, which is enough for tests that compare
        // just the path. Tests that download set base to their server first.
        return QUrl(base.toString() + QStringLiteral("/storage/v1/object/public/club-brand-assets/") + path);
    }
};

// The service with its surroundings, ready to use. The service holds pointers to the fields above
// it, so they are declared first, which also means they are destroyed after it.
struct BrandingWorld {
    QTemporaryDir dir;
    FakeClock clock;
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
    FakePublications source;
    // Besides a full entry, the directory has one without a colour and a bare number in place of
    // an object, so that reading it has to cope with both.
    QByteArray directory = R"([{"name":"Rot-Weiß Musterhausen","abbreviation":"RWM","primaryColor":"#E30613"},
                                {"name":"SV Ohne","abbreviation":""}, 7])";
    // The lambda reads the directory through this, so the struct has to stay where it was created
    // and must not be copied or moved.
    ClubBrandingService service{ClubBrandingService::Dependencies{
        &prefs, &clock, dir.filePath(QStringLiteral("club_logos")), [this] { return directory; }}};
    BrandingWorld() { service.setSource(&source, std::make_shared<supabase::QtHttpClient>()); }
};

// Goes from five raw rows to the lookups by name, and then starts a second service on the same
// preferences to see what survives without a connection.
TEST(ClubBranding, NamesWrittenDifferentlyFindTheSamePublicationAndColour) {
    BrandingWorld world;
    // Just the first two of the five rows are valid. The third has an empty revision, the fourth a
    // path outside its own key's folder, and the fifth is not an object. Both valid rows claim the
    // alias "RW Musterhausen".
    world.source.rows =
        Json::array({publication("rwm", "Rot-Weiß Musterhausen", "1", Json::array({"RW Musterhausen"})),
                     publication("svb", "SV Beispielstadt", "1", Json::array({"RW Musterhausen"})),
                     publication("bad", "Ohne Revision", ""),
                     publication("wrong", "Falscher Pfad", "1", Json::array(), "other/logo.png"), "not an object"});
    runTask(world.service.initialize());
    EXPECT_EQ(world.service.publications().size(), 2);
    // Case, blanks, hyphens and punctuation do not count, so all three spellings come down to the
    // same normalised name.
    for (const char *name : {"Rot-Weiß Musterhausen", "ROT-WEISS MUSTERHAUSEN", "  rot weiß musterhausen! "}) {
        SCOPED_TRACE(name);
        // "ß" becomes "ss", so the written "ss" finds it too.
        ASSERT_TRUE(world.service.resolve(QString::fromUtf8(name)));
        EXPECT_EQ(world.service.resolve(QString::fromUtf8(name))->clubKey, QStringLiteral("rwm"));
        // The colour comes from the club directory and not from the publication, which has none.
        // It is returned as the directory writes it, in upper case.
        EXPECT_EQ(world.service.primaryColorHexFor(QString::fromUtf8(name)), QStringLiteral("#E30613"));
    }
    // The later publication owns a shared alias; invalid ones are neither listed nor resolved.
    EXPECT_EQ(world.service.resolve(QStringLiteral("RW Musterhausen"))->clubKey, QStringLiteral("svb"));
    EXPECT_FALSE(world.service.resolve(QStringLiteral("Ohne Revision")));
    EXPECT_FALSE(world.service.resolve(QStringLiteral("Falscher Pfad")));
    // A name of nothing but punctuation has an empty normalised form. It must not match anything.
    EXPECT_FALSE(world.service.resolve(QStringLiteral("!!!")));
    EXPECT_FALSE(world.service.logoUrlFor(QStringLiteral("Unbekannt")));
    // The path is compared without a host, because this source has no base address set.
    EXPECT_EQ(world.service.logoUrlFor(QStringLiteral("SV Beispielstadt"))->path(),
              QStringLiteral("/storage/v1/object/public/club-brand-assets/svb/logo.png"));
    // The digit stays, the dot and the blanks go, and "ö" becomes a plain "o", not "oe".
    EXPECT_EQ(GermanClubDirectoryService::normalizedName(QStringLiteral("1. FC Köln")), QStringLiteral("1fckoln"));

    // Offline at the next start: the stored publications serve.
    ClubBrandingService offline{ClubBrandingService::Dependencies{
        &world.prefs, &world.clock, world.dir.filePath(QStringLiteral("club_logos")), {}}};
    // This service is given neither a publication source nor a directory. Both brands can
    // therefore come only from what the first service left in the shared preferences.
    runTask(offline.initialize());
    EXPECT_EQ(offline.publications().size(), 2);
    EXPECT_EQ(offline.resolve(QStringLiteral("sv beispielstadt"))->clubKey, QStringLiteral("svb"));
}

// Merges one directory entry with three custom ones into two results. The directory wins for the
// spelling and the colour, the custom entry for the abbreviation.
TEST(ClubBranding, MergingKeepsTheDirectorysNameAndColourWithACustomAbbreviation) {
    const QList<ClubSuggestion> directory{
        {QStringLiteral("TuS Seeufer"), QStringLiteral("TUS"), QStringLiteral("#009640")}};
    // The first two entries name the directory's club in lower case. The first brings the
    // abbreviation "TSU"; the second has an empty one, which must not wipe out "TSU". The third is
    // unknown to the directory and is added as it is.
    const QList<ClubSuggestion> custom{{QStringLiteral("tus seeufer"), QStringLiteral("TSU"), std::nullopt},
                                       {QStringLiteral("tus seeufer"), QString(), std::nullopt},
                                       {QStringLiteral("Alpha Club"), QStringLiteral("AC"), std::nullopt}};
    const QList<ClubSuggestion> merged = GermanClubDirectoryService::mergeWithCustom(directory, custom);
    ASSERT_EQ(merged.size(), 2);
    // "Alpha Club" comes first although it was given last, so the merged list is in order of name.
    EXPECT_EQ(merged.at(0), (ClubSuggestion{QStringLiteral("Alpha Club"), QStringLiteral("AC"), std::nullopt}));
    EXPECT_EQ(merged.at(1),
              (ClubSuggestion{QStringLiteral("TuS Seeufer"), QStringLiteral("TSU"), QStringLiteral("#009640")}));
}

// Takes one brand from revision 1 to revision 2 with three bad answers in between. The old file
// may go only after the new one has arrived.
TEST(ClubBrandingLogos, ANewRevisionReplacesTheFileWhileAnEmptyOrOversizedAnswerIsIgnored) {
    FakeHttpServer server;
    BrandingWorld world;
    // The base has to be set before the first download, as the logo's address is built from it.
    world.source.base = server.url();
    const QByteArray first = clubPng(Qt::red);
    const QByteArray second = clubPng(Qt::green);
    // The type is given as image/png whatever the bytes are, so a body that is no picture has to
    // be found out by its content.
    const auto image = [](const QByteArray &bytes) {
        CannedResponse answer;
        answer.status = 200;
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = bytes;
        return answer;
    };
    world.source.rows = Json::array({publication("svb", "SV Beispielstadt", "1")});
    runTask(world.service.initialize());
    server.enqueue(image(first));
    const std::optional<QString> one = runTask(world.service.localLogoFileFor(QStringLiteral("SV Beispielstadt")));
    ASSERT_TRUE(one);
    // The file is named after the key and the revision: "svb" and "1" give svb_1.img. A new
    // revision therefore leads to a new file name.
    EXPECT_TRUE(one->endsWith(QStringLiteral("/club_logos/svb_1.img")));
    // A held copy answers without the network.
    EXPECT_EQ(runTask(world.service.localLogoFileFor(QStringLiteral("sv beispielstadt"))), one);
    // Still one request after two calls. The publications do not count here, because they come
    // from the fake source and not from this server.
    EXPECT_EQ(server.requests().size(), 1);

    world.source.rows = Json::array({publication("svb", "SV Beispielstadt", "2")});
    runTask(world.service.refresh());
    // One byte above the limit, the smallest size that must be refused.
    CannedResponse oversized = image(QByteArray(ClubBrandingService::kMaxLogoBytes + 1, 'x'));
    // Three answers without a usable logo: no content, too large, and bytes that are not a
    // picture.
    for (const CannedResponse &ignored : {CannedResponse::empty(204), oversized, image("no image")}) {
        server.enqueue(ignored);
        // The old file stays on disk, but it is not handed out for the new revision. A bad answer
        // does not block the next call either, as the good one after the loop shows.
        EXPECT_FALSE(runTask(world.service.localLogoFileFor(QStringLiteral("SV Beispielstadt"))));
        EXPECT_TRUE(QFileInfo::exists(*one));
    }
    server.enqueue(image(second));
    const std::optional<QString> two = runTask(world.service.localLogoFileFor(QStringLiteral("SV Beispielstadt")));
    ASSERT_TRUE(two);
    QFile file(*two);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), second);
    EXPECT_FALSE(QFileInfo::exists(*one));
    // One file is left: the replaced revision and the refused answers leave nothing behind.
    EXPECT_EQ(QDir(world.dir.filePath(QStringLiteral("club_logos"))).entryList(QDir::Files),
              QStringList{QStringLiteral("svb_2.img")});
    EXPECT_EQ(server.requests().back().path(), QByteArray("/storage/v1/object/public/club-brand-assets/svb/logo.png"));
}

// ---- Offline data ----

TEST(OfflineMode, TheNumbersCountTheShownKeysAndFindTheLastSyncUnderEitherKey) {
    FakeOfflineModeEnvironment env;
    // The shown keys add up to 1 + 7 + 3 + 2 + 4 + 10 + 5 = 32. The missing "chat" counts as 0,
    // and "game_units" is not shown, so its 99 must not enter the total.
    env.countMap = Json{{"organizations", 1}, {"settings", 7}, {"members", 3}, {"units", 2},
                        {"games", 4},         {"logs", 10},    {"todos", 5},   {"game_units", 99}};
    // Stored under the text id only, so the first question, which uses the UUID, finds nothing and
    // the second one has to follow.
    env.syncs.insert(kClubTextId, Timestamp::parse(u"2025-03-05T08:07:00Z"));
    // 1536 bytes are 1.5 times 1024, which is why "1.5 KB" is expected. The 1048576 bytes of the
    // media below make exactly "1.0 MB".
    env.size = 1536;
    env.stats = OfflineMediaStats{2, 1, 3, 0, 1048576};
    OfflineModeScreen screen(env, kClubTextId, kClubUuid, std::nullopt);
    // The screen starts its loading by itself; the test just waits for the end.
    ASSERT_TRUE(spinUntil([&] { return !screen.state().loading(); }));
    // The exact list also shows that each value was read once, with the UUID tried before the text
    // id.
    EXPECT_EQ(env.reads, (QStringList{QStringLiteral("counts ") + kClubTextId + u' ' + kClubUuid,
                                      QStringLiteral("sync ") + kClubUuid, QStringLiteral("sync ") + kClubTextId}));
    EXPECT_EQ(screen.countText(QStringLiteral("chat")), QStringLiteral("0"));
    EXPECT_EQ(screen.countText(QStringLiteral("total")), QStringLiteral("32"));
    EXPECT_EQ(screen.countText(QStringLiteral("audio")), QStringLiteral("3"));
    EXPECT_EQ(screen.sizeText(), widgets::kitText("offlineModeStorageSize") + QStringLiteral("1.5 KB"));
    // The stored time is in UTC and shown in local time. The expected text is converted in the
    // same way, so the test does not depend on the time zone of the machine; the line after it
    // checks the format with a fixed local time.
    EXPECT_EQ(screen.syncText(),
              widgets::kitText("offlineModeLastUpdated") +
                  offlineSyncTimeText(
                      QDateTime::fromString(QStringLiteral("2025-03-05T08:07:00Z"), Qt::ISODate).toLocalTime()));
    EXPECT_EQ(offlineSyncTimeText(QDateTime(QDate(2025, 3, 5), QTime(9, 7))), QStringLiteral("05.03.2025 09:07"));
    EXPECT_EQ(screen.mediaToggle()->text(), widgets::kitText("offlineModeMediaSection").arg(QStringLiteral("1.0 MB")));
    // A closed section stays closed across a reload.
    screen.recordsToggle()->click();
    // Loads the figures again after the section was closed by hand, which must not open it.
    runTask(screen.state().loadStatus());
    EXPECT_FALSE(screen.recordsToggle()->isChecked());
}

// The clearing drops the club's unsent changes with the rest: its question says how many, and a
// cancel keeps everything.
TEST(OfflineMode, TheClearingsQuestionCountsTheUnsentChanges) {
    // The text that each clearing shows. A number of unsent changes adds a paragraph to it, and
    // zero adds nothing, not even "0".
    const QString everyClearing = widgets::kitText("offlineModeClearText");
    const std::pair<qint64, QString> cases[] = {
        {0, everyClearing},
        {3, everyClearing + QStringLiteral("\n\n3 noch nicht gesendete \u00c4nderungen dieses Vereins gehen dabei "
                                           "verloren.")},
    };
    for (const auto &[unsent, message] : cases) {
        SCOPED_TRACE(unsent);
        FakeOfflineModeEnvironment env;
        env.unsent = unsent;
        // Declared after the environment and thus destroyed before it. The screen is a child of
        // this window and is deleted with it, so it never outlives the environment it refers to.
        QWidget window;
        window.resize(1280, 720);
        auto *screen = new OfflineModeScreen(env, kClubTextId, kClubUuid, std::nullopt, &window);
        screen->resize(1280, 720);
        window.show();
        ASSERT_TRUE(spinUntil([&] { return !screen->state().loading(); }));
        window.findChild<QPushButton *>(QStringLiteral("offline_mode_clear"))->click();
        QLabel *question = nullptr;
        // The dialog comes up some time after the click, because the unsent changes are counted
        // first. The label is therefore looked up again until it exists.
        ASSERT_TRUE(spinUntil([&] {
            question = window.findChild<QLabel *>(QStringLiteral("app_dialog_message"));
            return question != nullptr;
        }));
        EXPECT_EQ(question->text(), message);
        window.findChild<QPushButton *>(QStringLiteral("app_confirm_cancel"))->click();
        // Something that must not happen cannot be waited for, so the test handles events for a
        // fixed 200 ms and then looks whether a clearing was started. The result is always false
        // and is ignored.
        spinUntil([] { return false; }, 200);
        EXPECT_TRUE(env.clears.isEmpty());
    }
}

// The clearing question, never asked by the state tests below.
class UnaskedOfflinePrompts final : public OfflineModePrompts {
public:
    // Answers no, so a question asked by mistake would not start a clearing.
    QCoro::Task<bool> confirmClear(qint64) override { co_return false; }
};

// A download starts only if the device is online, not restricted, and allowed to make bulk
// transfers. Each of the first three cases breaks one of these conditions or more; the last two
// start and then fail or succeed.
TEST(OfflineMode, ADownloadNeedsAConnectionFitForBulkTransfersAndLeavesNoListenerBehind) {
    struct Case {
        const char *name;
        bool online, restricted, bulk, fails;
        QString message;
    };
    const std::vector<Case> cases{
        {"offline", false, false, true, false, widgets::kitText("offlineModeNoConnection")},
        {"restricted", true, true, true, false, widgets::kitText("offlineModeNoConnection")},
        {"no bulk transfers", true, false, false, false, widgets::kitText("offlineModeNoConnection")},
        {"fails", true, false, true, true,
         widgets::kitText("offlineModeDownloadFailed") +
             QStringLiteral(": Für den Offline-Download ist eine Anmeldung erforderlich.")},
        {"succeeds", true, false, true, false, widgets::kitText("offlineModeDownloaded")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOfflineModeEnvironment env;
        UnaskedOfflinePrompts unasked;
        env.online = c.online;
        env.restricted = c.restricted;
        env.bulk = c.bulk;
        env.downloadFails = c.fails;
        OfflineModeState state(env, unasked, kClubTextId, kClubUuid, std::nullopt);
        QSignalSpy notices(&state, &OfflineModeState::notice);
        runTask(state.downloadData());
        ASSERT_GE(notices.size(), 1);
        // The first notice is the one compared. For a failed download it is the general text, a
        // colon, and the message of the exception thrown by the environment.
        EXPECT_EQ(notices.front().at(1).toString(), c.message);
        const bool started = c.online && !c.restricted && c.bulk;
        EXPECT_EQ(env.downloads.size(), started ? 1 : 0);
        // The listeners must be attached while the download runs, and not at all if none was
        // started.
        EXPECT_EQ(env.observedWhileDownloading, started);
        // Checked for the failing case as well: an exception must not leave callbacks behind that
        // point into a state about to be destroyed.
        EXPECT_EQ(env.attachedOwner, nullptr);
        EXPECT_FALSE(state.downloading());
        // The environment reported a total of 2 during the download, so the 1 here shows that the
        // progress went back to its resting value.
        EXPECT_EQ(state.total(), 1);
        EXPECT_TRUE(state.stepText().isEmpty());
    }
}

TEST(OfflineMode, TheProgressShowsTheLargerOfCompletedAndTotalAndAFullBar) {
    FakeOfflineModeEnvironment env;
    UnaskedOfflinePrompts unasked;
    OfflineModeState state(env, unasked, kClubTextId, kClubUuid, std::nullopt);
    std::vector<std::tuple<QString, qint64, qint64, double>> seen;
    QObject::connect(&state, &OfflineModeState::changed, [&] {
        // Values are collected only while the download runs, since they are reset when it ends and
        // that change is signalled too.
        if (state.downloading()) {
            seen.emplace_back(state.stepText(), state.completed(), state.total(), state.fraction());
        }
    });
    runTask(state.downloadData());
    ASSERT_FALSE(seen.empty());
    // The environment reports 3 finished out of 2. Both numbers are kept as they came, but the
    // fraction stops at 1.0 instead of 1.5, so the bar cannot run past its end.
    EXPECT_EQ(seen.back(), std::make_tuple(QStringLiteral("Spiele"), qint64(3), qint64(2), 1.0));
    // 12.5 percent is rounded up to 13.
    EXPECT_EQ(offlinePercentText(0.125), QStringLiteral("13%"));
}

// The logo box shows the logo as its render address gives it, with the cached copy standing in
// when that cannot be loaded; the texts stand beside the logo from 640 px on; the header's menu
// holds "Neu laden".
TEST(OrganizationSettingsLogo, TheBoxShowsTheRenderedLogoElseTheCachedOneAndTheHeaderFollowsTheWidth) {
    const QString reference = QStringLiteral("org_icons/4711/logo.png");
    const QString url = QStringLiteral("http://127.0.0.1:1/signed/") + reference;
    struct Case {
        bool served; // whether the render address answers with a picture
        bool rendered;
    };
    for (const Case &c : {Case{true, true}, Case{false, false}}) {
        FakeOrganizationSettingsEnvironment env;
        Organization club = heldClub();
        club.logoUrl = reference;
        env.stored = club;
        // Puts a red logo into the cache in both cases. The one behind the render address is
        // green, so the colour tells which of them is on display.
        runTask(env.cache.updateFromBytes(clubPng(QColor(0xE3, 0x06, 0x13), QSize(120, 120)), kClubUuid, reference));
        if (c.served) {
            env.images.insert(url, clubPng(QColor(0x00, 0x96, 0x40), QSize(120, 120)));
        }
        OrganizationSettingsScreen screen(env, &env.cache, kClubUuid, std::nullopt);
        screen.resize(1280, 720);
        screen.show();
        // In both cases the screen has to try the render address first, whether or not a picture
        // comes back.
        ASSERT_TRUE(spinUntil([&] { return env.fetched.contains(url); })) << c.served;
        // The picture from the render address stands in for the cached logo once it came.
        auto *rendered = screen.findChild<QLabel *>(QStringLiteral("org_settings_logo_rendered"));
        ASSERT_TRUE(rendered);
        // Gives the label up to 200 ms to appear. The result is ignored, because in the second
        // case the label has to stay hidden and the wait runs out as intended.
        spinUntil([&] { return !rendered->isHidden(); }, 200);
        EXPECT_EQ(!rendered->isHidden(), c.rendered);
        auto *box = screen.findChild<QWidget *>(QStringLiteral("org_settings_logo_box"));
        ASSERT_TRUE(box);
        const QImage drawn = box->grab().toImage();
        // Green from the render address, else the cached red.
        const QColor centre = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
        EXPECT_EQ(centre.green() > centre.red(), c.rendered) << centre.name().toStdString();
    }

    FakeOrganizationSettingsEnvironment env;
    OrganizationSettingsScreen screen(env, &env.cache, kClubUuid, std::nullopt);
    // 640 and 639 stand on the two sides of the limit; the other widths lie well away from it.
    for (const auto &[width, beside] :
         {std::pair{1280, true}, std::pair{640, true}, std::pair{639, false}, std::pair{420, false}}) {
        screen.resize(width, 720);
        EXPECT_EQ(screen.headerSideBySide(), beside) << width;
    }
    auto *menu = screen.findChild<QMenu *>(QStringLiteral("org_settings_options_menu"));
    ASSERT_TRUE(menu);
    const QList<QAction *> entries = menu->actions();
    // Asserted, because the first entry is read and triggered below.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front()->text(), QStringLiteral("Neu laden"));
    screen.show();
    ASSERT_TRUE(spinUntil([&] { return screen.state().view() == OrganizationSettingsState::View::form; }));
    // Changed behind the screen's back after it has loaded, so the new name can reach the field
    // only through the reload.
    env.stored->name = QStringLiteral("FC Demo Neu");
    entries.front()->trigger();
    auto *name = screen.findChild<QLineEdit *>(QStringLiteral("org_settings_name"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(spinUntil([&] { return name->text() == QStringLiteral("FC Demo Neu"); }));
}

TEST(OfflineMode, ScreensPassTheAccessibilityWalkInBothLanguages) {
    for (const char *language : {"de", "en"}) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        // The provider is global and outlives this pass of the loop, so the lambda keeps its own
        // copy of the language code.
        widgets::KitEnvironment::setLanguageProvider([code] { return code; });
        FakeOfflineModeEnvironment offlineEnv;
        OfflineModeScreen offline(offlineEnv, kClubTextId, kClubUuid, std::nullopt);
        offline.resize(1280, 720);
        offline.show();
        ASSERT_TRUE(spinUntil([&] { return !offline.state().loading(); }));
        // No data is passed along here, so the walk gets no text of this screen marked as a club's
        // own.
        EXPECT_EQ((AccessibilityWalk{code, {}}.faults(&offline)), QStringList());

        FakeOrganizationSettingsEnvironment clubEnv;
        OrganizationSettingsScreen club(clubEnv, &clubEnv.cache, kClubUuid, std::nullopt);
        club.resize(1280, 720);
        club.show();
        ASSERT_TRUE(spinUntil([&] { return club.state().view() == OrganizationSettingsState::View::form; }));
        EXPECT_EQ(club.findChild<QLineEdit *>(QStringLiteral("org_settings_name"))->text(), QStringLiteral("FC Demo"));
        // These texts are the club's own data and read the same in both languages. They are given
        // to the walk so that it can tell them from the screen's wording.
        const QStringList data{QStringLiteral("FC Demo"),    QStringLiteral("FCD"),
                               QStringLiteral("Ada Admin"),  QStringLiteral("club@example.org"),
                               QStringLiteral("Demo-Arena"), kClubTextId};
        EXPECT_EQ((AccessibilityWalk{code, data}.faults(&club)), QStringList());
    }
    // Takes the provider away again, so the last language does not carry over into tests that run
    // later in the same process.
    widgets::KitEnvironment::setLanguageProvider({});
}

// The club's data, the offline data and the brand notices: each drew at both sizes in both
// languages, its club names show, and no button stands outside the window. With
// $QUORVEL_RENDER_DIR set, each is saved there.
TEST(ClubDataRenders, TheScreensAtBothSizesInBothLanguages) {
    // An unset variable gives an empty text. The pages are then drawn and checked just the same,
    // but no picture is saved.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    // The theme applies to the whole application and is set before the first screen is built. The
    // cast needs the running instance to be a QApplication.
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    for (const char *language : {"de", "en"}) {
        const QString code = QString::fromLatin1(language);
        widgets::KitEnvironment::setLanguageProvider([code] { return code; });
        FakeOrganizationSettingsEnvironment clubEnv;
        Organization club = heldClub();
        club.logoUrl = QStringLiteral("org_icons/4711/logo.png");
        clubEnv.stored = club;
        // The environment serves no picture for the render address, so the logo that the page
        // draws has to come from this cached copy.
        runTask(clubEnv.cache.updateFromBytes(clubPng(QColor(0xE3, 0x06, 0x13), QSize(120, 120)), kClubUuid,
                                              *club.logoUrl));
        FakeOfflineModeEnvironment offlineEnv;
        offlineEnv.countMap = Json{{"organizations", 1}, {"settings", 8}, {"members", 12}, {"units", 6},
                                   {"games", 3},         {"logs", 140},   {"todos", 9},    {"chat", 31}};
        offlineEnv.syncs.insert(kClubUuid, Timestamp::parse(u"2026-12-19T08:07:00Z"));
        offlineEnv.size = 3 * 1024 * 1024 + 300 * 1024;
        offlineEnv.stats = OfflineMediaStats{14, 1, 5, 2, 3 * 1024 * 1024};
        BrandingWorld brands;
        brands.source.rows =
            Json::array({publication("svb", "SV Beispielstadt", "1"), publication("tus", "TuS Seeufer", "1")});
        // One brand gets a website and the other keeps its null, so the notices are drawn with
        // both kinds of entry.
        brands.source.rows[0]["official_website_url"] = "https://example.org/svb";
        runTask(brands.service.refresh());
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // The screens are built anew for each size, while the environments and the brands are
            // shared by both sizes of a language.
            OrganizationSettingsScreen clubScreen(clubEnv, &clubEnv.cache, kClubUuid, std::nullopt);
            OfflineModeScreen offlineScreen(offlineEnv, kClubTextId, kClubUuid, std::nullopt);
            ClubBrandNoticesScreen notices(brands.service, {});
            const struct {
                const char *name;
                QWidget *page;
                // The names that must be visible before the page is drawn. The offline page shows
                // no club name, so its list is empty and its wait ends at once.
                QStringList texts;
            } pages[] = {
                {"club_data", &clubScreen, {club.name}},
                {"offline_data", &offlineScreen, {}},
                {"brand_notices", &notices, {QStringLiteral("SV Beispielstadt"), QStringLiteral("TuS Seeufer")}},
            };
            for (const auto &shown : pages) {
                shown.page->resize(size);
                shown.page->show();
                const std::string what =
                    QStringLiteral("%1 %2 %3").arg(QLatin1String(shown.name), code).arg(size.width()).toStdString();
                EXPECT_TRUE(pollUntil([&] { return missingTexts(shown.page, shown.texts).isEmpty(); },
                                      std::chrono::seconds(30)))
                    << what << ": " << missingTexts(shown.page, shown.texts).join(QStringLiteral(", ")).toStdString();
                // A fixed wait of 300 ms for whatever is still loading or being laid out, before
                // the picture is taken.
                spinUntil([&] { return false; }, 300);
                const QPixmap shot = shown.page->grab();
                // A page that stayed blank would have hardly more than its background colour, so
                // more than three different colours are asked for.
                EXPECT_GT(colourCount(shot.toImage()), 3) << what << ": the page drew nothing";
                EXPECT_EQ(cutOffControls(shown.page), QStringList()) << what;
                if (!folder.isEmpty()) {
                    // Page, language and width make the name, for example club_data_de_1280.png,
                    // so none of the pictures overwrites another.
                    const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                             .arg(folder, QLatin1String(shown.name), code)
                                             .arg(size.width());
                    EXPECT_TRUE(shot.save(file)) << file.toStdString();
                }
                // Hidden before the next page is shown, so that the pages are drawn one at a time.
                shown.page->hide();
            }
        }
    }
    widgets::KitEnvironment::setLanguageProvider({});
}

} // namespace
} // namespace quorvel::test
