/*
 * Manages beta access: the codes, the organisations' requests for them, their redemption and the
 * resulting feature flags. Backend rows become records through field tables, whose readers decide
 * whether an odd value fails the record or falls back. The flags are kept in memory and in the
 * preferences; loadAndCacheBetaForOrg fills both from the backend, while the synchronous cached
 * checks look at memory alone, so a load or primeFromPrefs has to come first. Redeeming a code and
 * switching a feature both reload the flags before a push goes out. Approving a request chains the
 * other steps: create a code, redeem it for the organisation, then mark the request.
 */
#include "services/beta/beta_service.h"

#include "models/record_fields.h"
#include "models/record_read.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

#include <QRandomGenerator>

#include <algorithm>

namespace quorvel {

namespace {

using FlagMap = std::vector<std::pair<QString, bool>>;

const QString kBetaTag = QStringLiteral("BetaService");

// A later entry with the same key replaces the earlier value and keeps its place.
void putFlag(FlagMap &flags, const QString &key, bool value) {
    for (auto &entry : flags) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    flags.emplace_back(key, value);
}

// No value means the key is unknown, which differs from a flag stored as false; callers here turn
// both into false with value_or.
std::optional<bool> flagOf(const FlagMap &flags, const QString &key) {
    for (const auto &entry : flags) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::nullopt;
}

Json flagsToJson(const FlagMap &flags) {
    Json object = Json::object();
    for (const auto &[key, value] : flags) {
        object[key.toStdString()] = value;
    }
    return object;
}

// Raises instead of falling back, so a caller reading a list gives up the whole list at the first
// row without this text.
QString requiredText(const Json &row, const char *key) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_string()) {
        throw JsonTypeError(QStringLiteral("%1 is missing or not text").arg(QLatin1String(key)));
    }
    return QString::fromStdString(row[key].get<std::string>());
}

// An answer that is not a list, null included, raises rather than passing for an empty list. The
// name in what serves only the error text.
QList<Json> rowsOf(const Json &data, const QString &what) {
    if (!data.is_array()) {
        throw JsonTypeError(QStringLiteral("%1: expected a list of rows").arg(what));
    }
    QList<Json> rows;
    for (const Json &row : data) {
        rows.push_back(row);
    }
    return rows;
}

// The rows of a list answer, each read as a T.
template <typename T> QList<T> betaListOf(const Json &data, const QString &what) {
    QList<T> out;
    for (const Json &row : rowsOf(data, what)) {
        // A row that fromJson refuses fails the whole list; no partial list is returned.
        out.push_back(T::fromJson(row));
    }
    return out;
}

// The exception is rethrown here just to learn its type, so the pointer must not be null. 23505 is
// PostgreSQL's code for a broken unique constraint; any exception other than a BackendException
// answers false.
bool isUniqueViolation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &backend) {
        return backend.code() == QLatin1String("23505");
    } catch (...) {
        return false;
    }
}

} // namespace

