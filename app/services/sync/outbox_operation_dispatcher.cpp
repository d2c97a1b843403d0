/*
 * Turns one queued outbox operation into its backend call, plus the push or local follow-up that
 * belongs to it. The entry point checks the operation's type and payload, finds the type in a
 * table built on first use and runs the one handler set there: a member function, a member
 * function that also gets the run's account, or a generated sender for a single call. Handlers
 * that do more than write await the write first, so a failed write throws before anyone is told of
 * it. Failures leave as exceptions through the awaited task, and nothing here sends a write a
 * second time.
 */
#include "services/sync/outbox_operation_dispatcher.h"

#include "models/game_security_category.h"
#include "services/media/game_file_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/game_args.h"
#include "services/outbox/payloads/match_args.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/payloads/organization_args.h"
#include "services/outbox/payloads/todo_chat_payloads.h"
#include "services/outbox/payloads/unit_checkin_args.h"
#include "services/sync/media_upload_executors.h"

namespace quorvel {

namespace payloads = outbox::payloads;

namespace {

// Title of the pushes about a game, home team first: teams "A" and "B" give "A vs B".
QString gameName(const Game &game) {
    return game.homeTeam + QStringLiteral(" vs ") + game.guestTeam;
}

// The titles of the phase codes that send a push; other codes send none.
std::optional<QString> phaseTitle(const QString &eventCode) {
    // Built once, on the first call. The keys are compared exactly, including case, so a code
    // spelled differently from the payload's event code counts as one without a push.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("gameday_started"), QStringLiteral("Spieltag gestartet")},
        {QStringLiteral("kickoff_first_half"), QStringLiteral("Anpfiff 1. Halbzeit")},
        {QStringLiteral("halftime"), QStringLiteral("Halbzeit")},
        {QStringLiteral("kickoff_second_half"), QStringLiteral("Anpfiff 2. Halbzeit")},
        {QStringLiteral("fulltime"), QStringLiteral("Abpfiff")},
    };
    // A code that is not in the table is an expected case and gives an empty optional, which the
    // caller takes as "announce nothing" rather than as an error.
    const auto it = titles.find(eventCode);
    return it == titles.end() ? std::nullopt : std::optional<QString>(*it);
}

// Json strings are UTF-8 std::string values, so every QString that goes into a request body or
// push data here is converted first. An empty or null QString becomes an empty string, not a JSON
// null.
std::string dispatchText(const QString &text) {
    return text.toStdString();
}

// A create sent again after an attempt whose answer was lost. It is sent at once, and only a
// refusal for a key that already exists is followed by the look for the earlier attempt's
// record, so the first delivery costs a single request.
QCoro::Task<void> createUnlessDelivered(std::function<QCoro::Task<void>()> create,
                                        std::function<QCoro::Task<bool>()> exists) {
    // Carries the refusal out of the catch block, because C++ allows no co_await inside a handler
    // and the lookup below has to be awaited.
    std::exception_ptr failure;
    // Both callbacks are parameters taken by value, so they sit in this coroutine's frame. That
    // matters for lambdas that are coroutines themselves: their captures live in the callable, not
    // in the running task, and have to outlast it.
    try {
        auto creating = create();
        co_await creating;
        co_return;
    } catch (const supabase::BackendException &error) {
        // 23505 is PostgreSQL's code for a unique violation. Any other backend error goes straight
        // to the caller, as do exceptions of other types, which this handler does not catch.
        if (error.code() != QLatin1String("23505")) {
            throw;
        }
        failure = std::current_exception();
    }
    auto checking = exists();
    // Without a record from an earlier attempt the key clash is a real refusal, so the caller gets
    // the original exception with its code and text. With such a record the function returns
    // normally and the create counts as delivered.
    if (!co_await checking) {
        std::rethrow_exception(failure);
    }
}

// Sends one operation of a type whose sending is a single call: decodes the payload as P, then
// makes and awaits the call that Call builds of it; the decoded payload lives until the call ends.
template <class P, class Call>
QCoro::Task<void> sendDecoded(const SyncOperationTargets &targets, QString id, Json payload, SessionScopePtr scope) {
    // Decoding happens inside the coroutine, so a payload that P refuses surfaces where the task
    // is awaited, like a failed request, and no call is made.
    const P decoded = P::fromPayload(payload);
    // Call{} makes a fresh lambda object from the type alone, which works only for lambdas without
    // captures. The lambda gets decoded, id and scope by reference; they are locals or parameters
    // of this frame and stay valid until the await is over.
    auto sending = Call{}(targets, decoded, id, scope);
    co_await sending;
}

// The sender of a table row: call is a lambda without captures of (targets, payload, id, scope).
template <class P, class Call> auto sendAs(Call) {
    // The lambda passed in serves only to deduce Call; its value is dropped. What comes back is a
    // plain function pointer, so rows with different payload types share one signature and fit the
    // same table field.
    return &sendDecoded<P, Call>;
}

} // namespace

