#pragma once

#include "models/club_branding.h"
#include "models/competition.h"
#include "models/game.h"
#include "utils/json_utils.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

// The rules of planning games, seasons and competitions that need no screen: kick-off checks,
// the two legs of a cup tie, the season list's pages, the editor's suggestions and the finish
// screen's numbers.
namespace quorvel::planning {

// Why a kick-off text is refused; nullopt when it is a time of day.
enum class KickoffError { format, range };
// The trimmed text must read H:MM or HH:MM within 00:00 and 23:59.
std::optional<KickoffError> kickoffError(const QString &text);
// Both parts of the trimmed text left-padded to two digits ("7:45" gives "07:45", "14:00:00"
// "14:00"); a text without a colon comes back trimmed, an empty one empty. No range check.
QString normalizeTime(const QString &text);

// The moment of a leg: the local day of date at the kick-off's hour and minute.
QDateTime legMoment(QDate date, const QString &normalizedKickoff);
// The proposal for the second leg: exactly 604800 seconds after the first leg's date value, so
// across a daylight-saving change it is not the same wall time seven days later.
QDateTime proposedReturnDate(const QDateTime &firstLegDate);

// What the editor holds when it builds the two legs of a tie.
struct TieInput {
    QDate firstLegDate;
    QString kickoff; // normalised
    QString location;
    QString homeTeam;
    QString homeAbbreviation;
    QString guestTeam;
    QString guestAbbreviation;
    QString ownTeamSide; // "home" or "away"
    std::optional<GameSecurityCategory> securityCategory;
    std::optional<QString> firstLegLayoutId;
    QString totalSpectators;
    QString guestSpectators;
    QString referee;
    QString assistant1;
    QString assistant2;
    QString fourthOfficial;
    QDate returnDate;
    QString returnKickoff; // as typed
    QString returnStadium;
    std::optional<QString> returnLegLayoutId;
};
// The sixteen keys of the first leg, texts trimmed, "" for no category or layout.
Json firstLegMap(const TieInput &input);
// The ten keys of the second leg: teams and abbreviations swapped, own side flipped.
Json secondLegMap(const TieInput &input);
// The side the own club plays on in the second leg.
QString returnSide(const QString &ownTeamSide);

// The season list's pages.
inline constexpr QLatin1String kPageUpcoming{"upcoming"};
inline constexpr QLatin1String kPagePast{"past"};
inline constexpr QLatin1String kPageAll{"all"};
// The game's date at the hour and minute of its time text (0 for a part that is no number);
// nullopt without a date.
std::optional<QDateTime> resolveGameDateTime(const Game &game);
// The games of a page: finished games ("gameday_finish") are past, all others upcoming; searched
// by team names and location; upcoming earliest first, the others latest first, undated last.
std::vector<Game> seasonGamesPage(const std::vector<Game> &games, const QString &page, const QString &query);
// How many games seasonGamesPage lists, without ordering them.
int seasonGamesPageCount(const std::vector<Game> &games, const QString &page, const QString &query);

// One team suggestion of the editor.
struct TeamSuggestion {
    QString team;
    QString abbreviation;
    bool operator==(const TeamSuggestion &) const = default;
};
struct EditorSuggestions {
    std::vector<TeamSuggestion> teams;
    QStringList locations;
    QStringList referees;
    QStringList assistants;
    QStringList fourthOfficials;
};
// The name under which two spellings of a club count as one: lower case, accents and umlauts to
// their plain letter, "ß" to "ss", only letters and digits kept.
QString normalizedClubName(const QString &name);
// The directory first; a name new to it is added; a known name with a non-empty abbreviation
// takes that abbreviation (the last one wins). Sorted by lower-case name.
std::vector<ClubSuggestion> mergeClubDirectory(const std::vector<ClubSuggestion> &directory,
                                               const std::vector<ClubSuggestion> &custom);
struct FormTeams {
    QString homeTeam;
    QString homeAbbreviation;
    QString guestTeam;
    QString guestAbbreviation;
};
// games newest created first; the oldest game's abbreviation wins over newer ones, the form's
// over every game's. A team named only in the form is no suggestion.
EditorSuggestions buildSuggestions(const std::vector<Game> &games, const std::vector<ClubSuggestion> &directory,
                                   const FormTeams &form);
// A team name field's options: the first 8 names for an empty text, else the first 12 that
// contain it (trimmed, any case).
QStringList teamOptions(const std::vector<TeamSuggestion> &teams, const QString &typed);
// The first suggestion named text in any case gives a non-empty abbreviation.
std::optional<QString> abbreviationFor(const std::vector<TeamSuggestion> &teams, const QString &text, bool ignoreCase);
// Any other suggestion field: nothing for an empty text, else every entry containing it.
QStringList fieldOptions(const QStringList &entries, const QString &typed);

// The finish screen's number fields: empty is no value; digits read as a whole number; a text
// that does not read as one is no value.
std::optional<qint64> readWholeNumber(const QString &text);
enum class FinishRefusal { invalidNumber, guestAboveTotal };
std::optional<FinishRefusal> finishRefusal(std::optional<qint64> homeGoals, std::optional<qint64> guestGoals,
                                           std::optional<qint64> total, std::optional<qint64> guests);

// An organisation keeps at most this many competitions.
inline constexpr int kCompetitionLimit = 5;
// A deletion the backend refused because rows still name the competition: a foreign key's refusal
// (SQLSTATE 23503), told by its type and code.
bool isDeleteBlockedByLinkedGames(const std::exception_ptr &failure);

} // namespace quorvel::planning
