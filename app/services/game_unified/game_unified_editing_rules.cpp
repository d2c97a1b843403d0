/*
 * Turns a game into the texts of an edit form, checks what was typed and builds an update from
 * just the fields that differ from the saved form. formFromGame fills the form and
 * updateArgsFromForm compares it with its baseline. savedAfter and takeNewerGame move that
 * baseline on after a save or when a newer game arrives. UnitsSelection keeps the picked units
 * beside their saved copy in the same way, and unitAssignment turns them into JSON entries. The
 * functions work on the values passed in and share only constant tables and patterns.
 */
#include "services/game_unified/game_unified_editing_rules.h"

#include "models/game_time_calculator.h"
#include "services/core/service_errors.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>

namespace quorvel::workspace_edit {

namespace editing_rules {

QString optionalText(const std::optional<QString> &value) {
    return value.value_or(QString());
}

QString numberText(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QString();
}

std::optional<QString> noneWhenEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Seconds may follow but are not captured: "18:30" and "18:30:00" both give "18" and "30".
const QRegularExpression &storedKickoffPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::\\d{2})?$"));
    return pattern;
}

// Unlike the stored form, typed text may not carry seconds, so "18:30:00" does not match.
const QRegularExpression &typedKickoffPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    return pattern;
}

// A missing entry reads as empty text, so changed() treats a unit without an entry like one whose
// text is empty.
QString contactOf(const QHash<QString, QString> &map, const QString &id) {
    return map.value(id);
}

} // namespace editing_rules

using namespace editing_rules;

// Missing values become empty texts, so the form cannot tell unset from empty. The comment is
// passed in because it does not come from the game.
GameDataForm formFromGame(const Game &game, const QString &comment) {
    GameDataForm form;
    form.homeTeam = game.homeTeam;
    form.homeAbbreviation = optionalText(game.homeAbbreviation);
    form.guestTeam = game.guestTeam;
    form.guestAbbreviation = optionalText(game.guestAbbreviation);
    form.location = optionalText(game.location);
    form.totalSpectators = numberText(game.totalSpectators);
    form.guestSpectators = numberText(game.guestSpectators);
    form.referee = optionalText(game.referee);
    form.assistant1 = optionalText(game.assistant1);
    form.assistant2 = optionalText(game.assistant2);
    form.fourthOfficial = optionalText(game.fourthOfficial);
    form.comment = comment;
    // Trimmed first, because the stored pattern is anchored at both ends and would not match with
    // blanks around the time.
    form.gameTime = kickoffForField(optionalText(game.gameTime).trimmed());
    // The picked day and its text are set together; without a valid date both stay empty.
    if (game.gameDate) {
        const QDate day = QDate::fromString(game.gameDate->toIsoDate(), Qt::ISODate);
        if (day.isValid()) {
            form.selectedDate = day;
            form.gameDate = day.toString(QStringLiteral("dd.MM.yyyy"));
        }
    }
    form.homeScore = numberText(game.homeScore);
    form.guestScore = numberText(game.guestScore);
    form.competitionId = game.competitionId;
    // An empty side shows as "home". A baseline filled by this function gets the same default, so
    // the default alone does not count as a change.
    form.ownTeamSide = game.ownTeamSide.isEmpty() ? QStringLiteral("home") : game.ownTeamSide;
    form.securityCategory = game.securityCategory;
    return form;
}

// Works on copies so that the picked date can be dropped from both sides before comparing.
// Everything else the form's == covers still counts.
bool formChanged(const GameDataForm &form, const GameDataForm &saved) {
    GameDataForm a = form;
    GameDataForm b = saved;
    // The picked date shows in its text; the text decides.
    a.selectedDate.reset();
    b.selectedDate.reset();
    return !(a == b);
}

// Cuts the seconds off for display: "18:30:00" becomes "18:30". Text that does not look like a
// time is returned unchanged, so the field shows what is stored.
QString kickoffForField(const QString &stored) {
    if (stored.isEmpty()) {
        return {};
    }
    const QRegularExpressionMatch match = storedKickoffPattern().match(stored);
    return match.hasMatch() ? match.captured(1) + QLatin1Char(':') + match.captured(2) : stored;
}

// Gives one of three outcomes: an empty optional for blank text (no kickoff time), the time as
// HH:mm, or the problem found. "7:05" becomes "07:05", "7:5" is a format problem and "24:00" a
// range problem.
std::variant<std::optional<QString>, KickoffProblem> kickoffForSave(const QString &typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        return std::optional<QString>();
    }
    const QRegularExpressionMatch match = typedKickoffPattern().match(text);
    if (!match.hasMatch()) {
        return KickoffProblem::format;
    }
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    // The pattern limits only the number of digits, so "99:99" gets this far and has to be refused
    // by value.
    if (hour > 23 || minute > 59) {
        return KickoffProblem::range;
    }
    return std::optional<QString>(
        QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
}

