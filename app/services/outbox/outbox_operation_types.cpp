/*
 * Resolves an operation type to its stored text, priority, record, payload keys and changed local
 * rows, and a stored text back to its type, all from one constant table. Going from a type is a
 * plain array index, which works because row n describes the enumerator with value n; two
 * compile-time checks hold the table to that. Going from a text uses a hash map built from the
 * table on first use, while the questions about changed rows and payload keys are linear scans.
 * Nothing changes once that map is built, so the functions need no order of calls.
 */
#include "services/outbox/outbox_operation_types.h"

#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/game_payloads.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/outbox/payloads/todo_chat_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quorvel::outbox {

namespace {

using enum OperationType;
using enum LocalRows;

// The columns are type, stored text, priority, upload flag, record kind, payload key of the
// record's id, payload shape and changed local rows. createGameLog, for one, has priority 0 and is
// filed as a "game_log" under the payload's "id". An operation already queued keeps the text it
// was written with, so changing a text here leaves such rows without a type in operationTypeOf.
// The last column is a bit mask: fullGameReset holds 1 | 2 | 4 = 7 and so counts as a change to
// logs, to-dos and chat alike.
constexpr OperationDescriptor kOperations[] = {
    {fullGameReset, "fullGameReset", 0, false, "", "", payloads::shape<payloads::FullGameReset>,
     gameLogRows | gameTodoRows | gameChatRows},
    {setPreparation, "setPreparation", 2, false, "", "", payloads::shape<payloads::GameRef>, noRows},
    {startFirstHalf, "startFirstHalf", 2, false, "", "", payloads::shape<payloads::MatchPhase>, noRows},
    {endFirstHalf, "endFirstHalf", 2, false, "", "", payloads::shape<payloads::MatchPhase>, noRows},
    {startSecondHalf, "startSecondHalf", 2, false, "", "", payloads::shape<payloads::MatchPhase>, noRows},
    {endFullTime, "endFullTime", 2, false, "", "", payloads::shape<payloads::MatchPhase>, noRows},
    {resetToScheduled, "resetToScheduled", 2, false, "", "", payloads::shape<payloads::GameRef>, noRows},
    {revertToHalftime, "revertToHalftime", 2, false, "", "", payloads::shape<payloads::GameRef>, noRows},
    {updateGameScore, "updateGameScore", 2, false, "", "", payloads::shape<payloads::UpdateGameScore>, noRows},
    {applyGoalMutation, "applyGoalMutation", 2, false, "", "", payloads::shape<payloads::GoalMutation>, gameLogRows},
    {applyPhaseMutation, "applyPhaseMutation", 2, false, "", "", payloads::shape<payloads::PhaseMutation>, gameLogRows},
    {transitionCupGamePhase, "transitionCupGamePhase", 2, false, "", "", payloads::shape<payloads::CupPhaseTransition>,
     gameLogRows},
    {updateStructuredEventTime, "updateStructuredEventTime", 2, false, "", "",
     payloads::shape<payloads::StructuredEventTime>, gameLogRows},
    {applyScoreCorrection, "applyScoreCorrection", 2, false, "", "", payloads::shape<payloads::ScoreCorrection>,
     gameLogRows},
    {updatePenaltyScore, "updatePenaltyScore", 2, false, "", "", payloads::shape<payloads::PenaltyScore>, gameLogRows},
    {setGameTimeSetup, "setGameTimeSetup", 2, false, "", "", payloads::shape<payloads::GameTimeSetup>, gameLogRows},
    {createGame, "createGame", 2, false, "", "", payloads::shape<payloads::CreateGame>, noRows},
    {updateGame, "updateGame", 2, false, "", "", payloads::shape<payloads::UpdateGame>, noRows},
    {deleteGame, "deleteGame", 2, false, "", "", payloads::shape<payloads::DeleteGame>, noRows},
    {createTwoLegGameTie, "createTwoLegGameTie", 2, false, "", "", payloads::shape<payloads::TwoLegGameTie>, noRows},
    {dismissGame, "dismissGame", 2, false, "", "", payloads::shape<payloads::Dismissal>, noRows},
    {undismissGame, "undismissGame", 2, false, "", "", payloads::shape<payloads::Dismissal>, noRows},
    {createGameLog, "createGameLog", 0, false, "game_log", "id", payloads::shape<payloads::GameLogEntry>, gameLogRows},
    {updateGameLog, "updateGameLog", 0, false, "game_log", "id", payloads::shape<payloads::GameLogEntry>, gameLogRows},
    {deleteGameLog, "deleteGameLog", 1, false, "game_log", "id", payloads::shape<payloads::DeleteGameLog>, gameLogRows},
    {clearGameLogs, "clearGameLogs", 1, false, "game_logs", "gameId", payloads::shape<payloads::ClearGameLogs>,
     gameLogRows},
    {uploadAudio, "uploadAudio", 1, true, "", "", payloads::shape<payloads::UploadAudio>, noRows},
    {retranscribeAudio, "retranscribeAudio", 2, false, "game_log_audio", "audioId",
     payloads::shape<payloads::RetranscribeAudio>, noRows},
    {uploadGameFile, "uploadGameFile", 2, true, "", "", payloads::shape<payloads::UploadGameFile>, noRows},
    {deleteGameLogAudio, "deleteGameLogAudio", 2, false, "", "", payloads::shape<payloads::DeleteGameLogAudio>, noRows},
    {deleteGameFile, "deleteGameFile", 2, false, "", "", payloads::shape<payloads::DeleteGameFile>, noRows},
    {upsertGameTodo, "upsertGameTodo", 0, false, "game_todo", "todoId", payloads::shape<payloads::UpsertGameTodo>,
     gameTodoRows},
    {deleteGameTodo, "deleteGameTodo", 1, false, "game_todo", "todoId", payloads::shape<payloads::DeleteGameTodo>,
     gameTodoRows},
    {clearGameTodos, "clearGameTodos", 1, false, "", "", payloads::shape<payloads::GameScope>, gameTodoRows},
    {createGameChatMessage, "createGameChatMessage", 0, false, "game_chat_message", "id",
     payloads::shape<payloads::ChatMessage>, gameChatRows},
    {updateGameChatMessage, "updateGameChatMessage", 0, false, "game_chat_message", "id",
     payloads::shape<payloads::ChatMessage>, gameChatRows},
    {deleteGameChatMessage, "deleteGameChatMessage", 1, false, "game_chat_message", "id",
     payloads::shape<payloads::DeleteGameChatMessage>, gameChatRows},
    {clearGameChatMessages, "clearGameChatMessages", 1, false, "game_chat", "gameId",
     payloads::shape<payloads::GameScope>, gameChatRows},
    {assignGameUnits, "assignGameUnits", 1, false, "game_units", "gameId", payloads::shape<payloads::AssignGameUnits>,
     gameUnitRows},
    {saveGameUnitLayout, "saveGameUnitLayout", 2, false, "game_unit_layout", "gameId",
     payloads::shape<payloads::SaveGameUnitLayout>, gameUnitRows},
    {togglePositionCheckin, "togglePositionCheckin", 2, false, "position_checkin", "checkinId",
     payloads::shape<payloads::TogglePositionCheckin>, noRows},
    {clearPositionCheckinLogs, "clearPositionCheckinLogs", 2, false, "", "",
     payloads::shape<payloads::ClearPositionCheckinLogs>, noRows},
    {resetPositionCheckinsForGame, "resetPositionCheckinsForGame", 1, false, "", "",
     payloads::shape<payloads::GameScope>, noRows},
    {saveStadiumCoordinate, "saveStadiumCoordinate", 2, false, "", "", payloads::shape<payloads::StadiumCoordinate>,
     noRows},
    {deleteStadiumCoordinate, "deleteStadiumCoordinate", 2, false, "", "", payloads::shape<payloads::StadiumCoordinate>,
     noRows},
    {createUnit, "createUnit", 2, false, "unit", "id", payloads::shape<payloads::UnitChange>, unitRows},
    {updateUnit, "updateUnit", 2, false, "unit", "id", payloads::shape<payloads::UnitChange>, unitRows},
    {deleteUnit, "deleteUnit", 2, false, "unit", "unitId", payloads::shape<payloads::DeleteUnit>, unitRows},
    {createStadiumLocation, "createStadiumLocation", 2, false, "", "", payloads::shape<payloads::CreateStadiumLocation>,
     stadiumLocationRows},
    {updateStadiumLocation, "updateStadiumLocation", 2, false, "", "", payloads::shape<payloads::UpdateStadiumLocation>,
     stadiumLocationRows},
    {deleteStadiumLocation, "deleteStadiumLocation", 2, false, "", "", payloads::shape<payloads::DeleteStadiumLocation>,
     stadiumLocationRows},
    {createCompetition, "createCompetition", 2, false, "", "", payloads::shape<payloads::CreateCompetition>,
     competitionRows},
    {updateCompetition, "updateCompetition", 2, false, "", "", payloads::shape<payloads::UpdateCompetition>,
     competitionRows},
    {deleteCompetition, "deleteCompetition", 2, false, "", "", payloads::shape<payloads::DeleteCompetition>,
     competitionRows},
    {createGameSeason, "createGameSeason", 2, false, "", "", payloads::shape<payloads::CreateGameSeason>, seasonRows},
    {updateGameSeason, "updateGameSeason", 2, false, "", "", payloads::shape<payloads::UpdateGameSeason>, seasonRows},
    {deleteGameSeason, "deleteGameSeason", 2, false, "", "", payloads::shape<payloads::SeasonRef>, seasonRows},
    {setCurrentGameSeason, "setCurrentGameSeason", 2, false, "", "", payloads::shape<payloads::SetCurrentGameSeason>,
     seasonRows},
    {updateMember, "updateMember", 2, false, "", "", payloads::shape<payloads::UpdateMember>, noRows},
    {deleteMember, "deleteMember", 2, false, "", "", payloads::shape<payloads::MemberRef>, noRows},
    {updateOrganization, "updateOrganization", 2, false, "", "", payloads::shape<payloads::UpdateOrganization>, noRows},
    {createRole, "createRole", 2, false, "", "", payloads::shape<payloads::CreateRole>, noRows},
    {updateRole, "updateRole", 2, false, "", "", payloads::shape<payloads::UpdateRole>, noRows},
    {deleteRole, "deleteRole", 2, false, "", "", payloads::shape<payloads::RoleRef>, noRows},
    {assignRoleToMember, "assignRoleToMember", 2, false, "", "", payloads::shape<payloads::AssignRoleToMember>, noRows},
    {removeRoleFromMember, "removeRoleFromMember", 2, false, "", "", payloads::shape<payloads::RemoveRoleFromMember>,
     noRows},
    {markGameNotificationsRead, "markGameNotificationsRead", 2, false, "", "",
     payloads::shape<payloads::MarkGameNotificationsRead>, noRows},
};

// Being constexpr, this runs inside the assertion below and turns a misplaced row into a build
// error. Without it, describe would quietly hand out another type's text, priority and payload.
constexpr bool inEnumerationOrder() {
    for (std::size_t index = 0; index < std::size(kOperations); ++index) {
        // With the rows of startFirstHalf (2) and endFirstHalf (3) swapped, index 2 would hold the
        // value 3 and the check would fail there.
        if (std::size_t(kOperations[index].type) != index) {
            return false;
        }
    }
    return true;
}
static_assert(inEnumerationOrder(), "the table must follow the enumeration");
// A row missing in the middle shifts the later ones and already fails the order check; rows
// missing at the end do not, so the count is compared too. Enumerators count up from 0, so the
// last one's value plus 1 is their number. This names the last enumerator, so a type appended
// after it has to take its place here.
static_assert(std::size(kOperations) == std::size_t(markGameNotificationsRead) + 1, "every type needs its row");

// The map is built on the first call and shared from then on; the language makes that
// initialisation happen once even when threads race for it. Its keys are views of the table's
// string literals, which live as long as the program, so no text is copied.
const std::unordered_map<std::string_view, OperationType> &typesByText() {
    static const std::unordered_map<std::string_view, OperationType> table = [] {
        std::unordered_map<std::string_view, OperationType> byText;
        for (const OperationDescriptor &operation : kOperations) {
            // emplace keeps the first entry for a key, so two rows with the same text would both
            // resolve to the earlier type. Each text has to be unique for a stored operation to
            // find its own row.
            byText.emplace(operation.text, operation.type);
        }
        return byText;
    }();
    return table;
}

} // namespace

