/*
 * Checks how an organisation row is read, written and copied. Each test takes the full row from
 * one builder, then removes or replaces keys to reach the case it needs. Reading turns a row into
 * a typed record, writing gives back the keys in a fixed order with times in UTC, and the written
 * form must be readable again because it is also what gets cached. The tests also pin the
 * defaults, which unset keys are left out, and which error a bad row raises.
 */
#include "json_rows.h"
#include "models/organization.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The values are picked so that mistakes show. created_at carries an offset, so 19:00+01:00 must
// come out as 18:00Z, and updated_at has milliseconds that must survive. organization_id is text
// while org_number is a number with the same digits, so mixing up the two kinds fails. The
// password hash is there so that a test can prove it gets dropped.
Json organizationRow() {
    return Json::parse(R"({
        "id": "9b1c5e0a-1111-4c2e-8f00-000000000001",
        "organization_id": "1042",
        "name": "SV Musterstadt",
        "abbreviation": "SVM",
        "responsible_person": "Erika Muster",
        "email": "info@example.org",
        "password_hash": "$2a$10$abcdefghijklmnopqrstuv",
        "primary_color": "#123456",
        "secondary_color": "#abcdef",
        "logo_url": "logos/svm.png",
        "stadium_name": "Waldstadion",
        "org_number": 1042,
        "dashboard_code": "DASH-77",
        "created_at": "2025-03-01T19:00:00+01:00",
        "updated_at": "2025-03-02T08:30:00.250Z"
    })");
}

} // namespace

TEST(OrganizationRecord, ReadsEveryFieldOfARow) {
    const Organization org = Organization::fromJson(organizationRow());
    EXPECT_EQ(org.id, "9b1c5e0a-1111-4c2e-8f00-000000000001");
    EXPECT_EQ(org.organizationId, "1042");
    EXPECT_EQ(org.name, "SV Musterstadt");
    EXPECT_EQ(org.abbreviation, "SVM");
    EXPECT_EQ(org.responsiblePerson, "Erika Muster");
    EXPECT_EQ(org.email, QStringLiteral("info@example.org"));
    EXPECT_EQ(org.primaryColor, "#123456");
    EXPECT_EQ(org.secondaryColor, "#abcdef");
    EXPECT_EQ(org.logoUrl, QStringLiteral("logos/svm.png"));
    EXPECT_EQ(org.stadiumName, QStringLiteral("Waldstadion"));
    EXPECT_EQ(org.orgNumber, 1042);
    EXPECT_EQ(org.dashboardCode, QStringLiteral("DASH-77"));
    // The time is compared in its written form, which shows both the shift to UTC and the three
    // millisecond digits added to a time that had none.
    EXPECT_EQ(org.createdAt.toIso8601(), "2025-03-01T18:00:00.000Z");
    EXPECT_EQ(org.updatedAt.toIso8601(), "2025-03-02T08:30:00.250Z");
}

TEST(OrganizationRecord, NeverKeepsOrWritesThePasswordHash) {
    const Organization org = Organization::fromJson(organizationRow());
    const Json written = org.toJson();
    EXPECT_FALSE(written.contains("password_hash"));
    // Searching the whole text for the hash prefix also catches a hash that ended up under another
    // key.
    EXPECT_EQ(written.dump().find("$2a$"), std::string::npos);
    // The cached organisation is read back from toJson: still no hash anywhere.
    EXPECT_FALSE(Organization::fromJson(written).toJson().contains("password_hash"));
}

