/*
 * Pins down how release, platform status, maintenance and update policy records are read from
 * loosely typed JSON and written back. Most tests start from an empty object or a small row,
 * change one value and compare the parsed field, so defaults and conversions show up separately.
 * Integers are read leniently throughout, text fields mostly strictly, and flags differ from
 * record to record. The written forms are compared as dumped text, which also fixes the order of
 * the keys.
 */
#include "json_rows.h"
#include "models/app_maintenance_state.h"
#include "models/app_release.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The values are mixed on purpose: a numeric id, padded text, a number as text, an upper-case
// boolean, a fraction and a null flag. The second platform row has only its name, so that its
// other fields show their defaults.
Json releaseRow() {
    return Json::parse(R"({
        "id": 41, "version": " 1.4.9 ", "build_number": "9", "release_channel": " beta ",
        "whats_new_de": " Neu: Funkprotokoll ", "whats_new_en": "New: radio log", "is_mandatory": "TRUE",
        "minimum_version": " 1.2.0 ", "minimum_build_number": 5.5, "is_active": null,
        "created_at": "2025-03-01T10:00:00Z", "updated_at": "2025-03-02T10:00:00Z",
        "platform_statuses": [
            {"id": "ps-1", "release_id": "41", "platform": " Android ", "store_url": " https://play.example/app ",
             "store_version": "1.4.9", "store_build_number": 9, "status": " live ",
             "checked_at": "2025-03-01T11:00:00+01:00", "raw_payload": {"track": "production"}},
            {"platform": "ios"}
        ]
    })");
}

// Fills the two texts directly instead of going through fromJson, so blanks and padding reach the
// selection exactly as given.
AppRelease whatsNew(const char *de, const char *en) {
    AppRelease release;
    release.whatsNewDe = QString::fromUtf8(de);
    release.whatsNewEn = QString::fromUtf8(en);
    return release;
}

} // namespace

TEST(AppReleaseRecord, EmptyMapsGiveTheDefaults) {
    const AppMaintenanceState state = AppMaintenanceState::fromJson(Json::object());
    // Ties the parser's defaults to those of a default-constructed object; a default changed in
    // only one of the two places fails here.
    EXPECT_EQ(state, AppMaintenanceState{});
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(MaintenanceBypassResult::fromJson(Json::object()), MaintenanceBypassResult{});

    const AppRelease release = AppRelease::fromJson(Json::object());
    EXPECT_EQ(release.id, QString());
    EXPECT_EQ(release.version, QString());
    EXPECT_EQ(release.releaseChannel, "production");
    EXPECT_FALSE(release.isMandatory);
    // The two flags default in opposite directions: a release without them is active but not
    // mandatory.
    EXPECT_TRUE(release.isActive);
    EXPECT_EQ(release.buildNumber, std::nullopt);
    EXPECT_TRUE(release.platformStatuses.isEmpty());
    EXPECT_EQ(release.displayVersion(), QString());

    const AppReleasePlatformStatus status = AppReleasePlatformStatus::fromJson(Json::object());
    EXPECT_EQ(status.platform, QString());
    EXPECT_EQ(status.storeUrl, QString());
    EXPECT_EQ(status.status, "pending");
    EXPECT_EQ(status.rawPayload, std::nullopt);

    const AppUpdatePolicy policy = AppUpdatePolicy::fromJson(Json::object());
    EXPECT_EQ(policy.state, "none");
    EXPECT_EQ(policy.release, std::nullopt);
    EXPECT_EQ(policy.storeUrl, QString());
    EXPECT_FALSE(policy.isCurrent());
    EXPECT_FALSE(policy.isUpdateAvailable());
}

