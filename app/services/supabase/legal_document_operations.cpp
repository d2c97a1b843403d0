/*
 * Keeps the fixed catalogue of legal documents and manages their versions, each a row in
 * legal_document_versions with a PDF in object storage. An upload checks the key, derives the
 * number from the existing versions, stores the file and then has a backend procedure publish the
 * row; if publishing fails the file is removed again. A deletion runs the other way, row first and
 * file second, so a failed step leaves at worst a file without a row and not a row without its
 * file. The database and storage calls of one upload or deletion use the same session scope.
 */
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

// The switch has no default, so compilers can warn when a new enumerator has no case. The return
// after it serves values outside the enumeration.
QString iconDataCodeText(IconDataCode code) {
    switch (code) {
    case IconDataCode::license:
        return QStringLiteral("IconDataCode.license");
    case IconDataCode::privacy:
        return QStringLiteral("IconDataCode.privacy");
    case IconDataCode::dpa:
        return QStringLiteral("IconDataCode.dpa");
    case IconDataCode::terms:
        return QStringLiteral("IconDataCode.terms");
    case IconDataCode::tom:
        return QStringLiteral("IconDataCode.tom");
    }
    return {};
}

// Keys and consent columns repeat the table in legal_consent_operations.cpp, so a new kind has to
// be added in both. The keys are also what uploadLegalDocumentVersion accepts.
const QList<LegalDocumentDefinition> &legalDocumentDefinitions() {
    static const QList<LegalDocumentDefinition> table{
        {QStringLiteral("privacy_policy"), QStringLiteral("privacy_policy_accepted_at"),
         QStringLiteral("Datenschutzerklärung"), QStringLiteral("assets/docs/3_Datenschutzerklärung.pdf"),
         IconDataCode::privacy},
        {QStringLiteral("dpa"), QStringLiteral("dpa_accepted_at"), QStringLiteral("Auftragsverarbeitungsvertrag (AVV)"),
         QStringLiteral("assets/docs/4_Auftragverarbeitungsvertrag (AAV).pdf"), IconDataCode::dpa},
        {QStringLiteral("license_agreement"), QStringLiteral("license_agreement_accepted_at"),
         QStringLiteral("Lizenzvertrag / EULA"), QStringLiteral("assets/docs/1_Lizenzvereinbarung.pdf"),
         IconDataCode::license},
        {QStringLiteral("terms"), QStringLiteral("terms_accepted_at"),
         QStringLiteral("Allgemeine Geschäftsbedingungen (AGB)"), QStringLiteral("assets/docs/5_AGB's.pdf"),
         IconDataCode::terms},
        {QStringLiteral("tom"), QStringLiteral("tom_accepted_at"),
         QStringLiteral("Technisch-organisatorische Maßnahmen (TOM)"),
         QStringLiteral("assets/docs/2_Technisch-Organisatiorische Maßnahmen (TOM).pdf"), IconDataCode::tom},
    };
    return table;
}

// The comparison is exact, including case: "terms" is found, "Terms" is not. The definition is
// returned as a copy.
std::optional<LegalDocumentDefinition> legalDocumentDefinitionForKey(const QString &key) {
    for (const auto &definition : legalDocumentDefinitions()) {
        if (definition.key == key) {
            return definition;
        }
    }
    return std::nullopt;
}

// Each consent column stands once in the table, so the first match is the only one:
// dpa_accepted_at gives the dpa definition.
std::optional<LegalDocumentDefinition> legalDocumentDefinitionForColumn(const QString &column) {
    for (const auto &definition : legalDocumentDefinitions()) {
        if (definition.consentColumn == column) {
            return definition;
        }
    }
    return std::nullopt;
}

SupabaseOrganizationContentService::SupabaseOrganizationContentService(SupabaseService &gateway, ObjectStorage *storage,
                                                                       Clock *clock)
    : _gateway(gateway), _storage(storage), _clock(clock ? *clock : Clock::system()) {
    // Settles whether the storage passed in or one held by _ownedStorage is used. storage() and
    // deleteLegalDocumentVersion still test the pointer before using it.
    _storage = storageOrOwn(_storage, gateway, _ownedStorage);
}

