/*
 * Holds the planning rules as free functions that work on their arguments alone, with no stored
 * state beyond one compiled pattern. Kick-off texts are checked by kickoffError and brought to one
 * form by normalizeTime, which does not check ranges, so the check has to come first. The season
 * list and its count share one filter, so they agree on which games belong to a page. Editor
 * suggestions are gathered from games, merged with the club directory under a normalised name, and
 * then narrowed by what is typed.
 */
#include "services/planning/planning_rules.h"

#include <supabase/errors.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quorvel::planning {

namespace {

// Compiled once and reused. The minute needs two digits, so "7:5" fails as a format, while "24:00"
// matches and is left to the range check.
const QRegularExpression &kickoffPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    return pattern;
}

// Pads but never cuts: "7" gives "07" and "123" stays "123".
QString pad2(const QString &part) {
    return part.rightJustified(2, QLatin1Char('0'));
}

QString categoryText(const std::optional<GameSecurityCategory> &category) {
    return category ? QString::number(category->value()) : QString();
}

// Keeps the first appearance of every non-empty text.
void addOnce(QStringList &list, QSet<QString> &seen, const std::optional<QString> &value) {
    // The comparison is exact, so spellings that differ in case both stay. The set only answers
    // whether a text was seen; the list keeps the order, so each list needs its own set.
    if (!value || value->isEmpty() || seen.contains(*value)) {
        return;
    }
    seen.insert(*value);
    list.push_back(*value);
}

} // namespace

std::optional<KickoffError> kickoffError(const QString &text) {
    const QRegularExpressionMatch match = kickoffPattern().match(text.trimmed());
    if (!match.hasMatch()) {
        return KickoffError::format;
    }
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    // The pattern admits digits only, so no negative value can arrive and the upper bounds are
    // enough.
    if (hour > 23 || minute > 59) {
        return KickoffError::range;
    }
    return std::nullopt;
}

QString normalizeTime(const QString &text) {
    const QString trimmed = text.trimmed();
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    // Splitting needs a colon to give two parts: "1430" comes back as it is, while ":" has two
    // empty parts and gives "00:00".
    if (trimmed.isEmpty() || parts.size() < 2) {
        return trimmed;
    }
    return pad2(parts.at(0)) + QLatin1Char(':') + pad2(parts.at(1));
}

QDateTime legMoment(QDate date, const QString &normalizedKickoff) {
    const QStringList parts = normalizedKickoff.split(QLatin1Char(':'));
    // value() gives an empty text for a missing part, which reads as 0, so "14" means 14:00. Hours
    // or minutes out of range make an invalid QTime, which QDateTime replaces with midnight, so
    // the text must have passed kickoffError before.
    const int hour = parts.value(0).toInt();
    const int minute = parts.value(1).toInt();
    return QDateTime(date, QTime(hour, minute));
}

QDateTime proposedReturnDate(const QDateTime &firstLegDate) {
    // 604800 is 7 * 24 * 3600. Elapsed seconds are added, so a local 20:00 becomes 21:00 if clocks
    // go forward by an hour during that week.
    return firstLegDate.addSecs(604800);
}

// Only the exact text "home" gives "away"; anything else, an empty text included, gives "home".
QString returnSide(const QString &ownTeamSide) {
    return ownTeamSide == QLatin1String("home") ? QStringLiteral("away") : QStringLiteral("home");
}

// Takes the kick-off as it stands because TieInput holds it normalised already. Spectator numbers
// stay texts and are not checked here.
Json firstLegMap(const TieInput &in) {
    Json map = Json::object();
    map["game_date"] = in.firstLegDate.toString(Qt::ISODate);
    map["game_time"] = in.kickoff;
    map["location"] = in.location.trimmed();
    map["home_team"] = in.homeTeam.trimmed();
    map["home_abbreviation"] = in.homeAbbreviation.trimmed();
    map["guest_team"] = in.guestTeam.trimmed();
    map["guest_abbreviation"] = in.guestAbbreviation.trimmed();
    map["own_team_side"] = in.ownTeamSide;
    map["security_category"] = categoryText(in.securityCategory);
    map["radio_partner_layout_id"] = in.firstLegLayoutId.value_or(QString());
    map["total_spectators"] = in.totalSpectators.trimmed();
    map["guest_spectators"] = in.guestSpectators.trimmed();
    map["referee"] = in.referee.trimmed();
    map["assistant1"] = in.assistant1.trimmed();
    map["assistant2"] = in.assistant2.trimmed();
    map["fourth_official"] = in.fourthOfficial.trimmed();
    return map;
}

