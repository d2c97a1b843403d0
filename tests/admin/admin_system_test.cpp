// The console's maintenance switch, its pushes, its legal document versions and its releases, over
// a fake backend: what a save sends or refuses, the version rules, and the screens' reading walk.

#include "admin/admin_system_fake.h"
#include "admin_screen_test.h"
#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_legal_versions.h"
#include "screens/admin/admin_maintenance_tab.h"
#include "screens/admin/admin_push_screens.h"
#include "screens/admin/admin_release_notes.h"
#include "screens/core/app_navigator.h"
#include "services/supabase/legal_document_operations.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::admin;
using quorvel::admin::fakes::FakeAdminSystem;

namespace {

// The id joins version and channel, as in "1.4.9-production", so the same version in two channels
// stays distinct. Every other field keeps its default until a test sets it.
AppRelease releaseOf(const QString &version, std::optional<qint64> build, const QString &channel = "production") {
    AppRelease release;
    release.id = version + QLatin1Char('-') + channel;
    release.version = version;
    release.buildNumber = build;
    release.releaseChannel = channel;
    return release;
}

// GoogleTest builds a new fixture for each test, so recorded calls and changed answers never carry
// over. The backend is shared because the screens take the pointer itself, while the maintenance
// form takes a reference to it.
class AdminSystemTest : public quorvel::test::AdminScreenTest {
protected:
    AdminSystemTest() : AdminScreenTest(QStringLiteral("en")) {}

    std::shared_ptr<FakeAdminSystem> backend = std::make_shared<FakeAdminSystem>();
};

} // namespace