// followUps and notices may be null, and the handlers test them before use; without them the
// backend write still happens, only the local follow-up or the notice is left out. push and media
// come as references and are required.
OutboxOperationDispatcher::OutboxOperationDispatcher(SyncOperationTargets targets, NotificationPushService &push,
                                                     MediaUploadExecutors &media, SyncLocalFollowUps *followUps,
                                                     SyncNotices *notices)
    : _t(targets), _push(push), _media(media), _followUps(followUps), _notices(notices) {}

// Returns the table row for a type. The reference points into a static table that does not change
// after it is built, so callers may keep it across awaits.
const OutboxOperationDispatcher::Route &OutboxOperationDispatcher::routeOf(outbox::OperationType type) {
    using D = OutboxOperationDispatcher;
    using enum outbox::OperationType;
    // A function-local static: the lambda runs once, on the first call, and C++ makes other
    // threads wait until it is done. Adding an operation type means adding a row here.
    static const std::vector<Route> table = [] {
        // One row per descriptor, indexed by the numeric value of the type. This holds only while
        // the enum values run from 0 without gaps and each type has its descriptor; a value at or
        // above the count would index past the end. Rows not filled below keep no handler, and
        // execute refuses such a type.
        std::vector<Route> routes(outbox::operationDescriptors().size());
        const auto route = [&routes](outbox::OperationType type, Route handlers) {
            // Replaces the whole row. The first handler in the braces is called without the run's
            // account, the second with it; each row below sets exactly one of them.
            routes[std::size_t(type)] = handlers;
        };
        // A type whose sending is one call made of its decoded payload.
        const auto send = [&routes](outbox::OperationType type, Send sending) {
            // Sets only the generated sender and leaves the member function handlers of the row
            // empty.
            routes[std::size_t(type)].send = sending;
        };
        // Match state and live events.
        send(fullGameReset, sendAs<payloads::FullGameReset>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamedayMutations.applyFullGameResetMutation(p.gameId, p.mutationId, scope);
             }));
        send(setPreparation, sendAs<payloads::GameRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.markScheduled(p.gameId, scope);
             }));
        // The four phase steps below send the timestamp stored in the payload and never read a
        // clock. A kick-off recorded at 15:30 and sent at 15:42 is therefore still reported with
        // 15:30.
        send(startFirstHalf, sendAs<payloads::MatchPhase>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.startFirstHalf(p.gameId, payloads::instant(p.timestamp, "timestamp"), scope);
             }));
        send(endFirstHalf, sendAs<payloads::MatchPhase>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.endFirstHalf(p.gameId, payloads::instant(p.timestamp, "timestamp"), scope);
             }));
        send(startSecondHalf, sendAs<payloads::MatchPhase>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.startSecondHalf(p.gameId, payloads::instant(p.timestamp, "timestamp"), scope);
             }));
        send(endFullTime, sendAs<payloads::MatchPhase>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.endFullTime(p.gameId, payloads::instant(p.timestamp, "timestamp"), scope);
             }));
        send(resetToScheduled, sendAs<payloads::GameRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.resetToScheduled(p.gameId, scope);
             }));
        send(revertToHalftime, sendAs<payloads::GameRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.revertToHalftime(p.gameId, scope);
             }));
        // Goes through the same updateGame call as the general game update further down; only the
        // payload type, and with it the arguments built by toArgs, differs.
        send(updateGameScore, sendAs<payloads::UpdateGameScore>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.games.updateGame(p.gameId, payloads::toArgs(p), scope);
             }));
        // Goals and phase steps need handlers of their own, because the answer to the write
        // decides whether a push follows and what it says.
        route(applyGoalMutation, {&D::applyGoalMutation, nullptr});
        route(applyPhaseMutation, {&D::applyPhaseMutation, nullptr});
        send(transitionCupGamePhase,
             sendAs<payloads::CupPhaseTransition>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamePhases.transitionCupGamePhase(payloads::toArgs(p), scope);
             }));
        send(updateStructuredEventTime,
             sendAs<payloads::StructuredEventTime>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamedayMutations.updateStructuredEventTimeRemote(
                     p.logId, payloads::instant(p.occurredAt, "occurredAt"), scope);
             }));
        send(applyScoreCorrection, sendAs<payloads::ScoreCorrection>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gamedayMutations.correctGameScoreRemote(payloads::toArgs(p), scope);
             }));
        // One of the senders that use the operation's id: toArgs gets it together with the
        // payload.
        send(updatePenaltyScore, sendAs<payloads::PenaltyScore>([](auto &t, const auto &p, auto &id, auto &scope) {
                 return t.gamedayMutations.updatePenaltyScore(payloads::toArgs(p, id), scope);
             }));
        route(setGameTimeSetup, {&D::setGameTimeSetup, nullptr});
        // Games.
        send(createGame, sendAs<payloads::CreateGame>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.games.createGame(payloads::toArgs(p), scope);
             }));
        send(updateGame, sendAs<payloads::UpdateGame>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.games.updateGame(p.gameId, payloads::toArgs(p), scope);
             }));
        // Sits in the account column because the confirmed delete is finished locally afterwards,
        // in the database context of the account the run belongs to.
        route(deleteGame, {nullptr, &D::deleteGame});
        route(createTwoLegGameTie, {&D::createTwoLegGameTie, nullptr});
        send(dismissGame, sendAs<payloads::Dismissal>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.games.dismissGameForUser(p.gameId, p.organizationId, p.userIdentifier, scope);
             }));
        send(undismissGame, sendAs<payloads::Dismissal>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.games.undismissGameForUser(p.gameId, p.organizationId, p.userIdentifier, scope);
             }));
        // Game log and media.
        route(createGameLog, {&D::createGameLog, nullptr});
        send(updateGameLog, sendAs<payloads::UpdateGameLog>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameLogs.updateGameLog(p.logId(), p.toArgs(), scope);
             }));
        send(deleteGameLog, sendAs<payloads::DeleteGameLog>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameLogs.deleteGameLog(p.toArgs(), scope);
             }));
        send(clearGameLogs, sendAs<payloads::ClearGameLogs>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameLogs.clearGameLogs(p.gameId, scope, payloads::textList(p.logIds, "logIds"));
             }));
        // The media rows get the account as well, since the upload executors are handed it
        // together with the payload and the scope.
        route(uploadAudio, {nullptr, &D::uploadAudio});
        route(retranscribeAudio, {nullptr, &D::retranscribeAudio});
        route(uploadGameFile, {nullptr, &D::uploadGameFile});
        send(deleteGameLogAudio, sendAs<payloads::DeleteGameLogAudio>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameLogAudio.deleteGameLogAudio(p.audioId, scope);
             }));
        route(deleteGameFile, {&D::deleteGameFile, nullptr});
        // To-dos and chat.
        route(upsertGameTodo, {nullptr, &D::upsertGameTodo});
        send(deleteGameTodo, sendAs<payloads::DeleteGameTodo>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameTasks.deleteGameTodo(p.todoId, scope);
             }));
        send(clearGameTodos, sendAs<payloads::GameScope>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameTasks.clearGameTodos(p.gameId, scope);
             }));
        route(createGameChatMessage, {&D::createGameChatMessage, nullptr});
        send(updateGameChatMessage, sendAs<payloads::ChatMessage>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameChat.updateChatMessage(p.id, p.message, scope);
             }));
        send(deleteGameChatMessage,
             sendAs<payloads::DeleteGameChatMessage>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameChat.deleteChatMessage(p.id, scope);
             }));
        send(clearGameChatMessages, sendAs<payloads::GameScope>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameChat.clearChatMessages(p.gameId, scope);
             }));
        // Game units, check-ins and the stadium map.
        send(assignGameUnits, sendAs<payloads::AssignGameUnits>([](auto &t, const auto &p, auto &id, auto &scope) {
                 // The operation's own id stands in when the payload brings no mutation id. With
                 // id "op-7" and none in the payload, "op-7" is sent, and sending the same
                 // operation again repeats it instead of making up a new one. saveGameUnitLayout
                 // below does the same.
                 const QString mutationId = payloads::filled(p.mutationId).value_or(id);
                 return t.gamedayMutations.applyGameUnitAssignmentMutation(payloads::mapList(p.rows, "assignments"),
                                                                           p.gameId, mutationId, scope);
             }));
        send(saveGameUnitLayout,
             sendAs<payloads::SaveGameUnitLayout>([](auto &t, const auto &p, auto &id, auto &scope) {
                 const QString mutationId = payloads::filled(p.mutationId).value_or(id);
                 return t.gamedayMutations.saveGameUnitLayout(p.gameId, payloads::mapList(p.rows, "layoutRows"),
                                                              mutationId, scope);
             }));
        route(togglePositionCheckin, {&D::togglePositionCheckin, nullptr});
        send(clearPositionCheckinLogs,
             sendAs<payloads::ClearPositionCheckinLogs>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameTasks.clearPositionCheckinLogsForGame(p.gameId, scope, p.clearedBefore);
             }));
        send(resetPositionCheckinsForGame, sendAs<payloads::GameScope>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.gameTasks.resetPositionCheckinsForGame(p.gameId, scope);
             }));
        // Saving and deleting a coordinate share one payload type and one backend call. The flag
        // given to toArgs is the only difference: false to save, true to delete. Swapping it would
        // turn one into the other.
        send(saveStadiumCoordinate,
             sendAs<payloads::StadiumCoordinate>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.stadiumMaps.applyStadiumCoordinateMutation(payloads::toArgs(p, false), scope);
             }));
        send(deleteStadiumCoordinate,
             sendAs<payloads::StadiumCoordinate>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.stadiumMaps.applyStadiumCoordinateMutation(payloads::toArgs(p, true), scope);
             }));
        // Catalogue.
        send(createUnit, sendAs<payloads::UnitChange>([](auto &t, const auto &p, auto &, auto &scope) {
                 const auto a = payloads::toCreateArgs(p);
                 return t.catalogue.createUnit(a.organizationId, a.name, a.icon, a.unit, a.id, scope);
             }));
        send(updateUnit, sendAs<payloads::UnitChange>([](auto &t, const auto &p, auto &, auto &scope) {
                 const auto a = payloads::toUpdateArgs(p);
                 return t.catalogue.updateUnit(a.unitId, a.unit, a.replaceAll, scope);
             }));
        send(deleteUnit, sendAs<payloads::DeleteUnit>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.deleteUnit(p.unitId, scope);
             }));
        send(createStadiumLocation,
             sendAs<payloads::CreateStadiumLocation>([](auto &t, const auto &p, auto &, auto &scope) {
                 // A reference into the decoded payload, not a copy. It is good for building the
                 // arguments here, since sendDecoded keeps the payload alive until the call has
                 // ended.
                 const payloads::StadiumLocationFields &l = p.location;
                 // A create always carries a position tag: a payload without one sends "both". The
                 // update below has no such default and passes the missing tag on as an empty
                 // optional.
                 return t.stadiumPositions.createStadiumLocation(
                     p.organizationId, payloads::filled(p.id), l.name, payloads::filled(l.description),
                     payloads::filled(l.shortName), l.color,
                     payloads::filled(l.positionTag).value_or(QStringLiteral("both")), l.latitude, l.longitude, scope);
             }));
        send(updateStadiumLocation,
             sendAs<payloads::UpdateStadiumLocation>([](auto &t, const auto &p, auto &, auto &scope) {
                 const payloads::StadiumLocationFields &l = p.location;
                 return t.stadiumPositions.updateStadiumLocation(
                     p.locationId, l.name, payloads::filled(l.description), payloads::filled(l.shortName), l.color,
                     payloads::filled(l.positionTag), l.latitude, l.longitude, scope);
             }));
        send(deleteStadiumLocation,
             sendAs<payloads::DeleteStadiumLocation>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.stadiumPositions.deleteStadiumLocation(p.locationId, scope);
             }));
        send(createCompetition, sendAs<payloads::CreateCompetition>([](auto &t, const auto &p, auto &, auto &scope) {
                 // The same split as for stadium locations: a create without a type becomes
                 // "league", while an update hands over an empty optional, so the default cannot
                 // replace a type the payload did not mention.
                 const QString competitionType = payloads::filled(p.competitionType).value_or(QStringLiteral("league"));
                 return t.catalogue.createCompetition(p.organizationId, p.name, competitionType,
                                                      payloads::filled(p.tieBreakMode), p.awayGoalsRule,
                                                      payloads::filled(p.competitionId), scope);
             }));
        send(updateCompetition, sendAs<payloads::UpdateCompetition>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.updateCompetition(p.competitionId, p.name, payloads::filled(p.organizationId),
                                                      payloads::filled(p.competitionType),
                                                      payloads::filled(p.tieBreakMode), p.awayGoalsRule, scope);
             }));
        send(deleteCompetition, sendAs<payloads::DeleteCompetition>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.deleteCompetition(p.competitionId, payloads::filled(p.organizationId), scope);
             }));
        send(createGameSeason, sendAs<payloads::CreateGameSeason>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.createGameSeasonByUuid(payloads::filled(p.seasonId), p.organizationId, p.season,
                                                           scope);
             }));
        send(updateGameSeason, sendAs<payloads::UpdateGameSeason>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.updateGameSeason(p.seasonId, p.season, scope);
             }));
        send(deleteGameSeason, sendAs<payloads::SeasonRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.deleteGameSeason(p.seasonId, scope);
             }));
        send(setCurrentGameSeason,
             sendAs<payloads::SetCurrentGameSeason>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.catalogue.setCurrentSeasonOverride(p.organizationId, p.seasonId, scope);
             }));
        // Organisation, members and roles.
        send(updateMember, sendAs<payloads::UpdateMember>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.organizations.updateMember(p.memberId, payloads::toArgs(p), scope);
             }));
        send(deleteMember, sendAs<payloads::MemberRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.organizations.deleteMember(p.memberId, scope);
             }));
        send(updateOrganization, sendAs<payloads::UpdateOrganization>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.organizations.updateOrganization(p.organizationId, payloads::toArgs(p), scope);
             }));
        send(createRole, sendAs<payloads::CreateRole>([](auto &t, const auto &p, auto &, auto &scope) {
                 const auto a = payloads::toArgs(p);
                 return t.roles.createRole(a.description, a.name, a.organizationId, a.permissionIds, a.roleId, scope);
             }));
        send(updateRole, sendAs<payloads::UpdateRole>([](auto &t, const auto &p, auto &, auto &scope) {
                 const auto a = payloads::toArgs(p);
                 return t.roles.updateRole(a.description, a.name, a.permissionIds, a.roleId, scope);
             }));
        send(deleteRole, sendAs<payloads::RoleRef>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.roles.deleteRole(p.roleId, scope);
             }));
        send(assignRoleToMember, sendAs<payloads::AssignRoleToMember>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.roles.assignRoleToMember(payloads::filled(p.assignedBy), p.memberId, p.roleId, scope);
             }));
        send(removeRoleFromMember,
             sendAs<payloads::RemoveRoleFromMember>([](auto &t, const auto &p, auto &, auto &scope) {
                 return t.roles.removeRoleFromMember(p.memberId, p.roleId, scope);
             }));
        route(markGameNotificationsRead, {&D::markGameNotificationsRead, nullptr});
        return routes;
    }();
    // No bounds check here; the size chosen when the table is built is what keeps this index
    // valid.
    return table[std::size_t(type)];
}

