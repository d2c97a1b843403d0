/*
 * Turns stored JSON into the typed payloads the outbox queues, and writes raw operation rows for
 * tests that need one the typed path would not build. An operation given by its stored text is
 * first resolved to its enum value, then a switch picks the payload struct, which parses the JSON
 * itself. Structs shared by several operations get their type set after parsing. The raw path
 * skips all of this: it builds the whole row as JSON, inserts it in a transaction and then
 * announces the change.
 */
#include "support/typed_payloads.h"

#include "services/core/service_errors.h"
#include "services/outbox/outbox_queries.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/game_payloads.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/outbox/payloads/todo_chat_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"

#include <QUuid>

namespace quorvel::test {

namespace {

namespace payloads = outbox::payloads;

// For a struct that stands for a single operation in the switch below: the result carries whatever
// type S gives itself, and whatever fromPayload throws reaches the caller.
template <class S> outbox::QueuedPayload typedAs(const Json &stored) {
    return S::fromPayload(stored);
}

// A struct several operations share; the test names which.
template <class S> outbox::QueuedPayload typedChosen(OperationType type, const Json &stored) {
    S payload = S::fromPayload(stored);
    // Set after parsing and before the conversion to QueuedPayload, because the JSON alone does
    // not tell the sharing operations apart here. The same JSON passed for startFirstHalf and
    // endFirstHalf goes through one MatchPhase parser, and only this assignment makes the two
    // payloads differ.
    payload.type = type;
    return payload;
}

} // namespace

outbox::QueuedPayload typedPayload(OperationType type, const Json &stored) {
    using enum OperationType;
    // There is no default label, so a compiler that checks enum switches can point out an
    // operation that has no case. At run time such a value falls through to the throw at the end.
    switch (type) {
    case fullGameReset:
        return typedAs<payloads::FullGameReset>(stored);
    case setPreparation:
    // Operations that share a struct must go through typedChosen with the requested type; typedAs
    // would drop the caller's choice among them.
    case resetToScheduled:
    case revertToHalftime:
        return typedChosen<payloads::GameRef>(type, stored);
    case startFirstHalf:
    case endFirstHalf:
    case startSecondHalf:
    case endFullTime:
        return typedChosen<payloads::MatchPhase>(type, stored);
    case updateGameScore:
        return typedAs<payloads::UpdateGameScore>(stored);
    case applyGoalMutation:
        return typedAs<payloads::GoalMutation>(stored);
    case applyPhaseMutation:
        return typedAs<payloads::PhaseMutation>(stored);
    case transitionCupGamePhase:
        return typedAs<payloads::CupPhaseTransition>(stored);
    case updateStructuredEventTime:
        return typedAs<payloads::StructuredEventTime>(stored);
    case applyScoreCorrection:
        return typedAs<payloads::ScoreCorrection>(stored);
    case updatePenaltyScore:
        return typedAs<payloads::PenaltyScore>(stored);
    case setGameTimeSetup:
        return typedAs<payloads::GameTimeSetup>(stored);
    case createGame:
        return typedAs<payloads::CreateGame>(stored);
    case updateGame:
        return typedAs<payloads::UpdateGame>(stored);
    case deleteGame:
        return typedAs<payloads::DeleteGame>(stored);
    case createTwoLegGameTie:
        return typedAs<payloads::TwoLegGameTie>(stored);
    case dismissGame:
    case undismissGame:
        return typedChosen<payloads::Dismissal>(type, stored);
    case createGameLog:
        return typedAs<payloads::CreateGameLog>(stored);
    case updateGameLog:
        return typedAs<payloads::UpdateGameLog>(stored);
    case deleteGameLog:
        return typedAs<payloads::DeleteGameLog>(stored);
    case clearGameLogs:
        return typedAs<payloads::ClearGameLogs>(stored);
    case uploadAudio:
        return typedAs<payloads::UploadAudio>(stored);
    case retranscribeAudio:
        return typedAs<payloads::RetranscribeAudio>(stored);
    case uploadGameFile:
        return typedAs<payloads::UploadGameFile>(stored);
    case deleteGameLogAudio:
        return typedAs<payloads::DeleteGameLogAudio>(stored);
    case deleteGameFile:
        return typedAs<payloads::DeleteGameFile>(stored);
    case upsertGameTodo:
        return typedAs<payloads::UpsertGameTodo>(stored);
    case deleteGameTodo:
        return typedAs<payloads::DeleteGameTodo>(stored);
    case clearGameTodos:
    case clearGameChatMessages:
    case resetPositionCheckinsForGame:
        return typedChosen<payloads::GameScope>(type, stored);
    case createGameChatMessage:
    case updateGameChatMessage:
        return typedChosen<payloads::ChatMessage>(type, stored);
    case deleteGameChatMessage:
        return typedAs<payloads::DeleteGameChatMessage>(stored);
    case assignGameUnits:
        return typedAs<payloads::AssignGameUnits>(stored);
    case saveGameUnitLayout:
        return typedAs<payloads::SaveGameUnitLayout>(stored);
    case togglePositionCheckin:
        return typedAs<payloads::TogglePositionCheckin>(stored);
    case clearPositionCheckinLogs:
        return typedAs<payloads::ClearPositionCheckinLogs>(stored);
    case saveStadiumCoordinate:
    case deleteStadiumCoordinate:
        return typedChosen<payloads::StadiumCoordinate>(type, stored);
    case createUnit:
    case updateUnit:
        return typedChosen<payloads::UnitChange>(type, stored);
    case deleteUnit:
        return typedAs<payloads::DeleteUnit>(stored);
    case createStadiumLocation:
        return typedAs<payloads::CreateStadiumLocation>(stored);
    case updateStadiumLocation:
        return typedAs<payloads::UpdateStadiumLocation>(stored);
    case deleteStadiumLocation:
        return typedAs<payloads::DeleteStadiumLocation>(stored);
    case createCompetition:
        return typedAs<payloads::CreateCompetition>(stored);
    case updateCompetition:
        return typedAs<payloads::UpdateCompetition>(stored);
    case deleteCompetition:
        return typedAs<payloads::DeleteCompetition>(stored);
    case createGameSeason:
        return typedAs<payloads::CreateGameSeason>(stored);
    case updateGameSeason:
        return typedAs<payloads::UpdateGameSeason>(stored);
    case deleteGameSeason:
        // SeasonRef, like MemberRef and RoleRef below, serves one operation in this switch, so no
        // type has to be passed on.
        return typedAs<payloads::SeasonRef>(stored);
    case setCurrentGameSeason:
        return typedAs<payloads::SetCurrentGameSeason>(stored);
    case updateMember:
        return typedAs<payloads::UpdateMember>(stored);
    case deleteMember:
        return typedAs<payloads::MemberRef>(stored);
    case updateOrganization:
        return typedAs<payloads::UpdateOrganization>(stored);
    case createRole:
        return typedAs<payloads::CreateRole>(stored);
    case updateRole:
        return typedAs<payloads::UpdateRole>(stored);
    case deleteRole:
        return typedAs<payloads::RoleRef>(stored);
    case assignRoleToMember:
        return typedAs<payloads::AssignRoleToMember>(stored);
    case removeRoleFromMember:
        return typedAs<payloads::RemoveRoleFromMember>(stored);
    case markGameNotificationsRead:
        return typedAs<payloads::MarkGameNotificationsRead>(stored);
    }
    throw ArgumentError(QStringLiteral("No payload struct for this operation"));
}

// Takes the operation as the text it is stored under and hands over to the enum overload once that
// text is known.
outbox::QueuedPayload typedPayload(const QString &type, const Json &stored) {
    const std::optional<OperationType> known = outbox::operationTypeOf(type);
    // Text that names no operation is refused here with the text in the message, before the
    // optional is dereferenced.
    if (!known) {
        throw ArgumentError(QStringLiteral("No operation is stored as ") + type);
    }
    return typedPayload(*known, stored);
}

// Stores type and payload exactly as given, without typedPayload, so a row may hold a type or a
// shape that no struct here accepts. The value parameters stay alive in the coroutine across its
// suspension; localDb is only referenced and must outlive the task. The result is the new row's
// id.
QCoro::Task<QString> storeForeignOperation(LocalDatabaseService &localDb, DbContext context, QString type, Json payload,
                                           QString viewerId, QString at) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::string time = at.toStdString();
    // The row of an operation not yet tried: pending, zero attempts, no error and no dead-letter
    // time. The text in at is not parsed and fills all four times, so with 2024-05-01T10:00:00Z
    // the next attempt is dated the same moment as the creation.
    const Json operation = {{"id", id.toStdString()},  {"type", type.toStdString()},
                            {"payload", payload},      {"ts", time},
                            {"createdAt", time},       {"updatedAt", time},
                            {"attemptCount", 0},       {"nextAttemptAt", time},
                            {"lastError", nullptr},    {"status", "pending"},
                            {"deadLetterAt", nullptr}, {"viewerId", viewerId.toStdString()}};
    // The row is captured by value, so the function does not depend on this coroutine's local when
    // the transaction runs it.
    std::function<void(SqliteConnection &)> write = [operation](SqliteConnection &db) {
        outbox::queries::insertOperationIgnoringExisting(db, operation);
    };
    auto writing = context.runInTransaction<void>(write);
    co_await writing;
    // Comes after the awaited transaction, so listeners are told once the write has finished. If
    // the write throws, the exception leaves the task and neither the notice nor the id follows.
    localDb.notifyOutboxChanged();
    co_return id;
}

} // namespace quorvel::test
