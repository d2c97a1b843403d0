/*
 * Declares the application's implementation of LegalDocumentBackend, so that its users can depend
 * on the interface alone. It borrows the services, the share and the clock from whoever constructs
 * it, forwards calls to them, and owns only the rasterizer.
 */
#pragma once

#include "platform/pdf_pages.h"
#include "services/legal/legal_document_backend.h"

namespace quorvel {

// Forward declarations are enough because these types appear here only as references; code that
// calls into them, such as the .cpp, needs their full definitions.
class ConnectivityService;
class LegalConsentOperations;
class SupabaseOrganizationContentService;

// The legal documents as the running application has them: the PDFs bundled in the resources,
// the published versions and the consents of the backend.
class LegalDocumentGateway final : public LegalDocumentBackend {
public:
    // The gateway takes no ownership: every argument is kept by reference and must outlive it.
    LegalDocumentGateway(SupabaseOrganizationContentService &documents, LegalConsentOperations &consents,
                         ConnectivityService &connectivity, PdfDocumentShare &share, Clock &clock);

    QByteArray loadAsset(const QString &assetPath) override;
    bool reachesPublishedDocuments() const override;
    QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey, QString languageCode) override;
    QCoro::Task<QByteArray> download(LegalDocumentVersion version) override;
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) override;
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) override;
    QCoro::Task<Json> organizationHistory(QString consentColumn, QString organizationId) override;
    QCoro::Task<Json> memberHistory(QString consentColumn, QString memberId) override;
    QCoro::Task<LegalConsentWrite> acceptOrganization(QString consentColumn, QString languageCode,
                                                      QString organizationId, std::optional<QString> memberId) override;
    QCoro::Task<LegalConsentWrite> revokeOrganization(QString consentColumn, QString languageCode,
                                                      std::optional<QString> memberId, QString organizationId) override;
    QCoro::Task<LegalConsentWrite> acceptMember(QString consentColumn, QString languageCode, QString memberId) override;
    QCoro::Task<LegalConsentWrite> revokeMember(QString consentColumn, QString languageCode, QString memberId) override;
    PdfRasterizer &rasterizer() override { return _rasterizer; }
    // The interface returns a pointer, but this one comes from a reference and is never null; the
    // caller must not delete it.
    PdfDocumentShare *share() override { return &_share; }
    Clock &clock() override { return _clock; }

private:
    SupabaseOrganizationContentService &_documents;
    LegalConsentOperations &_consents;
    ConnectivityService &_connectivity;
    PdfDocumentShare &_share;
    Clock &_clock;
    // Held by value, so its full type must be known here, and the reference handed out by
    // rasterizer() is valid only as long as the gateway lives.
    QtPdfRasterizer _rasterizer;
};

} // namespace quorvel
