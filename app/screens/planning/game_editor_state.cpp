/*
 * Runs the game editor's loading and saving as coroutines and reports back through signals, so the
 * screen only supplies form values and answers questions. Reads of competitions, layouts,
 * suggestions and the home stadium are independent of one another, and a failure in one leaves the
 * form usable. Saving takes one of two paths, a two-leg cup tie or a single game, and reports the
 * outcome through a notice, with a created signal when it worked. Each coroutine takes a lifetime
 * token before its first wait and rethrows CancelledException, so a destroyed owner ends the work
 * without a notice.
 */
#include "screens/planning/game_editor_state.h"

#include "screens/planning/planning_widgets.h"
#include "services/core/service_errors.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

using planning_ui::text;

namespace {

// Turns an untouched field into an absent value. Only zero length counts: "" gives nullopt, while
// a single space is kept as text.
std::optional<QString> absentWhenEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Reads a list the form offers into target; a failed read keeps what target held. A gone owner
// ends the caller.
template <typename T, typename Read> QCoro::Task<void> readKeeping(LifetimeGuard::Token alive, Read read, T &target) {
    try {
        auto reading = guarded(alive, read());
        T value = co_await reading;
        // target is a reference into the owner, so it is written only after the guarded wait has
        // returned. Until then, and after a failed read, the earlier list stays in place.
        target = std::move(value);
    } catch (const CancelledException &) {
        // Must stay ahead of the catch-all, which would swallow the cancellation and let the
        // caller go on using a destroyed owner.
        throw;
    } catch (...) {
    }
}

} // namespace

// The prompts interface is the one GameEditorScreen implements, which lets the coroutines wait for
// a user's answer without knowing the widget.
GameEditorState::GameEditorState(PlanningEnvironment &env, GameEditorPrompts &prompts, GameEditorPrefill prefill,
                                 QObject *parent)
    : PlanningState(parent), _env(env), _prompts(prompts), _prefill(std::move(prefill)) {}

QCoro::Task<void> GameEditorState::loadCompetitions() {
    auto alive = _lifetime.token();
    _competitionsLoading = true;
    emit competitionsChanged();
    // Takes a newer list handed over apart from the awaited result. The callback may run when no
    // coroutine is waiting, so it checks the token itself before touching members.
    std::function<void(std::vector<Competition>)> onFresh = [this, alive](std::vector<Competition> fresh) {
        if (alive) {
            _competitions = std::move(fresh);
            emit competitionsChanged();
        }
    };
    auto reading =
        guarded(alive, readKeeping(
                           alive, [&] { return _env.competitions(_prefill.organizationId, onFresh); }, _competitions));
    co_await reading;
    _competitionsLoading = false;
    // Set after a failed read too, because readKeeping swallows the error. It means the attempt
    // has ended, not that the list has entries.
    _competitionsLoaded = true;
    emit competitionsChanged();
}

QCoro::Task<void> GameEditorState::loadLayouts() {
    auto alive = _lifetime.token();
    _layoutsLoading = true;
    emit layoutsChanged();
    auto reading = guarded(alive, readKeeping(
                                      alive, [&] { return _env.layouts(_prefill.organizationId); }, _layouts));
    co_await reading;
    _layoutsLoading = false;
    emit layoutsChanged();
}

QCoro::Task<void> GameEditorState::loadSuggestions(std::function<planning::FormTeams()> form) {
    auto alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.organizationGames(_prefill.organizationId));
        const std::vector<Game> games = co_await reading;
        const std::vector<ClubSuggestion> directory = _env.clubDirectory();
        // form() is called after the wait, so the suggestions are built from what the teams hold
        // now and not from what they held when loading began.
        _suggestions = planning::buildSuggestions(games, directory, form());
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit notice(PlanningNoticeKind::error, text("planningEditorSuggestionsFailed"));
    }
}

QCoro::Task<void> GameEditorState::checkLayout(QString layoutId) {
    auto alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.readLayoutUnits(_prefill.organizationId, std::move(layoutId)));
        // The units themselves are dropped; the read only shows whether the layout can be loaded.
        // Success is silent, failure emits layoutFailed.
        co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit layoutFailed();
    }
}

QCoro::Task<void> GameEditorState::readHomeStadium() {
    auto alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.organization(_prefill.organizationId));
        const std::optional<Organization> organization = co_await reading;
        // true means the read worked, even with nothing found: a missing organisation and one
        // without a stadium name both give true with an empty text. Only a failed read sends
        // false.
        emit homeStadiumRead(true, organization ? organization->stadiumName.value_or(QString()) : QString());
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit homeStadiumRead(false, QString());
    }
}

QCoro::Task<void> GameEditorState::askToLeave() {
    // Lets a second request pass without effect while the first question is still open.
    if (_leaveAsked) {
        co_return;
    }
    auto alive = _lifetime.token();
    _leaveAsked = true;
    auto asking = guarded(alive, _prompts.confirmDiscard());
    const bool discard = co_await asking;
    // Cleared before the answer is acted on, so that after a "no" the next request asks again.
    _leaveAsked = false;
    if (discard) {
        emit leaveConfirmed();
    }
}

void GameEditorState::setSaving(bool saving) {
    _saving = saving;
    emit savingChanged(saving);
}

