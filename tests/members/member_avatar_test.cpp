/*
 * Checks how a member's picture is fetched, kept on disk and drawn. refreshMemberAvatar compares
 * the member's picture path and update time with what the cache noted last, then downloads, keeps
 * or removes the file; the MemberAvatar widget shows that file, a network address or a short text.
 * Preferences, cache folder and a fake picture source belong to the fixture, so each test starts
 * empty, and the cache and a widget given the same preferences share their entries. Pictures are
 * single-coloured, so one pixel tells which one is shown.
 */
#include "member_fakes.h"

#include "support/coro_test.h"
#include "support/sample_records.h"
#include "widgets/kit_environment.h"
#include "widgets/member_avatar.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class MemberAvatarTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so dir has to stay declared
    // before prefs and cache, whose paths are taken from it.
    MemberAvatarTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))), cache(prefs, dir.filePath("avatars")) {}

    // Leaving out the path or the time gives the combinations that the refresh tells apart:
    // without both nothing is known, while a time without a path means the picture was removed.
    Member member(std::optional<QString> path, std::optional<QString> updated) {
        Member m = namedMember(QStringLiteral("0b7c1f5e-0000-4000-8000-000000000001"), QStringLiteral("Ann"),
                               QStringLiteral("Lee"));
        m.memberNumber = QStringLiteral("12-3");
        m.avatarPath = path;
        if (updated) {
            m.updatedAt = Timestamp::parse(*updated);
        }
        return m;
    }

    // Loads through memberAvatarPixmap, not straight from the file, so an outdated decoded picture
    // would show up as the wrong colour.
    QColor centreOf(const QString &file) {
        const QPixmap picture = widgets::memberAvatarPixmap(file);
        return picture.toImage().pixelColor(4, 4);
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    MemberAvatarCache cache;
    FakeAvatarSource source;
};

} // namespace

TEST_F(MemberAvatarTest, ANewerUpdateTimeDownloadsAgainAndDropsTheOldDecodedPicture) {
    const QString url = QStringLiteral("https://x/org/m1/profile.png");
    source.pictures[url] = pictureBytes(Qt::red);
    const Member first = member(QStringLiteral("org/m1/profile.png"), QStringLiteral("2026-01-01T10:00:00Z"));
    const MemberAvatarRefresh one = runTask(refreshMemberAvatar(cache, source, first));
    ASSERT_TRUE(one.file);
    EXPECT_TRUE(one.downloaded);
    EXPECT_EQ(centreOf(*one.file), QColor(Qt::red));
    // The noted source joins path and update time, the latter written out to milliseconds. A new
    // time alone therefore changes it, even when the path stays the same.
    EXPECT_EQ(cache.cachedSource(first.id), QStringLiteral("org/m1/profile.png:2026-01-01T10:00:00.000Z"));

    // The same picture again: the cached file is current, nothing is downloaded.
    const MemberAvatarRefresh same = runTask(refreshMemberAvatar(cache, source, first));
    EXPECT_FALSE(same.downloaded);
    EXPECT_EQ(source.downloads.size(), 1);

    // Changed on another device: same path, newer time.
    source.pictures[url] = pictureBytes(Qt::blue);
    const Member changed = member(QStringLiteral("org/m1/profile.png"), QStringLiteral("2026-01-02T10:00:00Z"));
    const MemberAvatarRefresh two = runTask(refreshMemberAvatar(cache, source, changed));
    ASSERT_TRUE(two.file);
    EXPECT_TRUE(two.downloaded);
    // The new picture overwrites the same file, so the file name cannot reveal the change. The
    // blue pixel checked below proves that the decoded red picture was dropped.
    EXPECT_EQ(*two.file, *one.file);
    EXPECT_EQ(source.downloads.size(), 2);
    EXPECT_EQ(centreOf(*two.file), QColor(Qt::blue));
}

TEST_F(MemberAvatarTest, RemovedPictureClearsTheEntryAndAFailedDownloadKeepsTheCachedFile) {
    const QString url = QStringLiteral("https://x/org/m1/profile.png");
    source.pictures[url] = pictureBytes(Qt::green);
    const Member withPicture = member(QStringLiteral("org/m1/profile.png"), QStringLiteral("2026-01-01T10:00:00Z"));
    const std::optional<QString> file = runTask(refreshMemberAvatar(cache, source, withPicture)).file;
    ASSERT_TRUE(file);

    // A newer picture that cannot be fetched: the old file stays shown.
    source.pictures.clear();
    const Member newer = member(QStringLiteral("org/m1/profile.png"), QStringLiteral("2026-03-01T10:00:00Z"));
    EXPECT_EQ(runTask(refreshMemberAvatar(cache, source, newer)).file, file);

    // No path and no update time: nothing is known to have changed, the cached file stays.
    EXPECT_EQ(runTask(refreshMemberAvatar(cache, source, member(std::nullopt, std::nullopt))).file, file);

    // No path but an update time: the picture was removed.
    const MemberAvatarRefresh removed =
        runTask(refreshMemberAvatar(cache, source, member(std::nullopt, QStringLiteral("2026-03-02T10:00:00Z"))));
    EXPECT_FALSE(removed.file);
    EXPECT_FALSE(QFile::exists(*file));
    // The file's path and its noted source are separate preferences, and both have to go with the
    // file.
    EXPECT_FALSE(prefs.contains(QStringLiteral("member_avatar_path_") + withPicture.id));
    EXPECT_FALSE(prefs.contains(QStringLiteral("member_avatar_source_") + withPicture.id));
}

