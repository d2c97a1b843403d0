#include "models/club_branding.h"

#include "models/record_read.h"
#include "utils/errors.h"

#include <QFile>

namespace quorvel {

using namespace record_read;

namespace {

QString trimmedText(const Json &json, std::string_view key) {
    return textOr(json, key, QString()).trimmed();
}

} // namespace

ClubBrandPublication ClubBrandPublication::fromJson(const Json &json) {
    ClubBrandPublication publication;
    publication.clubKey = trimmedText(json, "club_key");
    publication.displayName = trimmedText(json, "display_name");
    publication.abbreviation = trimmedText(json, "abbreviation");
    if (const Json *aliases = present(json, "aliases")) {
        if (!aliases->is_array()) {
            throwWrongKind("aliases", "list", *aliases);
        }
        for (const Json &alias : *aliases) {
            // A null element is no name; its text form "null" would become a false alias.
            if (alias.is_null()) {
                continue;
            }
            const QString text = textForm(alias).trimmed();
            if (!text.isEmpty()) {
                publication.aliases.push_back(text);
            }
        }
    }
    publication.logoPath = trimmedText(json, "logo_path");
    publication.logoRevision = trimmedText(json, "logo_revision");
    if (const auto website = optText(json, "official_website_url")) {
        publication.officialWebsiteUrl = website->trimmed();
    }
    publication.attributionLabel = trimmedText(json, "attribution_label");
    publication.isPartner = isTrue(json, "is_partner");
    return publication;
}

Json ClubBrandPublication::toJson() const {
    Json json = Json::object();
    json["club_key"] = clubKey;
    json["display_name"] = displayName;
    json["abbreviation"] = abbreviation;
    json["aliases"] = aliases;
    json["logo_path"] = logoPath;
    json["logo_revision"] = logoRevision;
    json["official_website_url"] = textOrNull(officialWebsiteUrl);
    json["attribution_label"] = attributionLabel;
    json["is_partner"] = isPartner;
    return json;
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
    const Json list = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!list.is_array()) {
        throw AppException(QStringLiteral("club directory is no list"), QStringLiteral("club_directory_missing"));
    }
    std::vector<ClubSuggestion> clubs;
    for (const Json &entry : list) {
        clubs.push_back(fromJson(entry));
    }
    return clubs;
}

} // namespace quorvel