namespace {

namespace rf = record_fields;

// Own names: this file is compiled together with others.
namespace beta_fields {

// A text or null value; anything else fails the record.
struct TextOrNull {
    static std::optional<QString> read(const Json &row, std::string_view key) {
        const Json *value = json::find(row, key);
        // A missing key reads the same as an explicit null.
        if (!value || value->is_null()) {
            return std::nullopt;
        }
        if (!value->is_string()) {
            throw JsonTypeError(QStringLiteral("%1 must be text or null").arg(QLatin1String(key.data(), key.size())));
        }
        return QString::fromStdString(value->get<std::string>());
    }
    static Json write(const std::optional<QString> &value) { return record_read::textOrNull(value); }
};

// The fallback stands in only for a missing or null value. A status of null reads as "pending", an
// empty text stays empty, and a number still raises through TextOrNull. Writing puts out the value
// as held, so a fallback is not turned back into null.
struct TextOrNullOr {
    QString fallback;
    QString read(const Json &row, std::string_view key) const { return TextOrNull::read(row, key).value_or(fallback); }
    static Json write(const QString &value) { return value; }
};

// A text field of an embedded row ("organizations": {"name": …}); none unless it is text.
struct Embedded {
    const char *inner;
    std::optional<QString> read(const Json &row, std::string_view key) const {
        const Json *embedded = json::find(row, key);
        if (!embedded || !embedded->is_object()) {
            return std::nullopt;
        }
        const Json *value = json::find(*embedded, inner);
        if (!value || !value->is_string()) {
            return std::nullopt;
        }
        return QString::fromStdString(value->get<std::string>());
    }
    Json write(const std::optional<QString> &value) const {
        // Writing rebuilds the embedded row with this one field, for example {"name": "Club"}; its
        // other columns are not kept by the record.
        return value ? Json{{inner, value->toStdString()}} : Json();
    }
};

// Only a boolean counts; anything else reads as false.
struct BooleanOrFalse {
    static bool read(const Json &row, std::string_view key) {
        const Json *value = json::find(row, key);
        return value && value->is_boolean() && value->get<bool>();
    }
    static Json write(bool value) { return value; }
};

// Unlike BooleanOrFalse, this keeps "not given" apart from false: a missing or non-boolean value
// stays unset and is written as null.
struct OptBoolean {
    static std::optional<bool> read(const Json &row, std::string_view key) {
        const Json *value = json::find(row, key);
        return value && value->is_boolean() ? std::optional<bool>(value->get<bool>()) : std::nullopt;
    }
    static Json write(const std::optional<bool> &value) { return value ? Json(*value) : Json(); }
};

// The lenient counterpart of TextOrNullOr: a number or null gives an empty text instead of failing
// the record.
struct TextOnlyOrEmpty {
    static QString read(const Json &row, std::string_view key) {
        const Json *value = json::find(row, key);
        return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
    }
    static Json write(const QString &value) { return value; }
};

// The table is built once, on first use. The organisation's name and the code are not columns of
// the request itself but come from embedded rows, so a query that does not embed them leaves both
// unset without failing.
const auto &requestFields() {
    static const auto fields = rf::fieldTable<BetaCodeRequest>(
        rf::field("id", &BetaCodeRequest::id, rf::Text{}),
        rf::field("organization_id", &BetaCodeRequest::organizationId, rf::Text{}),
        rf::field("organizations", &BetaCodeRequest::organizationName, Embedded{"name"}),
        rf::field("status", &BetaCodeRequest::status, TextOrNullOr{QStringLiteral("pending")}),
        rf::field("rejection_reason", &BetaCodeRequest::rejectionReason, TextOrNull{}),
        rf::field("beta_codes", &BetaCodeRequest::code, Embedded{"code"}),
        rf::field("requested_by", &BetaCodeRequest::requestedBy, TextOrNull{}),
        rf::field("beta_code_id", &BetaCodeRequest::betaCodeId, TextOrNull{}),
        rf::field("handled_at", &BetaCodeRequest::handledAt, rf::LenientTime{}),
        rf::field("created_at", &BetaCodeRequest::createdAt, rf::LenientTime{}));
    return fields;
}

// Here a missing feature key becomes empty text and a missing enabled flag becomes false, but a
// feature key of another type fails the record.
const auto &redemptionFields() {
    static const auto fields =
        rf::fieldTable<BetaRedemption>(rf::field("id", &BetaRedemption::id, rf::Text{}),
                                       rf::field("organization_id", &BetaRedemption::organizationId, rf::Text{}),
                                       rf::field("organizations", &BetaRedemption::organizationName, Embedded{"name"}),
                                       rf::field("feature_key", &BetaRedemption::featureKey, TextOrNullOr{QString()}),
                                       rf::field("enabled", &BetaRedemption::enabled, BooleanOrFalse{}),
                                       rf::field("beta_codes", &BetaRedemption::code, Embedded{"code"}),
                                       rf::field("redeemed_at", &BetaRedemption::redeemedAt, rf::LenientTime{}));
    return fields;
}

// Neither reader raises, so an odd column in an organisation's feature row costs that value and
// not the whole list.
const auto &orgFeatureFields() {
    static const auto fields =
        rf::fieldTable<BetaOrgFeature>(rf::field("feature_key", &BetaOrgFeature::featureKey, TextOnlyOrEmpty{}),
                                       rf::field("enabled", &BetaOrgFeature::enabled, OptBoolean{}));
    return fields;
}

} // namespace beta_fields

} // namespace

// A row that is no object is refused before the field table sees it, with the same wording
// requiredText uses for a missing id.
BetaCodeRequest BetaCodeRequest::fromJson(const Json &json) {
    if (!json.is_object()) {
        throw JsonTypeError(QStringLiteral("id is missing or not text"));
    }
    return beta_fields::requestFields().read(json);
}

