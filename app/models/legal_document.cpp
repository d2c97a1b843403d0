/*
 * Builds a legal document version from a JSON row, requiring the id and the document key and
 * giving the other stored fields a default or leaving them unset.
 */
#include "models/legal_document.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace {

// A text is parsed leniently; anything else is no time. Never fails.
std::optional<Timestamp> publicationTime(const Json &json, std::string_view key) {
    const Json *value = present(json, key);
    // The kind is tested before get<std::string>(), which throws for a number or a map. Such a
    // value therefore leaves the publication time unset and does not reject the row.
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return Timestamp::tryParse(QString::fromStdString(value->get<std::string>()));
}

} // namespace

LegalDocumentVersion LegalDocumentVersion::fromJson(const Json &json) {
    LegalDocumentVersion version;
    version.id = requireText(json, "id");
    version.documentKey = requireText(json, "document_key");
    // Falls back to the struct's own start value, "de"; the storage bucket below takes its default
    // the same way.
    version.languageCode = textOr(json, "language_code", version.languageCode);
    // The title is checked but not stored.
    checkOptText(json, "title");
    version.versionNumber = truncatedOr(json, "version_number", 1);
    version.fileName = textOr(json, "file_name", QString());
    version.storageBucket = textOr(json, "storage_bucket", version.storageBucket);
    version.storagePath = optText(json, "storage_path");
    version.fallbackAssetPath = optText(json, "fallback_asset_path");
    version.fileSizeBytes = optTruncated(json, "file_size_bytes");
    version.requiresConsent = boolOr(json, "requires_consent", true);
    version.isCurrent = boolOr(json, "is_current", false);
    version.publishedAt = publicationTime(json, "published_at");
    version.notes = optText(json, "notes");
    return version;
}

} // namespace quorvel
