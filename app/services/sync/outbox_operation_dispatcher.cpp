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

QString gameName(const Game &game) {
    return game.homeTeam + QStringLiteral(" vs ") + game.guestTeam;
}

// The titles of the phase codes that send a push; other codes send none.
std::optional<QString> phaseTitle(const QString &eventCode) {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("gameday_started"), QStringLiteral("Spieltag gestartet")},
        {QStringLiteral("kickoff_first_half"), QStringLiteral("Anpfiff 1. Halbzeit")},
        {QStringLiteral("halftime"), QStringLiteral("Halbzeit")},
        {QStringLiteral("kickoff_second_half"), QStringLiteral("Anpfiff 2. Halbzeit")},
        {QStringLiteral("fulltime"), QStringLiteral("Abpfiff")},
    };
    const auto it = titles.find(eventCode);
    return it == titles.end() ? std::nullopt : std::optional<QString>(*it);
}

std::string dispatchText(const QString &text) {
    return text.toStdString();
}

// A create sent again after an attempt whose answer was lost. It is sent at once, and only a
// refusal for a key that already exists is followed by the look for the earlier attempt's
// record, so the first delivery costs a single request.
QCoro::Task<void> createUnlessDelivered(std::function<QCoro::Task<void>()> create,
                                        std::function<QCoro::Task<bool>()> exists) {
    std::exception_ptr failure;
    try {
        auto creating = create();
        co_await creating;
        co_return;
    } catch (const supabase::BackendException &error) {
        if (error.code() != QLatin1String("23505")) {
            throw;
        }
        failure = std::current_exception();
    }
    auto checking = exists();
    if (!co_await checking) {
        std::rethrow_exception(failure);
    }
}

} // namespace

OutboxOperationDispatcher::OutboxOperationDispatcher(SyncOperationTargets targets, NotificationPushService &push,
                                                     MediaUploadExecutors &media, SyncLocalFollowUps *followUps,
                                                     SyncNotices *notices)
    : _t(targets), _push(push), _media(media), _followUps(followUps), _notices(notices) {}