BetaRedemption BetaRedemption::fromJson(const Json &json) {
    if (!json.is_object()) {
        throw JsonTypeError(QStringLiteral("id is missing or not text"));
    }
    return beta_fields::redemptionFields().read(json);
}

// In contrast to the two records above, a row that is no object gives a default record instead of
// raising.
BetaOrgFeature BetaOrgFeature::fromJson(const Json &json) {
    return json.is_object() ? beta_fields::orgFeatureFields().read(json) : BetaOrgFeature{};
}

BetaService::BetaService(BetaBackend &backend, PreferencesStore &preferences, const AccountSession &session,
                         Clock &clock, CodeSource codes)
    : _backend(backend), _preferences(preferences), _session(session), _clock(clock), _codes(std::move(codes)) {
    if (!_codes) {
        // The upper bound is exclusive, so the numbers run from 100000 to 999999 and a drawn code
        // has six digits without padding. A code source passed to the constructor takes the place
        // of this generator.
        _codes = [] { return QRandomGenerator::system()->bounded(100000u, 1000000u); };
    }
}

// Missing, unreadable and non-object contents all give no value, and so does an exception from the
// store. Callers can therefore treat every such case as "nothing stored" and need no error
// handling.
std::optional<FlagMap> BetaService::readPrefs(const QString &organizationId) const {
    try {
        const std::optional<QString> stored = _preferences.getString(prefsKey(organizationId));
        if (!stored) {
            return std::nullopt;
        }
        const std::optional<Json> parsed = json::tryParse(stored->toUtf8());
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        FlagMap flags;
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            // A stored value that is not a boolean keeps its key but counts as switched off.
            putFlag(flags, QString::fromStdString(it.key()), it.value().is_boolean() && it.value().get<bool>());
        }
        return flags;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> BetaService::primeFromPrefs(QString organizationId) {
    // The stored flags replace the organisation's whole entry in memory. With nothing usable
    // stored, the entry already there stays as it is.
    if (std::optional<FlagMap> stored = readPrefs(organizationId)) {
        _cache.insert(organizationId, std::move(*stored));
    }
    co_return;
}

// Tries the backend, then the preferences, then what memory already holds. Failures are logged and
// never raised, so a caller cannot tell fresh flags from older ones by the result.
QCoro::Task<FlagMap> BetaService::loadAndCacheBetaForOrg(QString organizationId) {
    FlagMap flags;
    bool loaded = false;
    try {
        auto reading = _backend.featureFlags(organizationId);
        const Json data = co_await reading;
        for (const Json &row : rowsOf(data, QStringLiteral("org_beta_features"))) {
            const QString key = requiredText(row, "feature_key");
            const bool enabled = row.contains("enabled") && row["enabled"].is_boolean() && row["enabled"].get<bool>();
            putFlag(flags, key, enabled);
        }
        // The rows are gathered in a local list first. A row without a feature key raises before
        // this point, so a half-read answer never reaches the cache or the preferences.
        _cache.insert(organizationId, flags);
        _preferences.setString(prefsKey(organizationId), json::dumpString(flagsToJson(flags)));
        loaded = true;
    } catch (...) {
        appLog(QStringLiteral("[%1] flags of %2 not loaded: %3")
                   .arg(kBetaTag, organizationId, errorText(std::current_exception())));
    }
    if (loaded) {
        co_return flags;
    }
    // The stored copy also goes into memory, so that the cached checks agree with the flags
    // returned here.
    if (std::optional<FlagMap> stored = readPrefs(organizationId)) {
        _cache.insert(organizationId, *stored);
        co_return *stored;
    }
    // An organisation without an entry gives an empty list, which reads as no feature enabled.
    co_return _cache.value(organizationId);
}

// Rereads the preferences on each call and does not ask the backend, so it shows the flags as of
// the last stored load.
QCoro::Task<FlagMap> BetaService::listCachedOrgFeatures(QString organizationId) {
    auto priming = primeFromPrefs(organizationId);
    co_await priming;
    co_return _cache.value(organizationId);
}

bool BetaService::isBetaFeatureEnabledCached(const QString &organizationId, const QString &featureKey) const {
    const auto it = _cache.constFind(organizationId);
    if (it == _cache.constEnd()) {
        return false;
    }
    // A true value decides at once, but a false one does not. With "stats" false and "all" true,
    // asking for "stats" passes this check and gets true from the one below, so a single feature
    // cannot be switched off while "all" is on.
    if (flagOf(*it, featureKey).value_or(false)) {
        return true;
    }
    return flagOf(*it, QStringLiteral("all")).value_or(false);
}

bool BetaService::anyBetaEnabledCached(const QString &organizationId) const {
    const auto it = _cache.constFind(organizationId);
    if (it == _cache.constEnd()) {
        return false;
    }
    // The "all" flag counts like any other entry, and an empty list gives false.
    return std::any_of(it->begin(), it->end(), [](const auto &entry) { return entry.second; });
}

// Reads straight from the backend without touching the cache or the preferences; unlike
// loadAndCacheBetaForOrg it lets a failure reach the caller.
QCoro::Task<QList<BetaOrgFeature>> BetaService::listOrgFeatures(QString organizationId) {
    auto reading = _backend.organizationFeatures(organizationId);
    const Json data = co_await reading;
    co_return betaListOf<BetaOrgFeature>(data, QStringLiteral("org_beta_features"));
}

QCoro::Task<std::optional<BetaCodeRequest>> BetaService::getRequestForOrg(QString organizationId) {
    auto reading = _backend.requestForOrganization(organizationId);
    const Json row = co_await reading;
    // A null answer means the organisation has made no request, which is not an error.
    if (row.is_null()) {
        co_return std::nullopt;
    }
    co_return BetaCodeRequest::fromJson(row);
}

QCoro::Task<BetaCodeRequest> BetaService::requestBetaCode(std::optional<QString> memberId, QString organizationId) {
    Json values = {{"organization_id", organizationId}};
    // An unknown or empty member id is left out of the row rather than written as empty text.
    if (memberId && !memberId->isEmpty()) {
        values["requested_by"] = *memberId;
    }
    auto inserting = _backend.insertRequest(values);
    const Json row = co_await inserting;
    co_return BetaCodeRequest::fromJson(row);
}

// Failures come back as a result with success false and the error in the message, so callers check
// the result instead of catching. The two builders and the title are optional; built-in texts
// replace them when absent.
QCoro::Task<BetaRedeemResult> BetaService::redeemCode(QString code, QString organizationId,
                                                      LabelBuilder featureLabelBuilder,
                                                      LabelBuilder notificationBodyBuilder,
                                                      std::optional<QString> notificationTitle) {
    try {
        auto redeeming = _backend.redeem(code.trimmed(), organizationId);
        const Json raw = co_await redeeming;
        // An answer that is not an object is treated as an empty one, which ends as an
        // unsuccessful result with the message "Unknown error.".
        const Json answer = raw.is_object() ? raw : Json::object();
        const bool success =
            answer.contains("success") && answer["success"].is_boolean() && answer["success"].get<bool>();
        if (success) {
            // The flags are reloaded before the push and before returning, so the cached checks
            // can already see the new feature. A failed reload is only logged there and does not
            // undo the success.
            auto loading = loadAndCacheBetaForOrg(organizationId);
            co_await loading;
            QString label = QStringLiteral("beta_feature");
            if (answer.contains("feature_key")) {
                const QString value = beta_fields::TextOrNull::read(answer, "feature_key").value_or(QString());
                label = featureLabelBuilder ? featureLabelBuilder(value) : QString();
                // The fallback covers both a missing builder and one that returns an empty label.
                // The initial "beta_feature" remains only when the answer has no feature key at
                // all.
                if (label.isEmpty()) {
                    label = fallbackBetaFeatureLabel(value);
                }
            }
            const QString body = notificationBodyBuilder ? notificationBodyBuilder(label)
                                                         : QStringLiteral("Feature %1 was unlocked.").arg(label);
            sendPush(body, organizationId, notificationTitle.value_or(QStringLiteral("Beta feature unlocked")));
        }
        const std::optional<QString> message = beta_fields::TextOrNull::read(answer, "message");
        BetaRedeemResult result;
        result.featureKey = beta_fields::TextOrNull::read(answer, "feature_key");
        // The backend's own message wins, even when it is empty; the fixed texts serve only when
        // it is missing or null.
        result.message = message.value_or(success ? QStringLiteral("Unlocked.") : QStringLiteral("Unknown error."));
        result.success = success;
        co_return result;
    } catch (...) {
        BetaRedeemResult failed;
        failed.message = QStringLiteral("Error: ") + errorText(std::current_exception());
        co_return failed;
    }
}

// The order matters: a failed update raises before anything else happens, so no push announces a
// change that was not stored. A failed reload is only logged, and the push still goes out.
QCoro::Task<void> BetaService::setFeatureEnabled(QString organizationId, QString featureKey, bool enabled, QString body,
                                                 QString title) {
    Json values = {{"enabled", enabled}, {"updated_at", nowText()}};
    auto updating = _backend.updateFeature(organizationId, featureKey, values);
    co_await updating;
    auto loading = loadAndCacheBetaForOrg(organizationId);
    co_await loading;
    sendPush(body, organizationId, title);
}

// Gives a plain label for a feature value that may list several keys. "all,live" is split and each
// piece goes through this method again, giving "all_beta_features, live". A piece holds no comma,
// so the recursion goes one level deep.
QString BetaService::fallbackBetaFeatureLabel(const QString &value) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("beta_feature");
    }
    if (trimmed == QLatin1String("all")) {
        return QStringLiteral("all_beta_features");
    }
    if (!trimmed.contains(QLatin1Char(','))) {
        return trimmed;
    }
    QStringList labels;
    for (const QString &piece : trimmed.split(QLatin1Char(','))) {
        const QString label = fallbackBetaFeatureLabel(piece);
        if (!label.isEmpty()) {
            labels.push_back(label);
        }
    }
    return labels.isEmpty() ? QStringLiteral("beta_feature") : labels.join(QStringLiteral(", "));
}

