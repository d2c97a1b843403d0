/*
 * Serves legal documents from the bundled resources, published versions from the document service,
 * and consents from the consent operations. Apart from currentVersion, the asynchronous methods
 * are not coroutines: they hand the service's own task straight to the caller, so failures pass
 * through unchanged. currentVersion alone swallows failures, and loadAsset alone raises errors of
 * its own.
 */
#include "services/legal/legal_document_gateway.h"

#include "services/connectivity/connectivity_service.h"
#include "services/supabase/legal_document_operations.h"
#include "utils/errors.h"

#include <QFile>

namespace quorvel {

LegalDocumentGateway::LegalDocumentGateway(SupabaseOrganizationContentService &documents,
                                           LegalConsentOperations &consents, ConnectivityService &connectivity,
                                           PdfDocumentShare &share, Clock &clock)
    : _documents(documents), _consents(consents), _connectivity(connectivity), _share(share), _clock(clock) {}

QByteArray LegalDocumentGateway::loadAsset(const QString &assetPath) {
    // The ":/" prefix selects Qt's resource system, so "assets/docs/a.pdf" opens
    // ":/assets/docs/a.pdf" whatever the working directory is.
    QFile file(QStringLiteral(":/") + assetPath);
    // An empty path is refused before open is tried, since ":/" alone would name the resource root
    // and not a document.
    if (assetPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("Bundled document missing: ") + assetPath,
                           QStringLiteral("legal_asset_missing"));
    }
    QByteArray bytes = file.readAll();
    // An empty file raises the same error code as a missing one and only the message differs, so
    // callers matching the code handle both alike.
    if (bytes.isEmpty()) {
        throw AppException(QStringLiteral("Bundled document empty: ") + assetPath,
                           QStringLiteral("legal_asset_missing"));
    }
    return bytes;
}

bool LegalDocumentGateway::reachesPublishedDocuments() const {
    // currentVersion does not consult this answer itself, so a caller who wants to avoid a
    // pointless request asks here first.
    return _connectivity.allowsInteractiveReads();
}

QCoro::Task<std::optional<LegalDocumentVersion>> LegalDocumentGateway::currentVersion(QString documentKey,
                                                                                      QString languageCode) {
    // Offline, timed out or refused reads like "nothing published": the bundled PDF serves.
    try {
        // The strings are not moved away: they live in this coroutine's frame until it ends, so
        // they stay valid while the read is suspended.
        auto reading = _documents.getCurrentLegalDocumentVersion(documentKey, languageCode);
        // Awaiting inside the try lets the catch see a failed read; handing the task on unawaited
        // would let its error reach the caller.
        co_return co_await reading;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QByteArray> LegalDocumentGateway::download(LegalDocumentVersion version) {
    // There is no fallback here: unlike in currentVersion, an exception from the download reaches
    // the caller.
    return _documents.downloadLegalDocumentVersion(std::move(version));
}

QCoro::Task<LegalConsentTimes> LegalDocumentGateway::organizationConsentTimes(QString organizationId,
                                                                              QString languageCode) {
    return _consents.getOrganizationLegalConsentTimestamps(std::move(organizationId), std::move(languageCode));
}

QCoro::Task<LegalConsentTimes> LegalDocumentGateway::memberConsentTimes(QString memberId, QString languageCode) {
    return _consents.getMemberLegalConsentTimestamps(std::move(memberId), std::move(languageCode));
}

QCoro::Task<Json> LegalDocumentGateway::organizationHistory(QString consentColumn, QString organizationId) {
    return _consents.getOrganizationLegalConsentHistory(std::move(consentColumn), std::move(organizationId));
}

QCoro::Task<Json> LegalDocumentGateway::memberHistory(QString consentColumn, QString memberId) {
    return _consents.getMemberLegalConsentHistory(std::move(consentColumn), std::move(memberId));
}

QCoro::Task<LegalConsentWrite> LegalDocumentGateway::acceptOrganization(QString consentColumn, QString languageCode,
                                                                        QString organizationId,
                                                                        std::optional<QString> memberId) {
    return _consents.acceptOrganizationLegalConsent(std::move(consentColumn), std::move(languageCode),
                                                    std::move(organizationId), std::move(memberId));
}

// The member comes before the organisation here, the reverse of acceptOrganization. A plain
// QString converts to the optional, so two swapped strings would still compile and exchange the
// ids.
QCoro::Task<LegalConsentWrite> LegalDocumentGateway::revokeOrganization(QString consentColumn, QString languageCode,
                                                                        std::optional<QString> memberId,
                                                                        QString organizationId) {
    return _consents.revokeOrganizationLegalConsent(std::move(consentColumn), std::move(languageCode),
                                                    std::move(memberId), std::move(organizationId));
}

QCoro::Task<LegalConsentWrite> LegalDocumentGateway::acceptMember(QString consentColumn, QString languageCode,
                                                                  QString memberId) {
    return _consents.acceptMemberLegalConsent(std::move(consentColumn), std::move(languageCode), std::move(memberId));
}

QCoro::Task<LegalConsentWrite> LegalDocumentGateway::revokeMember(QString consentColumn, QString languageCode,
                                                                  QString memberId) {
    return _consents.revokeMemberLegalConsent(std::move(consentColumn), std::move(languageCode), std::move(memberId));
}

} // namespace quorvel
