// Addresses and storage paths of the offline files, folder keys and the check that keeps every
// write and delete inside its folder, media kinds, byte texts and progress fractions.
#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/offline_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
namespace paths = quorvel::offline_paths;

namespace {

// The first test passes this bucket name both to the step that cuts a path out of an address and
// to the step that lists the paths to try.
const QString kImages = QStringLiteral("images");

TEST(OfflinePaths, AddressesAndValuesGiveTheStoragePathsToTryInOrder) {
    struct Case {
        const char *value;
        const char *candidates; // joined by " | "; empty: none
    };
    const Case cases[] = {
        // The backend's public address form, percent-decoded.
        {"https://x.example/storage/v1/object/public/images/logos/a%20b.png", "logos/a b.png"},
        {"https://x.example/storage/v1/object/sign/images/maps/m.png?token=abc", "maps/m.png"},
        // Only the segments after the first bucket segment.
        {"https://x.example/images/a/images/b.png", "a/images/b.png | b.png"},
        {"https://cdn.other.example/logo.png", ""},
        {"https://x.example/storage/v1/object/public/images/", ""},
        {"images/units/x.png", "units/x.png"},
        {"/images/units/x.png", "units/x.png"},
        {"\\images\\units\\x.png", "units/x.png"},
        {"public/images/units/x.png", "units/x.png"},
        {"object/public/images/units/x.png", "units/x.png"},
        {"  units/x.png  ", "units/x.png"},
        // Normalised once by the asset and once more by the candidates.
        {"images/images/x.png", "x.png"},
        {"org/game_logs/g1/p.jpg", "org/game_logs/g1/p.jpg | game_logs/g1/p.jpg"},
        {"   ", ""},
    };
    for (const Case &c : cases) {
        const QString raw = QString::fromUtf8(c.value).trimmed();
        // A value that is no recognised address yields no path, and the trimmed value itself is
        // then normalised as a path.
        const QString path =
            paths::normalizeStoragePath(kImages, paths::extractStoragePath(raw, kImages).value_or(raw));
        const QString expected = QString::fromUtf8(c.candidates);
        // An http address without a path of this bucket has no candidates. Without this check
        // value_or would hand the whole address on as if it were a path.
        const bool fromOtherHost = raw.startsWith(QLatin1String("http")) && !paths::extractStoragePath(raw, kImages);
        const QStringList got = fromOtherHost ? QStringList{} : paths::storagePathCandidates(kImages, path);
        EXPECT_EQ(got.join(QStringLiteral(" | ")), expected) << c.value;
    }
}

// Each character outside the permitted set becomes one underscore, so the five characters of
// "../.." give five underscores and no dot or separator is left to climb with. Ü is two bytes in
// UTF-8 but one character, hence a single underscore.
TEST(OfflinePaths, IdsBecomeFolderKeysThatCannotClimbOut) {
    const std::pair<const char *, const char *> cases[] = {
        {"0b6f6a52-1b2c-4d5e-8f90-a1b2c3d4e5f6", "0b6f6a52-1b2c-4d5e-8f90-a1b2c3d4e5f6"},
        {"../..", "_____"},
        {"a/b\\c d.e", "a_b_c_d_e"},
        {"Üml", "_ml"},
    };
    for (const auto &[id, key] : cases) {
        EXPECT_EQ(paths::folderKey(QString::fromUtf8(id)), QString::fromUtf8(key)) << id;
    }
    // A missing viewer and a blank one share the same key, so neither produces an empty folder
    // name.
    EXPECT_EQ(paths::viewerKey(std::nullopt), QStringLiteral("anonymous"));
    EXPECT_EQ(paths::viewerKey(QStringLiteral(" ")), QStringLiteral("anonymous"));
    EXPECT_TRUE(paths::isUuid(QStringLiteral("0b6f6a52-1b2c-4d5e-8f90-a1b2c3d4e5f6")));
    EXPECT_FALSE(paths::isUuid(QStringLiteral("0b6f6a52-1b2c-6d5e-8f90-a1b2c3d4e5f6"))); // version 6
    EXPECT_FALSE(paths::isUuid(QStringLiteral("fc-demo")));
}

TEST(OfflinePaths, OnlyPathsStrictlyBelowTheRootPassEvenThroughLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("offline_data"));
    const QString outside = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(root + QStringLiteral("/org/files"));
    QDir().mkpath(outside);
    // The link has to exist. Otherwise link/x would be an ordinary new path below the root, and
    // its case expects a refusal.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/org/files/link")));

