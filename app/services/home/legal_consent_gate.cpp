/*
 * Decides whether the required legal consents are settled, and turns their state into text for the
 * device's copy and back. One column list drives the check, the encoder and the decoder, so a
 * column added there is enforced, written and read together. The yes/no check only asks whether
 * the list of missing columns is empty, so the two answers cannot disagree.
 */
#include "services/home/legal_consent_gate.h"

#include "utils/json_utils.h"

namespace quorvel {

namespace {

// A column with no version to accept in the asked language, as the device's copy keeps it.
constexpr const char *kNothingToAccept = "nothing_to_accept";

} // namespace

const QStringList &requiredLegalConsentColumns() {
    static const QStringList columns{
        QStringLiteral("privacy_policy_accepted_at"),
        QStringLiteral("dpa_accepted_at"),
        QStringLiteral("license_agreement_accepted_at"),
        QStringLiteral("terms_accepted_at"),
        QStringLiteral("tom_accepted_at"),
    };
    return columns;
}

bool hasAllRequiredLegalConsents(const LegalConsentTimes &consents) {
    return missingLegalConsentColumns(consents).isEmpty();
}

QStringList missingLegalConsentColumns(const LegalConsentTimes &consents) {
    QStringList missing;
    for (const QString &column : requiredLegalConsentColumns()) {
        if (!consents.value(column) && !consents.nothingToAccept.contains(column)) {
            missing << column;
        }
    }
    return missing;
}

QString legalConsentCacheKey(const QString &organization, const QString &memberId) {
    QString key = QStringLiteral("home_legal_consents_cache_") + organization;
    // With organisation "o1" and no member the key ends in "_o1"; with member "m2" it ends in
    // "_o1_m2".
    if (!memberId.isEmpty()) {
        key += QLatin1Char('_') + memberId;
    }
    return key;
}

QString encodeLegalConsentCache(const LegalConsentTimes &consents) {
    Json object = Json::object();
    for (const QString &column : requiredLegalConsentColumns()) {
        const std::optional<Timestamp> time = consents.value(column);
        // A time wins over the nothing-to-accept mark: a column holding both is written as its
        // time, and the mark is gone after decoding.
        object[column.toStdString()] = time ? Json(time->toIso8601().toStdString())
                                       : consents.nothingToAccept.contains(column) ? Json(kNothingToAccept)
                                                                                   : Json();
    }
    return json::dumpString(object);
}

std::optional<LegalConsentTimes> decodeLegalConsentCache(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    Json object;
    try {
        object = json::parse(text->toUtf8());
    } catch (...) {
        return std::nullopt;
    }
    if (!object.is_object()) {
        return std::nullopt;
    }
    LegalConsentTimes consents = LegalConsentTimes::allNone();
    for (const QString &column : requiredLegalConsentColumns()) {
        // A column absent from the object reads as null, hence as not accepted, so a copy that
        // lacks a column still decodes.
        const Json value = object.value(column.toStdString(), Json());
        if (value.is_null()) {
            continue;
        }
        if (!value.is_string()) {
            return std::nullopt;
        }
        const QString time = QString::fromStdString(value.get<std::string>()).trimmed();
        // The mark is compared before any parsing, because it is text like the times but not one
        // of them.
        if (time == QLatin1String(kNothingToAccept)) {
            consents.nothingToAccept << column;
        } else if (!time.isEmpty()) {
            consents.set(column, Timestamp::tryParse(time));
        }
    }
    return consents;
}

} // namespace quorvel