// Runs one load and one save per case and compares the recorded call with the expected text. The
// cases cover what is trimmed, which refusal is given and when the confirmation is asked.
TEST_F(AdminSystemTest, TheMaintenanceSaveSendsOnlyWhatTheFormAllows) {
    AppMaintenanceState off;
    AppMaintenanceState offWithCode;
    offWithCode.bypassCodeConfigured = true;
    // Copied from the state with a code, so these cases are never refused for a missing one.
    AppMaintenanceState on = offWithCode;
    on.enabled = true;
    struct Case {
        const char *what;
        AppMaintenanceState loaded;
        MaintenanceInput input;
        bool confirms;
        // A catalogue key, resolved through activeText when compared, so the table does not depend
        // on the wording.
        const char *refusal; // nullptr: sent
        QString sent;        // the call, or empty when nothing went out
    };
    const Case cases[] = {
        {"both code fields empty keep the code",
         offWithCode,
         {false, " T ", " M ", "", ""},
         true,
         nullptr,
         "set off [T] [M] null"},
        {"only the repeated field", offWithCode, {false, "", "", "", "123456"}, true, "adminMaintenanceCodeFormat", {}},
        {"five digits", offWithCode, {false, "", "", "12345", "12345"}, true, "adminMaintenanceCodeFormat", {}},
        {"two different codes",
         offWithCode,
         {false, "", "", "123456", "654321"},
         true,
         "adminMaintenanceCodeMismatch",
         {}},
        {"enabling without any code", off, {true, "", "", "", ""}, true, "adminMaintenanceCodeRequired", {}},
        {"enabling with a new code", off, {true, "T", "", " 123456 ", "123456"}, true, nullptr, "set on [T] [] 123456"},
        {"declined confirmation", offWithCode, {true, "T", "", "", ""}, false, nullptr, {}},
        {"texts of an enabled mode", on, {true, "New", "", "", ""}, false, nullptr, "set on [New] [] null"},
        {"switching off", on, {false, "", "", "", ""}, false, nullptr, "set off [] [] null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The backend outlives each case: without clearing, value(0) below would find the call of
        // an earlier case, and a successful save has also changed its state.
        backend->calls.clear();
        backend->state = c.loaded;
        AdminMaintenanceState form(*backend);
        // The load must come first, because the save compares the input with the loaded state to
        // decide whether switching on needs a code or a question.
        runTask(form.load());
        // Records whether the save reached the question. The last two cases answer it with false
        // yet expect a call, so asking there by mistake would also stop the save and show up in
        // the sent text.
        bool asked = false;
        const AdminMaintenanceState::Outcome outcome = runTask(form.save(c.input, [&]() -> QCoro::Task<bool> {
            asked = true;
            co_return c.confirms;
        }));
        // The filter drops the "state" entry left by the load. When nothing was sent, value(0)
        // yields an empty string, which equals the empty expectation of the refused and declined
        // cases.
        const QStringList sent = backend->calls.filter(QStringLiteral("set "));
        EXPECT_EQ(sent.value(0), c.sent);
        if (c.refusal) {
            EXPECT_EQ(outcome.message, activeText(c.refusal));
            EXPECT_FALSE(asked);
        }
        // Only switching on from off asks first.
        EXPECT_EQ(asked, !c.refusal && c.input.enabled && !c.loaded.enabled);
        // After a save that went out, the form must hold the same state as the backend, with
        // trimmed texts: " T " was typed, "T" is stored on both sides.
        if (!c.sent.isEmpty()) {
            EXPECT_TRUE(outcome.saved);
            EXPECT_EQ(form.loaded(), backend->state);
        }
    }
}

// Tries three kinds of failure on one form: a refusal with a reason, a refusal without one, and an
// exception.
TEST_F(AdminSystemTest, AFailedMaintenanceSaveSaysWhyAndKeepsTheLoadedState) {
    backend->state.bypassCodeConfigured = true;
    AdminMaintenanceState form(*backend);
    runTask(form.load());
    // Answers yes, though these saves switch nothing on and so have no reason to ask.
    const auto noQuestion = []() -> QCoro::Task<bool> { co_return true; };
    backend->setAnswer = Json{{"success", false}, {"message", "locked"}};
    EXPECT_EQ(runTask(form.save({false, "a", "b", "", ""}, noQuestion)).message,
              activeText("adminMaintenanceSaveFailed").arg("locked"));
    // Without a message in the answer, the text falls back to the word "unknown" instead of
    // leaving a gap.
    backend->setAnswer = Json{{"success", false}};
    EXPECT_EQ(runTask(form.save({false, "a", "b", "", ""}, noQuestion)).message,
              activeText("adminMaintenanceSaveFailed").arg("unknown"));
    // The exception has to be caught inside save: it must come back as an outcome that is not
    // saved, with the saving flag cleared so that the form can be used again.
    backend->setFails = true;
    const auto failed = runTask(form.save({false, "a", "b", "", ""}, noQuestion));
    EXPECT_FALSE(failed.saved);
    EXPECT_FALSE(form.saving());
    // Each failed save carried the title "a". The title is still empty as loaded, so none of them
    // was taken over into the form.
    EXPECT_TRUE(form.loaded().title.isEmpty());
}

TEST_F(AdminSystemTest, ReleaseVersionsAreNormalisedAndTheNextOneSuggested) {
    // Three or four numeric parts are accepted. Surrounding spaces and leading zeros go, so "
    // 01.02.003 " becomes 1.2.3; a trailing dot, a letter, a fifth part or a number too large to
    // hold gives no value.
    const struct {
        QString input;
        std::optional<QString> normalized;
    } inputs[] = {{" 01.02.003 ", QStringLiteral("1.2.3")},
                  {"1.2.3.4", QStringLiteral("1.2.3.4")},
                  {"1.2", std::nullopt},
                  {"1.2.3.", std::nullopt},
                  {"1.2.3.4.5", std::nullopt},
                  {"1.a.3", std::nullopt},
                  {"99999999999999999999.0.0", std::nullopt}};
    for (const auto &c : inputs) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(normalizeReleaseVersionInput(c.input), c.normalized);
    }

    const struct {
        const char *what;
        QList<AppRelease> releases;
        QString channel;
        QString suggested;
    } suggestions[] = {
        {"no release in the channel", {releaseOf("3.0.0", 1, "testflight")}, "production", "1.0.0"},
        {"numeric, not textual order", {releaseOf("1.4.9", 9), releaseOf("1.4.10", 1)}, "production", "1.4.11"},
        {"a single part", {releaseOf("2", std::nullopt)}, "production", "2.0.1"},
        {"a fourth part is dropped", {releaseOf("1.2.3.4", 1)}, "production", "1.2.4"},
        {"per channel", {releaseOf("1.4.10", 1), releaseOf("1.0.7", 3, "testflight")}, "testflight", "1.0.8"},
    };
    for (const auto &c : suggestions) {
        SCOPED_TRACE(c.what);
        const ReleaseVersionParts next = suggestNextReleaseVersion(c.releases, c.channel);
        EXPECT_EQ(next.version(), c.suggested);
        // The build starts again at 1 for a new version, whatever builds the listed releases
        // carry.
        EXPECT_EQ(next.build, 1);
    }
}

