#pragma once

#include "utils/json_utils.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// A club whose brand is published on the backend, a row of "club_brand_publications".
struct ClubBrandPublication {
    QString clubKey;
    QString displayName;
    QString abbreviation;
    QStringList aliases;
    QString logoPath; // in the backend's club brand storage
    QString logoRevision;
    std::optional<QString> officialWebsiteUrl;
    QString attributionLabel;
    bool isPartner = false;

    static ClubBrandPublication fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const ClubBrandPublication &) const = default;
};

// One club of the club directory shipped with the application.
struct ClubSuggestion {
    QString name;
    QString abbreviation;
    std::optional<QString> primaryColor; // "#" and six hexadecimal digits

    // Where the shipped directory (a JSON list of these objects) is found among the resources.
    static inline const QString directoryResourcePath =
        QStringLiteral(":/assets/data/german_club_directory_2026_27.json");

    static ClubSuggestion fromJson(const Json &json);
    // The shipped directory; raises AppException "club_directory_missing" when it cannot be read
    // or is no list.
    static std::vector<ClubSuggestion> readDirectory();

    bool operator==(const ClubSuggestion &) const = default;
};

} // namespace quorvel