TEST_F(MemberAvatarTest, OnlyPlainMemberIdsNameAFile) {
    // The id becomes part of a file name, so one with path separators is refused. Empty picture
    // data is refused too, even for a valid id.
    EXPECT_FALSE(cache.cacheBytes(QStringLiteral("../../evil"), pictureBytes(Qt::red)));
    EXPECT_FALSE(cache.cacheBytes(QStringLiteral("m1"), QByteArray()));
    EXPECT_TRUE(cache.cacheBytes(QStringLiteral("m1"), pictureBytes(Qt::red)));
}

TEST_F(MemberAvatarTest, APictureThatCannotBeKeptShowsFromItsSignedAddress) {
    // The cache folder cannot be made: a plain file stands where it would go.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    {
        // The inner block closes the file before the cache tries to make a folder beneath it.
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    MemberAvatarCache unwritable(prefs, blocked + QStringLiteral("/avatars"));
    const QString url = QStringLiteral("https://x/org/m1/p.png");
    source.pictures[url] = pictureBytes(Qt::red);
    const Member pictured = member(QStringLiteral("org/m1/p.png"), QStringLiteral("2026-01-05T10:00:00Z"));
    const MemberAvatarRefresh refreshed = runTask(refreshMemberAvatar(unwritable, source, pictured));
    EXPECT_FALSE(refreshed.file);
    EXPECT_EQ(refreshed.networkUrl, url);

    widgets::MemberAvatar avatar(pictured, 20, prefs, source, nullptr, blocked + QStringLiteral("/avatars"));
    runTask(avatar.load());
    EXPECT_FALSE(avatar.shownFile());
    EXPECT_EQ(avatar.shownNetworkUrl(), url);
    const QImage drawn = avatar.grab().toImage();
    // Reads a drawn pixel, since the address alone would not show that the picture was painted.
    EXPECT_EQ(drawn.pixelColor(20, 20), QColor(Qt::red));

    // Another member drops the picture at once; with no picture anywhere the number shows.
    Member other = member(std::nullopt, std::nullopt);
    other.id = QStringLiteral("0b7c1f5e-0000-4000-8000-000000000002");
    // The helper gives this member the number 12-3 as well, so only the id and the absent picture
    // differ.
    avatar.setMember(other);
    EXPECT_FALSE(avatar.shownNetworkUrl());
    EXPECT_EQ(avatar.fallbackText(), QStringLiteral("12-3"));
}

TEST_F(MemberAvatarTest, LargeTextScalingShowsThePersonIconInsteadOfTheNumber) {
    widgets::MemberAvatar avatar(member(std::nullopt, std::nullopt), 20, prefs, source);
    runTask(avatar.load());
    struct Case {
        double scale;
        QString shown;
    };
    // 11 pt scaled up to 16 pt (1.45: 15.95 pt) still fits the circle; anything beyond gives way to the icon.
    for (const Case &c : {Case{1.0, QStringLiteral("12-3")}, Case{1.45, QStringLiteral("12-3")}, Case{1.5, QString()},
                          Case{2.0, QString()}}) {
        // The scale is asked for when the text is needed, so the same widget answers each case
        // without reloading. At 1.5 the text would be 16.5 pt, just over the limit.
        widgets::KitEnvironment::setTextScaleProvider([scale = c.scale] { return scale; });
        EXPECT_EQ(avatar.fallbackText(), c.shown) << c.scale;
    }
    // The provider is global, so it is cleared here to keep the last scale out of later tests.
    widgets::KitEnvironment::setTextScaleProvider({});
}

TEST_F(MemberAvatarTest, TheCircleShowsTheFileOrAShortNumberOrThePersonIcon) {
    Member plain = member(std::nullopt, std::nullopt);
    widgets::MemberAvatar avatar(plain, 20, prefs, source);
    runTask(avatar.load());
    EXPECT_FALSE(avatar.shownFile());
    EXPECT_EQ(avatar.fallbackText(), QStringLiteral("12-3"));
    // Five characters are too many for the circle, while the four of 12-3 fit; the empty text
    // stands for the icon.
    plain.memberNumber = QStringLiteral("12-34");
    avatar.setMember(plain);
    EXPECT_EQ(avatar.fallbackText(), QString());
    plain.memberNumber = QStringLiteral("999");
    avatar.setMember(plain);
    EXPECT_EQ(avatar.fallbackText(), QStringLiteral("[PK]"));

    // A picture set on another device arrives with the member row.
    source.pictures[QStringLiteral("https://x/org/m1/p.png")] = pictureBytes(Qt::red);
    // No load() call follows: setMember starts the refresh itself, so the test polls until the
    // file appears.
    avatar.setMember(member(QStringLiteral("org/m1/p.png"), QStringLiteral("2026-01-05T10:00:00Z")));
    ASSERT_TRUE(pollUntil([&] { return avatar.shownFile().has_value(); }, std::chrono::seconds(10)));
    // Removed there: the number shows at once and the cached file goes.
    const QString file = *avatar.shownFile();
    avatar.setMember(member(std::nullopt, QStringLiteral("2026-01-06T10:00:00Z")));
    EXPECT_FALSE(avatar.shownFile());
    EXPECT_FALSE(QFile::exists(file));
}