TEST(AppReleaseRecord, ReadsARowWithPlatforms) {
    const AppRelease release = AppRelease::fromJson(releaseRow());
    // The id arrives as the number 41 and is kept as text.
    EXPECT_EQ(release.id, "41");
    EXPECT_EQ(release.version, "1.4.9");
    EXPECT_EQ(release.buildNumber, 9);
    EXPECT_EQ(release.displayVersion(), "1.4.9+9");
    EXPECT_EQ(release.releaseChannel, "beta");
    // The notes keep their surrounding blanks, while version and channel above are trimmed.
    EXPECT_EQ(release.whatsNewDe, " Neu: Funkprotokoll ");
    EXPECT_TRUE(release.isMandatory);
    EXPECT_EQ(release.minimumVersion, QStringLiteral("1.2.0"));
    // 5.5 loses its fraction and is not rounded up to 6.
    EXPECT_EQ(release.minimumBuildNumber, 5);
    // The row holds null here, which counts like a missing key and gives true.
    EXPECT_TRUE(release.isActive);
    ASSERT_EQ(release.platformStatuses.size(), 2);
    // The lookup ignores case: the row says Android, the caller ANDROID. The stored spelling is
    // kept, as the dump below shows.
    const auto android = release.statusForPlatform(QStringLiteral("ANDROID"));
    ASSERT_TRUE(android.has_value());
    EXPECT_EQ(android->storeUrl, "https://play.example/app");
    EXPECT_EQ(android->status, "live");
    // Times are written in UTC with milliseconds, so 11:00 at +01:00 becomes 10:00:00.000Z. The
    // raw payload passes through unchanged.
    EXPECT_EQ(android->toJson().dump(),
              R"({"id":"ps-1","release_id":"41","platform":"Android","store_url":"https://play.example/app",)"
              R"("store_version":"1.4.9","store_build_number":9,"status":"live",)"
              R"("checked_at":"2025-03-01T10:00:00.000Z","raw_payload":{"track":"production"}})");
    // Missing ids are left out of the output altogether, whereas the other missing optional values
    // are written as null and the store address as empty text.
    EXPECT_EQ(release.statusForPlatform(QStringLiteral("ios"))->toJson().dump(),
              R"({"platform":"ios","store_url":"","store_version":null,"store_build_number":null,)"
              R"("status":"pending","checked_at":null,"raw_payload":null})");
    EXPECT_EQ(release.statusForPlatform(QStringLiteral("web")), std::nullopt);
}

TEST(AppReleaseRecord, LenientIntegersAndBooleans) {
    // Numbers are cut towards zero, so 12.9 gives 12 and -12.9 gives -12. Text may be padded but
    // must then be a whole number, so "12.0" gives none. 1e300 does not fit 64 bits and gives none
    // instead of a wrapped value.
    const std::pair<Json, std::optional<qint64>> ints[] = {
        {12, 12},
        {12.9, 12},
        {-12.9, -12},
        {" 12 ", 12},
        {"12", 12},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"12.0", std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto &[value, number] : ints) {
        EXPECT_EQ(AppRelease::fromJson(with(Json::object(), "build_number", value)).buildNumber, number)
            << value.dump();
        // The same table is run against a second record, so both fields have to follow one integer
        // rule.
        EXPECT_EQ(MaintenanceBypassResult::fromJson(with(Json::object(), "retryAfterSeconds", value)).retryAfterSeconds,
                  number)
            << value.dump();
    }
    // Text counts in any case but is not trimmed, so "TRUE" is true and " true" is false. Other
    // words, zero and null are false.
    const std::pair<Json, bool> mandatory[] = {{"TRUE", true}, {"true", true}, {1, true},        {true, true},
                                               {"yes", false}, {0, false},     {nullptr, false}, {" true", false}};
    for (const auto &[value, expected] : mandatory) {
        EXPECT_EQ(AppRelease::fromJson(with(Json::object(), "is_mandatory", value)).isMandatory, expected)
            << value.dump();
    }
    // Only null differs from the rule for is_mandatory: it gives true here. An explicit false, 0
    // or "false" still switches the release off.
    const std::pair<Json, bool> active[] = {{nullptr, true}, {false, false}, {0, false}, {"false", false}, {1, true}};
    for (const auto &[value, expected] : active) {
        EXPECT_EQ(AppRelease::fromJson(with(Json::object(), "is_active", value)).isActive, expected) << value.dump();
    }
}