void BetaService::sendPush(QString body, QString organizationId, QString title) {
    const std::optional<QString> member = _session.member().storedMemberId();
    // The push is not awaited, so the caller returns without knowing whether it was delivered.
    fireAndForget(_backend.notifyBetaEvent(body, organizationId, title, member), kBetaTag, QStringLiteral("beta push"));
}

QString BetaService::nowText() const {
    // The backend's timestamp columns keep a zone: the time goes as UTC with its "Z".
    return _clock.now().toUtc().toIso8601();
}

// Does not check whether the code is taken; createBetaCode relies on the insert being refused for
// that.
QString BetaService::drawCode() const {
    return QString::number(_codes());
}

QCoro::Task<QList<BetaCode>> BetaService::listBetaCodes() {
    auto reading = _backend.listCodes();
    const Json data = co_await reading;
    co_return betaListOf<BetaCode>(data, QStringLiteral("beta_codes"));
}

// The id alone chooses between update and insert; the code is not looked up. The same full row is
// written either way, so an update overwrites every column listed, and leaving out validUntil
// clears an earlier end date.
QCoro::Task<void> BetaService::upsertBetaCode(QString code, QString description, QString featureValue,
                                              std::optional<QString> id, bool isActive, qint64 maxSeats,
                                              std::optional<Timestamp> validUntil) {
    Json row = {
        {"code", code.trimmed()}, {"feature_key", featureValue},
        {"max_seats", maxSeats},  {"valid_until", validUntil ? Json(validUntil->toUtc().toIso8601()) : Json(nullptr)},
        {"is_active", isActive},  {"description", description},
        {"updated_at", nowText()}};
    if (id && !id->isEmpty()) {
        auto updating = _backend.updateCode(*id, row);
        co_await updating;
    } else {
        auto inserting = _backend.insertCode(row);
        co_await inserting;
    }
}