// Derived from the routing table instead of a second list, so the two cannot drift apart. The
// order is that of the descriptors, and one handler of any of the three kinds is enough for a type
// to be listed.
QStringList OutboxOperationDispatcher::supportedTypes() {
    QStringList types;
    for (const outbox::OperationDescriptor &operation : outbox::operationDescriptors()) {
        const Route &route = routeOf(operation.type);
        if (route.plain || route.withAccount || route.send) {
            types.append(outbox::typeText(operation.type));
        }
    }
    return types;
}

// Runs the handler for one operation and finishes when its write and follow-ups have finished. The
// operation is taken by value and so stays in this coroutine's frame, which keeps the payload
// pointer below valid until then.
QCoro::Task<void> OutboxOperationDispatcher::execute(Json operation, SessionScopePtr scope, SyncRunAccount account) {
    const std::optional<QString> type = outbox::textOf(operation, "type");
    const Json *payload = outbox::fieldOf(operation, "payload");
    // Refuses an operation whose type is missing or empty, or whose payload is missing or not a
    // JSON object, before any request is made. The permanent exception type sets this apart from a
    // failed send, as the same stored data would fail the same way next time.
    if (!type || type->isEmpty() || !payload || !payload->is_object()) {
        throw OutboxPermanentException(QStringLiteral("Invalid outbox payload"));
    }
    // A missing id is not refused but becomes an empty string. Handlers that use the id as a
    // fallback for a mutation or upload id then pass that empty string on.
    const QString id = outbox::textOf(operation, "id").value_or(QString());
    const std::optional<outbox::OperationType> known = outbox::operationTypeOf(*type);
    // A type text without a matching enum value leaves the route null and ends in the "Unsupported
    // outbox type" exception below, the same as a known type whose row has no handler.
    const Route *route = known ? &routeOf(*known) : nullptr;
    // A row holds one handler, so the order of these three checks does not decide between
    // handlers; it only picks the matching signature. Each handler receives its own copy of the
    // payload and may change it freely.
    if (route && route->withAccount) {
        auto running = (this->*(route->withAccount))(id, *payload, scope, account);
        co_await running;
        co_return;
    }
    if (route && route->send) {
        auto running = route->send(_t, id, *payload, scope);
        co_await running;
        co_return;
    }
    if (!route || !route->plain) {
        throw OutboxPermanentException(QStringLiteral("Unsupported outbox type: ") + *type);
    }
    auto running = (this->*(route->plain))(id, *payload, scope);
    co_await running;
}