TEST(AppReleaseRecord, MaintenanceFlagsAreTrueOnlyForTrue) {
    // These flags are stricter than is_mandatory: the text "true" and the number 1 do not count.
    // The same rows show that a numeric title becomes text and an unreadable time becomes none,
    // neither of them throwing.
    for (const Json &value : {Json("true"), Json(1), Json(nullptr)}) {
        const auto state = AppMaintenanceState::fromJson(
            Json{{"enabled", value}, {"bypass_code_configured", value}, {"title", 5}, {"updated_at", "gestern"}});
        EXPECT_FALSE(state.enabled) << value.dump();
        EXPECT_FALSE(state.bypassCodeConfigured) << value.dump();
        EXPECT_EQ(state.title, "5");
        EXPECT_EQ(state.updatedAt, std::nullopt);
    }
    const auto state = AppMaintenanceState::fromJson(Json::parse(
        R"({"enabled":true,"title":" Wartung ","message":"Bis 18 Uhr","bypass_code_configured":true,
            "updated_at":"2025-03-01T10:00:00Z"})"));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.title, " Wartung ");
    EXPECT_TRUE(state.bypassCodeConfigured);
    EXPECT_EQ(state.updatedAt, Timestamp::parse(u"2025-03-01T10:00:00Z"));

    // The flags again need a real boolean, so success is false although its text says true. The
    // counters stay lenient: "30" gives 30 and 2.5 gives 2.
    const auto bypass = MaintenanceBypassResult::fromJson(Json::parse(
        R"({"success":"true","locked":true,"retryAfterSeconds":"30","remainingAttempts":2.5,"message":1})"));
    EXPECT_FALSE(bypass.success);
    EXPECT_TRUE(bypass.locked);
    EXPECT_EQ(bypass.retryAfterSeconds, 30);
    EXPECT_EQ(bypass.remainingAttempts, 2);
}

TEST(AppReleaseRecord, PlatformRowsComeFromTheFirstPresentKey) {
    const Json rows = Json::parse(R"([{"platform":"android"}])");
    const Json other = Json::parse(R"([{"platform":"ios"},{"platform":"web"}])");
    const auto first = [](const Json &row) { return AppRelease::fromJson(row).platformStatuses; };
    // The lists differ in length, one row against two, so the size tells which key was read.
    EXPECT_EQ(first(Json{{"platform_statuses", rows}, {"app_release_platform_status", other}}).size(), 1);
    // A null does not count as present, so the search moves on to the next key and finds two rows.
    EXPECT_EQ(first(Json{{"platform_statuses", nullptr}, {"app_release_platform_status", other}}).size(), 2);
    EXPECT_EQ(first(Json{{"app_release_platform_statuses", rows}}).size(), 1);
    // A present value that is not a list gives no rows, and the later keys are not consulted.
    EXPECT_TRUE(first(Json{{"platform_statuses", "x"}, {"app_release_platform_status", other}}).isEmpty());
    // A list is taken as rows, so an element that is no object throws, whereas a value that is no
    // list just gives no rows.
    EXPECT_THROW(first(Json{{"platform_statuses", Json::array({"android"})}}), JsonTypeError);
}

TEST(AppReleaseRecord, TextKeysRejectOtherKinds) {
    // A number is refused for these keys, unlike the maintenance title, which turns 5 into text.
    for (const char *key : {"version", "release_channel", "whats_new_de", "whats_new_en", "minimum_version"}) {
        EXPECT_THROW(AppRelease::fromJson(with(Json::object(), key, 2)), JsonTypeError) << key;
    }
    for (const char *key : {"platform", "store_url", "store_version", "status"}) {
        EXPECT_THROW(AppReleasePlatformStatus::fromJson(with(Json::object(), key, 2)), JsonTypeError) << key;
    }
    for (const char *key : {"state", "store_url", "platform", "reason", "installed_version"}) {
        EXPECT_THROW(AppUpdatePolicy::fromJson(with(Json::object(), key, 2)), JsonTypeError) << key;
    }
    // id and release_id take any value's text form.
    const auto status = AppReleasePlatformStatus::fromJson(Json{{"id", 7}, {"release_id", nullptr}});
    EXPECT_EQ(status.id, QStringLiteral("7"));
    // Null is the exception: it gives no value, not the text "null".
    EXPECT_EQ(status.releaseId, std::nullopt);
}

