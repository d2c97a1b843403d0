#pragma once

#include "models/legal_document.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

class PdfDocumentShare;
class PdfRasterizer;

// What the legal document screen and the preview reach of the application: the bundled PDFs,
// the published versions and their files, and the consent operations.
class LegalDocumentBackend {
public:
    virtual ~LegalDocumentBackend() = default;
    // The bytes of a bundled PDF ("assets/docs/..."); raises when it is missing or empty.
    virtual QByteArray loadAsset(const QString &assetPath) = 0;
    // The backend may be asked now (connected, not in the device's offline mode): the published
    // files are small, so the page shows what is in force whenever it can be read.
    virtual bool reachesPublishedDocuments() const = 0;
    // None when nothing is published for the key and language, and when the read fails.
    virtual QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey,
                                                                            QString languageCode) = 0;
    virtual QCoro::Task<QByteArray> download(LegalDocumentVersion version) = 0;
    virtual QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) = 0;
    virtual QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) = 0;
    virtual QCoro::Task<Json> organizationHistory(QString consentColumn, QString organizationId) = 0;
    virtual QCoro::Task<Json> memberHistory(QString consentColumn, QString memberId) = 0;
    virtual QCoro::Task<LegalConsentWrite> acceptOrganization(QString consentColumn, QString languageCode,
                                                              QString organizationId,
                                                              std::optional<QString> memberId) = 0;
    virtual QCoro::Task<LegalConsentWrite> revokeOrganization(QString consentColumn, QString languageCode,
                                                              std::optional<QString> memberId,
                                                              QString organizationId) = 0;
    virtual QCoro::Task<LegalConsentWrite> acceptMember(QString consentColumn, QString languageCode,
                                                        QString memberId) = 0;
    virtual QCoro::Task<LegalConsentWrite> revokeMember(QString consentColumn, QString languageCode,
                                                        QString memberId) = 0;
    virtual PdfRasterizer &rasterizer() = 0;
    virtual PdfDocumentShare *share() = 0;
    virtual Clock &clock() = 0;
};

} // namespace quorvel