// Upload and download go through this check and fail with a StateError when there is no storage.
// Deletion tests the pointer itself, because it can finish without one.
ObjectStorage &SupabaseOrganizationContentService::storage() {
    if (!_storage) {
        throw StateError(QStringLiteral("Object storage is not available."));
    }
    return *_storage;
}

// The same rule as LegalConsentOperations::legalDocumentLanguage, and the two must stay alike:
// otherwise consents would be checked against versions of another language than the one uploaded.
QString SupabaseOrganizationContentService::legalDocumentLanguage(const QString &languageCode) {
    return languageCode.toLower() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("de");
}

QString SupabaseOrganizationContentService::cleanFileName(const QString &fileName) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_. \\-]+"));
    QString cleaned = fileName;
    // A run of characters outside the set becomes one underscore, then each space becomes one:
    // "AGB's März 2.pdf" turns into "AGB_s_M_rz_2.pdf". A slash is replaced as well, so a file
    // name cannot add a folder to the storage path.
    cleaned.replace(outside, QStringLiteral("_"));
    cleaned.replace(QLatin1Char(' '), QLatin1Char('_'));
    return cleaned;
}

QString SupabaseOrganizationContentService::storagePath(const QString &documentKey, const QString &language,
                                                        qint64 versionNumber, qint64 millis, const QString &fileName) {
    // For example terms, de, version 3, 1700000000000 and "AGB neu.pdf" give
    // "terms/de/v3/1700000000000_AGB_neu.pdf". The milliseconds keep a second try at the same
    // version number from meeting the path of the first.
    return documentKey + QLatin1Char('/') + language + QStringLiteral("/v") + QString::number(versionNumber) +
           QLatin1Char('/') + QString::number(millis) + QLatin1Char('_') + cleanFileName(fileName);
}

qint64 SupabaseOrganizationContentService::nextVersionNumber(const QList<LegalDocumentVersion> &allVersions,
                                                             const QString &language) {
    // The first version of a document in any language gets number 1.
    if (allVersions.isEmpty()) {
        return 1;
    }
    // The highest number is taken over all languages, because translations of one version share
    // its number.
    qint64 highest = 0;
    for (const auto &version : allVersions) {
        highest = std::max(highest, version.versionNumber);
    }
    const bool languageHasHighest = std::any_of(allVersions.begin(), allVersions.end(), [&](const auto &version) {
        return version.languageCode == language && version.versionNumber == highest;
    });
    // With German at 3 and English at 2, an English upload gets 3 and catches up with the German
    // text, while a German upload opens version 4.
    return languageHasHighest ? highest + 1 : highest;
}

// The reads of current versions pass their failures on: an empty answer would count every consent
// as given (no version requires one) or offer an upload as the first version.
QCoro::Task<QList<LegalDocumentVersion>>
SupabaseOrganizationContentService::getCurrentLegalDocumentVersions(QString languageCode) {
    QList<LegalDocumentVersion> versions;
    try {
        auto query = liveRows(_gateway.rest(), QStringLiteral("legal_document_versions"))
                         .eq(QStringLiteral("language_code"), legalDocumentLanguage(languageCode))
                         .eq(QStringLiteral("is_current"), true)
                         .order(QStringLiteral("document_key"), false);
        auto running = query.execute();
        const auto response = co_await running;
        for (const auto &row : requireRowList(response.data, QStringLiteral("legal_document_versions"))) {
            versions.append(LegalDocumentVersion::fromJson(row));
        }
    } catch (...) {
        // The failure is logged for diagnosis and then rethrown as it was, so callers can still
        // match its type.
        appLog(QStringLiteral("[LegalDocuments] getCurrentLegalDocumentVersions failed: ") +
               errorText(std::current_exception()));
        throw;
    }
    co_return versions;
}

