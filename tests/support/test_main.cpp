// GoogleTest main for every test executable: one QApplication on the offscreen platform, so
// widgets, timers and sockets work headless.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Keeps tests away from the developer's real preferences and caches.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // One name per process: test executables run side by side, and one's sign-out clears the
    // media caches of the application's cache folder, which must not be another's.
    QApplication::setApplicationName(QStringLiteral("quorvel-tests-%1").arg(QCoreApplication::applicationPid()));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    for (auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.endsWith(QApplication::applicationName())) {
            QDir(folder).removeRecursively();
        }
    }
    return result;
}
