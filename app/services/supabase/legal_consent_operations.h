#pragma once

#include "models/legal_document.h"
#include "services/supabase_service.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Acceptance time per consent column, in the fixed column order; none means "not accepted".
struct LegalConsentTimes {
    std::vector<std::pair<QString, std::optional<Timestamp>>> entries;

    static LegalConsentTimes allNone();
    std::optional<Timestamp> value(const QString &column) const;
    void set(const QString &column, std::optional<Timestamp> time);
    bool operator==(const LegalConsentTimes &) const = default;
};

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
    QCoro::Task<void> acceptOrganizationLegalConsent(QString consentColumn, QString languageCode,
                                                     QString organizationReference,
                                                     std::optional<QString> memberId = std::nullopt,
                                                     SessionScopePtr scope = nullptr);
    QCoro::Task<void> revokeOrganizationLegalConsent(QString consentColumn, QString languageCode,
                                                     std::optional<QString> memberId, QString organizationReference,
                                                     SessionScopePtr scope = nullptr);
    QCoro::Task<void> acceptMemberLegalConsent(QString consentColumn, QString languageCode, QString memberId,
                                               SessionScopePtr scope = nullptr);
    QCoro::Task<void> revokeMemberLegalConsent(QString consentColumn, QString languageCode, QString memberId,
                                               SessionScopePtr scope = nullptr);
    QCoro::Task<Json> getOrganizationLegalConsentHistory(QString consentColumn, QString organizationReference);
    QCoro::Task<Json> getMemberLegalConsentHistory(QString consentColumn, QString memberId);

private:
    struct ConsentMember {
        std::optional<QString> id;
        std::optional<QString> name;
    };
    QCoro::Task<LegalConsentTimes> organizationTimes(QString organizationReference, QString languageCode);
    QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey, QString languageCode);
    QCoro::Task<std::optional<QString>> findOrganizationUuid(QString organizationReference);
    QCoro::Task<std::optional<QString>> setOrganizationColumn(QString organizationReference, QString column, Json value,
                                                              SessionScopePtr scope);
    QCoro::Task<ConsentMember> _resolveConsentMemberInfo(std::optional<QString> memberId, QString organizationUuid);
    QCoro::Task<void> _insertConsentLog(QString action, QString column, std::optional<QString> versionId,
                                        std::optional<QString> memberId, QString organizationUuid,
                                        SessionScopePtr scope);

    SupabaseService &_gateway;
    CurrentVersions _currentVersions;
    Clock &_clock;
};

} // namespace quorvel
