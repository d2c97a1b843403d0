#pragma once

#include "models/game.h"
#include "models/unit.h"
#include "services/repositories/offline_game_repository.h"
#include "utils/json_utils.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// The rules of the workspace's editing tabs that need no screen: the game data form (filling,
// change detection, the kick-off time and what a save writes), the units tab's selection, and
// the settings tab's status and clock lines.
namespace quorvel::workspace_edit {

// The game data form's texts and choices, compared as a whole for unsaved changes.
struct GameDataForm {
    QString homeTeam, homeAbbreviation, guestTeam, guestAbbreviation;
    QString location, totalSpectators, guestSpectators;
    QString referee, assistant1, assistant2, fourthOfficial;
    QString comment;
    QString gameTime;
    QString gameDate; // dd.MM.yyyy, display only
    QString homeScore, guestScore;
    std::optional<QDate> selectedDate;
    std::optional<QString> competitionId;
    QString ownTeamSide = QStringLiteral("home");
    std::optional<GameSecurityCategory> securityCategory;

    bool operator==(const GameDataForm &) const = default;
};

// The form as the game fills it; the comment is kept from the form given. A game without a
// kick-off time leaves the field empty, so a save never invents one.
GameDataForm formFromGame(const Game &game, const QString &comment);
// Whether what a save writes differs: every text and the three choices. The date counts through
// its text.
bool formChanged(const GameDataForm &form, const GameDataForm &saved);

// The kick-off time shown for a stored one: "18:30:00" shows "18:30", "9:05" stays; a text of
// another form shows as is.
QString kickoffForField(const QString &stored);
enum class KickoffProblem { format, range };
// What a save writes for the typed kick-off: none for an empty text, else HH:MM ("7:30" gives
// "07:30"), or why it cannot be written.
std::variant<std::optional<QString>, KickoffProblem> kickoffForSave(const QString &typed);
// The catalogue key of a kick-off problem.
const char *kickoffProblemKey(KickoffProblem problem);

// A whole number typed in a number field; none when empty or not a number.
std::optional<qint64> numberFromField(const QString &text);
// What the save hands the offline game repository (the comment is written separately): only
// the fields that differ from the form as it was filled, so a value another device wrote
// meanwhile is not written back. An emptied field clears its value; an emptied score is 0. The
// date goes as the calendar date it is. The time must already be checked.
GameUpdateArgs updateArgsFromForm(const GameDataForm &form, const GameDataForm &saved,
                                  const std::optional<QString> &gameTime);
// Whether the arguments write anything.
bool writesGameData(const GameUpdateArgs &args);
// The game as the repository is to start from: the values the arguments clear are empty.
Game withClearedFields(Game game, const GameUpdateArgs &args);
// The form after a newer game: the fields the member has not edited show the new values, the
// edited ones keep the member's text. Returns the new saved state (the comment stays).
GameDataForm takeNewerGame(GameDataForm &form, const GameDataForm &saved, const Game &newer);
// The saved state once a save of written, begun from filled, is stored: the fields the save
// wrote take the written values, the others stay as saved now (a newer game may have moved them).
GameDataForm savedAfter(const GameDataForm &saved, const GameDataForm &written, const GameDataForm &filled);

// The catalogue keys of the editor's field checks, or nullptr when the value passes.
const char *teamNameError(const QString &text);
const char *abbreviationError(const QString &text);
const char *competitionError(const std::optional<QString> &competitionId);
// Empty passes (the save writes no time); otherwise H:MM or HH:MM within the day.
const char *kickoffFieldError(const QString &text);

// Team name options: names containing the typed text in any case (all for an empty text),
// without the exact text, sorted by lower-case form; at most 12 with a text, 8 without.
QStringList teamNameCandidates(const QStringList &names, const QString &typed);

// The units picked for one game with their game-day contacts, and the copies as last loaded or
// saved. Every picked id has an entry in both maps; the copies are separate values.
struct UnitsSelection {
    QStringList selected;
    QHash<QString, QString> responsibles;
    QHash<QString, QString> phones;
    QStringList savedSelected;
    QHash<QString, QString> savedResponsibles;
    QHash<QString, QString> savedPhones;

    bool isPicked(const QString &unitId) const { return selected.contains(unitId); }
    // Unpicks a picked unit; picks another with the unit's own contacts.
    void toggle(const Unit &unit);
    // The texts as given: an emptied phone number stays empty.
    void edit(const QString &unitId, const QString &responsible, const QString &phone);
    // The count, the set of ids or a picked unit's contact differ from the saved copies; the
    // order of the picks does not count.
    bool changed() const;
    // Selection and copies taken from the game's assignment, in its order.
    static UnitsSelection fromGameUnits(const std::vector<GameUnit> &units);
    bool sameAs(const UnitsSelection &other) const;
    void markSaved();
};

// The assignment of the picked units in pick order; a picked unit missing from the loaded units
// fails the whole save.
std::vector<Json> unitAssignment(const UnitsSelection &selection, const std::vector<Unit> &available);
// A unit matches when its name, description, default responsible or phone number contains the
// text in any case; an empty text matches every unit.
bool unitMatches(const Unit &unit, const QString &query);

// The catalogue key of the status line for a game status.
const char *statusTextKey(const std::optional<QString> &status);
struct ClockLine {
    QString time;       // mm:ss
    const char *suffix; // catalogue key of the suffix
};
// The settings tab's clock line at a moment; extra time keeps the second half's suffix.
ClockLine clockLine(const Game &game, const Timestamp &at);

} // namespace quorvel::workspace_edit
