#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>

// The console's cross-club rows as records, each read from the backend's row through one field
// table, so that the screens hold no JSON and every key is spelled once.
namespace quorvel {

// A game of the console's games list and overview, with its club's name.
struct AdminGame {
    QString id;
    QString organizationId;
    // The day and the clock as stored ("2024-05-01", "18:30:00").
    QString gameDate;
    QString gameTime;
    QString location;
    QString homeTeam;
    QString guestTeam;
    QString homeAbbreviation;
    QString guestAbbreviation;
    QString status;
    // The phases' times as stored; empty when the phase has not come.
    QString kickoffAt;
    QString firstHalfEndAt;
    QString secondHalfStartAt;
    QString fullTimeAt;
    QString createdAt;
    std::optional<QString> homeScore;
    std::optional<QString> guestScore;
    // The club's name from the joined organisation; empty without one.
    QString organizationName;

    static AdminGame fromJson(const Json &row);
};

// A person of the console's members list: a club user or a private account, with the name of
// the club the row belongs to ("-" where that club is gone).
struct AdminMember {
    QString id;
    QString organizationId;
    QString firstName;
    QString lastName;
    QString memberNumber;
    QString email;
    QString phoneE164;
    // When the phone number was confirmed; empty while it is not.
    QString phoneVerifiedAt;
    QString accountType;
    QString authUserId;
    std::optional<QString> description;
    QString createdAt;
    QString updatedAt;
    QString privacyPolicyAcceptedAt;
    QString licenseAgreementAcceptedAt;
    QString organizationName;

    static AdminMember fromJson(const Json &row);
};

// A club of the console's pickers: its row id, name and club id.
struct AdminOrganizationChoice {
    QString id;
    QString name;
    QString organizationId;

    static AdminOrganizationChoice fromJson(const Json &row);
};

// The push server function's answer: whether it sent, the code of its refusal, how many
// devices it reached. Anything but an object with "success": true is a refusal.
struct AdminPushAnswer {
    bool success = false;
    QString error;
    qint64 recipients = 0;

    static AdminPushAnswer fromJson(const Json &answer);
};

// The maintenance procedure's answer: whether it saved, and the words of its refusal.
struct AdminMaintenanceAnswer {
    bool success = false;
    QString message;

    static AdminMaintenanceAnswer fromJson(const Json &answer);
};

} // namespace quorvel