QCoro::Task<std::optional<LegalDocumentVersion>>
SupabaseOrganizationContentService::getCurrentLegalDocumentVersion(QString documentKey, QString languageCode) {
    std::optional<LegalDocumentVersion> found;
    try {
        auto query = liveRows(_gateway.rest(), QStringLiteral("legal_document_versions"))
                         .eq(QStringLiteral("document_key"), documentKey)
                         .eq(QStringLiteral("language_code"), legalDocumentLanguage(languageCode))
                         .eq(QStringLiteral("is_current"), true)
                         .maybeSingle();
        auto running = query.execute();
        const auto response = co_await running;
        // Without a matching row there is no object in the answer and found stays empty.
        if (response.data.is_object()) {
            found = LegalDocumentVersion::fromJson(response.data);
        }
    } catch (const supabase::BackendException &error) {
        // More than one current version is no current version; every other failure is passed on.
        if (error.code() != QLatin1String("PGRST116")) {
            appLog(QStringLiteral("[LegalDocuments] getCurrentLegalDocumentVersion failed: ") + error.message());
            throw;
        }
    }
    // Empty stands for no current row as well as for several, the same rule as
    // LegalConsentOperations::currentVersion.
    co_return found;
}

QCoro::Task<QList<LegalDocumentVersion>>
SupabaseOrganizationContentService::getLegalDocumentVersions(QString documentKey, std::optional<QString> languageCode,
                                                             SessionScopePtr scope) {
    auto query = liveRows(_gateway.rest(scope), QStringLiteral("legal_document_versions"))
                     .eq(QStringLiteral("document_key"), documentKey);
    // Without a language the versions of all languages are returned together, sorted by number, so
    // a number can appear once per language.
    if (languageCode) {
        query.eq(QStringLiteral("language_code"), legalDocumentLanguage(*languageCode));
    }
    query.order(QStringLiteral("version_number"), false);
    auto running = query.execute();
    const auto response = co_await running;
    QList<LegalDocumentVersion> versions;
    // An answer that is not a list gives no versions here. deleteLegalDocumentVersion then counts
    // fewer than two and refuses, so nothing is deleted on such an answer.
    if (response.data.is_array()) {
        for (const auto &row : response.data) {
            versions.append(LegalDocumentVersion::fromJson(row));
        }
    }
    co_return versions;
}

QCoro::Task<QByteArray> SupabaseOrganizationContentService::downloadLegalDocumentVersion(LegalDocumentVersion version) {
    // The path is optional and is dereferenced below, so a version without a file is refused
    // first.
    if (!version.storagePath || version.storagePath->isEmpty()) {
        throw StateError(QStringLiteral("Legal document version has no storage path"));
    }
    // The bucket comes from the version itself and not from the constant used for uploads, so the
    // file is looked for where its row says it is.
    auto downloading = storage().download(version.storageBucket, *version.storagePath);
    QByteArray bytes = co_await downloading;
    co_return bytes;
}