// Each case changes a copy of one valid form, so a refusal can only come from the field that was
// touched.
TEST_F(AdminSystemTest, TheReleaseFormRefusesInTheOrderOfItsChecks) {
    // Passes every check by itself; both platforms are chosen, which is why the Android version
    // code is needed here.
    ReleaseFormInput valid;
    valid.version = QStringLiteral("1.2.3");
    valid.build = QStringLiteral("4");
    valid.platforms = {QStringLiteral("ios"), QStringLiteral("android")};
    valid.androidVersionCode = QStringLiteral("27");
    const struct {
        const char *what;
        std::function<void(ReleaseFormInput &)> change;
        const char *refusal;
    } cases[] = {
        {"valid", [](ReleaseFormInput &) {}, nullptr},
        {"empty build", [](ReleaseFormInput &f) { f.build.clear(); }, "adminReleaseVersionInvalid"},
        {"minimum build alone", [](ReleaseFormInput &f) { f.minimumBuild = "3"; }, "adminReleaseMinimumInvalid"},
        {"no platform", [](ReleaseFormInput &f) { f.platforms.clear(); }, "adminReleasePlatformMissing"},
        {"zero versionCode", [](ReleaseFormInput &f) { f.androidVersionCode = "0"; }, "adminReleaseAndroidCodeMissing"},
        {"text versionCode", [](ReleaseFormInput &f) { f.androidVersionCode = "x1"; },
         "adminReleaseAndroidCodeMissing"},
        {"no Android, no code",
         [](ReleaseFormInput &f) {
             // Without Android among the platforms, the empty version code is no longer a reason
             // to refuse.
             f.platforms = {QStringLiteral("ios")};
             f.androidVersionCode.clear();
         },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseFormInput form = valid;
        c.change(form);
        const ReleaseFormCheck check = checkReleaseForm(form);
        // Compares the key's characters rather than its address, and two null pointers count as
        // equal, so the accepted cases fit the same check.
        EXPECT_STREQ(check.refusal, c.refusal);
    }
    const ReleaseFormCheck saved = checkReleaseForm(valid);
    EXPECT_FALSE(saved.input.minimumVersion);
    // Stops the test here if the size is wrong, because the next lines index into the list.
    ASSERT_EQ(saved.input.platformStatuses.size(), 2);
    // The statuses follow the order of the chosen platforms, iOS then Android. The typed 27
    // belongs to the Android entry alone, and the iOS entry stays without a store build number.
    EXPECT_EQ(saved.input.platformStatuses[1].storeBuildNumber, 27);
    EXPECT_FALSE(saved.input.platformStatuses[0].storeBuildNumber);
}

TEST_F(AdminSystemTest, APersonalPushSendsItsLinkOnlyWhenOneIsTyped) {
    const AdminMember recipient =
        AdminMember::fromJson({{"id", "m1"}, {"organization_id", "o1"}, {"first_name", "Ada"}});
    // A link of spaces counts as none, and the data key is then left out entirely instead of being
    // sent empty. Title and message lose their outer spaces.
    const Json blank = adminDirectPushBody(recipient, " Hi ", " Text ", "   ");
    EXPECT_FALSE(blank.contains("data"));
    EXPECT_EQ(blank, (Json{{"type", "admin_direct"},
                           {"memberId", "m1"},
                           {"organizationId", "o1"},
                           {"title", "Hi"},
                           {"message", "Text"}}));
    // A typed link is trimmed as well and travels inside data as target_url, not at the top level.
    EXPECT_EQ(adminDirectPushBody(recipient, "Hi", "Text", " https://x.test/a ")["data"],
              (Json{{"target_url", "https://x.test/a"}}));
}

// Four releases are built so that each rule decides once: inactive, wrong channel, not yet
// available on one platform, and finally a release that fits.
TEST_F(AdminSystemTest, TheUpdateNoticeOffersOnlyActiveProductionReleasesAvailableOnThePlatform) {
    const auto platform = [](const QString &name, const QString &status, const QString &url = {}) {
        AppReleasePlatformStatus row;
        row.platform = name;
        row.status = status;
        row.storeUrl = url;
        return row;
    };
    // Highest version and available on both platforms, so only the inactive flag keeps it from
    // being offered.
    AppRelease newestInactive = releaseOf("2.0.0", 1);
    newestInactive.isActive = false;
    newestInactive.platformStatuses = {platform("ios", "available"), platform("android", "available")};
    // Would win for iOS over 1.8.0 if the channel were not looked at.
    AppRelease beta = releaseOf("1.9.0", 1, "testflight");
    beta.platformStatuses = {platform("ios", "available")};
    AppRelease iosOnly = releaseOf("1.8.0", 5);
    // Available on iOS but pending on Android, so the two platforms must end with different
    // releases: 1.8.0 for iOS and the older 1.7.0 for Android.
    iosOnly.platformStatuses = {platform("ios", "available", "https://apps.test/q"), platform("android", "pending")};
    AppRelease older = releaseOf("1.7.0", 2);
    older.platformStatuses = {platform("android", "available"), platform("ios", "available")};
    const auto found = adminPushLatestReleases({newestInactive, beta, iosOnly, older});
    EXPECT_EQ(found.value("ios").release.version, "1.8.0");
    EXPECT_EQ(found.value("ios").storeUrl, "https://apps.test/q");
    EXPECT_EQ(found.value("android").release.version, "1.7.0");

    const Json body = adminUpdatePushBody("ios", found.value("ios"), "https://apps.test/q");
    EXPECT_EQ(body["message"], activeText("adminPushUpdateMessageIos").arg("1.8.0").toStdString());
    // The data carries version and build joined by a plus sign, 1.8.0 and 5 here, while the
    // message for people names the version alone.
    EXPECT_EQ(body["data"]["version"], "1.8.0+5");
    EXPECT_EQ(body["data"]["release_channel"], "production");
}

TEST_F(AdminSystemTest, RefusedPushesSpeakTheCataloguesWordsAndLinksMustBeWebAddresses) {
    // The first expected texts below are written out in English, so the language is fixed here
    // instead of being read from the fixture's field.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    // Known error codes each have their own sentence. A code the catalogue does not know and an
    // answer that is null both end in the general text.
    const std::pair<Json, QString> refusals[] = {
        {Json{{"success", false}, {"error", "MISSING_PERMISSION"}}, "Error: You may not send this message."},
        {Json{{"success", false}, {"error", "INVALID_PUSH_DATA"}},
         "Error: The message is incomplete or its link is not valid."},
        {Json{{"success", false}, {"error", "MEMBER_NOT_FOUND"}}, "Error: The recipient no longer exists."},
        {Json{{"success", false}, {"error", "SOMETHING_NEW"}},
         activeText("adminPushError").arg(activeText("adminPushErrorUnknown"))},
        {Json(nullptr), activeText("adminPushError").arg(activeText("adminPushErrorUnknown"))},
    };
    for (const auto &[answer, text] : refusals) {
        EXPECT_EQ(adminPushRefusal(AdminPushAnswer::fromJson(answer)), text) << answer.dump();
        // The error codes contain underscores, so this catches a raw code that slips into the text
        // shown to the user.
        EXPECT_FALSE(adminPushRefusal(AdminPushAnswer::fromJson(answer)).contains(QStringLiteral("_")))
            << answer.dump();
    }
    const std::pair<const char *, bool> links[] = {{"", true},
                                                   {"  ", true},
                                                   {"https://quorvel.example/news", true},
                                                   {"http://example.org", true},
                                                   {"example.org", false},
                                                   {"javascript:alert(1)", false},
                                                   {"https://", false},
                                                   {"ftp://example.org/file", false}};
    for (const auto &[link, valid] : links) {
        EXPECT_EQ(adminPushLinkValid(QString::fromLatin1(link)), valid) << link;
    }
}

TEST_F(AdminSystemTest, PersonsAreFoundByEachNameFieldAlone) {
    // The rows share no name, number or club, so each search below can be traced to one field of
    // one person.
    const std::vector<AdminMember> rows{AdminMember::fromJson({{"first_name", "Ada"},
                                                               {"last_name", "Lovelace"},
                                                               {"member_number", "4711-1"},
                                                               {"organizations", {{"name", "FC Nord"}}}}),
                                        AdminMember::fromJson({{"first_name", "Bob"},
                                                               {"last_name", "Stone"},
                                                               {"member_number", "12-3"},
                                                               {"organizations", {{"name", "SV Süd"}}}})};
    // An empty search is no filter and keeps both rows.
    EXPECT_EQ(adminPushFilterMembers(rows, "").size(), 2u);
    EXPECT_EQ(adminPushFilterMembers(rows, "LOVE").size(), 1u);
    // The search text is looked for in one field at a time. First and last name are not joined, so
    // the full name finds nobody although each half alone would.
    EXPECT_EQ(adminPushFilterMembers(rows, "ada lovelace").size(), 0u);
    EXPECT_EQ(adminPushFilterMembers(rows, "sv süd").size(), 1u);
    EXPECT_EQ(adminPushFilterMembers(rows, "4711").size(), 1u);
    // A name that is null in the JSON reads as empty text, and a member without an organization
    // shows a dash for the club.
    EXPECT_EQ(adminPushMemberName(AdminMember::fromJson(Json{{"first_name", nullptr}})), "");
    EXPECT_EQ(adminPushMemberClub(AdminMember::fromJson(Json::object())), "-");
}

TEST_F(AdminSystemTest, LegalVersionsAreNumberedAcrossLanguagesAndSizesReadable) {
    const auto version = [](const QString &language, qint64 number) {
        LegalDocumentVersion v;
        v.languageCode = language;
        v.versionNumber = number;
        return v;
    };
    const QList<LegalDocumentVersion> all{version("en", 3), version("de", 1), version("de", 2)};
    // The highest number within the language is raised by one: German has 1 and 2 and gets 3,
    // English has 3 and gets 4. A language without versions starts at 1.
    EXPECT_EQ(SupabaseOrganizationContentService::nextVersionNumber(all, "de"), 3);
    EXPECT_EQ(SupabaseOrganizationContentService::nextVersionNumber(all, "en"), 4);
    EXPECT_EQ(SupabaseOrganizationContentService::nextVersionNumber({}, "en"), 1);

    // Missing, zero and negative sizes show a dash. 1536 bytes are 1.5 KB and round up to 2 KB;
    // one byte short of a megabyte still reads 1024 KB, and from 1048576 on the size is shown in
    // MB with one decimal.
    const struct {
        std::optional<qint64> bytes;
        QString shown;
    } sizes[] = {{std::nullopt, "-"}, {0, "-"},           {-5, "-"}, {1536, "2 KB"}, {1048575, "1024 KB"},
                 {1048576, "1.0 MB"}, {2621440, "2.5 MB"}};
    for (const auto &c : sizes) {
        EXPECT_EQ(adminLegalSize(c.bytes), c.shown);
    }
    LegalDocumentVersion english = version("en", 3);
    // A language without an uploaded version is described as using the app's own asset.
    EXPECT_EQ(adminLegalSummary(std::nullopt, english), "DE: App asset | EN: Version 3");
}

// Opens each listed screen in German and in English, waits for its load to end and collects the
// faults the walk reports. The data above gives the lists at least one entry, so cards are
// examined too and not only empty pages.
TEST_F(AdminSystemTest, TheScreensPassTheAccessibilityWalkInBothLanguages) {
    AppRelease release = releaseOf("1.4.10", 1);
    AppReleasePlatformStatus android;
    android.platform = QStringLiteral("android");
    android.status = QStringLiteral("available");
    android.storeBuildNumber = 27;
    release.platformStatuses = {android};
    backend->releaseList = {release};
    backend->memberRows = {Json{{"id", "m1"}, {"first_name", "Ada"}, {"organizations", {{"name", "FC Nord"}}}}};
    LegalDocumentVersion current;
    current.id = QStringLiteral("v1");
    current.versionNumber = 1;
    current.isCurrent = true;
    current.fileName = QStringLiteral("agb.pdf");
    backend->versions = {current};
    for (const QString &lang : {QStringLiteral("de"), QStringLiteral("en")}) {
        // The provider installed in SetUp reads this field on every call, so the assignment takes
        // effect for the screens built after it.
        language = lang;
        // Functions rather than finished widgets: each screen is built only after the language has
        // been switched, and once per language.
        const std::vector<std::function<QWidget *()>> screens{
            [&] { return new AdminMaintenanceScreen(backend); },
            [&] { return new AdminPushScreen(backend); },
            [&] { return new AdminPushMemberScreen(backend); },
            [&] { return new AdminPushMemberSelectScreen(backend, {}); },
            [&] { return new AdminPushUpdateScreen(backend); },
            [&] { return new AdminLegalDocumentsScreen(backend); },
            [&] { return new AdminLegalDocumentDetailScreen(backend, legalDocumentDefinitions().first()); },
            [&] { return new AdminReleaseNotesScreen(backend); },
            [&] { return new AdminReleaseNoteEditScreen(backend, std::nullopt, backend->releaseList, {}); },
        };
        for (const auto &make : screens) {
            AppNavigator root;
            QWidget *screen = test::shownOn(root, make());
            // Every screen has loaded once its progress indicator is gone.
            ASSERT_TRUE(test::screensUntil(
                [&] {
                    // The children are searched anew on every round, since a screen may replace
                    // its widgets while loading. Visibility is asked relative to the window, so a
                    // bar inside a hidden parent does not count.
                    const auto bars = screen->findChildren<QWidget *>();
                    return std::none_of(bars.begin(), bars.end(), [](QWidget *w) {
                        return w->inherits("QProgressBar") && w->isVisibleTo(w->window());
                    });
                },
                std::chrono::seconds(30)))
                << screen->objectName().toStdString();
            // The first three names passed along are the ones set in the data above.
            const QStringList faults =
                test::AccessibilityWalk{lang,
                                        {QStringLiteral("Ada"), QStringLiteral("FC Nord"), QStringLiteral("agb.pdf"),
                                         QStringLiteral("Datenschutzerklärung")}}
                    .faults(&root);
            // Does not stop the test, so one run lists the faults of all the screens; a screen
            // that never finishes loading does end it.
            EXPECT_TRUE(faults.isEmpty()) << screen->objectName().toStdString() << "\n"
                                          << faults.join(QLatin1Char('\n')).toStdString();
            // Pictures are written only when the variable names a folder; an ordinary run leaves
            // no files.
            if (const QString folder = qEnvironmentVariable("QUORVEL_ADMIN_SHOTS"); !folder.isEmpty()) {
                QDir().mkpath(folder);
                for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                    root.resize(size);
                    // Lets the layout follow the new size before the picture is taken.
                    QApplication::processEvents();
                    root.grab().save(
                        QStringLiteral("%1/%2_%3_%4.png").arg(folder, screen->objectName(), lang).arg(size.width()));
                }
            }
        }
    }
}