TEST(AppReleaseRecord, WhatsNewSelection) {
    struct Case {
        AppRelease release;
        const char *language;
        const char *text;
    };
    // English is chosen for en with or without a region, in any case; other languages and an empty
    // one get German. If the chosen text is blank, the other is returned. Trimming serves only
    // that blank check, so " New " comes back with its blanks, and "  " is returned when both are
    // blank.
    const Case cases[] = {
        {whatsNew("Neu", "New"), "de", "Neu"},
        {whatsNew("Neu", "New"), "en", "New"},
        {whatsNew("Neu", "New"), "EN-us", "New"},
        {whatsNew("Neu", "New"), "fr", "Neu"},
        {whatsNew("Neu", "New"), "", "Neu"},
        {whatsNew("Neu", "   "), "en-GB", "Neu"},
        {whatsNew("  ", " New "), "de", " New "},
        {whatsNew(" Neu ", "New"), "de", " Neu "},
        {whatsNew("", ""), "DE", ""},
        {whatsNew("", "  "), "de", "  "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.release.whatsNewFor(QString::fromLatin1(c.language)), QString::fromUtf8(c.text))
            << c.language << " de=" << c.release.whatsNewDe.toStdString();
    }
}

TEST(AppReleaseRecord, UpsertRowInOrder) {
    AppRelease release = AppRelease::fromJson(releaseRow());
    // updated_at is the time passed in, converted to UTC (12:00 at +01:00 becomes 11:00), not the
    // value from the row. The id, created_at and the platform rows are not part of the written
    // row.
    const Json row = release.toUpsertJson(Timestamp::parse(u"2025-03-05T12:00:00+01:00"));
    EXPECT_EQ(row.dump(),
              R"({"version":"1.4.9","build_number":9,"release_channel":"beta","whats_new_de":" Neu: Funkprotokoll ",)"
              R"("whats_new_en":"New: radio log","is_mandatory":true,"minimum_version":"1.2.0",)"
              R"("minimum_build_number":5,"is_active":true,"updated_at":"2025-03-05T11:00:00.000Z"})");
    // Cleared values are written as null, and the display version loses its +9 suffix.
    release.buildNumber.reset();
    release.minimumVersion.reset();
    const Json bare = release.toUpsertJson(Timestamp::parse(u"2025-03-05T12:00:00Z"));
    EXPECT_TRUE(bare["build_number"].is_null());
    EXPECT_TRUE(bare["minimum_version"].is_null());
    EXPECT_EQ(release.displayVersion(), "1.4.9");
    EXPECT_EQ(AppReleasePlatformStatus::platformNames(),
              QStringList({"ios", "android", "web", "windows", "macos", "linux"}));
}

TEST(AppReleaseRecord, UpdatePolicyStates) {
    // After the state come the expected current, available and mandatory. The state is trimmed but
    // compared with case, so Required_Update matches nothing. A required update counts as
    // available too.
    const std::tuple<const char *, bool, bool, bool> states[] = {
        {"current", true, false, false},          {" optional_update ", false, true, false},
        {"required_update", false, true, true},   {"none", false, false, false},
        {"Required_Update", false, false, false},
    };
    for (const auto &[state, current, available, mandatory] : states) {
        const auto policy = AppUpdatePolicy::fromJson(Json{{"state", state}});
        EXPECT_EQ(policy.isCurrent(), current) << state;
        EXPECT_EQ(policy.isUpdateAvailable(), available) << state;
        EXPECT_EQ(policy.isMandatory(), mandatory) << state;
    }
    // The unreadable installed build number does not stop the policy from being read, in line with
    // the lenient integers.
    const auto policy = AppUpdatePolicy::fromJson(Json{{"state", "optional_update"},
                                                       {"release", releaseRow()},
                                                       {"store_url", " https://store.example "},
                                                       {"installed_build_number", "abc"}});
    ASSERT_TRUE(policy.release.has_value());
    EXPECT_EQ(policy.release->displayVersion(), "1.4.9+9");
    EXPECT_EQ(policy.storeUrl, "https://store.example");
    // A release that is no object is treated as none and does not throw.
    EXPECT_EQ(AppUpdatePolicy::fromJson(Json{{"release", "1.4.9"}}).release, std::nullopt);
}
