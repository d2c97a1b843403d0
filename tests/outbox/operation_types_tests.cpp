// The typed operations against the rows the outbox stores: every type reads from its row and is
// written back to the same bytes, with only the payload keys its descriptor declares.
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "stored_operations.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

namespace quorvel::test {
namespace {

TEST(OperationTypesTest, EveryStoredTypeReadsAndWritesBackUnchanged) {
    const Json rows = storedOperationRows();
    QSet<QString> seen;
    for (const Json &row : rows) {
        const QString text = QString::fromStdString(row["operation_type"].get<std::string>());
        SCOPED_TRACE(text.toStdString());
        const std::optional<OperationType> type = outbox::operationTypeOf(text);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(outbox::typeText(*type), text);
        EXPECT_FALSE(seen.contains(text)) << "one row per type";
        seen.insert(text);

        const Json operation = outbox::rowToOperation(row);
        EXPECT_EQ(outbox::operationToRow(operation).dump(), row.dump());
        // Stored key order is kept through the read and the write.
        EXPECT_EQ(outbox::payloadOf(operation).dump(), row["payload_json"].get<std::string>());
        for (const auto &[key, value] : outbox::payloadOf(operation).items()) {
            EXPECT_TRUE(outbox::declaresKey(*type, key)) << key;
        }
        // Its typed payload reads the stored one and writes the same bytes back.
        const auto rewrite = outbox::describe(*type).payload.rewrite;
        ASSERT_NE(rewrite, nullptr);
        EXPECT_EQ(rewrite(outbox::payloadOf(operation)).dump(), row["payload_json"].get<std::string>());
    }
    EXPECT_EQ(seen.size(), qsizetype(outbox::operationDescriptors().size()));
}

TEST(OperationTypesTest, TheTableNamesEveryTypeOnceAndTheDispatcherSendsEach) {
    QStringList texts;
    for (const outbox::OperationDescriptor &operation : outbox::operationDescriptors()) {
        texts.append(outbox::typeText(operation.type));
        EXPECT_EQ(&outbox::describe(operation.type), &operation);
        EXPECT_EQ(outbox::operationTypeOf(texts.last()), operation.type);
        // A record kind comes with the key of its id in the payload.
        EXPECT_EQ(operation.record.empty(), operation.recordKey.empty()) << operation.text;
        if (!operation.recordKey.empty()) {
            EXPECT_TRUE(outbox::declaresKey(operation.type, operation.recordKey)) << operation.text;
        }
    }
    EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size());
    EXPECT_EQ(OutboxOperationDispatcher::supportedTypes(), texts);
    // Texts that only look like a type name none.
    for (const char *text : {"", "CreateGameLog", "createGameLog ", "updateGameStatus"}) {
        EXPECT_FALSE(outbox::operationTypeOf(QString::fromLatin1(text)).has_value()) << text;
    }
    EXPECT_FALSE(outbox::operationTypeOf(QStringLiteral("createGameLög")).has_value());
}

} // namespace
} // namespace quorvel::test
