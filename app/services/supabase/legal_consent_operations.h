#pragma once

#include "models/legal_document.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Acceptance time per consent column, in the fixed column order; none means "not accepted".
struct LegalConsentTimes {
    std::vector<std::pair<QString, std::optional<Timestamp>>> entries;
    // A member's documents without a current version in the asked language: there is nothing to
    // accept, so no consent is missing for them.
    QStringList nothingToAccept;

    static LegalConsentTimes allNone();
    std::optional<Timestamp> value(const QString &column) const;
    void set(const QString &column, std::optional<Timestamp> time);
    // The columns with a consent time, in their order.
    QStringList acceptedColumns() const;
    bool operator==(const LegalConsentTimes &) const = default;
};

// What an acceptance or revocation did: stored is false when the backend already held that state
// (a second acceptance of the same version); acceptedAt is the time that counts after an
// acceptance, as the backend keeps it.
struct LegalConsentWrite {
    bool stored = false;
    std::optional<Timestamp> acceptedAt;
};

// An acceptance that stored nothing because the document has no current version to consent to.
inline const QString legalConsentNotStoredCode = QStringLiteral("legal_consent_not_stored");

// Accepting and revoking the legal documents for an organisation or a member, the acceptance
// times that decide whether a consent still holds for the current version, and the histories.
class LegalConsentOperations {
public:
    // The current document versions of a language ("de" or "en"), as the legal document
    // operations read them; a failed read raises.
    using CurrentVersions = std::function<QCoro::Task<QList<LegalDocumentVersion>>(QString languageCode)>;

    // The consent columns in the order the times list them.
    static const QStringList &consentColumns();
    // The document key a consent column belongs to; empty for an unknown column.
    static QString documentKeyForColumn(const QString &column);
    static QString legalDocumentLanguage(const QString &languageCode);
    static bool isUuid(const QString &text);
    static std::optional<Timestamp> parseNullableDateTime(const Json &value);

    LegalConsentOperations(SupabaseService &gateway, CurrentVersions currentVersions, Clock *clock = nullptr);

    QCoro::Task<LegalConsentTimes> getOrganizationLegalConsentTimestamps(QString organizationReference,
                                                                         QString languageCode);
    QCoro::Task<LegalConsentTimes> getMemberLegalConsentTimestamps(QString memberId, QString languageCode);
    // The backend takes the acting member, its name and the time from the session; memberId is
    // kept for callers that know it and is never sent.
    QCoro::Task<LegalConsentWrite> acceptOrganizationLegalConsent(QString consentColumn, QString languageCode,
                                                                  QString organizationReference,
                                                                  std::optional<QString> memberId = std::nullopt,
                                                                  SessionScopePtr scope = nullptr);
    QCoro::Task<LegalConsentWrite> revokeOrganizationLegalConsent(QString consentColumn, QString languageCode,
                                                                  std::optional<QString> memberId,
                                                                  QString organizationReference,
                                                                  SessionScopePtr scope = nullptr);
    // Raises AppException legalConsentNotStoredCode when the document has no current version in
    // the language: a member's consent is always to a version.
    QCoro::Task<LegalConsentWrite> acceptMemberLegalConsent(QString consentColumn, QString languageCode,
                                                            QString memberId, SessionScopePtr scope = nullptr);
    QCoro::Task<LegalConsentWrite> revokeMemberLegalConsent(QString consentColumn, QString languageCode,
                                                            QString memberId, SessionScopePtr scope = nullptr);
    QCoro::Task<Json> getOrganizationLegalConsentHistory(QString consentColumn, QString organizationReference);
    QCoro::Task<Json> getMemberLegalConsentHistory(QString consentColumn, QString memberId);

private:
    QCoro::Task<LegalConsentTimes> organizationTimes(QString organizationReference, QString languageCode);
    QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey, QString languageCode);
    QCoro::Task<Json> findOrganizationRow(QString organizationReference, QString select);
    QCoro::Task<std::optional<QString>> findOrganizationUuid(QString organizationReference);
    QCoro::Task<Json> acceptanceRows(QString table, QString subjectColumn, QString subjectId, QStringList keys);
    // subject and kind: a column and its value.
    QCoro::Task<Json> consentHistory(QString table, QString select, std::pair<QString, QString> subject,
                                     std::pair<QString, QString> kind);
    QCoro::Task<LegalConsentWrite> writeConsent(QString procedure, std::string subjectKey, QString subject,
                                                QString consentColumn, QString languageCode, bool versionRequired,
                                                SessionScopePtr scope);
    QCoro::Task<LegalConsentWrite> callConsentProcedure(QString procedure, Json params, SessionScopePtr scope);

    SupabaseService &_gateway;
    CurrentVersions _currentVersions;
    Clock &_clock;
};

} // namespace quorvel
