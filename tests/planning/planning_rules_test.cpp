// The planning rules without a screen: kick-off checks and normalising, the two legs of a cup
// tie, the season list's pages, the editor's suggestions and the finish screen's numbers.

#include "home/listed_texts.h"
#include "services/planning/planning_rules.h"
#include <supabase/errors.h>

#include <QTimeZone>

#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace quorvel::planning;

// Both functions get each text, because they answer separately: a text the validator refuses may
// still be normalised. "9:5" is a format error for kickoffError, yet normalizeTime reads it as
// 09:05, while "abc" and "24:00" come back unchanged.
TEST(PlanningRules, KickoffValidatorAndNormalising) {
    struct Case {
        const char *text;
        std::optional<KickoffError> error;
        const char *normalized;
    };
    // A text of the right shape with an impossible value is a range error ("24:00", "12:60"); one
    // of the wrong shape is a format error ("123:00", "14:00:00"). Empty text counts as a format
    // error too, not as "no time given". Spaces around a time are no error, as " 7:45 " shows.
    const Case cases[] = {
        {"14:00", std::nullopt, "14:00"},
        {" 7:45 ", std::nullopt, "07:45"},
        {"9:05", std::nullopt, "09:05"},
        {"0:00", std::nullopt, "00:00"},
        {"23:59", std::nullopt, "23:59"},
        {"9:5", KickoffError::format, "09:05"},
        {"24:00", KickoffError::range, "24:00"},
        {"12:60", KickoffError::range, "12:60"},
        {"14:00:00", KickoffError::format, "14:00"},
        {"abc", KickoffError::format, "abc"},
        {"", KickoffError::format, ""},
        {"123:00", KickoffError::format, "123:00"},
    };
    for (const Case &c : cases) {
        // The loop goes on after a failed row, so the text is streamed out to tell which row it
        // was.
        EXPECT_EQ(kickoffError(QString::fromUtf8(c.text)), c.error) << c.text;
        EXPECT_EQ(normalizeTime(QString::fromUtf8(c.text)), QString::fromUtf8(c.normalized)) << c.text;
    }
}

// Spaces are put around most texts, and the return kick-off has a one-digit hour, so a leg map
// that forgets to trim or pad shows up in the comparison. The fields left unset here, such as the
// assistants and the guest spectators, must come out as empty strings.
TieInput cupTie() {
    TieInput in;
    in.firstLegDate = QDate(2026, 8, 10);
    in.kickoff = QStringLiteral("15:30");
    in.location = QStringLiteral(" Waldstadion ");
    in.homeTeam = QStringLiteral(" FC Demo ");
    in.homeAbbreviation = QStringLiteral("FCD ");
    in.guestTeam = QStringLiteral("SV Gast");
    in.guestAbbreviation = QStringLiteral(" SVG");
    in.ownTeamSide = QStringLiteral("home");
    in.securityCategory = GameSecurityCategory::red;
    in.firstLegLayoutId = QStringLiteral("layout-home");
    in.totalSpectators = QStringLiteral(" 1200 ");
    in.referee = QStringLiteral(" Schmidt ");
    in.returnDate = QDate(2026, 8, 17);
    in.returnKickoff = QStringLiteral(" 9:05 ");
    in.returnStadium = QStringLiteral(" Gaststadion ");
    return in;
}

