/*
 * Gives each queued write to units, stadium locations, competitions and seasons a typed struct and
 * a table that maps its members to stored keys. A payload derives from Payload of itself, and its
 * static fields() pairs each key with a member pointer; a member left out of that list is not
 * stored. Most payloads fix their operation in kType, while UnitChange carries it as a member
 * because it serves two. Field groups shared by several operations are plain structs that a
 * payload embeds with flat. No list here has a gameId or affectedCount key, the two payload keys
 * the outbox queries look at for ordering by game and for the pending count.
 */
#pragma once

// Outbox payloads of the catalogue writes: units, stadium locations, competitions and seasons.
// The backend writes and the local-first repositories both queue them; keys only one of them
// writes are stored only when set.

#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

using OptText = std::optional<QString>;

// Has neither a Payload base nor a kType, so it cannot be queued by itself; UnitChange embeds it.
// Every member is optional, name included, so an update need not carry a name.
struct UnitFields {
    OptText name;
    OptText icon;
    OptText description;
    OptText abbreviation;
    OptText defaultResponsible;
    OptText phoneNumber;
    OptText iconUrl;

    static constexpr auto fields() {
        using S = UnitFields;
        // The key strings are what rows already in the local database hold. A member can be
        // renamed freely, but a renamed key no longer matches operations queued before the change.
        return std::tuple{nullable("name", &S::name),
                          nullable("icon", &S::icon),
                          nullable("description", &S::description),
                          nullable("abbreviation", &S::abbreviation),
                          nullable("defaultResponsible", &S::defaultResponsible),
                          nullable("phoneNumber", &S::phoneNumber),
                          nullable("iconUrl", &S::iconUrl)};
    }
};

// createUnit and updateUnit: a create names the unit by id and its organisation, an update by
// unitId; the local write names both.
struct UnitChange : Payload<UnitChange> {
    // id and unitId are both optional because one struct covers create and update. Nothing here
    // checks that the one the chosen type needs is set, so the code that fills the struct has to
    // see to it.
    OptText id;
    OptText unitId;
    OptText organizationId;
    UnitFields unit;
    OptText createdAt;
    // An update that writes every optional field, empty ones included.
    std::optional<bool> replaceAll;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::createUnit, OperationType::updateUnit> type{};

    static constexpr auto fields() {
        using S = UnitChange;
        // flat puts the unit's keys beside id and unitId instead of under a key of their own, so a
        // key added to UnitFields must not repeat one listed here.
        return std::tuple{
            whenSet("id", &S::id), whenSet("unitId", &S::unitId),       whenSet("organizationId", &S::organizationId),
            flat(&S::unit),        whenSet("createdAt", &S::createdAt), whenSet("replaceAll", &S::replaceAll)};
    }
};

// Carries only identifiers. unitId is the same key an update uses, not the id key of a create.
struct DeleteUnit : Payload<DeleteUnit> {
    static constexpr OperationType kType = OperationType::deleteUnit;

    QString unitId;
    OptText organizationId;

    static constexpr auto fields() {
        using S = DeleteUnit;
        return std::tuple{required("unitId", &S::unitId), whenSet("organizationId", &S::organizationId)};
    }
};

// createStadiumLocation names the new location by id, updateStadiumLocation by locationId.
struct StadiumLocationFields {
    // name and color are plain strings listed as required, and the create and the update both
    // embed this group. An update that only moves a location, say to latitude 48.1 and longitude
    // 11.5, must therefore still fill in both of them.
    QString name;
    OptText description;
    OptText shortName;
    QString color;
    OptText positionTag;
    // Optional so that 0.0, a real coordinate, stays distinct from no position. The two are set
    // independently, so code that reads them must test both.
    std::optional<double> latitude;
    std::optional<double> longitude;

    static constexpr auto fields() {
        using S = StadiumLocationFields;
        return std::tuple{required("name", &S::name),
                          nullable("description", &S::description),
                          nullable("shortName", &S::shortName),
                          required("color", &S::color),
                          nullable("positionTag", &S::positionTag),
                          nullable("latitude", &S::latitude),
                          nullable("longitude", &S::longitude)};
    }
};

struct CreateStadiumLocation : Payload<CreateStadiumLocation> {
    static constexpr OperationType kType = OperationType::createStadiumLocation;

    OptText mutationId;
    // Optional here, whereas the update and the delete require their locationId.
    OptText id;
    QString organizationId;
    StadiumLocationFields location;

    static constexpr auto fields() {
        using S = CreateStadiumLocation;
        return std::tuple{whenSet("mutationId", &S::mutationId), nullable("id", &S::id),
                          required("organizationId", &S::organizationId), flat(&S::location)};
    }
};

struct UpdateStadiumLocation : Payload<UpdateStadiumLocation> {
    static constexpr OperationType kType = OperationType::updateStadiumLocation;

    OptText mutationId;
    QString locationId;
    // Optional, unlike in the create: locationId already names the record.
    OptText organizationId;
    StadiumLocationFields location;

    static constexpr auto fields() {
        using S = UpdateStadiumLocation;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("locationId", &S::locationId),
                          whenSet("organizationId", &S::organizationId), flat(&S::location)};
    }
};

struct DeleteStadiumLocation : Payload<DeleteStadiumLocation> {
    static constexpr OperationType kType = OperationType::deleteStadiumLocation;