TEST(OrganizationRecord, WritesKeysInRowOrder) {
    const Json written = Organization::fromJson(organizationRow()).toJson();
    std::vector<std::string> keys;
    // Walking the object gives the keys in the order they were written, so this test depends on a
    // Json type that keeps insertion order.
    for (auto it = written.begin(); it != written.end(); ++it) {
        keys.push_back(it.key());
    }
    // These are the 14 keys of the written form; the row has 15, and password_hash is the one that
    // must not come back.
    const std::vector<std::string> expected = {"id",
                                               "organization_id",
                                               "name",
                                               "abbreviation",
                                               "responsible_person",
                                               "email",
                                               "primary_color",
                                               "secondary_color",
                                               "logo_url",
                                               "stadium_name",
                                               "org_number",
                                               "dashboard_code",
                                               "created_at",
                                               "updated_at"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(written["created_at"], "2025-03-01T18:00:00.000Z");
    // One side was read from 18:00Z and the other from 19:00+01:00, so equality must treat both as
    // the same moment.
    EXPECT_EQ(Organization::fromJson(written), Organization::fromJson(organizationRow()));
}

TEST(OrganizationRecord, MinimalRowTakesDefaultColoursAndOmitsUnsetKeys) {
    Json row = organizationRow();
    // Absent and null have to lead to the same default: primary_color is erased here, while
    // secondary_color stays in the row as null.
    for (const char *key :
         {"email", "password_hash", "primary_color", "logo_url", "stadium_name", "org_number", "dashboard_code"}) {
        row.erase(key);
    }
    row["secondary_color"] = nullptr;
    const Organization org = Organization::fromMap(row);
    EXPECT_EQ(org.primaryColor, "#001a4d");
    EXPECT_EQ(org.secondaryColor, "#ffffff");
    const Json written = org.toJson();
    EXPECT_EQ(written["primary_color"], "#001a4d");
    EXPECT_EQ(written["secondary_color"], "#ffffff");
    // Unset e-mail is written as an explicit null, unlike the four keys below, which are left out
    // entirely. A reader of the written form must cope with both.
    EXPECT_TRUE(written["email"].is_null());
    for (const char *key : {"logo_url", "stadium_name", "org_number", "dashboard_code"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    // An empty e-mail is written as null too.
    EXPECT_TRUE(Organization::fromJson(with(row, "email", "")).toJson()["email"].is_null());
}

TEST(OrganizationRecord, RejectsMissingAndWrongKinds) {
    // A missing key or a value of the wrong kind raises JsonTypeError. FormatException is kept for
    // text that is a string but no valid time, so "yesterday" is the only row here with
    // formatError set.
    struct Case {
        const char *what;
        Json row;
        bool formatError;
    };
    const Case cases[] = {
        {"id missing", without(organizationRow(), "id"), false},
        {"organization_id number", with(organizationRow(), "organization_id", 1042), false},
        {"name null", with(organizationRow(), "name", nullptr), false},
        {"abbreviation missing", without(organizationRow(), "abbreviation"), false},
        {"responsible_person missing", without(organizationRow(), "responsible_person"), false},
        {"email number", with(organizationRow(), "email", 5), false},
        {"primary_color number", with(organizationRow(), "primary_color", 1), false},
        {"logo_url bool", with(organizationRow(), "logo_url", true), false},
        {"org_number text", with(organizationRow(), "org_number", "1042"), false},
        {"dashboard_code list", with(organizationRow(), "dashboard_code", Json::array()), false},
        {"created_at missing", without(organizationRow(), "created_at"), false},
        {"updated_at number", with(organizationRow(), "updated_at", 1700000000), false},
        {"created_at not a time", with(organizationRow(), "created_at", "yesterday"), true},
    };
    for (const Case &c : cases) {
        if (c.formatError) {
            EXPECT_THROW(Organization::fromJson(c.row), FormatException) << c.what;
        } else {
            EXPECT_THROW(Organization::fromJson(c.row), JsonTypeError) << c.what;
        }
    }
    // The top level must be an object; a list is refused before there are fields to look at.
    EXPECT_THROW(Organization::fromJson(Json::array()), JsonTypeError);
}

TEST(OrganizationRecord, CopyWithReplacesOnlyGivenFields) {
    const Organization org = Organization::fromJson(organizationRow());
    const Timestamp later = Timestamp::parse(u"2026-01-01T00:00:00Z");
    // Fields not named in the argument stay unset there, and unset means "keep the old value". The
    // checks below therefore cover both the three replaced fields and a sample of the kept ones.
    const Organization changed =
        org.copyWith({.name = QStringLiteral("SV Neu"), .logoUrl = QStringLiteral("l.png"), .updatedAt = later});
    EXPECT_EQ(changed.name, "SV Neu");
    EXPECT_EQ(changed.logoUrl, QStringLiteral("l.png"));
    EXPECT_EQ(changed.updatedAt, later);
    EXPECT_EQ(changed.abbreviation, org.abbreviation);
    EXPECT_EQ(changed.email, org.email);
    EXPECT_EQ(changed.id, org.id);
    EXPECT_EQ(changed.orgNumber, org.orgNumber);
    EXPECT_EQ(changed.createdAt, org.createdAt);
    EXPECT_EQ(org.copyWith({}), org);
}