// The same club stays the own one: A against B with own side "home" becomes B against A with own
// side "away". The return kick-off is held as typed, so it is normalised here, "7:45" to "07:45".
// Spectators and officials are left out, as the input has them for the first leg only.
Json secondLegMap(const TieInput &in) {
    Json map = Json::object();
    map["game_date"] = in.returnDate.toString(Qt::ISODate);
    map["game_time"] = normalizeTime(in.returnKickoff);
    map["location"] = in.returnStadium.trimmed();
    map["home_team"] = in.guestTeam.trimmed();
    map["home_abbreviation"] = in.guestAbbreviation.trimmed();
    map["guest_team"] = in.homeTeam.trimmed();
    map["guest_abbreviation"] = in.homeAbbreviation.trimmed();
    map["own_team_side"] = returnSide(in.ownTeamSide);
    map["security_category"] = categoryText(in.securityCategory);
    map["radio_partner_layout_id"] = in.returnLegLayoutId.value_or(QString());
    return map;
}

std::optional<QDateTime> resolveGameDateTime(const Game &game) {
    if (!game.gameDate) {
        return std::nullopt;
    }
    const QDate day = game.gameDate->toQDateTime().date();
    const QString time = game.gameTime.value_or(QString()).trimmed();
    int hour = 0;
    int minute = 0;
    if (!time.isEmpty()) {
        const QStringList parts = time.split(QLatin1Char(':'));
        // Parts after the minute are ignored, so "14:30:00" reads as 14:30.
        hour = parts.value(0).toInt();
        minute = parts.value(1).toInt();
    }
    // Out-of-range parts carry over as the calendar gives.
    return QDateTime(day, QTime(0, 0)).addSecs(qint64(hour) * 3600 + qint64(minute) * 60);
}

namespace {

// Whether a game belongs on page and matches needle (already trimmed and lowered).
bool onSeasonPage(const Game &game, const QString &page, const QString &needle) {
    // The page only excludes, so kPageAll, like any unknown page name, lets every status through.
    const bool finished = game.status == QLatin1String("gameday_finish");
    if ((page == kPageUpcoming && finished) || (page == kPagePast && !finished)) {
        return false;
    }
    // Taking an optional lets one lambda serve the team names and the location, which may be
    // absent; an absent text never matches.
    auto contains = [&needle](const std::optional<QString> &text) { return text && text->toLower().contains(needle); };
    return needle.isEmpty() || contains(game.homeTeam) || contains(game.guestTeam) || contains(game.location);
}

// A page entry's start, with its moment read once: comparing two local date-times converts each
// through the C library's time zone (a stat of the zone file) on every comparison of the sort.
struct SeasonPageEntry {
    std::optional<QDateTime> start;
    // Set only when start holds a valid date-time; the sort checks that before reading it, so 0 is
    // never taken for a real moment.
    qint64 startMillis = 0;
    // Points into the caller's vector, so an entry must not outlive the call that made it.
    const Game *game = nullptr;
};

} // namespace