QCoro::Task<LegalDocumentVersion>
SupabaseOrganizationContentService::uploadLegalDocumentVersion(QByteArray bytes, QString documentKey, QString fileName,
                                                               QString languageCode, std::optional<QString> notes,
                                                               QString title, SessionScopePtr scope) {
    // The key becomes the first folder of the storage path: only the known kinds are accepted.
    if (!legalDocumentDefinitionForKey(documentKey)) {
        throw ArgumentError(QStringLiteral("Unknown legal document key: ") + documentKey);
    }
    // Normalised once and used for the number, the path and the row, so that all three name the
    // same language.
    const QString language = legalDocumentLanguage(languageCode);
    // Deleted versions keep their numbers: the backend never gives one out again, so they count.
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("legal_document_versions"))
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("document_key"), documentKey);
    // The query has no language filter, because nextVersionNumber has to see the numbers of the
    // other language too.
    auto reading = answerOf(std::move(query));
    const Json rows = co_await reading;
    QList<LegalDocumentVersion> all;
    for (const auto &row : requireRowList(rows, QStringLiteral("legal_document_versions"))) {
        all.append(LegalDocumentVersion::fromJson(row));
    }
    const qint64 versionNumber = nextVersionNumber(all, language);
    // The clock's microseconds are cut to milliseconds: 1700000000123456 becomes 1700000000123.
    const QString path =
        storagePath(documentKey, language, versionNumber, _clock.now().microsSinceEpoch() / 1000, fileName);

    ObjectStorage::UploadOptions options;
    options.contentType = QStringLiteral("application/pdf");
    options.cacheControl = QStringLiteral("3600");
    // An existing object is not overwritten; the upload fails instead. That also means the
    // clean-up further down removes a file this call has stored itself.
    options.upsert = false;
    // Upload and clean-up share this scoped storage, so the removal runs under the same session as
    // the upload.
    const auto files = storage().under(scope);
    auto uploading = files->upload(bucket, path, bytes, options);
    // A failed upload leaves the method here, before the backend is asked to publish, so no row
    // can point to a file that was not stored.
    co_await uploading;

    // The backend unmarks the previous version and inserts this one in one transaction; when that
    // is refused the stored file has no row and is removed again.
    Json params = Json::object();
    params["p_document_key"] = documentKey.toStdString();
    params["p_language_code"] = language.toStdString();
    params["p_version_number"] = versionNumber;
    params["p_title"] = title.toStdString();
    // The row keeps the file name as the user gave it; just the storage path holds the cleaned
    // form.
    params["p_file_name"] = fileName.toStdString();
    params["p_storage_path"] = path.toStdString();
    params["p_file_size_bytes"] = static_cast<qint64>(bytes.size());
    params["p_notes"] = notes ? Json(notes->toStdString()) : Json(nullptr);
    // C++ does not allow co_await inside a catch handler. The failure is therefore stored, and the
    // removal is awaited after the handler has ended.
    std::exception_ptr failure;
    Json published;
    try {
        auto call = _gateway.rest(scope).rpc(QStringLiteral("admin_publish_legal_document_version"), params);
        auto publishing = call.execute();
        const auto response = co_await publishing;
        published = response.data;
        if (!published.is_object()) {
            throw JsonTypeError(QStringLiteral("admin_publish_legal_document_version answered ") +
                                json::kindName(published) + QStringLiteral(", not a map"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            auto removing = files->remove(bucket, QStringList{path});
            co_await removing;
        } catch (...) {
            // A failed removal is only logged. The caller needs the reason why publishing failed,
            // and that is what gets rethrown below.
            appLog(QStringLiteral("[LegalDocuments] removing the file of a refused version failed: ") +
                   errorText(std::current_exception()));
        }
        std::rethrow_exception(failure);
    }
    co_return LegalDocumentVersion::fromJson(published);
}

QCoro::Task<void> SupabaseOrganizationContentService::deleteLegalDocumentVersion(LegalDocumentVersion version,
                                                                                 SessionScopePtr scope) {
    auto reading = getLegalDocumentVersions(version.documentKey, version.languageCode, scope);
    const auto versions = co_await reading;
    // The count covers one document in one language. With two German versions and one English, a
    // German one may go but the English one is refused.
    if (versions.size() < 2) {
        throw StateError(QStringLiteral("Die letzte Version eines Dokuments kann nicht geloescht werden."),
                         QStringLiteral("last_legal_version"));
    }
    // The backend hands "current" on and removes the row in one transaction.
    auto call = _gateway.rest(scope).rpc(QStringLiteral("admin_delete_legal_document_version"),
                                         Json{{"p_version_id", version.id.toStdString()}});
    auto removing = call.execute();
    co_await removing;
    // Reached after the backend has removed the row; if that call throws, the file stays. Missing
    // storage is passed over here, since the version itself is already gone.
    if (version.storagePath && !version.storagePath->isEmpty() && _storage) {
        try {
            const auto files = _storage->under(scope);
            auto removingFile = files->remove(version.storageBucket, QStringList{*version.storagePath});
            co_await removingFile;
        } catch (...) {
            // The deletion counts as done even if the file could not be removed. Raising here
            // would tell the caller that the version still exists.
            appLog(QStringLiteral("[LegalDocuments] removing the file of a deleted version failed: ") +
                   errorText(std::current_exception()));
        }
    }
}

} // namespace quorvel
