/*
 * Plays the backend and the page changes for tests of the planning screens. A test sets the public
 * fields first; reads answer with copies of them, while writes are logged in lists or change the
 * same fields, so that a later read sees them. A fail flag makes its call throw, and since these
 * methods are coroutines the exception reaches the screen where it awaits the task, not at the
 * call. No method awaits anything, so results are ready at once. The navigation half logs page
 * changes as short strings and keeps the last close callback, which a test runs to play the return
 * from that page.
 */
#pragma once

#include "services/core/service_errors.h"
#include "services/permissions/rulebook.h"
#include "services/planning/planning_environment.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "support/sample_records.h"
#include "utils/errors.h"

#include <QWidget>

#include <stdexcept>

namespace quorvel::test {

// Records what the planning screens write and answers their reads from fields.
class FakePlanningEnvironment : public PlanningEnvironment {
public:
    std::vector<Game> games;
    bool failGames = false;
    // Permission keys the member holds. Leaving it empty makes mayDo judge a subject that is not a
    // member at all, not a member without rights.
    QStringList granted;
    std::optional<QString> storedMember;
    std::vector<std::pair<Game, GameUpdateArgs>> updates;
    bool failUpdate = false;
    bool failStop = false;
    QStringList stopped;
    int pushes = 0;
    std::optional<QString> comment;

