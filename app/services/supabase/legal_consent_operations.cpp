/*
 * Reads, records and lists consents to the legal documents for organisations and members through
 * the Supabase REST gateway. The time reads start with every consent column empty, load the
 * current versions of the asked language through the injected reader, and let a time stand for a
 * version that needs consent when an acceptance row names that version's id. The writes turn a
 * consent column into a document key, look up its current version and leave the storing to a
 * backend procedure, whose answer becomes a LegalConsentWrite. Failed reads reach the caller,
 * since an empty result would look like a real answer; missing consent columns on the organisation
 * are the exception and read as nothing accepted.
 */
#include "services/supabase/legal_consent_operations.h"

#include "services/core/service_errors.h"
#include "services/supabase/postgrest_answer.h"
#include "utils/app_log.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace quorvel {

namespace {

// Document kinds in their fixed order, with the consent column that names each.
const std::vector<std::pair<QString, QString>> &kinds() {
    // The order here is not that of consentColumns(): dpa stands before license_agreement. It
    // decides the order of nothingToAccept in the member read, while the entries follow
    // consentColumns(). A kind added here is needed there too, because LegalConsentTimes::set
    // ignores a column without an entry.
    static const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("privacy_policy"), QStringLiteral("privacy_policy_accepted_at")},
        {QStringLiteral("dpa"), QStringLiteral("dpa_accepted_at")},
        {QStringLiteral("license_agreement"), QStringLiteral("license_agreement_accepted_at")},
        {QStringLiteral("terms"), QStringLiteral("terms_accepted_at")},
        {QStringLiteral("tom"), QStringLiteral("tom_accepted_at")},
    };
    return table;
}

// Gives an empty string for a key outside kinds(), which organizationTimes takes as the sign to
// skip that version.
QString columnForKey(const QString &key) {
    for (const auto &[k, column] : kinds()) {
        if (k == key) {
            return column;
        }
    }
    return {};
}

// Where lenientString yields no value the result is an empty string, so callers have a single
// isEmpty() test for a missing id.
QString consentTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

// Used by the write path before any request is made. The history reads treat the same unknown
// column differently and answer with an empty list.
[[noreturn]] void throwBadColumn(const QString &column) {
    throw ArgumentError(QStringLiteral("Ungueltige Consent-Spalte: ") + column,
                        QStringLiteral("invalid_consent_column"));
}

// Shared by the reads, when no row is found, and by the organisation writes, when the backend
// reports it, so callers see the same code either way.
[[noreturn]] void throwOrganizationNotFound() {
    throw AppException(QStringLiteral("Organisation nicht gefunden"), QStringLiteral("organization_not_found"));
}

// The document kinds that need a consent, in the order the versions list them.
QStringList consentKeysOf(const QList<LegalDocumentVersion> &versions) {
    QStringList consentKeys;
    for (const auto &version : versions) {
        // The list may hold a document more than once, but its key goes into the later filter
        // once: terms, dpa without consent, terms gives just terms.
        if (version.requiresConsent && !consentKeys.contains(version.documentKey)) {
            consentKeys.push_back(version.documentKey);
        }
    }
    return consentKeys;
}

// The stored acceptances of one organisation or member: the time of each accepted version, by the
// version's row. Numbers are shared by the languages of a document, so they tell no version apart.
// A row without its version or time counts not.
using StoredConsentAcceptances = QHash<QString, Timestamp>;

StoredConsentAcceptances storedConsentAcceptancesOf(const Json &rows) {
    StoredConsentAcceptances stored;
    for (const auto &row : rows) {
        const QString version = consentTextOf(row, "document_version_id");
        // An absent accepted_at is read as JSON null, which parses to none, so the row is skipped
        // below instead of counting with an invented time.
        const auto time = LegalConsentOperations::parseNullableDateTime(row.value("accepted_at", Json()));
        if (version.isEmpty() || !time) {
            continue;
        }
        // insert replaces, so of two rows for the same version the later one in the answer gives
        // the time.
        stored.insert(version, *time);
    }
    return stored;
}