TEST(PlanningRules, TheLegMapsCarryTrimmedTextsInTheirOrderAndSwapTheSides) {
    const TieInput in = cupTie();
    const Json first = firstLegMap(in);
    // The dumped texts are compared, not single fields, so a missing key, an extra key or a number
    // in place of the string "1200" fails as well. The red security category is written as the
    // string "3" in both legs.
    const Json expectedFirst = Json::parse(R"({"game_date":"2026-08-10","game_time":"15:30","location":"Waldstadion",
        "home_team":"FC Demo","home_abbreviation":"FCD","guest_team":"SV Gast","guest_abbreviation":"SVG",
        "own_team_side":"home","security_category":"3","radio_partner_layout_id":"layout-home",
        "total_spectators":"1200","guest_spectators":"","referee":"Schmidt","assistant1":"","assistant2":"",
        "fourth_official":""})");
    EXPECT_EQ(first.dump(), expectedFirst.dump());

    const Json second = secondLegMap(in);
    // In the return leg the teams change places together with their abbreviations, and the own
    // side flips from home to away. " 9:05 " becomes "09:05". The map has no spectator or referee
    // keys, and its layout is empty although the first leg has one: the first leg's layout is not
    // carried over.
    const Json expectedSecond = Json::parse(R"({"game_date":"2026-08-17","game_time":"09:05","location":"Gaststadion",
        "home_team":"SV Gast","home_abbreviation":"SVG","guest_team":"FC Demo","guest_abbreviation":"FCD",
        "own_team_side":"away","security_category":"3","radio_partner_layout_id":""})");
    EXPECT_EQ(second.dump(), expectedSecond.dump());

    // The other direction: an own team that is away first is at home in the return leg. Each leg
    // reads its own layout field, and an unset category or layout is written as an empty string,
    // which a null or a missing key would not equal.
    TieInput away = in;
    away.ownTeamSide = QStringLiteral("away");
    away.securityCategory.reset();
    away.firstLegLayoutId.reset();
    away.returnLegLayoutId = QStringLiteral("layout-home");
    EXPECT_EQ(secondLegMap(away)["own_team_side"], "home");
    EXPECT_EQ(secondLegMap(away)["radio_partner_layout_id"], "layout-home");
    EXPECT_EQ(firstLegMap(away)["security_category"], "");
    EXPECT_EQ(firstLegMap(away)["radio_partner_layout_id"], "");
}

TEST(PlanningRules, TheSecondLegMustBeStrictlyLaterAndIsProposedAWeekOfSecondsLater) {
    // An equal moment is not later, so a return leg at the same minute is refused, while 15:31
    // against 15:30 is enough. The day counts before the clock: 20:00 on the 9th is still earlier
    // than 15:30 on the 10th.
    const QDateTime first = legMoment(QDate(2026, 8, 10), QStringLiteral("15:30"));
    EXPECT_FALSE(legMoment(QDate(2026, 8, 10), QStringLiteral("15:30")) > first);
    EXPECT_TRUE(legMoment(QDate(2026, 8, 10), QStringLiteral("15:31")) > first);
    EXPECT_FALSE(legMoment(QDate(2026, 8, 9), QStringLiteral("20:00")) > first);

    const QTimeZone berlin("Europe/Berlin");
    // Stops here if the system has no data for this zone, since the wall times below would mean
    // nothing.
    ASSERT_TRUE(berlin.isValid());
    // A week across the end of summer time: the proposal is 604800 s on, an hour short of the
    // same wall time.
    const QDateTime picked(QDate(2026, 10, 20), QTime(0, 0), berlin);
    const QDateTime proposed = proposedReturnDate(picked);
    // Midnight on 20 October is at UTC+2, that is 22:00 UTC on the 19th. 604800 seconds later it
    // is 22:00 UTC on the 26th, which at UTC+1 reads 23:00. So even the date is the 26th, not the
    // 27th.
    EXPECT_EQ(proposed.date(), QDate(2026, 10, 26));
    EXPECT_EQ(proposed.time(), QTime(23, 0));
    EXPECT_EQ(picked.secsTo(proposed), 604800);
    // With no clock change in between, the same 604800 seconds are exactly seven days and end on
    // the same wall time.
    const QDateTime summer(QDate(2026, 8, 10), QTime(0, 0), berlin);
    EXPECT_EQ(proposedReturnDate(summer), QDateTime(QDate(2026, 8, 17), QTime(0, 0), berlin));
}

// The kick-off text is stored as given, so malformed times reach the sorting code. Passing {}
// leaves the game without a time, while QString() gives it a time that is empty; the two are
// different inputs.
Game listGame(const char *id, std::optional<QDate> date, std::optional<QString> time, const char *status,
              const char *home = "Home", const char *location = nullptr) {
    Game game;
    game.id = QString::fromLatin1(id);
    if (date) {
        // The date field holds midnight of the day only. The kick-off stays a separate text, and
        // the code under test has to join the two.
        game.gameDate = Timestamp::fromQDateTime(QDateTime(*date, QTime(0, 0)));
    }
    game.gameTime = time;
    game.status = QString::fromLatin1(status);
    game.homeTeam = QString::fromUtf8(home);
    game.guestTeam = QStringLiteral("Guest");
    if (location) {
        game.location = QString::fromUtf8(location);
    }
    return game;
}