    // The callback for fresher data is ignored, so a screen under test sees exactly one answer per
    // call. The result is a copy, which leaves the field intact for the next read.
    QCoro::Task<std::vector<Game>> seasonGames(QString, std::function<void(std::vector<Game>)>) override {
        if (failGames) {
            throw AppException(QStringLiteral("read failed"));
        }
        co_return std::vector<Game>(games);
    }
    // A member id that is given and not empty wins; null and the empty string both fall back to
    // storedMember, which may itself be null.
    std::optional<QString> resolveMemberId(QString, std::optional<QString> memberId) override {
        return memberId && !memberId->isEmpty() ? memberId : storedMember;
    }
    ChangeKeyBroadcaster permissionChanges;
    // The listener takes no argument, so the wrapper drops the key: whichever key is emitted on
    // permissionChanges runs it.
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return permissionChanges.subscribe([listener = std::move(listener)](const QString &) { listener(); });
    }
    void notifyPermissions() { permissionChanges.emitKey(QStringLiteral("permissions")); }
    // The decision comes from the real rulebook, not from a canned answer: only the subject is
    // made up here, from the granted keys. A test therefore has to grant the key the rulebook
    // expects for the action.
    QCoro::Task<bool> mayDo(QString, QString action) override {
        rights::Subject subject;
        subject.keys = PermissionSet(granted.cbegin(), granted.cend());
        subject.member = !subject.keys.isEmpty();
        co_return rights::allows(action, subject);
    }
    // A failing update leaves no entry in updates. On success the game comes back as it was passed
    // in; the args are only logged, so a test must check them in updates and not in the returned
    // game.
    QCoro::Task<Game> updateGame(Game game, GameUpdateArgs args) override {
        if (failUpdate) {
            throw AppException(QStringLiteral("offline changes not allowed"));
        }
        updates.emplace_back(game, args);
        co_return Game(game);
    }
    QCoro::Task<std::optional<QString>> storedComment(Game) override { co_return std::optional<QString>(comment); }
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) override {
        if (failStop) {
            throw AppException(QStringLiteral("location share stuck"));
        }
        stopped << gameId;
        co_return;
    }
    void notifyGamedayFinished(Game, std::optional<QString>) override { ++pushes; }
    std::optional<Organization> org;
    bool failOrganization = false;
    std::vector<RadioPartnerLayout> layoutList;
    std::vector<Competition> competitionList;
    // The last competition read's onFresh: a test delivers the backend's list through it.
    std::function<void(std::vector<Competition>)> competitionsFresh;
    bool failSuggestions = false;
    std::vector<ClubSuggestion> directory;
    std::vector<GameCreateArgs> created;
    bool failLayout = false;
    QStringList appliedLayouts;
    // Arguments of one createTwoLegTie call. The order of the fields matters, because the call
    // fills them by position.
    struct TieCall {
        QString competitionId;
        Json first, second;
        QString organizationId, seasonId;
    };
    std::vector<TieCall> ties;
    // "queued", "refused" or empty (created).
    QString tieOutcome;

    QCoro::Task<std::optional<Organization>> organization(QString) override {
        if (failOrganization) {
            throw AppException(QStringLiteral("organisation unreadable"));
        }
        co_return std::optional<Organization>(org);
    }
    QCoro::Task<std::vector<RadioPartnerLayout>> layouts(QString) override {
        co_return std::vector<RadioPartnerLayout>(layoutList);
    }
    // Layout ids whose units were asked for, in call order, failed reads included: the id is
    // logged before the failure is thrown, so the size counts attempts.
    QStringList readLayoutUnitsOf;
    bool failLayoutUnits = false;
    QCoro::Task<void> readLayoutUnits(QString, QString layoutId) override {
        readLayoutUnitsOf << layoutId;
        if (failLayoutUnits) {
            throw AppException(QStringLiteral("layout units unreadable"));
        }
        co_return;
    }
    QCoro::Task<std::vector<Competition>> competitions(QString,
                                                       std::function<void(std::vector<Competition>)> onFresh) override {
        // Each read replaces the callback of the one before, so with two screens open only the
        // later reader can be reached through competitionsFresh.
        competitionsFresh = std::move(onFresh);
        co_return std::vector<Competition>(competitionList);
    }
    // Answers from the same games as seasonGames but fails through its own flag, so a test can
    // break the suggestions while the season's games stay readable.
    QCoro::Task<std::vector<Game>> organizationGames(QString) override {
        if (failSuggestions) {
            throw AppException(QStringLiteral("backend out of reach"));
        }
        co_return std::vector<Game>(games);
    }
    std::vector<ClubSuggestion> clubDirectory() override { return directory; }
    QCoro::Task<Game> createGame(GameCreateArgs args) override {
        // Logging comes first because the id is taken from the size of the list: the first game is
        // new-1, the second new-2. Clearing created between two rounds starts again at new-1.
        created.push_back(args);
        Game game;
        game.id = QStringLiteral("new-%1").arg(created.size());
        game.homeTeam = args.homeTeam;
        game.guestTeam = args.guestTeam;
        co_return game;
    }
    QCoro::Task<void> applySavedLayout(Game, QString layoutId) override {
        // The throw comes before the logging, so appliedLayouts holds only layouts that were
        // applied.
        if (failLayout) {
            throw AppException(QStringLiteral("layout gone"));
        }
        appliedLayouts << layoutId;
        co_return;
    }
    // Both kinds of organisation id are the same text here, so a test can compare either one with
    // the id it passed in.
    QCoro::Task<std::optional<QString>> organizationUuid(QString organizationId) override { co_return organizationId; }
    QCoro::Task<Competition> createCompetition(QString organizationId, QString name, bool cup, QString tieBreakMode,
                                               bool awayGoalsRule) override {
        Competition c;
        // Counts from the present length before the new entry is added: with two competitions in
        // the list the next id is c-3.
        c.id = QStringLiteral("c-%1").arg(competitionList.size() + 1);
        c.organizationId = organizationId;
        c.name = name;
        c.competitionType = cup ? QStringLiteral("cup") : QStringLiteral("league");
        c.tieBreakMode = tieBreakMode;
        c.awayGoalsRule = awayGoalsRule;
        competitionList.push_back(c);
        co_return Competition(c);
    }
    QCoro::Task<void> updateCompetition(Competition competition) override {
        // Replaces the whole entry with the same id. An unknown id changes nothing and raises no
        // error.
        for (Competition &c : competitionList) {
            if (c.id == competition.id) {
                c = competition;
            }
        }
        co_return;
    }
    QCoro::Task<void> deleteCompetition(Competition competition) override {
        std::erase_if(competitionList, [&](const Competition &c) { return c.id == competition.id; });
        co_return;
    }
    std::vector<GameSeason> seasonList;
    std::vector<GameSeason> freshSeasons; // handed to the callback when set
    QCoro::Task<std::vector<GameSeason>>
    seasons(QString, std::function<void(const std::vector<GameSeason> &)> onFresh) override {
        // The callback runs inside the call, so the caller gets the fresh seasons before it gets
        // the stored ones from the task. With freshSeasons empty there is a single answer.
        if (!freshSeasons.empty() && onFresh) {
            onFresh(freshSeasons);
        }
        co_return std::vector<GameSeason>(seasonList);
    }
    QCoro::Task<GameSeason> createSeason(QString organizationUuid, QString season) override {
        const GameSeason s = clubSeason(QStringLiteral("s-%1").arg(seasonList.size() + 1), organizationUuid, season);
        seasonList.push_back(s);
        co_return GameSeason(s);
    }
    QCoro::Task<void> updateSeason(GameSeason season, QString text) override {
        for (GameSeason &s : seasonList) {
            if (s.id == season.id) {
                // Only the season text changes; the id and the current flag of the entry stay.
                s.season = text;
            }
        }
        co_return;
    }
    QCoro::Task<void> deleteSeason(GameSeason season) override {
        std::erase_if(seasonList, [&](const GameSeason &s) { return s.id == season.id; });
        co_return;
    }
    QCoro::Task<void> setCurrentSeason(QString, std::vector<GameSeason> seasons, GameSeason current) override {
        // The list passed in replaces the stored one, and the flag is then written on every entry,
        // so an earlier current season loses it. If no id matches, no season is marked.
        seasonList = seasons;
        for (GameSeason &s : seasonList) {
            s.isCurrentOverride = s.id == current.id;
        }
        co_return;
    }
    QCoro::Task<int> localGamesOfCompetition(QString, QString competitionId) override {
        // The count runs over games, so a test gives a competition local games by setting their
        // competitionId.
        co_return int(
            std::count_if(games.begin(), games.end(), [&](const Game &g) { return g.competitionId == competitionId; }));
    }
    QCoro::Task<int> localGamesOfSeason(QString seasonId) override {
        co_return int(std::count_if(games.begin(), games.end(), [&](const Game &g) { return g.seasonId == seasonId; }));
    }
    QCoro::Task<TwoLegGameTieResult> createTwoLegTie(QString competitionId, Json first, Json second,
                                                     QString organizationId, QString seasonId) override {
        // The call is logged before the outcome is decided, so queued and refused attempts show up
        // in ties as well.
        ties.push_back({competitionId, first, second, organizationId, seasonId});
        if (tieOutcome == QLatin1String("queued")) {
            // A queued tie is reported as an error with its own type and code, which is how the
            // screen can tell it from the plain refusal below.
            throw StateError(TwoLegTieOperations::kQueued, TwoLegTieOperations::kQueued);
        }
        if (tieOutcome == QLatin1String("refused")) {
            throw AppException(QStringLiteral("tie refused"));
        }
        TwoLegGameTieResult result;
        result.firstLeg.id = QStringLiteral("leg-1");
        result.secondLeg.id = QStringLiteral("leg-2");
        co_return result;
    }
};