// PostgreSQL's undefined_column, and the REST layer's unknown column of its schema cache.
bool isMissingColumnError(const supabase::BackendException &error) {
    // The source is checked along with the code, so an equal code from another part of the backend
    // is not mistaken for a missing column.
    return error.source() == supabase::ErrorSource::Rest &&
           (error.code() == QLatin1String("42703") || error.code() == QLatin1String("PGRST204"));
}

} // namespace

// Creates the entries that set() can later fill. A default-constructed LegalConsentTimes has no
// entries, and set() on it would change nothing.
LegalConsentTimes LegalConsentTimes::allNone() {
    LegalConsentTimes times;
    for (const auto &column : LegalConsentOperations::consentColumns()) {
        times.entries.emplace_back(column, std::nullopt);
    }
    return times;
}

// None has two meanings here: the column has no consent time, or it is not among the entries at
// all.
std::optional<Timestamp> LegalConsentTimes::value(const QString &column) const {
    for (const auto &[c, time] : entries) {
        if (c == column) {
            return time;
        }
    }
    return std::nullopt;
}

// Columns in nothingToAccept have no time from the member read and so do not appear here. To find
// what is still missing, a caller has to take both lists into account.
QStringList LegalConsentTimes::acceptedColumns() const {
    QStringList columns;
    for (const auto &[column, time] : entries) {
        if (time) {
            columns << column;
        }
    }
    return columns;
}

// Passing none clears an earlier time; organizationTimes relies on this to withdraw a column's
// time when the current version was not accepted. An unknown column is ignored without an error.
void LegalConsentTimes::set(const QString &column, std::optional<Timestamp> time) {
    for (auto &entry : entries) {
        if (entry.first == column) {
            entry.second = time;
            return;
        }
    }
}

// These names are also joined into the select on organizations, so each has to be a real column
// there. One unknown name makes the whole request fail, which the timestamp read answers with
// allNone().
const QStringList &LegalConsentOperations::consentColumns() {
    static const QStringList columns{QStringLiteral("privacy_policy_accepted_at"),
                                     QStringLiteral("license_agreement_accepted_at"), QStringLiteral("dpa_accepted_at"),
                                     QStringLiteral("terms_accepted_at"), QStringLiteral("tom_accepted_at")};
    return columns;
}

// The reverse of columnForKey: terms_accepted_at gives terms. Callers must test for the empty
// result, as it would otherwise go into a query as a key.
QString LegalConsentOperations::documentKeyForColumn(const QString &column) {
    for (const auto &[key, c] : kinds()) {
        if (c == column) {
            return key;
        }
    }
    return {};
}

// Whatever is not exactly "en" after lowercasing becomes German: "EN" gives "en", while "fr" and
// "en-US" both give "de".
QString LegalConsentOperations::legalDocumentLanguage(const QString &languageCode) {
    return languageCode.toLower() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("de");
}