// Uses the forms directly, without showing them, because the suggestion is made on construction
// and on a change of channel.
TEST_F(AdminSystemTest, TheNewReleaseFormFollowsTheChannelWithItsSuggestion) {
    backend->releaseList = {releaseOf("1.4.9", 9), releaseOf("1.4.10", 1), releaseOf("0.9.1", 2, "testflight")};
    AdminReleaseNoteEditScreen form(backend, std::nullopt, backend->releaseList, {});
    // The new form starts with the production suggestion: 1.4.10 is the highest there, so 1.4.11
    // with build 1.
    EXPECT_EQ(form.versionField()->text(), "1.4.11");
    EXPECT_EQ(form.buildField()->text(), "1");
    // Looks the entry up by its stored channel value, not by its label or position. Changing it
    // replaces the suggestion with that of the new channel, 0.9.1 raised to 0.9.2.
    form.channelBox()->setCurrentIndex(form.channelBox()->findData(QStringLiteral("testflight")));
    EXPECT_EQ(form.versionField()->text(), "0.9.2");

    // With an existing release given, the form edits it: changing the channel must leave its
    // version 1.4.9 alone and suggest nothing.
    AdminReleaseNoteEditScreen edit(backend, backend->releaseList.first(), backend->releaseList, {});
    edit.channelBox()->setCurrentIndex(edit.channelBox()->findData(QStringLiteral("debug")));
    EXPECT_EQ(edit.versionField()->text(), "1.4.9");
}

