#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// One published PDF version of a legal document in one language, a row of "legal_document_versions".
struct LegalDocumentVersion {
    QString id;
    QString documentKey; // "privacy_policy", "dpa", "license_agreement", "terms" or "tom"
    QString languageCode = QStringLiteral("de");
    qint64 versionNumber = 1;
    QString fileName;
    QString storageBucket = QStringLiteral("legal_documents");
    std::optional<QString> storagePath;
    std::optional<QString> fallbackAssetPath; // a PDF shipped with the application
    std::optional<qint64> fileSizeBytes;
    bool requiresConsent = true;
    bool isCurrent = false;
    std::optional<Timestamp> publishedAt;
    std::optional<QString> notes;

    static LegalDocumentVersion fromJson(const Json &json);

    QString versionLabel() const { return QStringLiteral("Version %1").arg(versionNumber); }

    bool operator==(const LegalDocumentVersion &) const = default;
};

// One consent item of the registration steps.
struct RegistrationLegalConsent {
    QString documentKey;
    QString acceptedAtColumn; // the key followed by "_accepted_at"
    QString title;            // in the interface language
    bool accepted = false;

    bool operator==(const RegistrationLegalConsent &) const = default;
};

} // namespace quorvel