// Accepts the plain form of 8-4-4-4-12 hex digits in either case, without braces.
// findOrganizationRow uses it to decide whether a reference may be compared with the id column at
// all.
bool LegalConsentOperations::isUuid(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// JSON null, numbers and other non-strings give none, and so does text that is blank after
// trimming. Callers can therefore pass a field straight from a row, with null as its default.
std::optional<Timestamp> LegalConsentOperations::parseNullableDateTime(const Json &value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return Timestamp::tryParse(text);
}

// The gateway and the clock are kept as references and must outlive this object. Without a clock
// the system one is bound.
LegalConsentOperations::LegalConsentOperations(SupabaseService &gateway, CurrentVersions currentVersions, Clock *clock)
    : _gateway(gateway), _currentVersions(std::move(currentVersions)), _clock(clock ? *clock : Clock::system()) {}

// The one current version of a kind; none when there is none or more than one. A failed read is
// passed on: taken as "no current version", an acceptance would be recorded without its row.
QCoro::Task<std::optional<LegalDocumentVersion>> LegalConsentOperations::currentVersion(QString documentKey,
                                                                                        QString languageCode) {
    auto reading = _currentVersions(legalDocumentLanguage(languageCode));
    // The reader gets the normalised language, so a request for "fr" looks at the German versions.
    const QList<LegalDocumentVersion> versions = co_await reading;
    std::optional<LegalDocumentVersion> found;
    int matches = 0;
    for (const auto &version : versions) {
        if (version.documentKey == documentKey) {
            found = version;
            ++matches;
        }
    }
    if (matches > 1) {
        // With two matches found holds whichever came last in the list. That would be an arbitrary
        // choice, so the result is emptied instead.
        found.reset();
    }
    co_return found;
}

QCoro::Task<LegalConsentTimes>
LegalConsentOperations::getOrganizationLegalConsentTimestamps(QString organizationReference, QString languageCode) {
    std::exception_ptr failure;
    try {
        auto reading = organizationTimes(organizationReference, languageCode);
        LegalConsentTimes times = co_await reading;
        co_return times;
    } catch (...) {
        // The exception is kept and sorted after the handler, where it can be matched by type.
        failure = std::current_exception();
    }
    // A backend without the consent columns (told by the undefined-column codes, never by the
    // words of a message): nothing counts as accepted. An error never turns into an acceptance.
    try {
        // Success has already returned above, so failure is set whenever this line is reached;
        // rethrowing a null pointer would be undefined.
        std::rethrow_exception(failure);
    } catch (const supabase::BackendException &error) {
        // An unknown organisation is raised as an AppException and passes by this handler, so it
        // is not turned into an answer without consents.
        if (isMissingColumnError(error)) {
            co_return LegalConsentTimes::allNone();
        }
        throw;
    }
}

QCoro::Task<LegalConsentTimes> LegalConsentOperations::organizationTimes(QString organizationReference,
                                                                         QString languageCode) {
    // The id is selected along with the consent columns because the acceptance rows are keyed by
    // it, whereas the caller's reference may be the organisation number.
    auto finding =
        findOrganizationRow(organizationReference, QStringLiteral("id,") + consentColumns().join(QLatin1Char(',')));
    const Json row = co_await finding;
    if (!row.is_object()) {
        throwOrganizationNotFound();
    }
    // The times on the organisation's own row are the starting point. A kind without a version in
    // the list read below keeps its time from here; for the listed kinds the loop decides.
    LegalConsentTimes result = LegalConsentTimes::allNone();
    for (const auto &column : consentColumns()) {
        result.set(column, parseNullableDateTime(row.value(column.toStdString(), Json())));
    }
    const QString orgUuid = consentTextOf(row, "id");
    // Without an id there are no acceptance rows to look up, so the times of the row itself are
    // the answer.
    if (orgUuid.isEmpty()) {
        co_return result;
    }
    auto versionsReading = _currentVersions(legalDocumentLanguage(languageCode));
    const QList<LegalDocumentVersion> versions = co_await versionsReading;
    const QStringList consentKeys = consentKeysOf(versions);
    if (consentKeys.isEmpty()) {
        co_return result;
    }
    // Only kinds that need consent are asked for; the others are settled in the loop without an
    // acceptance row.
    auto acceptanceReading = acceptanceRows(QStringLiteral("organization_legal_document_acceptances"),
                                            QStringLiteral("organization_id"), orgUuid, consentKeys);
    const StoredConsentAcceptances stored = storedConsentAcceptancesOf(co_await acceptanceReading);
    for (const auto &version : versions) {
        const QString column = columnForKey(version.documentKey);
        // A version whose key has no consent column has no entry to fill.
        if (column.isEmpty()) {
            continue;
        }
        const std::optional<Timestamp> current = result.value(column);
        if (!version.requiresConsent) {
            // A document that needs no consent counts as accepted. A time already on the row is
            // kept; otherwise the publication time stands in, and without that the epoch, so that
            // the column is not left looking unaccepted.
            if (!current) {
                result.set(column, version.publishedAt.value_or(Timestamp::fromMicrosSinceEpoch(0)));
            }
            continue;
        }
        // Only an acceptance of this very version counts: one of the other language, of an older
        // version or of a deleted one is no consent to what is in force now.
        const auto accepted = stored.constFind(version.id);
        // Both signs are needed, and the time comes from the acceptance row. Column filled and a
        // row for this version id: that row's time. Column filled but rows only for an older
        // version: none. Column empty: none, even if a row exists.
        result.set(column,
                   current && accepted != stored.constEnd() ? std::optional<Timestamp>(*accepted) : std::nullopt);
    }
    co_return result;
}

QCoro::Task<LegalConsentTimes> LegalConsentOperations::getMemberLegalConsentTimestamps(QString memberId,
                                                                                       QString languageCode) {
    // Unlike an organisation, a member has no consent columns to start from here; the result rests
    // on the versions and the acceptance rows alone.
    LegalConsentTimes result = LegalConsentTimes::allNone();
    auto versionsReading = _currentVersions(legalDocumentLanguage(languageCode));
    const QList<LegalDocumentVersion> versions = co_await versionsReading;
    QHash<QString, LegalDocumentVersion> byKey;
    for (const auto &version : versions) {
        // Should the list hold two versions of one key, the later one replaces the earlier.
        byKey.insert(version.documentKey, version);
    }
    const QStringList consentKeys = consentKeysOf(versions);
    StoredConsentAcceptances acceptedAt;
    // With no key to ask for, the request is skipped and acceptedAt stays empty. The loop below
    // does not look into it then, as no version needs consent.
    if (!consentKeys.isEmpty()) {
        auto reading = acceptanceRows(QStringLiteral("member_legal_document_acceptances"), QStringLiteral("member_id"),
                                      memberId, consentKeys);
        acceptedAt = storedConsentAcceptancesOf(co_await reading);
    }
    // Walks the fixed kinds and not the versions, so that a kind without a version is noticed. A
    // version with a key outside kinds() has no effect.
    for (const auto &[key, column] : kinds()) {
        if (!byKey.contains(key)) {
            // Nothing in this language to consent to: the gate does not ask for it.
            result.nothingToAccept << column;
            continue;
        }
        // The contains() test above has to come first: operator[] on a QHash inserts a default
        // value for a missing key.
        const LegalDocumentVersion &version = byKey[key];
        if (version.requiresConsent) {
            const auto accepted = acceptedAt.constFind(version.id);
            // The lookup goes by version id, so a member who accepted version 2 shows none again
            // once version 3 is current.
            result.set(column, accepted != acceptedAt.constEnd() ? std::optional<Timestamp>(*accepted) : std::nullopt);
        } else {
            // The publication time, or the epoch without one, marks the column as settled although
            // nobody had to accept.
            result.set(column, version.publishedAt.value_or(Timestamp::fromMicrosSinceEpoch(0)));
        }
    }
    co_return result;
}

// The organisation's row by its uuid (when the reference is one), else by its organisation
// number; null when neither finds it.
QCoro::Task<Json> LegalConsentOperations::findOrganizationRow(QString organizationReference, QString select) {
    // A uuid is tried as id first and then as organization_id, at most two requests. A reference
    // such as "4711" skips the first and costs one.
    const QStringList lookupColumns{QStringLiteral("id"), QStringLiteral("organization_id")};
    for (const QString &column : lookupColumns) {
        // PostgreSQL refuses to compare a uuid column with text that is no uuid, so such a
        // reference would end in an error and not in an empty answer.
        if (column == QLatin1String("id") && !isUuid(organizationReference)) {
            continue;
        }
        auto query = liveRow(_gateway.rest(), QStringLiteral("organizations"), select, column, organizationReference);
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        // Anything but an object means no match in this column, and the loop moves on. A failed
        // request throws out of the loop instead and is not taken for a missing organisation.
        if (response.data.is_object()) {
            co_return response.data;
        }
    }
    // organizationTimes turns this null into organization_not_found, findOrganizationUuid into
    // none.
    co_return Json(nullptr);
}

QCoro::Task<std::optional<QString>> LegalConsentOperations::findOrganizationUuid(QString organizationReference) {
    auto finding = findOrganizationRow(organizationReference, QStringLiteral("id"));
    const QString id = consentTextOf(co_await finding, "id");
    // An empty id would match no log entry and look like an empty history, so it becomes none.
    co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// The stored acceptances of the consent kinds keys by one organisation or member.
QCoro::Task<Json> LegalConsentOperations::acceptanceRows(QString table, QString subjectColumn, QString subjectId,
                                                         QStringList keys) {
    // storedConsentAcceptancesOf reads document_version_id and accepted_at from these rows and
    // skips rows lacking them. Dropping either from the select would make all acceptances
    // disappear without an error.
    auto query = liveRows(_gateway.rest(), table, QStringLiteral("document_version_id,document_key,accepted_at"))
                     .eq(subjectColumn, subjectId)
                     .in(QStringLiteral("document_key"), keys);
    auto running = answerOf(query);
    co_return co_await running;
}

// One consent call of the backend; its answer tells whether anything was stored.
QCoro::Task<LegalConsentWrite> LegalConsentOperations::callConsentProcedure(QString procedure, Json params,
                                                                            SessionScopePtr scope) {
    auto call = _gateway.rest(scope).rpc(procedure, params);
    auto running = call.execute();
    const supabase::PostgrestResponse response = co_await running;
    // The order of the tests matters: contains() and the index need an object, and get<bool>()
    // needs a boolean. An answer without a clear stored flag is raised, because the caller could
    // not tell whether a consent exists.
    if (!response.data.is_object() || !response.data.contains("stored") || !response.data["stored"].is_boolean()) {
        throw AppException(QStringLiteral("Unreadable answer of ") + procedure, QStringLiteral("unreadable_answer"));
    }
    LegalConsentWrite write;
    write.stored = response.data["stored"].get<bool>();
    write.acceptedAt = parseNullableDateTime(response.data.value("accepted_at", Json()));
    // Organisation writes may send a null version, so the refusal can come from the backend. It is
    // raised with the same code writeConsent uses for its own check. An answer without a reason
    // compares as null and passes.
    if (response.data.value("reason", Json()) == Json("no_current_version")) {
        throw AppException(QStringLiteral("No current version to consent to"), legalConsentNotStoredCode);
    }
    co_return write;
}

namespace {

Json versionParam(const std::optional<LegalDocumentVersion> &version) {
    // No version and a version without an id both become JSON null; an empty string would reach
    // the procedure as a value.
    return version && !version->id.isEmpty() ? Json(version->id.toStdString()) : Json(nullptr);
}

// The backend's answer for an organisation it does not know, as the reads give it.
template <typename T> QCoro::Task<T> withOrganizationNotFound(QCoro::Task<T> task) {
    try {
        // The task has to be awaited inside the try. Returning it unawaited would let its
        // exception surface at the caller, past this handler.
        co_return co_await task;
    } catch (const supabase::BackendException &error) {
        // P0002 is PL/pgSQL's no_data_found. Other codes are rethrown unchanged.
        if (error.code() == QLatin1String("P0002")) {
            throwOrganizationNotFound();
        }
        throw;
    }
}

} // namespace

// One accept or revoke for its subject: the column's current version (none sends null, which
// versionRequired refuses: nothing could be stored), then the backend's call.
QCoro::Task<LegalConsentWrite> LegalConsentOperations::writeConsent(QString procedure, std::string subjectKey,
                                                                    QString subject, QString consentColumn,
                                                                    QString languageCode, bool versionRequired,
                                                                    SessionScopePtr scope) {
    const QString key = documentKeyForColumn(consentColumn);
    if (key.isEmpty()) {
        // Being inside a coroutine, this reaches the caller when the task is awaited. No request
        // has been sent by then.
        throwBadColumn(consentColumn);
    }
    auto versionReading = currentVersion(key, languageCode);
    const std::optional<LegalDocumentVersion> version = co_await versionReading;
    // acceptMemberLegalConsent is the one caller that passes true. The other three go on with a
    // null version id and leave the decision to the backend.
    if (versionRequired && !version) {
        // The caller must not report a consent.
        throw AppException(QStringLiteral("No current version to consent to"), legalConsentNotStoredCode);
    }
    // The nested pairs form one JSON object keyed by the procedure's parameter names. subjectKey
    // is p_organization or p_member_id, depending on the procedure.
    const Json params{{subjectKey, subject.toStdString()},
                      {"p_consent_column", consentColumn.toStdString()},
                      {"p_document_version_id", versionParam(version)}};
    auto calling = callConsentProcedure(procedure, params, scope);
    co_return co_await calling;
}

QCoro::Task<LegalConsentWrite> LegalConsentOperations::acceptOrganizationLegalConsent(QString consentColumn,
                                                                                      QString languageCode,
                                                                                      QString organizationReference,
                                                                                      std::optional<QString>,
                                                                                      SessionScopePtr scope) {
    // The reference is sent as given, without the lookup the reads do through findOrganizationRow;
    // an unknown organisation shows up as the backend's error and is translated by the wrapper.
    return withOrganizationNotFound(writeConsent(QStringLiteral("accept_organization_legal_consent"), "p_organization",
                                                 organizationReference, consentColumn, languageCode, false, scope));
}

// The member id stands before the organisation here, the other way round than in the accept call.
// Two plain QStrings compile in either order, so check the arguments when copying a call.
QCoro::Task<LegalConsentWrite> LegalConsentOperations::revokeOrganizationLegalConsent(QString consentColumn,
                                                                                      QString languageCode,
                                                                                      std::optional<QString>,
                                                                                      QString organizationReference,
                                                                                      SessionScopePtr scope) {
    return withOrganizationNotFound(writeConsent(QStringLiteral("revoke_organization_legal_consent"), "p_organization",
                                                 organizationReference, consentColumn, languageCode, false, scope));
}

QCoro::Task<LegalConsentWrite> LegalConsentOperations::acceptMemberLegalConsent(QString consentColumn,
                                                                                QString languageCode, QString memberId,
                                                                                SessionScopePtr scope) {
    // No organisation wrapper here: the subject is a member, so a P0002 from the backend stays the
    // BackendException it is.
    return writeConsent(QStringLiteral("accept_member_legal_consent"), "p_member_id", memberId, consentColumn,
                        languageCode, true, scope);
}

QCoro::Task<LegalConsentWrite> LegalConsentOperations::revokeMemberLegalConsent(QString consentColumn,
                                                                                QString languageCode, QString memberId,
                                                                                SessionScopePtr scope) {
    // A version is not required, so a revocation still goes to the backend when the document has
    // no current version in this language.
    return writeConsent(QStringLiteral("revoke_member_legal_consent"), "p_member_id", memberId, consentColumn,
                        languageCode, false, scope);
}

QCoro::Task<Json> LegalConsentOperations::getOrganizationLegalConsentHistory(QString consentColumn,
                                                                             QString organizationReference) {
    const QString key = documentKeyForColumn(consentColumn);
    // An unknown column has no log entries to show and gives an empty list, where the writes raise
    // invalid_consent_column.
    if (key.isEmpty()) {
        co_return Json::array();
    }
    // A failed read reaches the caller: an empty history would read as "never accepted".
    auto finding = findOrganizationUuid(organizationReference);
    const std::optional<QString> orgUuid = co_await finding;
    // An unknown organisation also gives an empty list, unlike the timestamp read, which raises
    // organization_not_found.
    if (!orgUuid) {
        co_return Json::array();
    }
    // The log is filtered by the row's uuid, hence the lookup before it. The document key is
    // stored under consent_type here and under document_key in the member log.
    auto reading = consentHistory(QStringLiteral("organization_legal_consent_log"),
                                  QStringLiteral("id,member_id,member_name,consent_type,action,created_at"),
                                  {QStringLiteral("organization_id"), *orgUuid}, {QStringLiteral("consent_type"), key});
    co_return co_await reading;
}

QCoro::Task<Json> LegalConsentOperations::getMemberLegalConsentHistory(QString consentColumn, QString memberId) {
    const QString key = documentKeyForColumn(consentColumn);
    if (key.isEmpty()) {
        co_return Json::array();
    }
    // The member id goes into the filter directly, with no lookup. The bracketed part of the
    // select makes PostgREST embed the version number of the linked version row in each entry.
    auto reading =
        consentHistory(QStringLiteral("member_legal_document_consent_log"),
                       QStringLiteral("document_key,action,created_at,legal_document_versions(version_number)"),
                       {QStringLiteral("member_id"), memberId}, {QStringLiteral("document_key"), key});
    co_return co_await reading;
}

// A consent log's entries of one subject and kind, the newest first.
QCoro::Task<Json> LegalConsentOperations::consentHistory(QString table, QString select,
                                                         std::pair<QString, QString> subject,
                                                         std::pair<QString, QString> kind) {
    // Subject and kind are both applied as filters, so entries of other documents by the same
    // subject stay out.
    auto query = liveRows(_gateway.rest(), table, select)
                     .eq(subject.first, subject.second)
                     .eq(kind.first, kind.second)
                     .order(QStringLiteral("created_at"), false);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return requireRowList(response.data, table);
}

} // namespace quorvel