// Covers both legal document screens, since each reads the versions itself.
TEST_F(AdminSystemTest, AFailedVersionReadEndsTheLoadingWithItsMessage) {
    backend->versionsFail = true;
    for (const auto &make : std::vector<std::function<QWidget *()>>{
             [&] { return new AdminLegalDocumentsScreen(backend); },
             [&] { return new AdminLegalDocumentDetailScreen(backend, legalDocumentDefinitions().first()); }}) {
        AppNavigator root;
        QWidget *screen = test::shownOn(root, make());
        EXPECT_TRUE(test::screensUntil(
            [&] {
                // There is no notice until the read has failed, hence the null check while
                // waiting.
                auto *notice = widgets::CustomSnackBar::current(screen);
                return notice && notice->text() == activeText("adminLegalLoadFailed");
            },
            std::chrono::seconds(30)))
            << screen->objectName().toStdString();
        // The message alone is not enough: a progress bar left visible would look as if the screen
        // were still loading.
        const auto bars = screen->findChildren<QProgressBar *>();
        EXPECT_TRUE(
            std::none_of(bars.begin(), bars.end(), [](QProgressBar *bar) { return bar->isVisibleTo(bar->window()); }));
    }
}

// A search that narrows the recipients leaves exactly their cards: no card of an earlier list
// lingers under the count (seen as empty white boxes).
TEST_F(AdminSystemTest, TheRecipientSearchShowsOnlyTheMembersItFinds) {
    // The letters "ada" occur in the first row only, in neither the names nor the clubs of the
    // others.
    backend->memberRows = {
        Json{{"id", "m1"}, {"first_name", "Ada"}, {"last_name", "Admin"}, {"organizations", {{"name", "FC Nord"}}}},
        Json{{"id", "m2"}, {"first_name", "Bea"}, {"last_name", "Berg"}, {"organizations", {{"name", "FC Nord"}}}},
        Json{{"id", "m3"}, {"first_name", "Cem"}, {"last_name", "Cakir"}, {"organizations", {{"name", "SV Süd"}}}},
        Json{{"id", "m4"}, {"first_name", "Dana"}, {"last_name", "Lead"}, {"organizations", {{"name", "SV Süd"}}}}};
    AppNavigator root;
    auto *screen = test::shownOn(root, new AdminPushMemberSelectScreen(backend, {}));
    // Collects the object names of the cards that would really be seen, so a leftover card counts
    // even if the result label is right. Sorting makes the comparison independent of the order in
    // which children are found.
    const auto shownCards = [&] {
        QStringList names;
        for (auto *card : screen->findChildren<QFrame *>()) {
            if (card->property("shellRole") == QStringLiteral("adminListCard") && card->isVisibleTo(&root)) {
                names << card->objectName();
            }
        }
        names.sort();
        return names;
    };
    // Waits for the full list first; otherwise the single card below could come from a list that
    // was still filling.
    ASSERT_TRUE(test::screensUntil([&] { return shownCards().size() == 4; }, std::chrono::seconds(30)));
    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("admin_push_search"));
    // Types key by key, so the text passes through "a" and "ad" and the list may be narrowed
    // several times, which is where cards of an earlier list could remain.
    QTest::keyClicks(search, QStringLiteral("ada"));
    QApplication::processEvents();
    EXPECT_EQ(shownCards(), QStringList{QStringLiteral("admin_push_member_m1")});
    // A single hit has its own catalogue text instead of the one with a number.
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("admin_push_result_count"))->text(),
              activeText("adminPushResultsOne"));
    const QString folder = qEnvironmentVariable("QUORVEL_ADMIN_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            root.resize(size);
            QApplication::processEvents();
            root.grab().save(QStringLiteral("%1/push_search_%2.png").arg(folder).arg(size.width()));
        }
    }
}

