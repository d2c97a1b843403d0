#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "utils/json_utils.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

// Every kind of operation the outbox carries, each defined once: the text its rows store, its
// sending priority, whether it carries a local file, the record kind a local write files it under,
// and the keys of its payload in the order the writers store them. The local writes, the due
// walk, the dispatcher and the activity sheet all take a type from here, so that adding an
// operation means adding one row to the table in outbox_operation_types.cpp.
namespace quorvel::outbox {

enum class OperationType {
    // Match state and live events.
    fullGameReset,
    setPreparation,
    startFirstHalf,
    endFirstHalf,
    startSecondHalf,
    endFullTime,
    resetToScheduled,
    revertToHalftime,
    updateGameScore,
    applyGoalMutation,
    applyPhaseMutation,
    transitionCupGamePhase,
    updateStructuredEventTime,
    applyScoreCorrection,
    updatePenaltyScore,
    setGameTimeSetup,
    // Games.
    createGame,
    updateGame,
    deleteGame,
    createTwoLegGameTie,
    dismissGame,
    undismissGame,
    // Game log and media.
    createGameLog,
    updateGameLog,
    deleteGameLog,
    clearGameLogs,
    uploadAudio,
    retranscribeAudio,
    uploadGameFile,
    deleteGameLogAudio,
    deleteGameFile,
    // To-dos and chat.
    upsertGameTodo,
    deleteGameTodo,
    clearGameTodos,
    createGameChatMessage,
    updateGameChatMessage,
    deleteGameChatMessage,
    clearGameChatMessages,
    // Game units, check-ins and the stadium map.
    assignGameUnits,
    saveGameUnitLayout,
    togglePositionCheckin,
    clearPositionCheckinLogs,
    resetPositionCheckinsForGame,
    saveStadiumCoordinate,
    deleteStadiumCoordinate,
    // Catalogue.
    createUnit,
    updateUnit,
    deleteUnit,
    createStadiumLocation,
    updateStadiumLocation,
    deleteStadiumLocation,
    createCompetition,
    updateCompetition,
    deleteCompetition,
    createGameSeason,
    updateGameSeason,
    deleteGameSeason,
    setCurrentGameSeason,
    // Organisation, members and roles.
    updateMember,
    deleteMember,
    updateOrganization,
    createRole,
    updateRole,
    deleteRole,
    assignRoleToMember,
    removeRoleFromMember,
    markGameNotificationsRead,
};

// The local rows an operation changes: while it waits, a download must not overwrite them, and
// their views show it as pending.
enum LocalRows : unsigned {
    noRows = 0,
    gameLogRows = 1u << 0,
    gameTodoRows = 1u << 1,
    gameChatRows = 1u << 2,
    gameUnitRows = 1u << 3,
    unitRows = 1u << 4,
    competitionRows = 1u << 5,
    seasonRows = 1u << 6,
    stadiumLocationRows = 1u << 7,
};

// The payload of an operation: every key it may hold, in stored order, and its typed read and
// write, which gives back a stored payload unchanged.
struct PayloadShape {
    std::span<const std::string_view> keys;
    Json (*rewrite)(const Json &payload);
};

struct OperationDescriptor {
    OperationType type;
    std::string_view text;
    // Sending order: 0 before 1 before 2.
    int priority;
    // Carries a local file and has a media row beside its outbox row.
    bool upload;
    // The record kind ("game_log") and the payload key of its id, under which the local write
    // files the operation for the causal order; empty where the writer names its own.
    std::string_view record;
    std::string_view recordKey;
    PayloadShape payload;
    unsigned changes;
};

// The table, in the order of the enumeration.
std::span<const OperationDescriptor> operationDescriptors();
const OperationDescriptor &describe(OperationType type);

// The stored text of a type ("createGameLog").
QString typeText(OperationType type);
QStringList typeTexts(std::initializer_list<OperationType> types);
// The type of a stored text; none for a text no operation has.
std::optional<OperationType> operationTypeOf(std::string_view text);
std::optional<OperationType> operationTypeOf(const QString &text);
// Whether text is the stored text of type.
bool isType(const QString &text, OperationType type);
bool isAnyOf(const QString &text, std::initializer_list<OperationType> types);

// The types that change any of rows, in table order.
QStringList typesChanging(LocalRows rows);
QSet<QString> typeSetChanging(LocalRows rows);

// Whether key is one of the type's payload keys.
bool declaresKey(OperationType type, std::string_view key);

} // namespace quorvel::outbox

namespace quorvel {
using outbox::OperationType;
} // namespace quorvel