const char *kickoffProblemKey(KickoffProblem problem) {
    return problem == KickoffProblem::format ? "wsEditTimeFormat" : "wsEditTimeRange";
}

// Blank text, text with other characters such as "12a" and numbers too large for 64 bits all give
// none. Callers that treat blank as a value of its own must test for it first.
std::optional<qint64> numberFromField(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

namespace editing_rules {

// The form's texts that a save writes one to one, with their argument and payload key.
struct TextField {
    // Pointers to members let one loop read the form and fill the arguments; the key is what goes
    // into clearedFields when the text was emptied.
    QString GameDataForm::*form;
    std::optional<QString> GameUpdateArgs::*arg;
    const char *key;
};
// The array size is fixed, so a further row needs a larger number here. A text added here also
// belongs in kFormTexts, or the merges below will pass over it.
const std::array<TextField, 9> kTextFields{{
    {&GameDataForm::homeTeam, &GameUpdateArgs::homeTeam, "homeTeam"},
    {&GameDataForm::homeAbbreviation, &GameUpdateArgs::homeAbbreviation, "homeAbbreviation"},
    {&GameDataForm::guestTeam, &GameUpdateArgs::guestTeam, "guestTeam"},
    {&GameDataForm::guestAbbreviation, &GameUpdateArgs::guestAbbreviation, "guestAbbreviation"},
    {&GameDataForm::location, &GameUpdateArgs::location, "location"},
    {&GameDataForm::referee, &GameUpdateArgs::referee, "referee"},
    {&GameDataForm::assistant1, &GameUpdateArgs::assistant1, "assistant1"},
    {&GameDataForm::assistant2, &GameUpdateArgs::assistant2, "assistant2"},
    {&GameDataForm::fourthOfficial, &GameUpdateArgs::fourthOfficial, "fourthOfficial"},
}};

// Every text of the form but the comment, which is loaded and saved on its own.
constexpr std::array kFormTexts{
    &GameDataForm::homeTeam,          &GameDataForm::homeAbbreviation, &GameDataForm::guestTeam,
    &GameDataForm::guestAbbreviation, &GameDataForm::location,         &GameDataForm::totalSpectators,
    &GameDataForm::guestSpectators,   &GameDataForm::referee,          &GameDataForm::assistant1,
    &GameDataForm::assistant2,        &GameDataForm::fourthOfficial,   &GameDataForm::gameTime,
    &GameDataForm::gameDate,          &GameDataForm::homeScore,        &GameDataForm::guestScore,
    &GameDataForm::ownTeamSide,
};

} // namespace editing_rules

// An unchanged field is left unset in the result, a changed one gets its value, and an emptied one
// is named in clearedFields. With "Arena" saved as location, typing "Nord" sets args.location,
// while emptying the field adds "location" to the cleared keys. gameTime is the value to store for
// the kickoff, passed separately from the form's raw text.
GameUpdateArgs updateArgsFromForm(const GameDataForm &form, const GameDataForm &saved,
                                  const std::optional<QString> &gameTime) {
    GameUpdateArgs args;
    for (const TextField &field : kTextFields) {
        const QString &typed = form.*field.form;
        if (typed == saved.*field.form) {
            continue;
        }
        if (typed.isEmpty()) {
            args.clearedFields << QString::fromLatin1(field.key);
        } else {
            args.*field.arg = typed;
        }
    }
    // The text tells whether the date changed; the value comes from the picked day, so the text is
    // never parsed.
    if (form.gameDate != saved.gameDate && form.selectedDate) {
        args.gameDate = Timestamp::fromCalendarDate(*form.selectedDate);
    }
    // The raw texts decide whether there is a change, but the passed value is what gets written.
    // No value means the stored time is to be cleared.
    if (form.gameTime != saved.gameTime) {
        if (gameTime) {
            args.gameTime = gameTime;
        } else {
            args.clearedFields << QStringLiteral("gameTime");
        }
    }
    // Blanks alone count as emptied. This is tested before parsing, because numberFromField gives
    // none for blank text and the clearing would be lost.
    const auto number = [&args](const QString &typed, const QString &before, std::optional<qint64> &into,
                                const char *key) {
        if (typed == before) {
            return;
        }
        if (typed.trimmed().isEmpty()) {
            args.clearedFields << QString::fromLatin1(key);
        } else {
            into = numberFromField(typed);
        }
    };
    number(form.totalSpectators, saved.totalSpectators, args.totalSpectators, "totalSpectators");
    number(form.guestSpectators, saved.guestSpectators, args.guestSpectators, "guestSpectators");
    // A score has no empty state: an emptied one is no goals.
    const auto score = [](const QString &typed, const QString &before) -> std::optional<qint64> {
        // None means unchanged here, while an emptied score is a real 0: going from "2" to ""
        // writes 0 and adds no cleared key.
        if (typed == before) {
            return std::nullopt;
        }
        return typed.trimmed().isEmpty() ? std::optional<qint64>(0) : numberFromField(typed);
    };
    args.homeScore = score(form.homeScore, saved.homeScore);
    args.guestScore = score(form.guestScore, saved.guestScore);
    if (form.competitionId != saved.competitionId) {
        args.competitionId = form.competitionId;
    }
    if (form.ownTeamSide != saved.ownTeamSide) {
        args.ownTeamSide = form.ownTeamSide;
    }
    // The flag marks the change separately from the value, and writesGameData looks at the flag,
    // so the change counts whatever category was chosen.
    if (form.securityCategory != saved.securityCategory) {
        args.securityCategory = form.securityCategory;
        args.updateSecurityCategory = true;
    }
    return args;
}

// Tests whether each argument is present, not its value, so a score of 0 still counts as something
// to write. A new argument needs a term here, or a save that changes only that argument looks like
// nothing to do.
bool writesGameData(const GameUpdateArgs &args) {
    return args.gameDate || args.gameTime || args.location || args.totalSpectators || args.guestSpectators ||
           args.homeTeam || args.homeAbbreviation || args.guestTeam || args.guestAbbreviation || args.referee ||
           args.assistant1 || args.assistant2 || args.fourthOfficial || args.competitionId || args.homeScore ||
           args.guestScore || args.ownTeamSide || args.updateSecurityCategory || !args.clearedFields.isEmpty();
}

// Works on its own copy of the game and leaves the caller's untouched. The actions refer to that
// copy, so the table must not outlive the call.
Game withClearedFields(Game game, const GameUpdateArgs &args) {
    const QHash<QString, std::function<void()>> clear{
        {QStringLiteral("gameTime"), [&game] { game.gameTime.reset(); }},
        {QStringLiteral("location"), [&game] { game.location.reset(); }},
        {QStringLiteral("totalSpectators"), [&game] { game.totalSpectators.reset(); }},
        {QStringLiteral("guestSpectators"), [&game] { game.guestSpectators.reset(); }},
        {QStringLiteral("referee"), [&game] { game.referee.reset(); }},
        {QStringLiteral("assistant1"), [&game] { game.assistant1.reset(); }},
        {QStringLiteral("assistant2"), [&game] { game.assistant2.reset(); }},
        {QStringLiteral("fourthOfficial"), [&game] { game.fourthOfficial.reset(); }},
        {QStringLiteral("homeAbbreviation"), [&game] { game.homeAbbreviation.reset(); }},
        {QStringLiteral("guestAbbreviation"), [&game] { game.guestAbbreviation.reset(); }},
    };
    // A key without an action, such as "homeTeam", is passed over.
    for (const QString &key : args.clearedFields) {
        if (const auto found = clear.find(key); found != clear.end()) {
            found.value()();
        }
    }
    return game;
}

// Merges a newer game into a form that may hold unsaved edits. Fields still equal to the old
// baseline take the newer value; edited ones stay. With "A" saved and "C" arriving, a form showing
// "A" changes to "C", while one showing "B" keeps "B". The returned form is the new baseline,
// against which "B" still counts as an edit. The form's comment is left alone.
GameDataForm takeNewerGame(GameDataForm &form, const GameDataForm &saved, const Game &newer) {
    GameDataForm fresh = formFromGame(newer, saved.comment);
    // Must come before the loop: the loop may replace form.gameDate, and this test would then take
    // an untouched date for an edited one.
    if (form.gameDate == saved.gameDate) {
        form.selectedDate = fresh.selectedDate;
    }
    for (QString GameDataForm::*member : kFormTexts) {
        if (form.*member == saved.*member) {
            form.*member = fresh.*member;
        }
    }
    if (form.competitionId == saved.competitionId) {
        form.competitionId = fresh.competitionId;
    }
    if (form.securityCategory == saved.securityCategory) {
        form.securityCategory = fresh.securityCategory;
    }
    return fresh;
}

// Moves the baseline on after a save. Fields where written differs from filled were part of the
// save and take the written value; the others keep what saved holds, even if that has changed
// meanwhile. With filled "A", written "B" and saved "C" the result is "B"; had written stayed "A",
// it would be "C".
GameDataForm savedAfter(const GameDataForm &saved, const GameDataForm &written, const GameDataForm &filled) {
    GameDataForm next = saved;
    if (written.gameDate != filled.gameDate) {
        next.selectedDate = written.selectedDate;
    }
    for (QString GameDataForm::*member : kFormTexts) {
        if (written.*member != filled.*member) {
            next.*member = written.*member;
        }
    }
    if (written.comment != filled.comment) {
        next.comment = written.comment;
    }
    if (written.competitionId != filled.competitionId) {
        next.competitionId = written.competitionId;
    }
    if (written.securityCategory != filled.securityCategory) {
        next.securityCategory = written.securityCategory;
    }
    return next;
}

// Like the other field checks, returns the key of a message, or null when the text is accepted.
const char *teamNameError(const QString &text) {
    return text.trimmed().isEmpty() ? "wsEditNameRequired" : nullptr;
}

// The limit of four applies after trimming, so "ABCD " passes and "ABCDE" does not.
const char *abbreviationError(const QString &text) {
    if (text.trimmed().isEmpty()) {
        return "wsEditRequired";
    }
    return text.trimmed().size() > 4 ? "wsEditAbbreviationTooLong" : nullptr;
}

const char *competitionError(const std::optional<QString> &competitionId) {
    return !competitionId || competitionId->isEmpty() ? "wsEditCompetitionRequired" : nullptr;
}

// Uses the same check as saving, so the field and the save agree. Blank text passes, since a game
// may have no kickoff time.
const char *kickoffFieldError(const QString &text) {
    const auto checked = kickoffForSave(text);
    if (const KickoffProblem *problem = std::get_if<KickoffProblem>(&checked)) {
        return kickoffProblemKey(*problem);
    }
    return nullptr;
}

// Finds names containing the typed text, ignoring case. Only an exact match is left out: typing
// "nord" still offers "Nord". Empty text is contained in every name, so it lists the first names,
// up to a smaller limit.
QStringList teamNameCandidates(const QStringList &names, const QString &typed) {
    const QString needle = typed.toLower();
    QStringList found;
    for (const QString &name : names) {
        if (name != typed && name.toLower().contains(needle)) {
            found << name;
        }
    }
    // Sorted before the cut, so the limit keeps the alphabetically first matches. Names that
    // differ only in case keep their given order.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    const int limit = typed.isEmpty() ? 8 : 12;
    return found.mid(0, limit);
}

// Unpicking also drops the unit's texts, so picking it again starts from the unit's defaults and
// not from earlier edits.
void UnitsSelection::toggle(const Unit &unit) {
    if (isPicked(unit.id)) {
        selected.removeAll(unit.id);
        responsibles.remove(unit.id);
        phones.remove(unit.id);
        return;
    }
    selected << unit.id;
    responsibles.insert(unit.id, unit.defaultResponsible.value_or(QString()));
    phones.insert(unit.id, unit.phoneNumber.value_or(QString()));
}

void UnitsSelection::edit(const QString &unitId, const QString &responsible, const QString &phone) {
    responsibles.insert(unitId, responsible);
    phones.insert(unitId, phone);
}

// Compares the picks as sets, so picking the same units in another order is no change.
bool UnitsSelection::changed() const {
    if (selected.size() != savedSelected.size()) {
        return true;
    }
    const QSet<QString> now(selected.begin(), selected.end());
    const QSet<QString> before(savedSelected.begin(), savedSelected.end());
    if (now != before) {
        return true;
    }
    // Only the texts of picked units are compared; an entry left for any other unit has no effect.
    for (const QString &id : selected) {
        if (contactOf(responsibles, id) != contactOf(savedResponsibles, id) ||
            contactOf(phones, id) != contactOf(savedPhones, id)) {
            return true;
        }
    }
    return false;
}

UnitsSelection UnitsSelection::fromGameUnits(const std::vector<GameUnit> &units) {
    UnitsSelection selection;
    for (const GameUnit &unit : units) {
        selection.selected << unit.unitId;
        selection.responsibles.insert(unit.unitId, unit.responsible.value_or(QString()));
        selection.phones.insert(unit.unitId, unit.phoneNumber.value_or(QString()));
    }
    // Comes last so that the saved copy includes every unit and a freshly loaded selection reports
    // no change.
    selection.markSaved();
    return selection;
}

// Stricter than changed(): the order of the picks matters, and a missing entry differs from an
// empty one. The saved copies must match as well.
bool UnitsSelection::sameAs(const UnitsSelection &other) const {
    return selected == other.selected && responsibles == other.responsibles && phones == other.phones &&
           savedSelected == other.savedSelected && savedResponsibles == other.savedResponsibles &&
           savedPhones == other.savedPhones;
}

void UnitsSelection::markSaved() {
    savedSelected = selected;
    savedResponsibles = responsibles;
    savedPhones = phones;
}

// Builds one entry per pick, in the order picked. A pick that is not in available throws, so no
// partial list is returned.
std::vector<Json> unitAssignment(const UnitsSelection &selection, const std::vector<Unit> &available) {
    std::vector<Json> entries;
    for (const QString &id : selection.selected) {
        const auto unit = std::find_if(available.begin(), available.end(), [&id](const Unit &u) { return u.id == id; });
        if (unit == available.end()) {
            throw ArgumentError(QStringLiteral("A picked unit is not among the organisation's units"));
        }
        // Asks whether an entry exists, not whether it has text: a contact the user emptied stays
        // empty, and the unit's default is used only when there is no entry.
        const QString responsible = selection.responsibles.contains(id) ? selection.responsibles.value(id)
                                                                        : unit->defaultResponsible.value_or(QString());
        const QString phone =
            selection.phones.contains(id) ? selection.phones.value(id) : unit->phoneNumber.value_or(QString());
        entries.push_back(Json{{"unitId", id}, {"responsible", responsible}, {"phoneNumber", phone}});
    }
    return entries;
}

// The query is not trimmed, and an empty one matches every unit. Missing texts read as empty and
// so cannot match a query that has text.
bool unitMatches(const Unit &unit, const QString &query) {
    if (query.isEmpty()) {
        return true;
    }
    const QString needle = query.toLower();
    return unit.name.toLower().contains(needle) || unit.description.value_or(QString()).toLower().contains(needle) ||
           unit.defaultResponsible.value_or(QString()).toLower().contains(needle) ||
           unit.phoneNumber.value_or(QString()).toLower().contains(needle);
}

// A missing or unlisted status falls back to the unknown key. "fulltime" and "finished" share one
// text.
const char *statusTextKey(const std::optional<QString> &status) {
    static const QHash<QString, const char *> keys{
        {QStringLiteral("scheduled"), "wsStatusScheduled"},
        {QStringLiteral("preparation"), "wsStatusPreparation"},
        {QStringLiteral("not_started"), "wsStatusNotStarted"},
        {QStringLiteral("first_half"), "wsStatusFirstHalf"},
        {QStringLiteral("halftime"), "wsStatusHalftime"},
        {QStringLiteral("second_half"), "wsStatusSecondHalf"},
        {QStringLiteral("regular_time_ended"), "wsStatusRegularEnded"},
        {QStringLiteral("extra_time_first_half"), "wsStatusExtraFirst"},
        {QStringLiteral("extra_time_halftime"), "wsStatusExtraBreak"},
        {QStringLiteral("extra_time_second_half"), "wsStatusExtraSecond"},
        {QStringLiteral("extra_time_ended"), "wsStatusExtraEnded"},
        {QStringLiteral("penalty_shootout"), "wsStatusShootout"},
        {QStringLiteral("fulltime"), "wsStatusFinished"},
        {QStringLiteral("finished"), "wsStatusFinished"},
        {QStringLiteral("gameday_finish"), "wsStatusConcluded"},
    };
    return keys.value(status.value_or(QString()), "wsStatusUnknown");
}

// Picks the time and label from the recorded timestamps, not from the game's status. The order of
// the tests matters: full time is checked before the halves, so a finished game stays at its final
// time whatever at is.
ClockLine clockLine(const Game &game, const Timestamp &at) {
    const auto g = [&game](const Timestamp &t) {
        // When no time can be calculated, the clock shows zero.
        return GameTimeCalculator::format(GameTimeCalculator::calculate(game, t).value_or(0));
    };
    if (!game.kickoffAt) {
        return {QStringLiteral("0:00"), "wsClockNotStarted"};
    }
    if (game.fullTimeAt) {
        return {g(*game.fullTimeAt), "wsClockFinished"};
    }
    if (!game.secondHalfStartAt && !game.firstHalfEndAt) {
        return {g(at), "wsClockFirstHalf"};
    }
    // Here the first half has ended and the second has not begun, so the clock stands still at the
    // end of the first half.
    if (!game.secondHalfStartAt) {
        return {g(*game.firstHalfEndAt), "wsClockHalftime"};
    }
    // A recorded start of the second half is enough to get here, even when the end of the first
    // half is missing.
    return {g(at), "wsClockSecondHalf"};
}

} // namespace quorvel::workspace_edit
