// The operator drill against the local backend: 200 queued entries, drains killed with SIGKILL at
// random moments, a last drain to empty, and every entry on the server exactly once.

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

namespace quorvel::test {
namespace {

// The suite's gateway serves the drill from this process's event loop, so waiting keeps it turning.
void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForEnd(QProcess &process, int limitMs) {
    for (int waited = 0; process.state() != QProcess::NotRunning && waited < limitMs; waited += 20) {
        spinFor(20);
    }
    return process.state() == QProcess::NotRunning;
}

class OutboxDrill : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Drill", "62");
        member = seed.member(org, "62-1", {seed.role(org, "Admin", {"admin"})});
        game = seed.game(org, seed.season(org, "2026/27"));
    }

    QStringList common() const {
        return {QStringLiteral("--data"),     dir.path(),
                QStringLiteral("--url"),      b.url(),
                QStringLiteral("--key"),      QString::fromLatin1(b.anonKey()),
                QStringLiteral("--email"),    QString::fromStdString(member.email),
                QStringLiteral("--password"), QString::fromStdString(member.password)};
    }

    // Runs the drill to its end; its exit code and first output line.
    std::pair<int, QString> drill(QStringList command, int limitMs = 120000) {
        QProcess process;
        process.start(QStringLiteral(QUORVEL_OUTBOX_DRILL), common() + command);
        EXPECT_TRUE(waitForEnd(process, limitMs)) << command.join(' ').toStdString();
        const QByteArray errors = process.readAllStandardError();
        if (process.exitCode() != 0) {
            ADD_FAILURE() << command.join(' ').toStdString() << ": " << errors.toStdString();
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    QTemporaryDir dir;
    std::string org, game;
    SeededMember member;
};

TEST_F(OutboxDrill, KilledDrainsLoseAndDoubleNothing) {
    const auto queued =
        drill({QStringLiteral("enqueue"), QStringLiteral("200"), QStringLiteral("--text"), QStringLiteral("kill")});
    ASSERT_EQ(queued.first, 0);
    EXPECT_EQ(drill({QStringLiteral("status")}).second, QStringLiteral("pending=200 sending=0 retrying=0 dead=0"));

    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 4; ++round) {
        QProcess process;
        process.start(QStringLiteral(QUORVEL_OUTBOX_DRILL), common() + QStringList{QStringLiteral("drain")});
        ASSERT_TRUE(process.waitForStarted());
        spinFor(300 + static_cast<int>(random->bounded(1200)));
        // A drain can finish before its moment comes; its pid is then 0, and kill(0) would take
        // down the whole process group (the test runner with it). QProcess::kill is SIGKILL here
        // and does nothing once the process has ended.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
        }
        waitForEnd(process, 10000);
    }
    const auto drained = drill({QStringLiteral("drain"), QStringLiteral("--seconds"), QStringLiteral("120")});
    EXPECT_EQ(drained.first, 0);
    EXPECT_EQ(drill({QStringLiteral("status")}).second, QStringLiteral("pending=0 sending=0 retrying=0 dead=0"));

    const auto rows =
        b.sql("SELECT message, count(*) FROM public.game_logs WHERE game_id = $1 GROUP BY message", {game});
    std::map<std::string, int> counts;
    for (const auto &row : rows) {
        counts[*row[0]] = std::stoi(*row[1]);
    }
    ASSERT_EQ(counts.size(), 200u);
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(counts["kill-" + std::to_string(i)], 1) << i;
    }
}

} // namespace
} // namespace quorvel::test
