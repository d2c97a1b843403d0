#pragma once

#include "models/legal_document.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// The icon kind of a legal document; the administration console picks icons by index.
enum class IconDataCode { license, privacy, dpa, terms, tom };
QString iconDataCodeText(IconDataCode code); // "IconDataCode.privacy"

// One of the five legal document kinds.
struct LegalDocumentDefinition {
    QString key;
    QString consentColumn;
    QString title;
    QString assetPath;
    IconDataCode icon;
};

// The five kinds in the order the console lists them and the consents walk them.
const QList<LegalDocumentDefinition> &legalDocumentDefinitions();
std::optional<LegalDocumentDefinition> legalDocumentDefinitionForKey(const QString &key);
std::optional<LegalDocumentDefinition> legalDocumentDefinitionForColumn(const QString &column);

// Published PDF versions of the legal documents, per kind and language.
class SupabaseOrganizationContentService {
public:
    SupabaseOrganizationContentService(SupabaseService &gateway, ObjectStorage *storage, Clock *clock = nullptr);

    static inline const QString bucket = QStringLiteral("legal_documents");

    // "en" for any spelling of en, "de" for everything else.
    static QString legalDocumentLanguage(const QString &languageCode);
    // Every run of characters outside A-Z a-z 0-9 _ . blank - becomes "_", then blanks become "_".
    static QString cleanFileName(const QString &fileName);
    static QString storagePath(const QString &documentKey, const QString &language, qint64 versionNumber, qint64 millis,
                               const QString &fileName);
    // The number a new version of language gets, given every version of its kind.
    static qint64 nextVersionNumber(const QList<LegalDocumentVersion> &allVersions, const QString &language);

    QCoro::Task<QList<LegalDocumentVersion>> getCurrentLegalDocumentVersions(QString languageCode);
    QCoro::Task<std::optional<LegalDocumentVersion>> getCurrentLegalDocumentVersion(QString documentKey,
                                                                                    QString languageCode);
    QCoro::Task<QList<LegalDocumentVersion>> getLegalDocumentVersions(QString documentKey,
                                                                      std::optional<QString> languageCode = {},
                                                                      SessionScopePtr scope = nullptr);
    QCoro::Task<QByteArray> downloadLegalDocumentVersion(LegalDocumentVersion version);
    QCoro::Task<LegalDocumentVersion> uploadLegalDocumentVersion(QByteArray bytes, QString documentKey,
                                                                 QString fileName, QString languageCode,
                                                                 std::optional<QString> notes, QString title,
                                                                 SessionScopePtr scope = nullptr);
    // One backend transaction hands "current" on and removes the row; a refusal fails.
    QCoro::Task<void> deleteLegalDocumentVersion(LegalDocumentVersion version, SessionScopePtr scope = nullptr);

private:
    ObjectStorage &storage();

    SupabaseService &_gateway;
    ObjectStorage *_storage;
    std::unique_ptr<ObjectStorage> _ownedStorage;
    Clock &_clock;
};

} // namespace quorvel
