#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// A beta code that unlocks the features of its feature key, a row of "beta_codes".
struct BetaCode {
    QString id;
    QString code;
    QString featureKey; // stored form of a key set: one key, keys joined by ",", or "all"
    QString description;
    qint64 maxSeats = 1;
    qint64 seatsUsed = 0;
    bool isActive = true;
    std::optional<Timestamp> validUntil;

    static BetaCode fromJson(const Json &json);

    bool isExpired(const Timestamp &now) const;
    bool isExpired() const { return isExpired(Timestamp::nowUtc()); }

    bool operator==(const BetaCode &) const = default;
};

// Which picture the interface shows for a beta feature.
enum class BetaFeatureIcon {
    wallpaperOutlined,
    graphicEqOutlined,
};

struct BetaFeature {
    QString key;
    BetaFeatureIcon icon;

    bool operator==(const BetaFeature &) const = default;
};

// The catalogue of beta features, in catalogue order; "all" stands for every one of them.
const QList<BetaFeature> &betaFeatures();
// The catalogue entry with exactly this key.
std::optional<BetaFeature> betaFeatureByKey(const QString &key);

// Texts in the interface language: German by default, English for "en".
QString betaFeatureTitle(const QString &languageCode, const QString &key);
QString betaFeatureDescription(const QString &languageCode, const QString &key);
QString betaFeatureLabel(const QString &languageCode, const QString &storedValue);

// Stored form of a key set: trimmed, non-empty, unique, sorted, joined with ",".
QString betaFeatureValueFromKeys(const QStringList &keys);
// The keys of a stored value; "all" gives the whole catalogue.
QStringList betaFeatureKeysFromValue(const QString &storedValue);

} // namespace quorvel