// --- Match state and live events -------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::applyGoalMutation(QString, Json payload, SessionScopePtr scope) {
    // Writes the goal change and, when it adds a goal, pushes the new score. Lowering the score,
    // or a delta of 0, is written without a push.
    const auto change = payloads::toArgs(payloads::GoalMutation::fromPayload(payload));
    auto call = _t.gamedayMutations.applyGoalMutation(change, scope);
    const auto result = co_await call;
    if (change.delta < 1) {
        co_return;
    }
    const bool home = change.teamSide == QLatin1String("home");
    // The score in the backend's answer wins, because it may include changes this device has not
    // seen. If it is missing, the expected score plus the delta is used: expected 1:0, home side,
    // delta 1 gives 2 for home, and the guests stay at 0.
    const qint64 homeScore = result.game.homeScore.value_or(change.expectedHome + (home ? change.delta : 0));
    const qint64 guestScore = result.game.guestScore.value_or(change.expectedGuest + (home ? 0 : change.delta));
    // notifyGoal takes the guest score before the home score. Both are integers, so swapping them
    // would compile and announce the result the wrong way round. Any side other than "home" is
    // announced as "Guest".
    auto pushing = _push.notifyGoal(result.log.memberId.value_or(QString()), result.log.id, result.game.id,
                                    gameName(result.game), guestScore, homeScore, result.game.organizationId,
                                    home ? QStringLiteral("Home") : QStringLiteral("Guest"), scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::applyPhaseMutation(QString, Json payload, SessionScopePtr scope) {
    const auto change = payloads::toArgs(payloads::PhaseMutation::fromPayload(payload));
    auto call = _t.gamedayMutations.applyPhaseMutation(change, scope);
    const auto result = co_await call;
    // Tested before the title, so a kick-off two devices have recorded is announced by the one
    // whose write took effect and not a second time from here.
    if (result.alreadyDone) {
        // Another device made this step: nothing was written, so nothing is announced.
        if (_notices) {
            emit _notices->phaseStepDoneElsewhere(change.gameId);
        }
        co_return;
    }
    // The step is already stored at this point. A code without a title only means that no push
    // goes out, and the operation still ends as a success.
    const auto title = phaseTitle(change.eventCode);
    if (!title) {
        co_return;
    }
    // The ids come from the stored log entry and game in the answer, not from the payload. A log
    // entry without a member sends an empty member_id, so the key is always present.
    Json data = {{"event_type", dispatchText(change.eventCode)},
                 {"event_id", dispatchText(result.log.id)},
                 {"game_id", dispatchText(result.game.id)},
                 {"member_id", dispatchText(result.log.memberId.value_or(QString()))}};
    auto pushing = _push.notifyOrganization(data, result.game.organizationId, gameName(result.game), *title, scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::setGameTimeSetup(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::GameTimeSetup::fromPayload(payload);
    const auto change = payloads::toArgs(p, id);
    const std::optional<QString> previousStatus = payloads::filled(p.previousStatus);
    auto call = _t.gamedayMutations.applyGameTimeSetupMutation(change, scope);
    const Game game = co_await call;
    // Only the step from "scheduled" to "preparation" announces the match day. Saving the times
    // again while the game is already in preparation stays silent, and so does a payload without a
    // previous status, because an empty optional never equals "scheduled".
    if (previousStatus != QStringLiteral("scheduled") || change.status != QLatin1String("preparation")) {
        co_return;
    }
    // Uses the same event_type and title as the phase step that starts a match day; event_source
    // tells the two apart. This write answers with a game and no log entry, so the mutation id
    // serves as event_id.
    Json data = {{"event_type", "gameday_started"},
                 {"event_source", "time_setup"},
                 {"event_id", dispatchText(change.mutationId)},
                 {"game_id", dispatchText(game.id)}};
    auto pushing = _push.notifyOrganization(data, game.organizationId, gameName(game),
                                            QStringLiteral("Spieltag gestartet"), scope);
    co_await pushing;
}

// --- Games -------------------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::deleteGame(QString id, Json payload, SessionScopePtr,
                                                        SyncRunAccount account) {
    const auto p = payloads::DeleteGame::fromPayload(payload);
    const QString &gameId = p.gameId;
    // The mutation id from the payload, or else the operation's id. It goes only to the local
    // follow-up, not into the backend call.
    const QString mutationId = payloads::filled(p.mutationId).value_or(id);
    auto call = _t.games.deleteGame(gameId);
    co_await call;
    // Reached only after the backend has accepted the delete, since a refusal throws at the await
    // above. Finishing the local delete any earlier would drop the game here while the backend
    // still has it.
    if (_followUps) {
        auto finalizing = _followUps->finalizeConfirmedGameDelete(gameId, mutationId, account.context);
        co_await finalizing;
    }
}

QCoro::Task<void> OutboxOperationDispatcher::createTwoLegGameTie(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::TwoLegGameTie::fromPayload(payload);
    // Both legs are checked before the request goes out, so a tie with one malformed leg is not
    // sent at all. The key names the leg at fault in the error.
    for (const auto &[key, leg] : {std::pair{"firstLeg", &p.firstLeg}, std::pair{"secondLeg", &p.secondLeg}}) {
        if (!leg->is_object()) {
            payloads::codec::wrongKind(key, "a map");
        }
    }
    auto call = _t.twoLegTies.createTwoLegGameTie(p.competitionId, p.firstLeg, p.secondLeg, p.organizationId,
                                                  p.seasonId, payloads::filled(p.clientRequestId), scope);
    co_await call;
}

// --- Game log and media ------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::createGameLog(QString, Json payload, SessionScopePtr scope) {
    const GameLog draft = payloads::CreateGameLog::fromPayload(payload).toArgs();
    const std::optional<QString> logId = payloads::filled(draft.id);
    GameLogOperations &logs = _t.gameLogs;
    // Filled only when the backend has answered this attempt's create. It stays empty when an
    // earlier attempt had already stored the entry, and this is how the code below tells the two
    // successes apart.
    std::optional<GameLog> created;
    // logs and created are captured by reference, which works because this coroutine stays
    // suspended, with both alive, until the sending task ends. The draft and the scope are copied
    // into the lambda.
    std::function<QCoro::Task<void>()> create = [&logs, &created, draft, scope]() -> QCoro::Task<void> {
        auto call = logs.createGameLog(draft, scope);
        created = co_await call;
    };
    // A resent create whose first attempt reached the backend is done already.
    std::function<QCoro::Task<bool>()> exists = [&logs, logId]() -> QCoro::Task<bool> {
        // Without an id there is nothing to look up, so the answer is no and the duplicate key
        // error reaches the caller unchanged.
        if (!logId) {
            co_return false;
        }
        auto checking = logs.gameLogExists(*logId);
        co_return co_await checking;
    };
    // Example of a lost answer: entry "L1" was stored, but the reply never arrived. The resend is
    // refused with 23505, the lookup finds "L1", created stays empty, and the operation ends as a
    // success without a second push.
    auto sending = createUnlessDelivered(create, exists);
    co_await sending;
    if (!created) {
        co_return; // an earlier attempt stored it, and its push had its turn then
    }
    // Announced as the draft names it: the writer's member, kind and unit, under the write's session.
    GameLog announced = draft;
    // The draft may have no id, so the push takes the id of the entry the backend returned.
    announced.id = created->id;
    auto pushing = logs.notifyProtocolEntryCreated(announced, scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::uploadAudio(QString id, Json payload, SessionScopePtr scope,
                                                         SyncRunAccount account) {
    // Makes sure the executor finds an upload id: the payload's own, or else the operation's id,
    // so that a resend of the same operation keeps the same one. The right side is evaluated
    // before payload["uploadId"] can insert an empty key, so decoding still sees the payload as it
    // was queued. Only this handler's copy changes.
    payload["uploadId"] =
        dispatchText(payloads::filled(payloads::UploadAudio::fromPayload(payload).uploadId).value_or(id));
    auto call = _media.executeUploadAudio(payload, scope, account);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::retranscribeAudio(QString, Json payload, SessionScopePtr scope,
                                                               SyncRunAccount) {
    // Passes the payload on as queued; unlike the two uploads, it adds no upload id.
    auto call = _media.executeRetranscribeAudio(payload, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::uploadGameFile(QString id, Json payload, SessionScopePtr scope,
                                                            SyncRunAccount account) {
    // The same fallback as for audio: the payload's upload id if it has one, else the operation's
    // id, written into this handler's copy before the executor reads it.
    payload["uploadId"] =
        dispatchText(payloads::filled(payloads::UploadGameFile::fromPayload(payload).uploadId).value_or(id));
    auto call = _media.executeUploadGameFile(payload, scope, account);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameFile(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::DeleteGameFile::fromPayload(payload);
    // Built for this one call on the shared gateway. As a named local it lives in the coroutine
    // frame until the awaited delete has ended.
    GameFileService files(_t.gateway);
    auto call = files.deleteGameFile(p.fileId, p.filePath, scope);
    co_await call;
}

// --- To-dos and chat ---------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::upsertGameTodo(QString id, Json payload, SessionScopePtr scope,
                                                            SyncRunAccount account) {
    const auto change = payloads::toArgs(payloads::UpsertGameTodo::fromPayload(payload));
    auto call = _t.gamedayMutations.applyGameTodoUpsertMutation(change, scope);
    // The row as the backend holds it after the upsert, which need not match the queued one in
    // every field.
    GameTodo server = co_await call;
    if (_followUps) {
        // Hands over the id the to-do was queued under together with the stored row, so that local
        // data can be brought in line with the backend. It runs in the run's account context and
        // only after the upsert has succeeded.
        auto reconciling = _followUps->reconcileGameTodoId(id, change.todoId, server, account.context);
        co_await reconciling;
    }
}

QCoro::Task<void> OutboxOperationDispatcher::createGameChatMessage(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::ChatMessage::fromPayload(payload);
    // The three required fields are checked here and not left to decoding, because
    // updateGameChatMessage uses the same payload type and reads only the id and the text.
    const QString gameId = payloads::need(p.gameId, "gameId");
    const QString memberId = payloads::need(p.memberId, "memberId");
    const QString memberName = payloads::need(p.memberName, "memberName");
    // The send itself recognises a message an earlier attempt stored, by its id, game and sender.
    auto call = _t.gameChat.storeChatMessage(gameId, p.id, memberId, memberName, p.message, scope);
    const GameChatOperations::SentChatMessage sent = co_await call;
    // False when the message was already there from an earlier attempt. Going on would notify the
    // chat's readers a second time about the same message.
    if (!sent.storedNow) {
        co_return;
    }
    auto pushing = _t.gameChat.notifyChatMessageCreated(sent.message, scope);
    co_await pushing;
}

// --- Game units, check-ins and the stadium map --------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::togglePositionCheckin(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::TogglePositionCheckin::fromPayload(payload);
    // The operation's id goes into the arguments together with the payload, and the source is the
    // fixed kCheckinSource, which the push below reports as well.
    const auto change = payloads::toArgs(p, id, kCheckinSource);
    auto call = _t.stadiumPositions.applyPositionCheckinMutation(change, scope);
    co_await call;
    // The notification part is optional. Without it the check-in is still written and only the
    // push is left out, so this is a normal end and not an error.
    if (!p.notification.is_object()) {
        co_return;
    }
    const auto notification = payloads::CheckinNotification::fromPayload(p.notification);
    // The state, log and game come from the arguments of the write, so the push describes the same
    // change. Only the display names come from the notification part, and the organisation is
    // required on this path alone.
    auto pushing = _push.notifyCheckinEvent(
        change.actorMemberId.value_or(QString()), change.checkedIn, change.logId, change.gameId, notification.gameName,
        payloads::need(p.organizationId, "organizationId"), notification.positionName, change.source, scope);
    co_await pushing;
}

// --- Organisation, members and roles ------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::markGameNotificationsRead(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::MarkGameNotificationsRead::fromPayload(payload);
    // Trimmed before the check, so an id made only of spaces counts as missing, and the trimmed
    // values are the ones sent.
    const QString memberId = p.memberId.trimmed();
    const QString gameId = p.gameId.trimmed();
    // Acknowledged without a call, nothing would ever be marked read and nobody would know.
    if (memberId.isEmpty() || gameId.isEmpty()) {
        throw OutboxPermanentException(outbox::typeText(outbox::OperationType::markGameNotificationsRead) +
                                       QStringLiteral(" payload incomplete"));
    }
    // Sent directly and never queued again: a failure stays with this operation.
    auto rest = _t.gateway.rest(scope);
    // The keys are the argument names of the database function. The call matches arguments by
    // name, so renaming one here without the function makes it fail.
    Json params = {{"p_member_id", dispatchText(memberId)}, {"p_game_id", dispatchText(gameId)}};
    auto call = rest.rpc(QStringLiteral("mark_game_notifications_read"), params).execute();
    co_await call;
}

} // namespace quorvel