TEST(PlanningRules, SeasonPagesGoByStatusAloneAndPutUndatedGamesLast) {
    // seasonGamesPage is given no current day, so this date only spaces the games. That is why
    // "yesterday" still belongs to the upcoming page and "finishedTomorrow" to the past one: the
    // status decides.
    const QDate today(2026, 9, 1);
    const std::vector<Game> games{
        listGame("undated", std::nullopt, QStringLiteral("14:00"), "scheduled"),
        listGame("finishedTomorrow", today.addDays(1), QStringLiteral("14:00"), "gameday_finish"),
        listGame("yesterday", today.addDays(-1), QStringLiteral("18:00"), "scheduled"),
        listGame("junkTime", today, QStringLiteral("abc"), "first_half"),
        listGame("nineOhFive", today, QStringLiteral("9:5"), "scheduled"),
        listGame("secondsTime", today, QStringLiteral("14:00:00"), "scheduled"),
        listGame("finishedOld", today.addDays(-30), QString(), "gameday_finish"),
    };
    struct Case {
        QLatin1String page;
        QStringList order;
    };
    // Upcoming runs from the earliest game on, the other two pages from the latest back. A game
    // whose time can't be read sorts as the earliest of its day, so "junkTime" comes before 09:05
    // going up and after it going down. "undated" is last in both directions, so one order is not
    // simply the other reversed.
    const Case cases[] = {
        {kPageUpcoming, {"yesterday", "junkTime", "nineOhFive", "secondsTime", "undated"}},
        {kPagePast, {"finishedTomorrow", "finishedOld"}},
        {kPageAll,
         {"finishedTomorrow", "secondsTime", "nineOhFive", "junkTime", "yesterday", "finishedOld", "undated"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(listedIds(seasonGamesPage(games, c.page, QString())), c.order) << c.page.data();
        // The count comes from a function of its own, so it is held against the same expected
        // list; the two must apply the same filter.
        EXPECT_EQ(seasonGamesPageCount(games, c.page, QString()), c.order.size()) << c.page.data();
    }
    // Explains the place of "nineOhFive" above: "9:5" is read as 09:05, which puts it before
    // 14:00. The index 4 has to follow if games are added ahead of it.
    EXPECT_EQ(normalizeTime(QStringLiteral("9:5")), QStringLiteral("09:05"));
    EXPECT_EQ(resolveGameDateTime(games[4])->time(), QTime(9, 5));
}

TEST(PlanningRules, SeasonSearchMatchesTeamsAndLocationInAnyCase) {
    // Each hit comes from a different field: "1. FC Köln" is a home team, "Sportpark FC-Allee" a
    // location. The third game has the search text in neither, nor in its guest team.
    const std::vector<Game> games{
        listGame("byHome", QDate(2026, 9, 1), {}, "scheduled", "1. FC Köln"),
        listGame("byLocation", QDate(2026, 9, 2), {}, "scheduled", "SV Nord", "Sportpark FC-Allee"),
        listGame("none", QDate(2026, 9, 3), {}, "scheduled", "SV Süd"),
    };
    // The search text is trimmed and compared without case. The later game, of 2 September, comes
    // first, so a search keeps the page's order.
    EXPECT_EQ(listedIds(seasonGamesPage(games, kPageAll, QStringLiteral("  fC "))),
              (QStringList{"byLocation", "byHome"}));
    // Page and search must both hold. Two games match "fc", but they are scheduled and so never
    // reach the past page.
    EXPECT_TRUE(seasonGamesPage(games, kPagePast, QStringLiteral("fc")).empty());
    EXPECT_EQ(seasonGamesPageCount(games, kPageAll, QStringLiteral("  fC ")), 2);
    EXPECT_EQ(seasonGamesPageCount(games, kPagePast, QStringLiteral("fc")), 0);
}

TEST(PlanningRules, SeasonPagesOrderGamesAcrossTheNightTheClocksGoBack) {
    // In zones such as Europe/Berlin this night has 02:30 twice. Wherever that hour is placed, the
    // games must keep the order of their wall times. The dates are built in local time, so the
    // case bites only where the machine's zone changes its clocks that night.
    const QDate change(2026, 10, 25);
    const std::vector<Game> games{
        listGame("afterChange", change, QStringLiteral("03:15"), "scheduled"),
        listGame("inRepeatedHour", change, QStringLiteral("02:30"), "scheduled"),
        listGame("beforeChange", change, QStringLiteral("01:45"), "scheduled"),
        listGame("dayBefore", change.addDays(-1), QStringLiteral("23:00"), "scheduled"),
    };
    EXPECT_EQ(listedIds(seasonGamesPage(games, kPageUpcoming, QString())),
              (QStringList{"dayBefore", "beforeChange", "inRepeatedHour", "afterChange"}));
    EXPECT_EQ(listedIds(seasonGamesPage(games, kPageAll, QString())),
              (QStringList{"afterChange", "inRepeatedHour", "beforeChange", "dayBefore"}));
}

TEST(PlanningRules, SuggestionsMergeSpellingsWithTheDirectoryAndKeepTheRightAbbreviation) {
    const std::vector<ClubSuggestion> directory{{QStringLiteral("FC Bayern München"), QStringLiteral("FCB"), {}},
                                                {QStringLiteral("Borussia Dortmund"), QStringLiteral("BVB"), {}}};
    auto game = [](const char *home, const char *homeAbbr, const char *guest, const char *guestAbbr) {
        Game g;
        g.homeTeam = QString::fromUtf8(home);
        g.homeAbbreviation = homeAbbr ? std::optional<QString>(QString::fromUtf8(homeAbbr)) : std::nullopt;
        g.guestTeam = QString::fromUtf8(guest);
        g.guestAbbreviation = guestAbbr ? std::optional<QString>(QString::fromUtf8(guestAbbr)) : std::nullopt;
        g.location = QStringLiteral("Stadion");
        g.referee = QStringLiteral("Meier");
        g.assistant1 = QStringLiteral("Kurz");
        g.assistant2 = QStringLiteral("Meier");
        return g;
    };
    // Newest first.
    const std::vector<Game> games{
        game("  SV Neu  ", "NEU2", "fc bayern munchen", nullptr),
        game("SV Neu", "NEU1", "Borussia Dortmund", ""),
    };
    // "fc bayern munchen" falls together with the directory's entry and takes its spelling and its
    // FCB, as the game brings no abbreviation. An empty abbreviation, as with Dortmund, does not
    // wipe out BVB. Of the two for SV Neu the older game's NEU1 is kept. Four names in the games
    // and two in the directory thus make three teams.
    const EditorSuggestions out = buildSuggestions(games, directory, {});
    ASSERT_EQ(out.teams.size(), 3u);
    EXPECT_EQ(out.teams[0], (TeamSuggestion{QStringLiteral("Borussia Dortmund"), QStringLiteral("BVB")}));
    EXPECT_EQ(out.teams[1], (TeamSuggestion{QStringLiteral("FC Bayern München"), QStringLiteral("FCB")}));
    EXPECT_EQ(out.teams[2], (TeamSuggestion{QStringLiteral("SV Neu"), QStringLiteral("NEU1")}));
    // Both games name the same ground, so it is offered once. The assistants appear once each and
    // sorted, though every game repeats them.
    EXPECT_EQ(out.locations, QStringList{QStringLiteral("Stadion")});
    EXPECT_EQ(out.assistants, (QStringList{QStringLiteral("Kurz"), QStringLiteral("Meier")}));

    // What stands in the form beats the abbreviation from the games, NEU1 here, and is trimmed
    // first.
    const EditorSuggestions withForm =
        buildSuggestions(games, directory, {QStringLiteral(" SV Neu "), QStringLiteral(" FORM "), {}, {}});
    EXPECT_EQ(withForm.teams[2].abbreviation, QStringLiteral("FORM"));
    // Names only typed into the form, a typo among them, are never offered back.
    const EditorSuggestions typed = buildSuggestions(
        games, directory,
        {QStringLiteral("Borusia Dortmnd"), QStringLiteral("BVB"), QStringLiteral("SV Neu"), QStringLiteral("SVN")});
    // A mistyped name adds no fourth team, even with a known abbreviation beside it. The form's
    // guest fields still count for a team that is already known, so SV Neu changes to SVN.
    ASSERT_EQ(typed.teams.size(), 3u);
    EXPECT_EQ(typed.teams[0], (TeamSuggestion{QStringLiteral("Borussia Dortmund"), QStringLiteral("BVB")}));
    EXPECT_EQ(typed.teams[2], (TeamSuggestion{QStringLiteral("SV Neu"), QStringLiteral("SVN")}));
    // Case, umlauts, ß against ss and the hyphen against a space make no difference when clubs are
    // matched. Only the two results are compared, so the normalised form itself is free to change.
    EXPECT_EQ(normalizedClubName(QStringLiteral("Fußball-Club Köln")),
              normalizedClubName(QStringLiteral("fussball club koln")));
}

TEST(PlanningRules, OptionListsKeepTheirLimits) {
    std::vector<TeamSuggestion> teams;
    // Twenty names are more than either limit lets through: 8 without a search text, 12 with one.
    // The numbers are padded to two digits, so "team 1" matches 10 to 19 but not 01, and those ten
    // stay below the limit.
    for (int i = 0; i < 20; ++i) {
        teams.push_back({QStringLiteral("FC Team %1").arg(i, 2, 10, QLatin1Char('0')), QString()});
    }
    teams.push_back({QString(), QStringLiteral("X")});
    EXPECT_EQ(teamOptions(teams, QString()).size(), 8);
    EXPECT_EQ(teamOptions(teams, QStringLiteral(" fc ")).size(), 12);
    EXPECT_EQ(teamOptions(teams, QStringLiteral("team 1")).size(), 10);
    const QStringList places{QStringLiteral("Stadion A"), QStringLiteral("Platz B"), QStringLiteral("stadion c")};
    // Unlike the team list, a plain field offers nothing until something is typed.
    EXPECT_TRUE(fieldOptions(places, QString()).isEmpty());
    EXPECT_EQ(fieldOptions(places, QStringLiteral("STADION")), (QStringList{places[0], places[2]}));
    const std::vector<TeamSuggestion> named{{QStringLiteral("SV Neu"), QStringLiteral("SVNEU")},
                                            {QStringLiteral("sv neu"), QStringLiteral("OTHER")}};
    // With true, case is ignored and the first entry wins. With false, "SV Neu" is passed over and
    // the entry spelled exactly as typed is found.
    EXPECT_EQ(abbreviationFor(named, QStringLiteral("sv neu"), true), QStringLiteral("SVNEU"));
    EXPECT_EQ(abbreviationFor(named, QStringLiteral("sv neu"), false), QStringLiteral("OTHER"));
}

TEST(PlanningRules, FinishNumbersAndTheirRefusals) {
    EXPECT_EQ(readWholeNumber(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(readWholeNumber(QString()), std::nullopt);
    // A number too large for 64 bits gives no value instead of a wrapped one, so the caller sees
    // it just like an empty field.
    EXPECT_EQ(readWholeNumber(QStringLiteral("99999999999999999999")), std::nullopt);
    struct Case {
        std::optional<qint64> total, guests;
        std::optional<FinishRefusal> refusal;
    };
    // Guests may equal the total but not exceed it. Without a total there is nothing to compare 50
    // guests with, so they pass. A negative count is refused even when the other one is missing.
    const Case cases[] = {{100, 100, std::nullopt},
                          {100, 101, FinishRefusal::guestAboveTotal},
                          {std::nullopt, 50, std::nullopt},
                          {-1, std::nullopt, FinishRefusal::invalidNumber}};
    for (const Case &c : cases) {
        EXPECT_EQ(finishRefusal(1, 0, c.total, c.guests), c.refusal);
    }
    // The goals go through the same check for negative numbers as the spectators.
    EXPECT_EQ(finishRefusal(-2, 0, {}, {}), FinishRefusal::invalidNumber);
}

TEST(PlanningRules, DeletionBlockedByLinkedGamesIsToldByTypeAndCode) {
    using supabase::BackendException;
    using supabase::ErrorSource;
    // The error is taken with its own type, as make_exception_ptr stores the static type it is
    // given; a base class parameter would slice it and hide what the check looks for.
    const auto blocked = [](auto error) { return isDeleteBlockedByLinkedGames(std::make_exception_ptr(error)); };
    // Both backend errors have status 409, so the status can't tell them apart; only the code
    // field does. The second names 23503 in its message, but its code is 23505 (in PostgreSQL a
    // duplicate key), and the code wins.
    EXPECT_TRUE(blocked(BackendException(ErrorSource::Rest, 409, QStringLiteral("23503"), QStringLiteral("refused"))));
    EXPECT_FALSE(blocked(BackendException(ErrorSource::Rest, 409, QStringLiteral("23505"),
                                          QStringLiteral("23503: key is still referenced"))));
    // Words alone decide nothing.
    EXPECT_FALSE(blocked(std::runtime_error("update violates foreign key constraint on games (23503)")));
}

} // namespace
} // namespace quorvel::test