std::vector<Game> seasonGamesPage(const std::vector<Game> &games, const QString &page, const QString &query) {
    const QString needle = query.trimmed().toLower();
    std::vector<SeasonPageEntry> picked;
    for (const Game &game : games) {
        if (!onSeasonPage(game, page, needle)) {
            continue;
        }
        SeasonPageEntry entry{resolveGameDateTime(game), 0, &game};
        if (entry.start && entry.start->isValid()) {
            entry.startMillis = entry.start->toMSecsSinceEpoch();
        }
        picked.push_back(std::move(entry));
    }
    const bool ascending = page == kPageUpcoming;
    // The sort moves small entries and the games are copied only afterwards, in their final order.
    // Being stable, it keeps games with the same start in the order they came in.
    std::stable_sort(picked.begin(), picked.end(), [ascending](const SeasonPageEntry &a, const SeasonPageEntry &b) {
        if (!a.start || !b.start) {
            // Stands before the direction is looked at, so undated games end up last on every
            // page. Two undated games count as equal.
            return a.start.has_value() && !b.start.has_value();
        }
        // Two valid moments compare as QDateTime compares them; anything else as before.
        if (a.start->isValid() && b.start->isValid()) {
            // The descending order swaps the operands instead of negating the result: equal
            // moments must compare false both ways, or the sort's ordering rule is broken.
            return ascending ? a.startMillis < b.startMillis : b.startMillis < a.startMillis;
        }
        return ascending ? *a.start < *b.start : *b.start < *a.start;
    });
    std::vector<Game> result;
    result.reserve(picked.size());
    for (const SeasonPageEntry &entry : picked) {
        result.push_back(*entry.game);
    }
    return result;
}

int seasonGamesPageCount(const std::vector<Game> &games, const QString &page, const QString &query) {
    const QString needle = query.trimmed().toLower();
    // Uses the same filter and the same prepared needle as seasonGamesPage; a change to one must
    // be made in both, or the count no longer fits the list.
    return int(
        std::count_if(games.begin(), games.end(), [&](const Game &game) { return onSeasonPage(game, page, needle); }));
}

QString normalizedClubName(const QString &name) {
    QString lowered = name.toLower();
    lowered.replace(QStringLiteral("ß"), QStringLiteral("ss"));
    // Decomposition splits "ü" into "u" and a combining mark, which the loop then drops. "ß" has
    // no such decomposition and is replaced beforehand. "SV Grün-Weiß" ends as "svgrunweiss"; a
    // name without letters or digits ends empty.
    const QString decomposed = lowered.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isLetterOrNumber() && c.category() != QChar::Mark_NonSpacing) {
            result.append(c);
        }
    }
    return result;
}

