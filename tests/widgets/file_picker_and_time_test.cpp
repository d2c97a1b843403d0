/*
 * Checks a file picker that allows one open dialog at a time and turns cancelling, time-outs and
 * errors into an empty answer plus a log line, and a function that puts a new local time of day on
 * a UTC timestamp. The picker works against a fake dialog and a fake clock, so nothing happens
 * until the test calls finish, fail or advance. That call has to come between pickFiles and
 * runTask.
 */
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/fake_file_picker.h"
#include "support/local_zone.h"
#include "support/log_capture.h"
#include "widgets/local_time_edit.h"
#include "widgets/safe_file_picker.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::widgets;
using quorvel::test::FakeClock;
using quorvel::test::FakeFilePicker;
using quorvel::test::LocalZone;
using quorvel::test::LogCapture;
using quorvel::test::oneFile;
using quorvel::test::runTask;

TEST(SafeFilePicker, OnePickerAtATime) {
    FakeFilePicker platform;
    FakeClock clock;
    SafeFilePicker picker(platform, clock);
    LogCapture log;

    // The dialog opens during this call, not when the task is run. The last argument asks for the
    // file contents and shows up as withData in the request.
    auto first = picker.pickFiles(QStringLiteral("unit_edit_icon"), FileKind::Image, std::nullopt, true);
    EXPECT_TRUE(picker.isOpen());
    auto second = picker.pickFiles(QStringLiteral("stadium_map_image"), FileKind::Image);
    // The refused call answers at once without reaching the platform, so the recorded request
    // below is still the first one.
    EXPECT_EQ(runTask(std::move(second)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][stadium_map_image] ignored: picker already open")));
    EXPECT_EQ(platform.opened, 1) << "the open dialog is not disturbed";
    EXPECT_FALSE(platform.lastRequest.allowMultiple);
    EXPECT_TRUE(platform.lastRequest.withData);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[SafeFilePicker][unit_edit_icon] open type=image allowMultiple=false withData=true extensions=null")));

    platform.finish(oneFile(QStringLiteral("icon.png")));
    const auto picked = runTask(std::move(first));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->files.at(0).name, QStringLiteral("icon.png"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][unit_edit_icon] result files=1")));
    EXPECT_FALSE(picker.isOpen());
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the time limit is cancelled once the dialog answered";
}

TEST(SafeFilePicker, CancelTimeoutAndErrorsAnswerNothing) {
    FakeFilePicker platform;
    FakeClock clock;
    SafeFilePicker picker(platform, clock);
    LogCapture log;

    auto cancelled = picker.pickFiles(QStringLiteral("pdf"), FileKind::Custom, QStringList{QStringLiteral("pdf")});
    EXPECT_TRUE(log.contains(QStringLiteral("extensions=[pdf]")));
    // An empty answer from the dialog means the user cancelled. It is logged as a result with 0
    // files, not as an error.
    platform.finish(std::nullopt);
    EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][pdf] result files=0")));

    auto stuck = picker.pickFiles(QStringLiteral("map"), FileKind::Image);
    // The limit is 120 seconds: at 119 the dialog still counts as open, and one more second
    // reaches the 120000 ms named in the log.
    clock.advance(std::chrono::seconds(119));
    EXPECT_TRUE(picker.isOpen());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(runTask(std::move(stuck)), std::nullopt);
    EXPECT_TRUE(
        log.contains(QStringLiteral("[SafeFilePicker][map] timeout: TimeoutException: timeout after 120000 ms")));
    EXPECT_FALSE(picker.isOpen());

    // After a time-out the next call opens a new dialog even though the old one may still show.
    auto platformError = picker.pickFiles(QStringLiteral("map"), FileKind::Image);
    // Counts the pdf dialog, the one that timed out and this one.
    EXPECT_EQ(platform.opened, 3);
    platform.fail(
        std::make_exception_ptr(FilePickerPlatformError(QStringLiteral("read_failed"), QStringLiteral("denied"))));
    EXPECT_EQ(runTask(std::move(platformError)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][map] platform error: read_failed denied")));

    // Each failure has to release the picker. If it stayed marked as open, this call would be
    // refused and its own error would never be logged.
    auto missing = picker.pickFiles(QStringLiteral("map"));
    platform.fail(std::make_exception_ptr(FilePickerMissingPlatform(QStringLiteral("no dialog"))));
    EXPECT_EQ(runTask(std::move(missing)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][map] missing plugin: no dialog")));

    auto other = picker.pickFiles(QStringLiteral("map"));
    platform.fail(std::make_exception_ptr(std::runtime_error("disk gone")));
    EXPECT_EQ(runTask(std::move(other)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SafeFilePicker][map] error: disk gone")));
    EXPECT_FALSE(picker.isOpen());
}

TEST(ReplaceLocalTime, KeepsTheLocalDateNotTheUtcDate) {
    // POSIX zone strings count westwards, so -2 means two hours ahead of UTC.
    LocalZone zone("<+02>-2");                                                  // UTC+2 all year
    const Timestamp lateUtc = Timestamp::parse(u"2026-06-10T22:30:45.123456Z"); // 00:30 local, June 11
    // The local date is June 11, and 08:15 on that day is 06:15 UTC. Taking the date from the UTC
    // value would land on June 10.
    const Timestamp moved = replaceLocalTime(lateUtc, 8, 15);
    EXPECT_TRUE(moved.isUtc());
    EXPECT_EQ(moved.toIso8601(), QStringLiteral("2026-06-11T06:15:00.000Z"));
}

TEST(ReplaceLocalTime, DropsSecondsAndFollowsTheZonesRules) {
    // One hour ahead of UTC in winter and two in summer, with the change on the last Sundays of
    // March and October.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The same 18:30 is 17:30 UTC in January and 16:30 UTC in July, so the offset must come from
    // the date being edited. The 59.999 seconds are dropped, not rounded up.
    EXPECT_EQ(replaceLocalTime(Timestamp::parse(u"2026-01-15T10:59:59.999Z"), 18, 30).toIso8601(),
              QStringLiteral("2026-01-15T17:30:00.000Z"));
    EXPECT_EQ(replaceLocalTime(Timestamp::parse(u"2026-07-15T10:00:00Z"), 18, 30).toIso8601(),
              QStringLiteral("2026-07-15T16:30:00.000Z"));
}