// Switched on without any code: the form asks for one at its code field instead of sending; with
// a new code the save goes out and keeps this session open with that code.
TEST_F(AdminSystemTest, SwitchingOnWithoutACodeAsksForItOnTheForm) {
    AppNavigator root;
    auto *screen = test::shownOn(root, new AdminMaintenanceScreen(backend));
    // The switch is touched only after the load has ended, so that the loaded state cannot
    // overwrite it.
    ASSERT_TRUE(test::screensUntil([&] { return !screen->state().loading(); }, std::chrono::seconds(30)));
    screen->findChild<QCheckBox *>(QStringLiteral("admin_maintenance_enabled"))->setChecked(true);
    screen->findChild<QPushButton *>(QStringLiteral("admin_maintenance_save"))->click();
    QApplication::processEvents();
    auto *error = screen->findChild<QLabel *>(QStringLiteral("admin_maintenance_code_error"));
    // The save runs as a coroutine, so the error may appear some event rounds after the click.
    ASSERT_TRUE(test::screensUntil([&] { return error->isVisibleTo(&root); }, std::chrono::seconds(10)));
    EXPECT_EQ(error->text(), activeText("adminMaintenanceCodeRequired"));
    auto *code = screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_new_code"));
    // Asks the navigator for its focus widget, which also works when the test window is not the
    // active one on the desktop.
    EXPECT_EQ(root.focusWidget(), code);
    // The load is the only call recorded, so neither a save nor an unlock left the form.
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("state")});
    if (const QString folder = qEnvironmentVariable("QUORVEL_ADMIN_SHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            root.resize(size);
            QApplication::processEvents();
            root.grab().save(QStringLiteral("%1/maintenance_asks_code_%2.png").arg(folder).arg(size.width()));
        }
        // Back to the starting size, so the remaining steps run in the same layout whether or not
        // pictures were taken.
        root.resize(1280, 720);
    }

    // Real key events, as a user's typing would cause, must remove the error without another save.
    QTest::keyClicks(code, QStringLiteral("246810"));
    EXPECT_FALSE(error->isVisibleTo(&root)) << "typing answers the question";
    screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_repeat_code"))->setText(QStringLiteral("246810"));
    screen->findChild<QPushButton *>(QStringLiteral("admin_maintenance_save"))->click();
    // With the code given, switching on from off now asks for confirmation. The button is looked
    // up below the navigator, not below the screen.
    ASSERT_TRUE(test::screensUntil([&] { return root.findChild<QPushButton *>("app_confirm_accept"); },
                                   std::chrono::seconds(10)));
    root.findChild<QPushButton *>("app_confirm_accept")->click();
    // Checks that the list contains the unlock, so the load and the save recorded beside it do not
    // matter. On a timeout the recorded calls are printed to show how far it came.
    ASSERT_TRUE(test::screensUntil([&] { return backend->calls.contains(QStringLiteral("unlock 246810")); },
                                   std::chrono::seconds(10)))
        << backend->calls.join(QStringLiteral(" | ")).toStdString();
}