std::vector<ClubSuggestion> mergeClubDirectory(const std::vector<ClubSuggestion> &directory,
                                               const std::vector<ClubSuggestion> &custom) {
    std::vector<ClubSuggestion> merged;
    // Maps a normalised name to a position in merged rather than to a pointer, because push_back
    // may move the elements.
    QHash<QString, std::size_t> index;
    auto add = [&](const ClubSuggestion &club, bool fromDirectory) {
        const QString key = normalizedClubName(club.name);
        const auto known = index.constFind(key);
        if (known == index.constEnd()) {
            index.insert(key, merged.size());
            merged.push_back(club);
            return;
        }
        // The first spelling of the name stays; only the abbreviation can change. A repeat within
        // the directory itself changes nothing.
        if (!fromDirectory && !club.abbreviation.isEmpty()) {
            merged[*known].abbreviation = club.abbreviation;
        }
    };
    for (const ClubSuggestion &club : directory) {
        add(club, true);
    }
    for (const ClubSuggestion &club : custom) {
        add(club, false);
    }
    // Must come after both loops, since sorting makes the positions held in index stale.
    std::stable_sort(merged.begin(), merged.end(), [](const ClubSuggestion &a, const ClubSuggestion &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return merged;
}

EditorSuggestions buildSuggestions(const std::vector<Game> &games, const std::vector<ClubSuggestion> &directory,
                                   const FormTeams &form) {
    EditorSuggestions out;
    QSet<QString> locations, referees, assistants, fourth;
    // Games come newest first and the merge lets the last abbreviation win: the oldest game's,
    // unless the form names the club with one of its own.
    std::vector<ClubSuggestion> clubs;
    auto club = [&clubs](const QString &team, const std::optional<QString> &abbreviation) {
        const QString name = team.trimmed();
        if (!name.isEmpty()) {
            clubs.push_back({name, abbreviation.value_or(QString()).trimmed(), std::nullopt});
        }
    };
    for (const Game &game : games) {
        addOnce(out.locations, locations, game.location);
        club(game.homeTeam, game.homeAbbreviation);
        club(game.guestTeam, game.guestAbbreviation);
        addOnce(out.referees, referees, game.referee);
        addOnce(out.assistants, assistants, game.assistant1);
        // Both assistant fields feed one list and one set, so a person who appears in either role
        // is offered once.
        addOnce(out.assistants, assistants, game.assistant2);
        addOnce(out.fourthOfficials, fourth, game.fourthOfficial);
    }
    std::vector<ClubSuggestion> merged = mergeClubDirectory(directory, clubs);
    // Only saved games and the directory name clubs: a name still being typed (a typo, say) is
    // never offered back. The form's abbreviation of a known club still wins.
    for (const auto &[team, abbreviation] :
         {std::pair{form.homeTeam, form.homeAbbreviation}, std::pair{form.guestTeam, form.guestAbbreviation}}) {
        // Compared in normalised form, so the form's abbreviation reaches a club typed with other
        // case, accents or punctuation. An empty key is skipped, as it would match every club
        // whose name has no letters or digits.
        const QString key = normalizedClubName(team.trimmed());
        const QString shortName = abbreviation.trimmed();
        if (key.isEmpty() || shortName.isEmpty()) {
            continue;
        }
        for (ClubSuggestion &known : merged) {
            if (normalizedClubName(known.name) == key) {
                known.abbreviation = shortName;
            }
        }
    }
    for (const ClubSuggestion &club : merged) {
        out.teams.push_back({club.name, club.abbreviation});
    }
    return out;
}

QStringList teamOptions(const std::vector<TeamSuggestion> &teams, const QString &typed) {
    const QString needle = typed.trimmed().toLower();
    const int limit = needle.isEmpty() ? 8 : 12;
    QStringList options;
    for (const TeamSuggestion &team : teams) {
        // Counts accepted options, not teams looked at, so teams that do not match use up none of
        // the limit.
        if (options.size() >= limit) {
            break;
        }
        if (!team.team.isEmpty() && (needle.isEmpty() || team.team.toLower().contains(needle))) {
            options.push_back(team.team);
        }
    }
    return options;
}

std::optional<QString> abbreviationFor(const std::vector<TeamSuggestion> &teams, const QString &text, bool ignoreCase) {
    const Qt::CaseSensitivity sensitivity = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const TeamSuggestion &team : teams) {
        if (team.team.compare(text, sensitivity) == 0) {
            // The search ends at the first name that matches: if that team has no abbreviation the
            // answer is nullopt, even if a later entry of the same name has one.
            return team.abbreviation.isEmpty() ? std::nullopt : std::optional<QString>(team.abbreviation);
        }
    }
    return std::nullopt;
}

QStringList fieldOptions(const QStringList &entries, const QString &typed) {
    if (typed.isEmpty()) {
        return {};
    }
    // The text is not trimmed, unlike in teamOptions, so a single space looks for entries
    // containing a space.
    const QString needle = typed.toLower();
    QStringList options;
    for (const QString &entry : entries) {
        if (entry.toLower().contains(needle)) {
            options.push_back(entry);
        }
    }
    return options;
}

std::optional<qint64> readWholeNumber(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // A sign is accepted, so "-3" is read as -3 and left for finishRefusal to refuse. "12a" and
    // numbers beyond 64 bits clear ok and count as no value.
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<FinishRefusal> finishRefusal(std::optional<qint64> homeGoals, std::optional<qint64> guestGoals,
                                           std::optional<qint64> total, std::optional<qint64> guests) {
    // Negative numbers are looked for first, so a total of -1 with 5 guests gives invalidNumber,
    // not guestAboveTotal. Fields without a value pass.
    for (const auto &value : {homeGoals, guestGoals, total, guests}) {
        if (value && *value < 0) {
            return FinishRefusal::invalidNumber;
        }
    }
    // Needs both numbers; 500 guests of 500 are accepted, 501 are not.
    if (total && guests && *guests > *total) {
        return FinishRefusal::guestAboveTotal;
    }
    return std::nullopt;
}

bool isDeleteBlockedByLinkedGames(const std::exception_ptr &failure) {
    try {
        // Rethrowing is how the type inside an exception_ptr is found out. The pointer must hold
        // an exception, since rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const supabase::BackendException &e) {
        return e.code() == QLatin1String("23503");
    } catch (...) {
        return false;
    }
}

} // namespace quorvel::planning