const OutboxOperationDispatcher::Route &OutboxOperationDispatcher::routeOf(outbox::OperationType type) {
    using D = OutboxOperationDispatcher;
    using enum outbox::OperationType;
    static const std::vector<Route> table = [] {
        std::vector<Route> routes(outbox::operationDescriptors().size());
        const auto route = [&routes](outbox::OperationType type, Route handlers) {
            routes[std::size_t(type)] = handlers;
        };
        route(fullGameReset, {&D::fullGameReset, nullptr});
        route(setPreparation, {&D::setPreparation, nullptr});
        route(startFirstHalf, {&D::startFirstHalf, nullptr});
        route(endFirstHalf, {&D::endFirstHalf, nullptr});
        route(startSecondHalf, {&D::startSecondHalf, nullptr});
        route(endFullTime, {&D::endFullTime, nullptr});
        route(resetToScheduled, {&D::resetToScheduled, nullptr});
        route(revertToHalftime, {&D::revertToHalftime, nullptr});
        route(updateGameScore, {&D::updateGameScore, nullptr});
        route(applyGoalMutation, {&D::applyGoalMutation, nullptr});
        route(applyPhaseMutation, {&D::applyPhaseMutation, nullptr});
        route(transitionCupGamePhase, {&D::transitionCupGamePhase, nullptr});
        route(updateStructuredEventTime, {&D::updateStructuredEventTime, nullptr});
        route(applyScoreCorrection, {&D::applyScoreCorrection, nullptr});
        route(updatePenaltyScore, {&D::updatePenaltyScore, nullptr});
        route(setGameTimeSetup, {&D::setGameTimeSetup, nullptr});
        route(createGame, {&D::createGame, nullptr});
        route(updateGame, {&D::updateGame, nullptr});
        route(deleteGame, {nullptr, &D::deleteGame});
        route(createTwoLegGameTie, {&D::createTwoLegGameTie, nullptr});
        route(dismissGame, {&D::dismissGame, nullptr});
        route(undismissGame, {&D::undismissGame, nullptr});
        route(createGameLog, {&D::createGameLog, nullptr});
        route(updateGameLog, {&D::updateGameLog, nullptr});
        route(deleteGameLog, {&D::deleteGameLog, nullptr});
        route(clearGameLogs, {&D::clearGameLogs, nullptr});
        route(uploadAudio, {nullptr, &D::uploadAudio});
        route(retranscribeAudio, {nullptr, &D::retranscribeAudio});
        route(uploadGameFile, {nullptr, &D::uploadGameFile});
        route(deleteGameLogAudio, {&D::deleteGameLogAudio, nullptr});
        route(deleteGameFile, {&D::deleteGameFile, nullptr});
        route(upsertGameTodo, {nullptr, &D::upsertGameTodo});
        route(deleteGameTodo, {&D::deleteGameTodo, nullptr});
        route(clearGameTodos, {&D::clearGameTodos, nullptr});
        route(createGameChatMessage, {&D::createGameChatMessage, nullptr});
        route(updateGameChatMessage, {&D::updateGameChatMessage, nullptr});
        route(deleteGameChatMessage, {&D::deleteGameChatMessage, nullptr});
        route(clearGameChatMessages, {&D::clearGameChatMessages, nullptr});
        route(assignGameUnits, {&D::assignGameUnits, nullptr});
        route(saveGameUnitLayout, {&D::saveGameUnitLayout, nullptr});
        route(togglePositionCheckin, {&D::togglePositionCheckin, nullptr});
        route(clearPositionCheckinLogs, {&D::clearPositionCheckinLogs, nullptr});
        route(resetPositionCheckinsForGame, {&D::resetPositionCheckinsForGame, nullptr});
        route(saveStadiumCoordinate, {&D::saveStadiumCoordinate, nullptr});
        route(deleteStadiumCoordinate, {&D::deleteStadiumCoordinate, nullptr});
        route(createUnit, {&D::createUnit, nullptr});
        route(updateUnit, {&D::updateUnit, nullptr});
        route(deleteUnit, {&D::deleteUnit, nullptr});
        route(createStadiumLocation, {&D::createStadiumLocation, nullptr});
        route(updateStadiumLocation, {&D::updateStadiumLocation, nullptr});
        route(deleteStadiumLocation, {&D::deleteStadiumLocation, nullptr});
        route(createCompetition, {&D::createCompetition, nullptr});
        route(updateCompetition, {&D::updateCompetition, nullptr});
        route(deleteCompetition, {&D::deleteCompetition, nullptr});
        route(createGameSeason, {&D::createGameSeason, nullptr});
        route(updateGameSeason, {&D::updateGameSeason, nullptr});
        route(deleteGameSeason, {&D::deleteGameSeason, nullptr});
        route(setCurrentGameSeason, {&D::setCurrentGameSeason, nullptr});
        route(updateMember, {&D::updateMember, nullptr});
        route(deleteMember, {&D::deleteMember, nullptr});
        route(updateOrganization, {&D::updateOrganization, nullptr});
        route(createRole, {&D::createRole, nullptr});
        route(updateRole, {&D::updateRole, nullptr});
        route(deleteRole, {&D::deleteRole, nullptr});
        route(assignRoleToMember, {&D::assignRoleToMember, nullptr});
        route(removeRoleFromMember, {&D::removeRoleFromMember, nullptr});
        route(markGameNotificationsRead, {&D::markGameNotificationsRead, nullptr});
        return routes;
    }();
    return table[std::size_t(type)];
}

QStringList OutboxOperationDispatcher::supportedTypes() {
    QStringList types;
    for (const outbox::OperationDescriptor &operation : outbox::operationDescriptors()) {
        const Route &route = routeOf(operation.type);
        if (route.plain || route.withAccount) {
            types.append(outbox::typeText(operation.type));
        }
    }
    return types;
}