// The span views the static table itself, so it and the references describe returns stay valid for
// the whole run. The outbox queries walk it to build their SQL list of upload types from the
// upload flag, which is why a new upload type needs no change there.
std::span<const OperationDescriptor> operationDescriptors() {
    return kOperations;
}

const OperationDescriptor &describe(OperationType type) {
    // There is no bounds check: the index is in range for every named enumerator because of the
    // assertions above. A number cast to OperationType from elsewhere must be checked before it
    // gets here.
    return kOperations[std::size_t(type)];
}

QString typeText(OperationType type) {
    const std::string_view text = describe(type).text;
    // The length is passed along because a string_view does not promise a terminating zero.
    // Latin-1 is enough, as the table's texts are plain ASCII letters.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The result follows the order of the argument, not of the table, and keeps duplicates.
QStringList typeTexts(std::initializer_list<OperationType> types) {
    QStringList texts;
    texts.reserve(qsizetype(types.size()));
    for (OperationType type : types) {
        texts.append(typeText(type));
    }
    return texts;
}

// The match is exact and case-sensitive: "createGameLog" gives its type, "CreateGameLog" gives
// none. Callers have to handle none, since the text may come from a stored row.
std::optional<OperationType> operationTypeOf(std::string_view text) {
    const auto &byText = typesByText();
    const auto it = byText.find(text);
    return it == byText.end() ? std::nullopt : std::optional<OperationType>(it->second);
}

std::optional<OperationType> operationTypeOf(const QString &text) {
    const QByteArray latin = text.toLatin1();
    // Qt may drop or replace characters that Latin-1 lacks. A dropped one shortens the bytes, and
    // the text is refused before the remainder could match a type by accident; a question mark put
    // in its place matches no row, as the table's texts are letters only.
    if (latin.size() != text.size()) {
        return std::nullopt;
    }
    // The view borrows the bytes of latin, which outlive the lookup; the result holds the type by
    // value and keeps nothing of them.
    return operationTypeOf(std::string_view(latin.constData(), std::size_t(latin.size())));
}

bool isType(const QString &text, OperationType type) {
    // Compares against the Latin-1 text in place, so no QString is built for each test.
    return text == QLatin1String(describe(type).text);
}

// An empty list gives false.
bool isAnyOf(const QString &text, std::initializer_list<OperationType> types) {
    return std::any_of(types.begin(), types.end(), [&text](OperationType type) { return isType(text, type); });
}

// Sharing one bit with rows is enough. For gameTodoRows (2) the result starts with fullGameReset,
// whose mask 7 contains it, followed by upsertGameTodo, deleteGameTodo and clearGameTodos; noRows
// matches nothing. Combining kinds with | yields an unsigned, so a caller asking for several must
// cast it back to LocalRows.
QStringList typesChanging(LocalRows rows) {
    QStringList texts;
    for (const OperationDescriptor &operation : kOperations) {
        if ((operation.changes & rows) != 0) {
            texts.append(typeText(operation.type));
        }
    }
    return texts;
}

QSet<QString> typeSetChanging(LocalRows rows) {
    // The list needs a name: both iterators of the set's range must come from the same list, which
    // has to live until the set is filled.
    const QStringList texts = typesChanging(rows);
    return QSet<QString>(texts.cbegin(), texts.cend());
}

bool declaresKey(OperationType type, std::string_view key) {
    // This copies only the span, not the keys it views. The scan compares whole keys, case
    // included.
    const auto keys = describe(type).payload.keys;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace quorvel::outbox
