/*
 * Checks which keys of a legal document version row are required, which take a default and which
 * values are refused. versionRow supplies a full row, and the tests vary one key of it at a time
 * before calling fromJson. Timestamps are read leniently, while a wrong kind in the other keys
 * tried here raises JsonTypeError.
 */
#include "json_rows.h"
#include "models/legal_document.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// file_size_bytes is written as a real number and created_at as 17, so reading this row also shows
// that neither makes the read fail.
Json versionRow() {
    return Json::parse(R"({"id":"v-1","document_key":"privacy_policy","language_code":"en","title":"Privacy",
                           "version_number":3,"file_name":"privacy_v3_en.pdf","storage_bucket":"legal_documents",
                           "storage_path":"privacy/v3/en.pdf","fallback_asset_path":"assets/legal/privacy_en.pdf",
                           "file_size_bytes":123456.0,"requires_consent":false,"is_current":true,
                           "published_at":"2025-03-01T10:00:00Z","created_at":17,"notes":"Neue Fassung"})");
}

} // namespace

TEST(LegalDocumentVersionRecord, ReadsARow) {
    const LegalDocumentVersion v = LegalDocumentVersion::fromJson(versionRow());
    EXPECT_EQ(v.documentKey, "privacy_policy");
    EXPECT_EQ(v.languageCode, "en");
    EXPECT_EQ(v.versionNumber, 3);
    EXPECT_EQ(v.versionLabel(), "Version 3");
    EXPECT_EQ(v.fileSizeBytes, 123456);
    EXPECT_FALSE(v.requiresConsent);
    EXPECT_TRUE(v.isCurrent);
    EXPECT_EQ(v.publishedAt, Timestamp::parse(u"2025-03-01T10:00:00Z"));
    EXPECT_EQ(v.notes, QStringLiteral("Neue Fassung"));
}

TEST(LegalDocumentVersionRecord, MinimalRowTakesDefaults) {
    // These two keys are enough. A missing file_name becomes an empty string, while the storage
    // path, size and publication time stay nullopt.
    const auto v = LegalDocumentVersion::fromJson(Json::parse(R"({"id":"v-1","document_key":"tom"})"));
    EXPECT_EQ(v.languageCode, "de");
    EXPECT_EQ(v.versionNumber, 1);
    EXPECT_EQ(v.storageBucket, "legal_documents");
    EXPECT_TRUE(v.requiresConsent);
    EXPECT_FALSE(v.isCurrent);
    EXPECT_EQ(v.fileName, QString());
    EXPECT_EQ(v.storagePath, std::nullopt);
    EXPECT_EQ(v.fileSizeBytes, std::nullopt);
    EXPECT_EQ(v.publishedAt, std::nullopt);
    EXPECT_EQ(LegalDocumentVersion::fromJson(with(versionRow(), "version_number", 2.0)).versionNumber, 2);
}

TEST(LegalDocumentVersionRecord, PublicationTimeNeverFails) {
    // Unparsable text, wrong kinds and null all read as not published, so a bad date cannot make
    // the document unreadable.
    for (const Json &value : {Json("kein Datum"), Json(5), Json::object(), Json(nullptr)}) {
        EXPECT_EQ(LegalDocumentVersion::fromJson(with(versionRow(), "published_at", value)).publishedAt, std::nullopt)
            << value.dump();
        EXPECT_NO_THROW(LegalDocumentVersion::fromJson(with(versionRow(), "created_at", value)));
    }
}

TEST(LegalDocumentVersionRecord, RejectsMissingAndWrongKinds) {
    Json noId = versionRow();
    noId.erase("id");
    Json noKey = versionRow();
    noKey.erase("document_key");
    // No conversion takes place: the number 1 is refused for is_current, although an invite code's
    // is_active accepts it.
    for (const Json &row :
         {noId, noKey, with(versionRow(), "language_code", 1), with(versionRow(), "title", 2),
          with(versionRow(), "version_number", "3"), with(versionRow(), "file_name", false),
          with(versionRow(), "storage_bucket", 1), with(versionRow(), "storage_path", 1),
          with(versionRow(), "file_size_bytes", "1kB"), with(versionRow(), "requires_consent", "true"),
          with(versionRow(), "is_current", 1), with(versionRow(), "notes", Json::array())}) {
        EXPECT_THROW(LegalDocumentVersion::fromJson(row), JsonTypeError) << row.dump();
    }
}