// Records where the screens lead.
class FakePlanningNavigation : public PlanningNavigation {
public:
    // One entry per page change in call order: a word for the target, followed in many cases by
    // ids, a side or a tab after colons, such as workspace:g1:2. Tests compare the whole list, so
    // a page opened twice is noticed too.
    QStringList opened;
    // Close callback of the last page that took one. Pages opened without a callback leave the
    // earlier one in place.
    std::function<void()> lastClosed;
    void openGameWorkspace(QWidget *, const Game &game, int tab, std::function<void()> closed) override {
        opened << QStringLiteral("workspace:%1:%2").arg(game.id).arg(tab);
        lastClosed = std::move(closed);
    }
    void openProtocolArchive(QWidget *, QString, std::optional<QString>) override {
        opened << QStringLiteral("archive");
    }
    void openSeasons(QWidget *, QString, std::optional<QString>) override { opened << QStringLiteral("seasons"); }
    void openGameCreation(QWidget *, QString, QString seasonId, std::function<void()> closed) override {
        opened << QStringLiteral("create:") + seasonId;
        lastClosed = std::move(closed);
    }
    std::vector<GameEditorPrefill> editors;
    void openGameEditor(QWidget *, GameEditorPrefill prefill) override {
        // The side has to be read before the prefill is moved into editors on the next line.
        opened << QStringLiteral("editor:") + prefill.ownTeamSide;
        editors.push_back(std::move(prefill));
    }
    void openSeasonGames(QWidget *, QString, GameSeason season, std::optional<QString>) override {
        opened << QStringLiteral("season:") + season.id;
    }
    void leaveEditor(QWidget *, std::optional<Game> game, int tab) override {
        // A dash takes the place of the id when the editor closes without a game, as in leave:-:0.
        opened << QStringLiteral("leave:%1:%2").arg(game ? game->id : QStringLiteral("-")).arg(tab);
    }
    void openCompetitions(QWidget *, QString, std::function<void()> closed) override {
        opened << QStringLiteral("competitions");
        lastClosed = std::move(closed);
    }
    void manageRadioPartnerLayouts(QWidget *, QString organizationId, std::function<void()> closed) override {
        opened << QStringLiteral("manage-layouts:") + organizationId;
        lastClosed = std::move(closed);
    }
    void openRadioPartnerLayouts(QWidget *, QString organizationId) override {
        opened << QStringLiteral("layouts:") + organizationId;
    }
};

} // namespace quorvel::test
