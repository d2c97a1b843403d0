/*
 * Turns rows of published club brands into values and back, and loads the club directory bundled
 * with the application. A publication goes through one field table that pairs each key with a
 * member and its conversions, so reading and writing cannot drift apart in their keys. Directory
 * entries are read by hand with the same trimming helper and have no writing side.
 */
#include "models/club_branding.h"

#include "models/record_fields.h"
#include "models/record_read.h"
#include "utils/errors.h"

#include <QFile>

namespace quorvel {

using namespace record_read;

namespace {

QString trimmedText(const Json &json, std::string_view key) {
    return textOr(json, key, QString()).trimmed();
}

// Text read trimmed, and empty when missing.
struct TrimmedText {
    static QString read(const Json &json, std::string_view key) { return trimmedText(json, key); }
    // Trimming happens on reading alone, so spaces put into a member by other code are written out
    // unchanged.
    static Json write(const QString &value) { return value; }
};

// Keeps the order of the list and its duplicates; elements that are blank after trimming are
// dropped, so [" A ", "", "A"] gives "A" twice.
QStringList aliasesOf(const Json &json, std::string_view key) {
    QStringList names;
    if (const Json *aliases = present(json, key)) {
        // Checked before the loop because iterating over a JSON scalar visits the scalar itself,
        // which would turn a plain text into a single alias.
        if (!aliases->is_array()) {
            throwWrongKind(key, "list", *aliases);
        }
        for (const Json &alias : *aliases) {
            // A null element is no name; its text form "null" would become a false alias.
            if (alias.is_null()) {
                continue;
            }
            const QString text = textForm(alias).trimmed();
            if (!text.isEmpty()) {
                names.push_back(text);
            }
        }
    }
    return names;
}

// A missing text stays nullopt, while one made of spaces becomes a present but empty string.
std::optional<QString> trimmedOptText(const Json &json, std::string_view key) {
    const auto text = optText(json, key);
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

const auto kPublicationFields = record_fields::fieldTable<ClubBrandPublication>(
    record_fields::field("club_key", &ClubBrandPublication::clubKey, TrimmedText{}),
    record_fields::field("display_name", &ClubBrandPublication::displayName, TrimmedText{}),
    record_fields::field("abbreviation", &ClubBrandPublication::abbreviation, TrimmedText{}),
    record_fields::field("aliases", &ClubBrandPublication::aliases,
                         record_fields::Custom{&aliasesOf, [](const QStringList &names) { return Json(names); }}),
    record_fields::field("logo_path", &ClubBrandPublication::logoPath, TrimmedText{}),
    record_fields::field("logo_revision", &ClubBrandPublication::logoRevision, TrimmedText{}),
    record_fields::field("official_website_url", &ClubBrandPublication::officialWebsiteUrl,
                         record_fields::Custom{&trimmedOptText, &textOrNull}),
    record_fields::field("attribution_label", &ClubBrandPublication::attributionLabel, TrimmedText{}),
    record_fields::field("is_partner", &ClubBrandPublication::isPartner,
                         record_fields::Custom{&isTrue, [](bool partner) { return Json(partner); }}));

} // namespace

ClubBrandPublication ClubBrandPublication::fromJson(const Json &json) {
    return kPublicationFields.read(json);
}

Json ClubBrandPublication::toJson() const {
    return kPublicationFields.write(*this);
}

ClubSuggestion ClubSuggestion::fromJson(const Json &json) {
    ClubSuggestion suggestion;
    suggestion.name = trimmedText(json, "name");
    suggestion.abbreviation = trimmedText(json, "abbreviation");
    if (const auto color = optText(json, "primaryColor")) {
        suggestion.primaryColor = color->trimmed();
    }
    return suggestion;
}

std::vector<ClubSuggestion> ClubSuggestion::readDirectory() {
    QFile file(directoryResourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("club directory unreadable"), QStringLiteral("club_directory_missing"));
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is no array and so
    // ends in the AppException below.
    const Json list = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!list.is_array()) {
        throw AppException(QStringLiteral("club directory is no list"), QStringLiteral("club_directory_missing"));
    }
    std::vector<ClubSuggestion> clubs;
    // Keeps the order of the list and filters nothing, so an entry without a name still appears,
    // with an empty name.
    for (const Json &entry : list) {
        clubs.push_back(fromJson(entry));
    }
    return clubs;
}

} // namespace quorvel
