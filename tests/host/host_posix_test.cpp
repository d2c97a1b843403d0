// The Linux host: two processes hand a link over through the per-user local socket, and the
// desktop entry that registers the URL scheme.
#include "posix/desktop_entry.h"
#include "posix/host_command.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel::host;

namespace {

// One host process under test, driven through its standard output. Every line read is kept in
// _lines, so a later call still sees what an earlier one read, and the waiting and counting
// methods all work on that same growing list.
class Instance {
public:
    Instance(const QString &serverName, const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child passes this name to its platform as the hand-over name, so two instances meet
        // only when they are built with the same name.
        env.insert(QStringLiteral("QUORVEL_TEST_HAND_OVER_NAME"), serverName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        _process.setProcessEnvironment(env);
        // Errors go straight to the test's own standard error, which keeps them out of the lines
        // that the tests compare.
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/host_test_instance"), arguments);
    }
    ~Instance() {
        // The process is killed rather than asked to quit, so it runs no cleanup of its own; the
        // test for a died instance relies on that. The wait lets the process be gone before the
        // next instance starts.
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Reads output until `times` lines equal expected or the deadline passes.
    bool waitForLine(const QString &expected, int ms = 60000, int times = 1) {
        QDeadlineTimer deadline(ms);
        // The count covers everything read so far. A line that came in during an earlier call
        // satisfies the wait at once, so waiting for a repeat needs times = 2, as with the second
        // "shown".
        while (_lines.count(expected) < times) {
            // An ended process may still have unread output, so its end alone does not give up the
            // wait.
            if (deadline.hasExpired() || (_process.state() == QProcess::NotRunning && !_process.bytesAvailable()))
                return false;
            // Time can run out between the check above and this call. The remaining 0 is then
            // raised to 1 ms, and the next round reports the expiry.
            _process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            readLines();
        }
        return true;
    }

    bool waitForExit(int ms = 60000) {
        // QProcess also returns false here for a process it already knows to have finished, so
        // call this once per instance and not after another wait that may have seen the end.
        const bool ended = _process.waitForFinished(ms);
        readLines();
        return ended;
    }

    QStringList lines() {
        // Takes what has already arrived and does not wait for more, so the tests wait for a line
        // or for the exit first.
        readLines();
        return _lines;
    }
    // The code has a meaning only after the process has ended normally, so check it after
    // waitForExit.
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }

private:
    void readLines() {
        // A line whose newline has not arrived stays in the process buffer for the next call, so
        // _lines never holds half a line. Trimming removes the newline, and the tests can compare
        // plain text.
        while (_process.canReadLine())
            _lines << QString::fromUtf8(_process.readLine()).trimmed();
    }

    QProcess _process;
    QStringList _lines;
};

QString uniqueServerName() {
    // A fresh name for each call keeps tests that run side by side, and a host the user has open,
    // from answering each other.
    return QStringLiteral("quorvel-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TEST(HostPosixHandOver, SecondStartHandsItsFirstLinkToTheRunningInstanceAndEnds) {
    const QString name = uniqueServerName();
    Instance first(name, {});
    ASSERT_TRUE(first.waitForLine(QStringLiteral("shown")));

    // The flag stands before the links and there are two of them: the hand-over has to skip the
    // flag and take game/42, the first link.
    Instance second(
        name, {QStringLiteral("--flag"), QStringLiteral("qorv://game/42?tab=log"), QStringLiteral("qorv://game/43")});
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.lines().contains(QStringLiteral("shown"))); // no engine on this road

    ASSERT_TRUE(first.waitForLine(QStringLiteral("link qorv/deep_link qorv://game/42?tab=log")));
    // One line in total means that game/43 was dropped and game/42 was not delivered twice.
    EXPECT_EQ(first.lines().filter(QStringLiteral("link ")).size(), 1);
    // The running instance comes to the front again.
    EXPECT_EQ(first.lines().count(QStringLiteral("shown")), 2);
}

TEST(HostPosixHandOver, AnInstanceThatDiedLeavesNoObstacle) {
    const QString name = uniqueServerName();
    {
        Instance crashed(name, {});
        ASSERT_TRUE(crashed.waitForLine(QStringLiteral("shown")));
    } // killed: its socket file stays behind
    // Same name as the killed instance. Its own "shown" proves that it took over the name instead
    // of handing over to a dead socket.
    Instance first(name, {});
    ASSERT_TRUE(first.waitForLine(QStringLiteral("shown")));
    Instance second(name, {QStringLiteral("qorv://after-crash")});
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 0);
    // The exit of the second process does not say that the first has printed the link yet, hence a
    // wait and not a look at the lines.
    EXPECT_TRUE(first.waitForLine(QStringLiteral("link qorv/deep_link qorv://after-crash")));
}

TEST(HostPosixHandOver, LinkWithoutARunningInstanceStartsNormallyWithTheLinkAsArgument) {
    Instance only(uniqueServerName(), {QStringLiteral("qorv://game/1")});
    ASSERT_TRUE(only.waitForLine(QStringLiteral("shown")));
    // The engine prints its arguments when it is constructed, before show(), so they are already
    // in the output once "shown" has been read.
    EXPECT_TRUE(only.lines().contains(QStringLiteral("arg qorv://game/1")));
}

TEST(HostPosixHandOver, StartWithoutALinkBringsTheRunningInstanceToTheFrontAndEnds) {
    const QString name = uniqueServerName();
    Instance first(name, {});
    ASSERT_TRUE(first.waitForLine(QStringLiteral("shown")));
    // The scheme in capitals is expected not to count as a link, so this start carries nothing to
    // deliver.
    Instance second(name, {QStringLiteral("QORV://not-a-link")});
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.lines().contains(QStringLiteral("shown")));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("shown"), 60000, 2));
    EXPECT_TRUE(first.lines().filter(QStringLiteral("link ")).isEmpty());
}

