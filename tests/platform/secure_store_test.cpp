/*
 * Drives the store's coroutines to completion with runTask, first on an in-memory store and then
 * on the machine's keychain. The in-memory test can demand exact results, including a failure on
 * request. The keychain test has to accept either outcome, so it checks what must hold after each
 * one.
 */
#include "platform/secure_store.h"

#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::runTask;

TEST(SecureStore, InMemoryStoreReadsWritesAndFails) {
    test::InMemorySecureStore store;
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
    runTask(store.write(QStringLiteral("k"), QStringLiteral("secret")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), QStringLiteral("secret"));
    // The failure hits one call only: the read throws, and the remove and read after it succeed.
    store.failNext();
    EXPECT_THROW(runTask(store.read(QStringLiteral("k"))), SecureStoreException);
    runTask(store.remove(QStringLiteral("k")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
}

// Whatever keychain this machine has, a write either round-trips or fails visibly; it never
// reports success while keeping nothing, and never writes the secret to a plain file.
TEST(SecureStore, KeychainWriteRoundTripsOrFailsVisibly) {
    KeychainSecureStore store(QStringLiteral("quorvel-tests"));
    const QString key = QStringLiteral("probe-key");
    bool wrote = false;
    try {
        runTask(store.write(key, QStringLiteral("probe-secret")), std::chrono::seconds(60));
        wrote = true;
    } catch (const SecureStoreException &e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
    // The secret is read back and removed only when the write claimed success.
    if (wrote) {
        EXPECT_EQ(runTask(store.read(key), std::chrono::seconds(60)), QStringLiteral("probe-secret"));
        runTask(store.remove(key), std::chrono::seconds(60));
    }
    // Runs after both outcomes; a settings file named after the service would match the pattern.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(QDir(config).entryList({QStringLiteral("quorvel-tests*")}).isEmpty());
}
