/*
 * Reads beta codes from JSON and translates the stored feature value, a comma-separated list of
 * keys or the word "all", into labels and key lists. A field table ties each JSON key to a
 * BetaCode member and its reader. Titles and descriptions come from the shared text catalogue
 * under names formed from the feature key. Writing a key list trims, sorts and removes duplicates,
 * so the same set of keys gives the same stored value.
 */
#include "models/beta_feature.h"

#include "generated_l10n/app_localizations.h"
#include "models/record_fields.h"
#include "models/record_read.h"

#include <algorithm>

namespace quorvel {

using namespace record_read;

namespace {

// A marker in stored values and not an entry of betaFeatures, though its title is looked up in the
// same way as a feature's.
const QString kAll = QStringLiteral("all");

// Titles and descriptions live in the text catalogue as "betaFeature_<key>_title" and
// "betaFeature_<key>_description".
QString catalogueText(const QString &languageCode, const QString &key) {
    const QHash<QString, QString> &texts =
        TextCatalog::instance().texts(isEnglish(languageCode) ? QStringLiteral("en") : QStringLiteral("de"));
    // A missing text gives an empty string here and not the key, and betaFeatureTitle relies on
    // that to choose its own fallback.
    return texts.value(key);
}

QString featureText(const QString &languageCode, const QString &featureKey, const char *field) {
    // For "app_background" and "title" this looks up "betaFeature_app_background_title". Both
    // arguments are filled in one pass, so a percent sign in a key is not taken for a placeholder.
    return catalogueText(languageCode, QStringLiteral("betaFeature_%1_%2").arg(featureKey, QLatin1String(field)));
}

QString noFeatures(const QString &languageCode) {
    return catalogueText(languageCode, QStringLiteral("betaFeaturesNone"));
}

QStringList uniqueSorted(QStringList keys) {
    // std::unique removes only neighbouring equals, so the sort must come first: b, a, b becomes
    // a, b, b and then a, b.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace

namespace {

namespace rf = record_fields;

// Own names: this file is compiled together with others.
namespace beta_code_fields {

// The code as typed, without the blanks around it.
struct TrimmedTextOrEmpty {
    static QString read(const Json &obj, std::string_view key) { return textOr(obj, key, QString()).trimmed(); }
    static Json write(const QString &value) { return value; }
};

// The fallback belongs to the field and not to the type: max_seats falls back to 1 and seats_used
// to 0, so a row with neither describes one unused seat.
struct WholeOr {
    qint64 fallback = 0;
    qint64 read(const Json &obj, std::string_view key) const { return truncatedOr(obj, key, fallback); }
    static Json write(qint64 value) { return value; }
};

struct FlagOr {
    bool fallback = false;
    bool read(const Json &obj, std::string_view key) const { return flagOr(obj, key, fallback); }
    static Json write(bool value) { return value; }
};

// The table is built at the first read and shared by all later ones. A new BetaCode member stays
// at its default until it gets an entry here.
const auto &betaCodeFields() {
    static const auto fields = rf::fieldTable<BetaCode>(
        rf::field("id", &BetaCode::id, rf::Text{}), rf::field("code", &BetaCode::code, TrimmedTextOrEmpty{}),
        rf::field("feature_key", &BetaCode::featureKey, rf::TextOr{QString()}),
        rf::field("description", &BetaCode::description, rf::TextOr{QString()}),
        rf::field("max_seats", &BetaCode::maxSeats, WholeOr{1}),
        rf::field("seats_used", &BetaCode::seatsUsed, WholeOr{0}),
        rf::field("is_active", &BetaCode::isActive, FlagOr{true}),
        rf::field("valid_until", &BetaCode::validUntil, rf::LenientTime{}));
    return fields;
}

} // namespace beta_code_fields

} // namespace

BetaCode BetaCode::fromJson(const Json &json) {
    return beta_code_fields::betaCodeFields().read(json);
}

// A code without an end date does not expire. The comparison is strict, so at the exact moment of
// validUntil the code still counts as valid.
bool BetaCode::isExpired(const Timestamp &now) const {
    return validUntil && *validUntil < now;
}

// The order here is the order in which "all" is expanded. A new key also needs its catalogue
// texts, or the key itself appears as the title.
const QList<BetaFeature> &betaFeatures() {
    static const QList<BetaFeature> catalogue = {
        {QStringLiteral("app_background"), BetaFeatureIcon::wallpaperOutlined},
        {QStringLiteral("ai_radio_protocol"), BetaFeatureIcon::graphicEqOutlined},
    };
    return catalogue;
}

std::optional<BetaFeature> betaFeatureByKey(const QString &key) {
    for (const BetaFeature &feature : betaFeatures()) {
        if (feature.key == key) {
            return feature;
        }
    }
    return std::nullopt;
}

QString betaFeatureTitle(const QString &languageCode, const QString &key) {
    const QString title = featureText(languageCode, key, "title");
    return title.isEmpty() ? key : title;
}

// Unlike the title, a missing description has no fallback and stays empty.
QString betaFeatureDescription(const QString &languageCode, const QString &key) {
    return featureText(languageCode, key, "description");
}

QString betaFeatureLabel(const QString &languageCode, const QString &storedValue) {
    const QString value = storedValue.trimmed();
    if (value.isEmpty()) {
        return noFeatures(languageCode);
    }
    if (!value.contains(QLatin1Char(','))) {
        return betaFeatureTitle(languageCode, value);
    }
    QStringList parts;
    // Empty pieces are dropped, so "x, ,y" gives x and y, and a value of nothing but commas ends
    // up with the same label as a blank one.
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QString key = part.trimmed();
        if (!key.isEmpty()) {
            parts.push_back(key);
        }
    }
    if (parts.isEmpty()) {
        return noFeatures(languageCode);
    }
    // One "all" anywhere in the list decides the label, whatever other keys stand beside it.
    if (parts.contains(kAll)) {
        return betaFeatureTitle(languageCode, kAll);
    }
    QStringList titles;
    // The titles keep the stored order and any repeated keys; only betaFeatureValueFromKeys sorts
    // and removes duplicates.
    for (const QString &key : parts) {
        titles.push_back(betaFeatureTitle(languageCode, key));
    }
    return titles.join(QStringLiteral(", "));
}

// The keys "b", " a", "b" and "" give "a,b". The word "all" gets no special treatment and is
// written like any other key, and an empty list gives an empty value.
QString betaFeatureValueFromKeys(const QStringList &keys) {
    QStringList cleaned;
    for (const QString &key : keys) {
        const QString trimmed = key.trimmed();
        if (!trimmed.isEmpty()) {
            cleaned.push_back(trimmed);
        }
    }
    return uniqueSorted(cleaned).join(QLatin1Char(','));
}

QStringList betaFeatureKeysFromValue(const QString &storedValue) {
    const QString value = storedValue.trimmed();
    if (value.isEmpty()) {
        return {};
    }
    // Only a value that is "all" as a whole is expanded, in catalogue order and without sorting.
    if (value == kAll) {
        QStringList keys;
        for (const BetaFeature &feature : betaFeatures()) {
            keys.push_back(feature.key);
        }
        return keys;
    }
    QStringList keys;
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QString key = part.trimmed();
        // Within a list "all" is not a feature key and is left out: "all,x" gives only x.
        if (!key.isEmpty() && key != kAll) {
            keys.push_back(key);
        }
    }
    return uniqueSorted(keys);
}

} // namespace quorvel