TEST(HostDesktopEntry, RegistersTheSchemeWithAQuotedExecLine) {
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping meet here. Quoting puts a backslash before a quote, backtick, dollar
    // or backslash, and the desktop file's string rules then double each backslash. The single
    // backslash in /x\y thus becomes two and then four, while a dollar gets two in front of it. A
    // percent sign is doubled because a single one starts a field code such as %u.
    const Case cases[] = {
        {QStringLiteral("/opt/quorvel/quorvel"), QStringLiteral("\"/opt/quorvel/quorvel\" %u")},
        {QStringLiteral("/home/a b/quorvel"), QStringLiteral("\"/home/a b/quorvel\" %u")},
        {QStringLiteral("/x/100%/q$\"`"), QStringLiteral("\"/x/100%%/q\\\\$\\\\\"\\\\`\" %u")},
        {QStringLiteral("/x\\y"), QStringLiteral("\"/x\\\\\\\\y\" %u")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktopEntryExecLine(c.path), c.exec) << c.path.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither folder exists in the fresh temporary directory, so the installation has to create
    // the whole path.
    const QString apps = dir.filePath(QStringLiteral("share/applications"));
    QString error;
    ASSERT_TRUE(installDesktopEntry(QStringLiteral("/opt/quorvel/quorvel"), apps, &error)) << error.toStdString();
    QFile file(apps + QStringLiteral("/quorvel.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The newlines on both sides pin the complete line, so extra text before or after the entry
    // would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/qorv;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/quorvel/quorvel\" %u\n")));
}

TEST(HostCommandLine, HelpAndTheDesktopEntryAreAnsweredWithoutAWindow) {
    struct Case {
        std::vector<std::string> arguments;
        HostCommand command;
    };
    // Help wins wherever it stands, even beside the install option. The install option counts only
    // as the sole argument: with a further "x" the program runs normally.
    const Case cases[] = {
        {{"quorvel"}, HostCommand::run},
        {{"quorvel", "qorv://game/1"}, HostCommand::run},
        {{"quorvel", "-platform", "offscreen"}, HostCommand::run},
        {{"quorvel", "--help"}, HostCommand::help},
        {{"quorvel", "qorv://game/1", "-h"}, HostCommand::help},
        {{"quorvel", "--install-desktop-entry"}, HostCommand::installDesktopEntry},
        {{"quorvel", "--install-desktop-entry", "--help"}, HostCommand::help},
        {{"quorvel", "--install-desktop-entry", "x"}, HostCommand::run},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseHostCommand(c.arguments), c.command) << c.arguments.back();
}

TEST(HostCommandLine, TheProgramPrintsUsageAndReportsAMissingXdgMimeAsAFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The entry is written below this directory, which keeps the user's real applications folder
    // out of the test.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    env.insert(QStringLiteral("PATH"), dir.path()); // no xdg-mime, no desktop tools
    const auto run = [&](const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(QUORVEL_HOST_PROGRAM), arguments);
        // The lambda returns a value, and the ASSERT macros work only in functions returning void,
        // so a timeout is recorded and the test goes on.
        EXPECT_TRUE(process->waitForFinished(60000));
        return process;
    };

    const auto help = run({QStringLiteral("--help")});
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(help->readAllStandardOutput().contains("--install-desktop-entry"));

    const auto install = run({QStringLiteral("--install-desktop-entry")});
    EXPECT_EQ(install->exitCode(), 1);
    EXPECT_TRUE(install->readAllStandardError().contains("xdg-mime is not installed"));
    EXPECT_TRUE(install->readAllStandardOutput().isEmpty());
    // The entry is on disk although the run ended with 1: a missing xdg-mime does not take the
    // written file back.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("applications/quorvel.desktop"))));
}
