// The outbox's one way in: a typed payload that names its operation. Queued through it, a payload
// of every operation type stores the row its writers have always stored, byte for byte; a payload
// that names no operation, or one that does not store it, never reaches the queue.
#include "outbox_fixture.h"
#include "services/core/service_errors.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/payloads/todo_chat_payloads.h"
#include "stored_operations.h"
#include "support/typed_payloads.h"

#include <QFile>
#include <QSet>

#include <functional>

namespace quorvel::test {
namespace {

namespace payloads = outbox::payloads;

using QueueDoorTest = OutboxTest;

// Each stored payload is parsed into its typed form, queued, and compared with the row that comes
// out. The comparison is on the payload text, so a changed key order or a null written where the
// key was absent fails too.
TEST_F(QueueDoorTest, APayloadOfEveryTypeStoresTheBytesItsRowsHold) {
    QSet<QString> seen;
    for (const Json &row : storedOperationRows()) {
        const QString type = QString::fromStdString(row["operation_type"].get<std::string>());
        const std::string before = row["payload_json"].get<std::string>();
        SCOPED_TRACE(type.toStdString());
        const outbox::QueuedPayload typed = typedPayload(type, Json::parse(before));
        EXPECT_EQ(typed.typeText(), type);

        runTask(queue->add(typed));
        // The highest rowid is the row just added. Had the queue dropped the payload as a
        // duplicate, the previous row would turn up here and its type would not match.
        const SqlRows stored =
            sql(QStringLiteral("SELECT operation_type, payload_json FROM offline_outbox ORDER BY rowid DESC LIMIT 1"));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["operation_type"], type.toStdString());
        EXPECT_EQ(stored[0]["payload_json"], before);
        seen.insert(type);
    }
    // The sizes match only if the sample rows cover as many types as the descriptor table has, so
    // a new type needs a sample row as well.
    EXPECT_EQ(seen.size(), qsizetype(outbox::operationDescriptors().size()));
}

TEST_F(QueueDoorTest, APayloadThatNamesNoOperationOrAnotherOneIsRefusedBeforeTheQueue) {
    // The operation type is deliberately left unset; the cases copy this value and choose a type,
    // or leave it without one.
    payloads::GameScope clear{{}, QStringLiteral("g1"), QStringLiteral("org")};
    const OperationType runtimeChoice = OperationType::deleteGame;
    struct Case {
        const char *name;
        // Building the payload is deferred to the call, so that an ArgumentError raised by the
        // constructor falls inside EXPECT_THROW just like one raised by add.
        std::function<outbox::QueuedPayload()> make;
        bool refused;
    };
    const Case cases[] = {
        {"a shared payload without its choice", [&] { return outbox::QueuedPayload(clear); }, true},
        {"a shared payload chosen outside its list",
         [&] {
             payloads::GameScope chosen = clear;
             chosen.type = runtimeChoice;
             return outbox::QueuedPayload(chosen);
         },
         true},
        {"a shared payload chosen from its list",
         [&] {
             payloads::GameScope chosen = clear;
             chosen.type = OperationType::clearGameChatMessages;
             return outbox::QueuedPayload(chosen);
         },
         false},
        {"a payload that names its operation", [] { return outbox::QueuedPayload(payloads::DeleteGameLog{}); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_THROW(runTask(queue->add(c.make())), ArgumentError);
        } else {
            runTask(queue->add(c.make()));
        }
    }
    // Exactly the two accepted cases left a row, in the order of the table; a refused payload that
    // had still been written would raise the count.
    const SqlRows stored = sql(QStringLiteral("SELECT operation_type FROM offline_outbox ORDER BY rowid"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["operation_type"], "clearGameChatMessages");
    EXPECT_EQ(stored[1]["operation_type"], "deleteGameLog");
}

} // namespace
} // namespace quorvel::test
