// The download line of the home: what both download roads report adds up to tables and rows, a
// run that fails still ends, and the line shows only while a run is on.
#include "screens/home/download_progress_banner.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/mirror/organization_mirror_tables.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quorvel;

namespace {

TEST(DownloadProgressTest, RowsAddUpOverTablesAndAFailedRunStillEnds) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    MirrorProgressBoard board;
    home::DownloadProgressBanner banner;
    QObject::connect(&board, &MirrorProgressBoard::changed, &banner, [&] { banner.setState(board.state()); });

    // Progress outside a run is somebody else's mirror (a test, a bench): not shown.
    board.report({QStringLiteral("units"), 0, 43, 10, false});
    EXPECT_FALSE(board.state().running);
    {
        const MirrorProgressBoard::Run outer(&board);
        const auto report = board.reporter();
        report({QStringLiteral("members"), 0, 43, 250, false});
        report({QStringLiteral("members"), 0, 43, 300, true});
        {
            // The full download runs the mirror inside its own run: one run still.
            const MirrorProgressBoard::Run inner(&board);
            report({QStringLiteral("units"), 1, 43, 120, false});
        }
        EXPECT_TRUE(board.state().running);
        EXPECT_EQ(board.state().rows, 420);
        EXPECT_EQ(board.state().tablesDone, 1);
        EXPECT_EQ(board.state().table, QStringLiteral("units"));
        EXPECT_FALSE(banner.isHidden());
        EXPECT_EQ(banner.progressText(), QStringLiteral("1 of 43 tables · 420 rows"));
    }
    EXPECT_FALSE(board.state().running);
    EXPECT_TRUE(banner.isHidden());

    try {
        const MirrorProgressBoard::Run failing(&board);
        board.report({QStringLiteral("units"), 1, 43, 5, false});
        throw std::runtime_error("network");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(board.state().running);
    // A new run starts from nothing.
    const MirrorProgressBoard::Run next(&board);
    EXPECT_EQ(board.state().rows, 0);
    EXPECT_EQ(board.state().tablesDone, 0);
    widgets::KitEnvironment::setLanguageProvider({});
}

// The line names what a member knows (the area), never the backend's table; every mirrored table
// has an area of its own rather than the catch-all.
TEST(DownloadProgressTest, TheLineNamesTheAreaNotTheTable) {
    const struct {
        const char *language;
        const char *line;
    } cases[] = {{"de", "Gerade: Stadion, Karten und Positionen"}, {"en", "Now: Stadium, maps and positions"}};
    for (const auto &c : cases) {
        widgets::KitEnvironment::setLanguageProvider([&] { return QString::fromLatin1(c.language); });
        home::DownloadProgressBanner banner;
        MirrorDownloadState state;
        state.running = true;
        state.table = QStringLiteral("member_live_locations");
        banner.setState(state);
        EXPECT_EQ(banner.findChild<QLabel *>(QStringLiteral("homeDownloadTable"))->text(), QString::fromUtf8(c.line));
        for (const OrganizationMirrorTable &table : mirroredTables) {
            EXPECT_NE(home::downloadAreaText(table.name()), widgets::kitText("homeDownloadAreaOther")) << table.table;
        }
    }
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST(DownloadProgressTest, ARunThatOutlivesItsBoardEndsQuietly) {
    // A mirror run still waiting on the database when the services close resumes after its board is gone.
    auto board = std::make_unique<MirrorProgressBoard>();
    auto run = std::make_unique<MirrorProgressBoard::Run>(board.get());
    const auto report = board->reporter();
    board.reset();
    report({QStringLiteral("units"), 0, 43, 1, true});
    run.reset(); // AddressSanitizer stops here when the run still points at the freed board
}

} // namespace