QCoro::Task<void> BetaService::deleteBetaCode(QString id) {
    auto deleting = _backend.deleteCode(id);
    co_await deleting;
}

QCoro::Task<BetaCode> BetaService::createBetaCode(QString description, QString featureValue) {
    // Codes are drawn at random; a code that exists already is drawn again.
    for (int attempt = 1;; ++attempt) {
        // Codes made here get one seat and no end date; upsertBetaCode is the way to choose other
        // values.
        Json row = {{"code", drawCode()},     {"feature_key", featureValue}, {"max_seats", 1},
                    {"valid_until", nullptr}, {"is_active", true},           {"description", description},
                    {"updated_at", nowText()}};
        // A failure comes back as a value next to the stored row, so the loop can inspect it and
        // go on. The lambda refers to this round's row, which lives until the wait below is over.
        auto watched = caughtResult<Json>([this, &row] { return _backend.insertCode(row); });
        const auto [stored, failure] = co_await watched;
        if (!failure) {
            co_return BetaCode::fromJson(stored);
        }
        // Only a clash with an existing code is worth another draw; any other failure is raised at
        // once. If codeAttempts were 3, clashes in rounds 1 and 2 would draw again and a clash in
        // round 3 would be raised.
        if (attempt >= codeAttempts || !isUniqueViolation(failure)) {
            std::rethrow_exception(failure);
        }
        appLog(QStringLiteral("[%1] drawn code taken, drawing again").arg(kBetaTag));
    }
}

