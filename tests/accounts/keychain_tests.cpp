// The saved-account passwords in the real system keychain (qtkeychain over the Secret Service),
// in a private D-Bus session with a headless keyring, so no desktop keyring is touched.

#include "services/accounts/secure_storage_service.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace quorvel;
using namespace quorvel::test;

namespace {
// Runs one test body in two processes. The parent looks for dbus-run-session and
// gnome-keyring-daemon, skips if either is absent, and otherwise starts this same executable again
// inside a private bus. The environment variable named here tells that second process to take the
// branch that saves, reads and deletes a password. The child's exit code carries the result back
// to the parent.
const char *kChildFlag = "QUORVEL_KEYCHAIN_CHILD";
}

TEST(RealKeychain, PasswordRoundTripUnderAPrivateSecretService) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        KeychainSecureStore keychain(QStringLiteral("quorvel-accounts-test"));
        SecureStorageService store(keychain);
        const QString org = QStringLiteral("d0000000-0000-4000-8000-000000000001");
        runTask(
            store.savePassword(QStringLiteral("Sam@Demo.test"), QStringLiteral("4711"), org, QStringLiteral("pw 1")),
            std::chrono::seconds(60));
        EXPECT_EQ(runTask(store.readPassword(QStringLiteral("sam@demo.test"), QStringLiteral("4711"), org),
                          std::chrono::seconds(60)),
                  QStringLiteral("pw 1"));
        runTask(store.deletePassword(QStringLiteral("sam@demo.test"), QStringLiteral("4711"), org),
                std::chrono::seconds(60));
        EXPECT_EQ(runTask(store.readPassword(QStringLiteral("sam@demo.test"), QStringLiteral("4711"), org),
                          std::chrono::seconds(60)),
                  std::nullopt);
        return;
    }
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || keyring.isEmpty()) {
        GTEST_SKIP() << "no headless secret service on this machine (needs dbus-run-session and gnome-keyring-daemon)";
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the flag the child would take the parent's path and start yet another child.
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // sh takes the argument after the script as $0, here the path of this executable, and exec
    // makes its exit code the shell's. The filter repeats this test's name and must follow a
    // rename.
    const QString script = QStringLiteral("printf '' | \"%1\" --unlock --components=secrets >/dev/null && exec \"$0\" "
                                          "--gtest_filter=RealKeychain.PasswordRoundTripUnderAPrivateSecretService")
                               .arg(keyring);
    child.start(session, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                          QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