    // A path need not exist to pass, but its resolved place must lie below the root. /org/../..
    // ends in the temporary folder above the root, and _sibling/x begins with the root's text
    // without being below it, which a plain prefix comparison would miss.
    const std::pair<QString, bool> cases[] = {
        {root + QStringLiteral("/org"), true},
        {root + QStringLiteral("/org/files/new/deeper/file"), true},
        {root, false},
        {root + QStringLiteral("/"), false},
        {root + QStringLiteral("/org/../.."), false},
        {root + QStringLiteral("/../elsewhere/x"), false},
        {root + QStringLiteral("/org/files/link/x"), false},
        {root + QStringLiteral("_sibling/x"), false},
        {QString(), false},
    };
    for (const auto &[path, inside] : cases) {
        EXPECT_EQ(paths::isStrictlyInside(root, path), inside) << path.toStdString();
    }
    // The root is missing here. Qt gives an empty canonical path for a missing folder, and a
    // prefix comparison against empty text would match everything, so the expected answer is
    // false.
    EXPECT_FALSE(paths::isStrictlyInside(dir.filePath(QStringLiteral("missing")), root));
}

// Letter case does not matter, a dot in a folder name is no extension, and of several extensions
// the last decides: x.tar.webm is a video.
TEST(OfflinePaths, MediaKindsByTheLastExtensionOfTheWholePath) {
    const std::pair<const char *, paths::MediaKind> cases[] = {
        {"/a/photo.JPG", paths::MediaKind::image},       {"/a/clip.MOV", paths::MediaKind::video},
        {"/a/note.txt", paths::MediaKind::other},        {"/a/voice.opus", paths::MediaKind::audio},
        {"/a.mp3/noextension", paths::MediaKind::other}, {"/a/x.tar.webm", paths::MediaKind::video},
    };
    for (const auto &[path, kind] : cases) {
        EXPECT_EQ(paths::mediaKindOf(QString::fromUtf8(path)), kind) << path;
    }
}

TEST(OfflineDownloadProgressTest, FractionAndByteTexts) {
    // Completed, total and expected fraction. A total of zero must not be divided by: it counts as
    // finished once something is completed (5 of 0 gives 1.0) and as not begun otherwise. Negative
    // counts give 0.
    const std::tuple<qint64, qint64, double> fractions[] = {{5, 0, 1.0}, {0, 0, 0.0}, {-1, -3, 0.0},
                                                            {3, 6, 0.5}, {6, 6, 1.0}, {0, 4, 0.0}};
    for (const auto &[completed, total, fraction] : fractions) {
        // The outer parentheses are needed because the preprocessor would split the macro's
        // arguments at the commas inside the braces.
        EXPECT_DOUBLE_EQ((OfflineDownloadProgress{QString(), completed, total}.fraction()), fraction)
            << completed << "/" << total;
    }
    // Texts are plain bytes up to 1023, then units of 1024 with one decimal: 1536 / 1024 gives 1.5
    // KB. Megabytes are not carried over into a larger unit, so 2147483648 / 1048576 reads 2048.0
    // MB.
    const std::pair<qint64, const char *> texts[] = {
        {0, "0 B"},       {512, "512 B"},      {1023, "1023 B"},    {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {2097152, "2.0 MB"}, {2147483648LL, "2048.0 MB"}};
    for (const auto &[bytes, text] : texts) {
        EXPECT_EQ(OfflineDataService::formatBytes(bytes), QString::fromUtf8(text)) << bytes;
    }
}

} // namespace