QCoro::Task<QList<BetaCodeRequest>> BetaService::listRequests() {
    auto reading = _backend.listRequests();
    const Json data = co_await reading;
    co_return betaListOf<BetaCodeRequest>(data, QStringLiteral("beta_code_requests"));
}

// A refused redemption is returned as an unsuccessful result, whereas a failure to create the code
// or to update the request raises, so callers have to handle both.
QCoro::Task<BetaActionResult> BetaService::approveRequest(QString description, QString featureValue,
                                                          BetaCodeRequest request) {
    const QString text =
        description.isEmpty() ? QStringLiteral("Automatically created from beta request") : description;
    auto creating = createBetaCode(text, featureValue);
    const BetaCode code = co_await creating;
    auto assigning = assignCodeToOrg(code.code, request.organizationId);
    const BetaActionResult assigned = co_await assigning;
    // The request is written only after the redemption succeeded, so a refusal leaves its status
    // as it was.
    if (!assigned.success) {
        co_return BetaActionResult{assigned.message, false};
    }
    // Setting the reason to null clears what an earlier rejection may have left.
    Json values = {
        {"status", "approved"}, {"beta_code_id", code.id}, {"handled_at", nowText()}, {"rejection_reason", nullptr}};
    auto updating = _backend.updateRequest(request.id, values);
    co_await updating;
    co_return BetaActionResult{QStringLiteral("Request approved."), true};
}

// Writes just these three columns, so a code id already on the request stays there. A blank reason
// is stored as empty text, not null.
QCoro::Task<void> BetaService::rejectRequest(QString reason, QString requestId) {
    Json values = {{"status", "rejected"}, {"rejection_reason", reason.trimmed()}, {"handled_at", nowText()}};
    auto updating = _backend.updateRequest(requestId, values);
    co_await updating;
}

QCoro::Task<QList<BetaRedemption>> BetaService::listRedemptions() {
    auto reading = _backend.listRedemptions();
    const Json data = co_await reading;
    co_return betaListOf<BetaRedemption>(data, QStringLiteral("org_beta_features"));
}

// Goes through redeemCode, so an assignment also reloads the flags and sends the push, and its
// failures arrive in the result. Only the feature key is dropped from the answer.
QCoro::Task<BetaActionResult> BetaService::assignCodeToOrg(QString code, QString organizationId,
                                                           LabelBuilder featureLabelBuilder,
                                                           LabelBuilder notificationBodyBuilder,
                                                           std::optional<QString> notificationTitle) {
    auto redeeming = redeemCode(code, organizationId, featureLabelBuilder, notificationBodyBuilder, notificationTitle);
    const BetaRedeemResult result = co_await redeeming;
    co_return BetaActionResult{result.message, result.success};
}

QCoro::Task<QList<BetaOrganization>> BetaService::listOrganizations() {
    auto reading = _backend.listOrganizations();
    const Json data = co_await reading;
    QList<BetaOrganization> organizations;
    for (const Json &row : rowsOf(data, QStringLiteral("organizations"))) {
        BetaOrganization organization;
        // This also refuses a row that is no object, so the name lookup below can count on one. A
        // missing id fails the whole list.
        organization.id = requiredText(row, "id");
        const QString name = row.contains("name") && row["name"].is_string()
                                 ? QString::fromStdString(row["name"].get<std::string>())
                                 : QString();
        // A missing, non-text or empty name gets a dash, so the organisation still appears in the
        // list.
        organization.name = name.isEmpty() ? QStringLiteral("—") : name;
        organizations.push_back(organization);
    }
    co_return organizations;
}

} // namespace quorvel
