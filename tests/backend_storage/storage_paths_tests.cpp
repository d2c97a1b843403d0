/*
 * Checks that bucket ids and object keys are vetted before they turn into file paths, and that
 * objectFilePath returns an empty string when the root, bucket, key or version is unacceptable.
 */
#include "storage_paths.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace quorvel::gateway;

TEST(StoragePaths, ObjectKeysAreCheckedBeforeTheyBecomePaths) {
    struct Case {
        std::string key;
        bool valid;
    };
    // The explicit length 3 keeps the NUL inside the key; a plain literal would end at "a". The
    // literal after it is split because \x01b would be read as a single hex escape.
    const Case cases[] = {
        {"a.png", true},
        {"org_icons/0b7e/logo_1700000000000.png", true},
        {"terms/de/v3/1700000000000_AGB__final_.pdf", true},
        {"with space/(1)!'*&$@=;:+,?.txt", true},
        {"..", false},
        {"../x", false},
        {"a/../../b", false},
        {"a/./b", false},
        {"/etc/passwd", false},
        {"a//b", false},
        {"a/", false},
        {"a\\..\\b", false},
        {std::string("a\0b", 3), false},
        {"a\x01"
         "b",
         false},
        {"a\nb", false},
        {"a#b", false},
        {"caf\xc3\xa9.png", false},
        {"", false},
        {std::string(1025, 'a'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidObjectKey(c.key), c.valid) << c.key;
}

TEST(StoragePaths, BucketIdsAreFolderNames) {
    EXPECT_TRUE(isValidBucketId("legal_documents"));
    EXPECT_TRUE(isValidBucketId("a-b.c"));
    for (const std::string &bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "a b", std::string(101, 'x')})
        EXPECT_FALSE(isValidBucketId(bad)) << bad;
}

TEST(StoragePaths, FilesStayUnderTheirBucketFolder) {
    const QString root = QDir::tempPath() + QStringLiteral("/root");
    const std::string version = "8c5a3f0e-2b1d-4c7e-9a6f-0d1e2f3a4b5c";
    // The version follows the key after a '#'. A key with its own '#' would blur where the version
    // starts, and "a#b" is refused above.
    EXPECT_EQ(objectFilePath(root, "images", "org_icons/x.png", version),
              QDir::cleanPath(root) + QStringLiteral("/images/org_icons/x.png#") + QString::fromStdString(version));
    EXPECT_TRUE(objectFilePath(root, "images", "../x.png", version).isEmpty());
    EXPECT_TRUE(objectFilePath(root, "..", "x.png", version).isEmpty());
    EXPECT_TRUE(objectFilePath(root, "images", "x.png", "../../etc").isEmpty());
    EXPECT_TRUE(objectFilePath(QString(), "images", "x.png", version).isEmpty());
}
