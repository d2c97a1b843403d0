#pragma once

// Outbox payloads of a game's to-dos and chat, and the game-wide clears they share with the log
// and the check-ins.

#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// A clear of every row of one kind in a game: clearGameTodos, clearGameChatMessages and
// resetPositionCheckinsForGame.
struct GameScope : Payload<GameScope> {
    QString gameId;
    QString organizationId;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::clearGameTodos, OperationType::clearGameChatMessages,
               OperationType::resetPositionCheckinsForGame>
        type{};

    static constexpr auto fields() {
        using S = GameScope;
        return std::tuple{required("gameId", &S::gameId), nullable("organizationId", &S::organizationId)};
    }
};

struct UpsertGameTodo : Payload<UpsertGameTodo> {
    static constexpr OperationType kType = OperationType::upsertGameTodo;

    QString mutationId;
    QString todoId;
    QString gameId;
    QString organizationId;
    QString text;
    bool done = false;
    std::optional<QString> assignedMemberId;
    std::optional<QString> createdByMemberId;
    bool isPrivate = false;
    // The assignment revision an edit expects; none for a create.
    std::optional<qint64> expectedAssignmentRevision;
    bool isCreate = false;

    static constexpr auto fields() {
        using S = UpsertGameTodo;
        return std::tuple{required("mutationId", &S::mutationId),
                          required("todoId", &S::todoId),
                          required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          required("text", &S::text),
                          nullable("done", &S::done),
                          nullable("assignedMemberId", &S::assignedMemberId),
                          nullable("createdByMemberId", &S::createdByMemberId),
                          nullable("isPrivate", &S::isPrivate),
                          nullable("expectedAssignmentRevision", &S::expectedAssignmentRevision),
                          nullable("isCreate", &S::isCreate)};
    }
};

struct DeleteGameTodo : Payload<DeleteGameTodo> {
    static constexpr OperationType kType = OperationType::deleteGameTodo;

    QString todoId;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGameTodo;
        return std::tuple{required("todoId", &S::todoId), nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// createGameChatMessage and updateGameChatMessage; an update sends only the id and the text.
struct ChatMessage : Payload<ChatMessage> {
    QString id;
    std::optional<QString> gameId;
    QString organizationId;
    std::optional<QString> memberId;
    std::optional<QString> memberName;
    QString message;
    QString createdAt;
    QString updatedAt;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::createGameChatMessage, OperationType::updateGameChatMessage> type{};

    static constexpr auto fields() {
        using S = ChatMessage;
        return std::tuple{required("id", &S::id),
                          nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          nullable("memberId", &S::memberId),
                          nullable("memberName", &S::memberName),
                          required("message", &S::message),
                          nullable("createdAt", &S::createdAt),
                          nullable("updatedAt", &S::updatedAt)};
    }
};

struct DeleteGameChatMessage : Payload<DeleteGameChatMessage> {
    static constexpr OperationType kType = OperationType::deleteGameChatMessage;

    QString id;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGameChatMessage;
        return std::tuple{required("id", &S::id), nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

} // namespace quorvel::outbox::payloads