    OptText mutationId;
    QString locationId;
    OptText organizationId;

    static constexpr auto fields() {
        using S = DeleteStadiumLocation;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("locationId", &S::locationId),
                          whenSet("organizationId", &S::organizationId)};
    }
};

// createCompetition. The local-first repository queues its updates in this form as well.
struct CreateCompetition : Payload<CreateCompetition> {
    // Since repository updates are queued in this form too, this type on a row does not prove that
    // the competition is new.
    static constexpr OperationType kType = OperationType::createCompetition;

    OptText mutationId;
    OptText competitionId;
    QString organizationId;
    QString name;
    OptText createdAt;
    OptText competitionType;
    OptText tieBreakMode;
    // A plain bool, so a caller that never touches it queues false. An update queued in this form
    // thus cannot express "not given"; UpdateCompetition can.
    bool awayGoalsRule = false;

    static constexpr auto fields() {
        using S = CreateCompetition;
        return std::tuple{whenSet("mutationId", &S::mutationId),
                          nullable("competitionId", &S::competitionId),
                          required("organizationId", &S::organizationId),
                          required("name", &S::name),
                          whenSet("createdAt", &S::createdAt),
                          nullable("competitionType", &S::competitionType),
                          nullable("tieBreakMode", &S::tieBreakMode),
                          nullable("awayGoalsRule", &S::awayGoalsRule)};
    }
};

struct UpdateCompetition : Payload<UpdateCompetition> {
    static constexpr OperationType kType = OperationType::updateCompetition;

    OptText mutationId;
    QString competitionId;
    QString name;
    OptText organizationId;
    OptText competitionType;
    OptText tieBreakMode;
    // Three states: true, false and not given. Making it a plain bool would turn an update that
    // does not mention the rule into one that says false.
    std::optional<bool> awayGoalsRule;

    static constexpr auto fields() {
        using S = UpdateCompetition;
        // organizationId is nullable here, as in DeleteCompetition, but whenSet in the stadium and
        // season updates. whenSet leaves the key out when the member is empty, so exchanging the
        // two helpers can change which keys a stored payload has.
        return std::tuple{whenSet("mutationId", &S::mutationId),
                          required("competitionId", &S::competitionId),
                          required("name", &S::name),
                          nullable("organizationId", &S::organizationId),
                          nullable("competitionType", &S::competitionType),
                          nullable("tieBreakMode", &S::tieBreakMode),
                          nullable("awayGoalsRule", &S::awayGoalsRule)};
    }
};

struct DeleteCompetition : Payload<DeleteCompetition> {
    static constexpr OperationType kType = OperationType::deleteCompetition;

    OptText mutationId;
    QString competitionId;
    OptText organizationId;

    static constexpr auto fields() {
        using S = DeleteCompetition;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("competitionId", &S::competitionId),
                          nullable("organizationId", &S::organizationId)};
    }
};

struct CreateGameSeason : Payload<CreateGameSeason> {
    static constexpr OperationType kType = OperationType::createGameSeason;

    OptText mutationId;
    // Optional on create only; the other season payloads require it, as they act on a season that
    // already exists.
    OptText seasonId;
    QString organizationId;
    QString season;

    static constexpr auto fields() {
        using S = CreateGameSeason;
        return std::tuple{whenSet("mutationId", &S::mutationId), nullable("seasonId", &S::seasonId),
                          required("organizationId", &S::organizationId), required("season", &S::season)};
    }
};

struct UpdateGameSeason : Payload<UpdateGameSeason> {
    static constexpr OperationType kType = OperationType::updateGameSeason;

    OptText mutationId;
    QString seasonId;
    OptText organizationId;
    // Required, so an update always restates the season text, even if that did not change.
    QString season;

    static constexpr auto fields() {
        using S = UpdateGameSeason;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("seasonId", &S::seasonId),
                          whenSet("organizationId", &S::organizationId), required("season", &S::season)};
    }
};

// deleteGameSeason.
struct SeasonRef : Payload<SeasonRef> {
    // Despite the struct's general name, this ties it to deletion: reusing it for another
    // operation that needs just a seasonId would queue a delete.
    static constexpr OperationType kType = OperationType::deleteGameSeason;

    OptText mutationId;
    QString seasonId;
    OptText organizationId;

    static constexpr auto fields() {
        using S = SeasonRef;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("seasonId", &S::seasonId),
                          whenSet("organizationId", &S::organizationId)};
    }
};

// Lists the same keys as SeasonRef but needs its own struct because kType belongs to the type. It
// also requires organizationId, which a delete may leave out.
struct SetCurrentGameSeason : Payload<SetCurrentGameSeason> {
    static constexpr OperationType kType = OperationType::setCurrentGameSeason;

    OptText mutationId;
    QString seasonId;
    QString organizationId;

    static constexpr auto fields() {
        using S = SetCurrentGameSeason;
        return std::tuple{whenSet("mutationId", &S::mutationId), required("seasonId", &S::seasonId),
                          required("organizationId", &S::organizationId)};
    }
};

} // namespace quorvel::outbox::payloads

namespace quorvel::outbox_payloads {
using outbox::payloads::UnitFields;
} // namespace quorvel::outbox_payloads