QCoro::Task<void> OutboxOperationDispatcher::execute(Json operation, SessionScopePtr scope, SyncRunAccount account) {
    const std::optional<QString> type = outbox::textOf(operation, "type");
    const Json *payload = outbox::fieldOf(operation, "payload");
    if (!type || type->isEmpty() || !payload || !payload->is_object()) {
        throw OutboxPermanentException(QStringLiteral("Invalid outbox payload"));
    }
    const QString id = outbox::textOf(operation, "id").value_or(QString());
    const std::optional<outbox::OperationType> known = outbox::operationTypeOf(*type);
    const Route *route = known ? &routeOf(*known) : nullptr;
    if (route && route->withAccount) {
        auto running = (this->*(route->withAccount))(id, *payload, scope, account);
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

QCoro::Task<void> OutboxOperationDispatcher::fullGameReset(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::FullGameReset::fromPayload(payload);
    auto call = _t.gamedayMutations.applyFullGameResetMutation(p.gameId, p.mutationId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::setPreparation(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gamePhases.markScheduled(payloads::GameRef::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::phase(outbox::OperationType which, Json payload, SessionScopePtr scope) {
    const auto p = payloads::MatchPhase::fromPayload(payload);
    const QString &gameId = p.gameId;
    const std::optional<Timestamp> at = payloads::instant(p.timestamp, "timestamp");
    if (which == outbox::OperationType::startFirstHalf) {
        auto call = _t.gamePhases.startFirstHalf(gameId, at, scope);
        co_await call;
    } else if (which == outbox::OperationType::endFirstHalf) {
        auto call = _t.gamePhases.endFirstHalf(gameId, at, scope);
        co_await call;
    } else if (which == outbox::OperationType::startSecondHalf) {
        auto call = _t.gamePhases.startSecondHalf(gameId, at, scope);
        co_await call;
    } else {
        auto call = _t.gamePhases.endFullTime(gameId, at, scope);
        co_await call;
    }
}

QCoro::Task<void> OutboxOperationDispatcher::startFirstHalf(QString, Json payload, SessionScopePtr scope) {
    auto call = phase(outbox::OperationType::startFirstHalf, payload, scope);
    co_await call;
}
QCoro::Task<void> OutboxOperationDispatcher::endFirstHalf(QString, Json payload, SessionScopePtr scope) {
    auto call = phase(outbox::OperationType::endFirstHalf, payload, scope);
    co_await call;
}
QCoro::Task<void> OutboxOperationDispatcher::startSecondHalf(QString, Json payload, SessionScopePtr scope) {
    auto call = phase(outbox::OperationType::startSecondHalf, payload, scope);
    co_await call;
}
QCoro::Task<void> OutboxOperationDispatcher::endFullTime(QString, Json payload, SessionScopePtr scope) {
    auto call = phase(outbox::OperationType::endFullTime, payload, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::resetToScheduled(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gamePhases.resetToScheduled(payloads::GameRef::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::revertToHalftime(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gamePhases.revertToHalftime(payloads::GameRef::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateGameScore(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateGameScore::fromPayload(payload);
    auto call = _t.games.updateGame(p.gameId, payloads::toArgs(p), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::applyGoalMutation(QString, Json payload, SessionScopePtr scope) {
    const auto change = payloads::toArgs(payloads::GoalMutation::fromPayload(payload));
    auto call = _t.gamedayMutations.applyGoalMutation(change, scope);
    const auto result = co_await call;
    if (change.delta < 1) {
        co_return;
    }
    const bool home = change.teamSide == QLatin1String("home");
    const qint64 homeScore = result.game.homeScore.value_or(change.expectedHome + (home ? change.delta : 0));
    const qint64 guestScore = result.game.guestScore.value_or(change.expectedGuest + (home ? 0 : change.delta));
    auto pushing = _push.notifyGoal(result.log.memberId.value_or(QString()), result.log.id, result.game.id,
                                    gameName(result.game), guestScore, homeScore, result.game.organizationId,
                                    home ? QStringLiteral("Home") : QStringLiteral("Guest"), scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::applyPhaseMutation(QString, Json payload, SessionScopePtr scope) {
    const auto change = payloads::toArgs(payloads::PhaseMutation::fromPayload(payload));
    auto call = _t.gamedayMutations.applyPhaseMutation(change, scope);
    const auto result = co_await call;
    if (result.alreadyDone) {
        // Another device made this step: nothing was written, so nothing is announced.
        if (_notices) {
            emit _notices->phaseStepDoneElsewhere(change.gameId);
        }
        co_return;
    }
    const auto title = phaseTitle(change.eventCode);
    if (!title) {
        co_return;
    }
    Json data = {{"event_type", dispatchText(change.eventCode)},
                 {"event_id", dispatchText(result.log.id)},
                 {"game_id", dispatchText(result.game.id)},
                 {"member_id", dispatchText(result.log.memberId.value_or(QString()))}};
    auto pushing = _push.notifyOrganization(data, result.game.organizationId, gameName(result.game), *title, scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::transitionCupGamePhase(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gamePhases.transitionCupGamePhase(
        payloads::toArgs(payloads::CupPhaseTransition::fromPayload(payload)), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateStructuredEventTime(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::StructuredEventTime::fromPayload(payload);
    auto call = _t.gamedayMutations.updateStructuredEventTimeRemote(
        p.logId, payloads::instant(p.occurredAt, "occurredAt"), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::applyScoreCorrection(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gamedayMutations.correctGameScoreRemote(
        payloads::toArgs(payloads::ScoreCorrection::fromPayload(payload)), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updatePenaltyScore(QString id, Json payload, SessionScopePtr scope) {
    auto call = _t.gamedayMutations.updatePenaltyScore(
        payloads::toArgs(payloads::PenaltyScore::fromPayload(payload), id), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::setGameTimeSetup(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::GameTimeSetup::fromPayload(payload);
    const auto change = payloads::toArgs(p, id);
    const std::optional<QString> previousStatus = payloads::filled(p.previousStatus);
    auto call = _t.gamedayMutations.applyGameTimeSetupMutation(change, scope);
    const Game game = co_await call;
    if (previousStatus != QStringLiteral("scheduled") || change.status != QLatin1String("preparation")) {
        co_return;
    }
    Json data = {{"event_type", "gameday_started"},
                 {"event_source", "time_setup"},
                 {"event_id", dispatchText(change.mutationId)},
                 {"game_id", dispatchText(game.id)}};
    auto pushing = _push.notifyOrganization(data, game.organizationId, gameName(game),
                                            QStringLiteral("Spieltag gestartet"), scope);
    co_await pushing;
}

// --- Games -------------------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::createGame(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.games.createGame(payloads::toArgs(payloads::CreateGame::fromPayload(payload)), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateGame(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateGame::fromPayload(payload);
    auto call = _t.games.updateGame(p.gameId, payloads::toArgs(p), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGame(QString id, Json payload, SessionScopePtr,
                                                        SyncRunAccount account) {
    const auto p = payloads::DeleteGame::fromPayload(payload);
    const QString &gameId = p.gameId;
    const QString mutationId = payloads::filled(p.mutationId).value_or(id);
    auto call = _t.games.deleteGame(gameId);
    co_await call;
    if (_followUps) {
        auto finalizing = _followUps->finalizeConfirmedGameDelete(gameId, mutationId, account.context);
        co_await finalizing;
    }
}

QCoro::Task<void> OutboxOperationDispatcher::createTwoLegGameTie(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::TwoLegGameTie::fromPayload(payload);
    for (const auto &[key, leg] : {std::pair{"firstLeg", &p.firstLeg}, std::pair{"secondLeg", &p.secondLeg}}) {
        if (!leg->is_object()) {
            payloads::codec::wrongKind(key, "a map");
        }
    }
    auto call = _t.twoLegTies.createTwoLegGameTie(p.competitionId, p.firstLeg, p.secondLeg, p.organizationId,
                                                  p.seasonId, payloads::filled(p.clientRequestId), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::dismissGame(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::Dismissal::fromPayload(payload);
    auto call = _t.games.dismissGameForUser(p.gameId, p.organizationId, p.userIdentifier, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::undismissGame(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::Dismissal::fromPayload(payload);
    auto call = _t.games.undismissGameForUser(p.gameId, p.organizationId, p.userIdentifier, scope);
    co_await call;
}

// --- Game log and media ------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::createGameLog(QString, Json payload, SessionScopePtr scope) {
    const GameLog draft = payloads::CreateGameLog::fromPayload(payload).toArgs();
    const std::optional<QString> logId = payloads::filled(draft.id);
    GameLogOperations &logs = _t.gameLogs;
    std::function<QCoro::Task<void>()> create = [&logs, draft, scope]() -> QCoro::Task<void> {
        auto call = logs.createGameLog(draft, scope);
        co_await call;
    };
    // A resent create whose first attempt reached the backend is done already.
    std::function<QCoro::Task<bool>()> exists = [&logs, logId]() -> QCoro::Task<bool> {
        if (!logId) {
            co_return false;
        }
        auto checking = logs.gameLogExists(*logId);
        co_return co_await checking;
    };
    auto sending = createUnlessDelivered(create, exists);
    co_await sending;
}

QCoro::Task<void> OutboxOperationDispatcher::updateGameLog(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateGameLog::fromPayload(payload);
    const QString logId = p.logId();
    auto call = _t.gameLogs.updateGameLog(logId, p.toArgs(), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameLog(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameLogs.deleteGameLog(payloads::DeleteGameLog::fromPayload(payload).toArgs(), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::clearGameLogs(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::ClearGameLogs::fromPayload(payload);
    auto call = _t.gameLogs.clearGameLogs(p.gameId, scope, payloads::textList(p.logIds, "logIds"));
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::uploadAudio(QString id, Json payload, SessionScopePtr scope,
                                                         SyncRunAccount account) {
    payload["uploadId"] =
        dispatchText(payloads::filled(payloads::UploadAudio::fromPayload(payload).uploadId).value_or(id));
    auto call = _media.executeUploadAudio(payload, scope, account);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::retranscribeAudio(QString, Json payload, SessionScopePtr scope,
                                                               SyncRunAccount) {
    auto call = _media.executeRetranscribeAudio(payload, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::uploadGameFile(QString id, Json payload, SessionScopePtr scope,
                                                            SyncRunAccount account) {
    payload["uploadId"] =
        dispatchText(payloads::filled(payloads::UploadGameFile::fromPayload(payload).uploadId).value_or(id));
    auto call = _media.executeUploadGameFile(payload, scope, account);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameLogAudio(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameLogAudio.deleteGameLogAudio(payloads::DeleteGameLogAudio::fromPayload(payload).audioId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameFile(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::DeleteGameFile::fromPayload(payload);
    GameFileService files(_t.gateway);
    auto call = files.deleteGameFile(p.fileId, p.filePath, scope);
    co_await call;
}

// --- To-dos and chat ---------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::upsertGameTodo(QString id, Json payload, SessionScopePtr scope,
                                                            SyncRunAccount account) {
    const auto change = payloads::toArgs(payloads::UpsertGameTodo::fromPayload(payload));
    auto call = _t.gamedayMutations.applyGameTodoUpsertMutation(change, scope);
    GameTodo server = co_await call;
    if (_followUps) {
        auto reconciling = _followUps->reconcileGameTodoId(id, change.todoId, server, account.context);
        co_await reconciling;
    }
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameTodo(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameTasks.deleteGameTodo(payloads::DeleteGameTodo::fromPayload(payload).todoId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::clearGameTodos(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameTasks.clearGameTodos(payloads::GameScope::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::createGameChatMessage(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::ChatMessage::fromPayload(payload);
    const QString gameId = payloads::need(p.gameId, "gameId");
    const QString memberId = payloads::need(p.memberId, "memberId");
    const QString memberName = payloads::need(p.memberName, "memberName");
    // The send itself recognises a message an earlier attempt stored, by its id, game and sender.
    auto call = _t.gameChat.sendChatMessage(gameId, p.id, memberId, memberName, p.message, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateGameChatMessage(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::ChatMessage::fromPayload(payload);
    auto call = _t.gameChat.updateChatMessage(p.id, p.message, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameChatMessage(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameChat.deleteChatMessage(payloads::DeleteGameChatMessage::fromPayload(payload).id, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::clearGameChatMessages(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameChat.clearChatMessages(payloads::GameScope::fromPayload(payload).gameId, scope);
    co_await call;
}

// --- Game units, check-ins and the stadium map --------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::assignGameUnits(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::AssignGameUnits::fromPayload(payload);
    const QString mutationId = payloads::filled(p.mutationId).value_or(id);
    auto call = _t.gamedayMutations.applyGameUnitAssignmentMutation(payloads::mapList(p.rows, "assignments"), p.gameId,
                                                                    mutationId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::saveGameUnitLayout(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::SaveGameUnitLayout::fromPayload(payload);
    const QString mutationId = payloads::filled(p.mutationId).value_or(id);
    auto call =
        _t.gamedayMutations.saveGameUnitLayout(p.gameId, payloads::mapList(p.rows, "layoutRows"), mutationId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::togglePositionCheckin(QString id, Json payload, SessionScopePtr scope) {
    const auto p = payloads::TogglePositionCheckin::fromPayload(payload);
    const auto change = payloads::toArgs(p, id, kCheckinSource);
    auto call = _t.stadiumPositions.applyPositionCheckinMutation(change, scope);
    co_await call;
    if (!p.notification.is_object()) {
        co_return;
    }
    const auto notification = payloads::CheckinNotification::fromPayload(p.notification);
    auto pushing = _push.notifyCheckinEvent(
        change.actorMemberId.value_or(QString()), change.checkedIn, change.logId, change.gameId, notification.gameName,
        payloads::need(p.organizationId, "organizationId"), notification.positionName, change.source, scope);
    co_await pushing;
}

QCoro::Task<void> OutboxOperationDispatcher::clearPositionCheckinLogs(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.gameTasks.clearPositionCheckinLogsForGame(
        payloads::ClearPositionCheckinLogs::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::resetPositionCheckinsForGame(QString, Json payload,
                                                                          SessionScopePtr scope) {
    auto call = _t.gameTasks.resetPositionCheckinsForGame(payloads::GameScope::fromPayload(payload).gameId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::saveStadiumCoordinate(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.stadiumMaps.applyStadiumCoordinateMutation(
        payloads::toArgs(payloads::StadiumCoordinate::fromPayload(payload), false), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteStadiumCoordinate(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.stadiumMaps.applyStadiumCoordinateMutation(
        payloads::toArgs(payloads::StadiumCoordinate::fromPayload(payload), true), scope);
    co_await call;
}

// --- Catalogue ---------------------------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::createUnit(QString, Json payload, SessionScopePtr scope) {
    const auto a = payloads::toCreateArgs(payloads::UnitChange::fromPayload(payload));
    auto call = _t.catalogue.createUnit(a.organizationId, a.name, a.icon, a.unit, a.id, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateUnit(QString, Json payload, SessionScopePtr scope) {
    const auto a = payloads::toUpdateArgs(payloads::UnitChange::fromPayload(payload));
    auto call = _t.catalogue.updateUnit(a.unitId, a.unit, a.replaceAll, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteUnit(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.catalogue.deleteUnit(payloads::DeleteUnit::fromPayload(payload).unitId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::createStadiumLocation(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::CreateStadiumLocation::fromPayload(payload);
    const payloads::StadiumLocationFields &l = p.location;
    auto call = _t.stadiumPositions.createStadiumLocation(
        p.organizationId, payloads::filled(p.id), l.name, payloads::filled(l.description),
        payloads::filled(l.shortName), l.color, payloads::filled(l.positionTag).value_or(QStringLiteral("both")),
        l.latitude, l.longitude, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateStadiumLocation(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateStadiumLocation::fromPayload(payload);
    const payloads::StadiumLocationFields &l = p.location;
    auto call = _t.stadiumPositions.updateStadiumLocation(
        p.locationId, l.name, payloads::filled(l.description), payloads::filled(l.shortName), l.color,
        payloads::filled(l.positionTag), l.latitude, l.longitude, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteStadiumLocation(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::DeleteStadiumLocation::fromPayload(payload);
    auto call = _t.stadiumPositions.deleteStadiumLocation(p.locationId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::createCompetition(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::CreateCompetition::fromPayload(payload);
    const QString type = payloads::filled(p.competitionType).value_or(QStringLiteral("league"));
    auto call = _t.catalogue.createCompetition(p.organizationId, p.name, type, payloads::filled(p.tieBreakMode),
                                               p.awayGoalsRule, payloads::filled(p.competitionId), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateCompetition(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateCompetition::fromPayload(payload);
    auto call = _t.catalogue.updateCompetition(p.competitionId, p.name, payloads::filled(p.organizationId),
                                               payloads::filled(p.competitionType), payloads::filled(p.tieBreakMode),
                                               p.awayGoalsRule, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteCompetition(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::DeleteCompetition::fromPayload(payload);
    auto call = _t.catalogue.deleteCompetition(p.competitionId, payloads::filled(p.organizationId), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::createGameSeason(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::CreateGameSeason::fromPayload(payload);
    auto call = _t.catalogue.createGameSeasonByUuid(payloads::filled(p.seasonId), p.organizationId, p.season, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateGameSeason(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateGameSeason::fromPayload(payload);
    auto call = _t.catalogue.updateGameSeason(p.seasonId, p.season, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteGameSeason(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.catalogue.deleteGameSeason(payloads::SeasonRef::fromPayload(payload).seasonId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::setCurrentGameSeason(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::SetCurrentGameSeason::fromPayload(payload);
    auto call = _t.catalogue.setCurrentSeasonOverride(p.organizationId, p.seasonId, scope);
    co_await call;
}

// --- Organisation, members and roles ------------------------------------------------------------

QCoro::Task<void> OutboxOperationDispatcher::updateMember(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateMember::fromPayload(payload);
    auto call = _t.organizations.updateMember(p.memberId, payloads::toArgs(p), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteMember(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.organizations.deleteMember(payloads::MemberRef::fromPayload(payload).memberId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateOrganization(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::UpdateOrganization::fromPayload(payload);
    auto call = _t.organizations.updateOrganization(p.organizationId, payloads::toArgs(p), scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::createRole(QString, Json payload, SessionScopePtr scope) {
    const auto a = payloads::toArgs(payloads::CreateRole::fromPayload(payload));
    auto call = _t.roles.createRole(a.description, a.name, a.organizationId, a.permissionIds, a.roleId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::updateRole(QString, Json payload, SessionScopePtr scope) {
    const auto a = payloads::toArgs(payloads::UpdateRole::fromPayload(payload));
    auto call = _t.roles.updateRole(a.description, a.name, a.permissionIds, a.roleId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::deleteRole(QString, Json payload, SessionScopePtr scope) {
    auto call = _t.roles.deleteRole(payloads::RoleRef::fromPayload(payload).roleId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::assignRoleToMember(QString, Json payload, SessionScopePtr scope) {
    auto p = payloads::AssignRoleToMember::fromPayload(payload);
    auto call = _t.roles.assignRoleToMember(payloads::filled(p.assignedBy), p.memberId, p.roleId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::removeRoleFromMember(QString, Json payload, SessionScopePtr scope) {
    auto p = payloads::RemoveRoleFromMember::fromPayload(payload);
    auto call = _t.roles.removeRoleFromMember(p.memberId, p.roleId, scope);
    co_await call;
}

QCoro::Task<void> OutboxOperationDispatcher::markGameNotificationsRead(QString, Json payload, SessionScopePtr scope) {
    const auto p = payloads::MarkGameNotificationsRead::fromPayload(payload);
    const QString memberId = p.memberId.trimmed();
    const QString gameId = p.gameId.trimmed();
    // Acknowledged without a call, nothing would ever be marked read and nobody would know.
    if (memberId.isEmpty() || gameId.isEmpty()) {
        throw OutboxPermanentException(outbox::typeText(outbox::OperationType::markGameNotificationsRead) +
                                       QStringLiteral(" payload incomplete"));
    }
    // Sent directly and never queued again: a failure stays with this operation.
    auto rest = _t.gateway.rest(scope);
    Json params = {{"p_member_id", dispatchText(memberId)}, {"p_game_id", dispatchText(gameId)}};
    auto call = rest.rpc(QStringLiteral("mark_game_notifications_read"), params).execute();
    co_await call;
}

} // namespace quorvel