QCoro::Task<void> GameEditorState::save(GameEditorInput input) {
    // A second save during a running one would create the game twice, so it ends here.
    if (_saving) {
        co_return;
    }
    auto alive = _lifetime.token();
    setSaving(true);
    const QString errorPrefix = text("planningEditorSaveError");
    std::exception_ptr failure;
    try {
        const QString kickoff = planning::normalizeTime(input.kickoff);
        appLog(QStringLiteral("[DEBUG] _save() - Creating new game..."));
        const std::optional<Competition> &competition = input.competition;
        // The two-leg choice counts only together with a cup competition. Otherwise the code below
        // creates a single game and the return leg's fields are not used.
        if (input.twoLegs && competition && competition->isCup()) {
            // Takes the form's texts as typed, spectator counts and return kickoff included; only
            // the first leg's kickoff is already normalised.
            planning::TieInput in;
            in.firstLegDate = input.date;
            in.kickoff = kickoff;
            in.location = input.location;
            in.homeTeam = input.homeTeam;
            in.homeAbbreviation = input.homeAbbreviation;
            in.guestTeam = input.guestTeam;
            in.guestAbbreviation = input.guestAbbreviation;
            in.ownTeamSide = input.ownTeamSide;
            in.securityCategory = input.category;
            in.firstLegLayoutId = input.layoutId;
            in.totalSpectators = input.totalSpectators;
            in.guestSpectators = input.guestSpectators;
            in.referee = input.referee;
            in.assistant1 = input.assistant1;
            in.assistant2 = input.assistant2;
            in.fourthOfficial = input.fourthOfficial;
            in.returnDate = input.returnDate;
            in.returnKickoff = input.returnKickoff;
            in.returnStadium = input.returnStadium;
            in.returnLegLayoutId = input.returnLayoutId;
            // The second leg must start strictly later. With both legs on the same day at 18:00
            // the moments are equal, the comparison is false and the save is refused through the
            // outer handler.
            if (!(planning::legMoment(in.returnDate, planning::normalizeTime(in.returnKickoff)) >
                  planning::legMoment(in.firstLegDate, kickoff))) {
                throw AppException(text("planningEditorSecondLegOrder"));
            }
            try {
                // The tie is created also when the editor closed meanwhile; only leaving it ends.
                auto creating = guarded(alive, _env.createTwoLegTie(competition->id, planning::firstLegMap(in),
                                                                    planning::secondLegMap(in), _prefill.organizationId,
                                                                    _prefill.seasonId));
                const TwoLegGameTieResult tie = co_await creating;
                setSaving(false);
                emit notice(PlanningNoticeKind::success, text("planningEditorCreated"));
                emit created(tie.firstLeg, 4);
                co_return;
            } catch (const CancelledException &) {
                throw;
            } catch (const StateError &error) {
                // A queued tie is not a failure: it leaves this handler and continues below with
                // its own notice. Any other state error goes to the outer handler.
                if (error.code() != TwoLegTieOperations::kQueued) {
                    throw;
                }
            }
            setSaving(false);
            emit notice(PlanningNoticeKind::info, text("planningEditorTieQueued"));
            // A queued tie has no game to pass on yet, hence the empty value.
            emit created(std::nullopt, 0);
            co_return;
        }
        GameCreateArgs args;
        args.organizationId = _prefill.organizationId;
        args.seasonId = _prefill.seasonId;
        // A calendar day, not the moment it was picked: the backend keeps the day alone.
        args.gameDate = Timestamp::fromCalendarDate(input.date);
        args.gameTime = kickoff;
        args.location = absentWhenEmpty(input.location);
        args.totalSpectators = planning::readWholeNumber(input.totalSpectators);
        args.guestSpectators = planning::readWholeNumber(input.guestSpectators);
        args.homeTeam = input.homeTeam;
        args.homeAbbreviation = input.homeAbbreviation;
        args.guestTeam = input.guestTeam;
        args.guestAbbreviation = input.guestAbbreviation;
        args.referee = absentWhenEmpty(input.referee);
        args.assistant1 = absentWhenEmpty(input.assistant1);
        args.assistant2 = absentWhenEmpty(input.assistant2);
        args.fourthOfficial = absentWhenEmpty(input.fourthOfficial);
        args.competitionId = competition ? std::optional<QString>(competition->id) : std::nullopt;
        args.ownTeamSide = input.ownTeamSide;
        args.securityCategory = input.category;
        // An empty layout id is treated like none, both in the arguments and when the layout is
        // applied.
        const bool withLayout = input.layoutId && !input.layoutId->isEmpty();
        if (withLayout) {
            args.radioPartnerLayoutId = input.layoutId;
        }
        auto creating = guarded(alive, _env.createGame(args));
        const Game game = co_await creating;
        appLog(QStringLiteral("[DEBUG] _save() - Game created successfully with ID: ") + game.id);
        if (withLayout) {
            try {
                auto applying = guarded(alive, _env.applySavedLayout(game, *input.layoutId));
                co_await applying;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                // The game already exists here, so a layout error must not reach the outer
                // handler, which would report the whole save as failed. The user gets a hint and
                // the save goes on.
                emit notice(PlanningNoticeKind::info, text("planningEditorLayoutWarning"));
            }
        }
        bool awayStadium = false;
        if (input.ownTeamSide == QLatin1String("away")) {
            // Asked while saving is still on, so save() stays blocked until the answer is in.
            auto asking = guarded(alive, _prompts.confirmAwayStadium());
            awayStadium = co_await asking;
        }
        setSaving(false);
        emit notice(PlanningNoticeKind::success, text("planningEditorCreated"));
        // Passes 6 only when the own team plays away and the question was answered with yes; every
        // other single game passes 4.
        emit created(game, awayStadium ? 6 : 4);
        co_return;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Collects errors from both paths, including the refused leg order, so that logging, the
        // notice and the end of the saving state happen in one place.
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[ERROR] _save() - Exception occurred: ") + errorText(failure));
    emit notice(PlanningNoticeKind::error, errorPrefix + errorText(failure));
    setSaving(false);
}

} // namespace quorvel
