/*
 * Checks that preferences kept in a JSON file come back with their values and types, and that
 * trouble with the file is reported or contained. A store loads the file when it is built and
 * writes with each change, so several stores on one path play the part of successive or parallel
 * runs of the program. A store already open sees another's changes only after reload. Each test
 * works in a temporary folder of its own.
 */
#include "platform/preference_text.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    // The fixture never creates the prefs subfolder, so the first save has to.
    QString path() const { return _dir.filePath(QStringLiteral("prefs/preferences.json")); }
    QTemporaryDir _dir;
};

TEST_F(PreferencesStoreTest, ValuesSurviveAReloadWithTheirTypes) {
    {
        // The inner scope ends this store before the next one opens, so the values read below can
        // only come from the file.
        PreferencesStore store(path());
        EXPECT_TRUE(store.setBool(QStringLiteral("b"), true));
        // 2 to the power of 40 does not fit into 32 bits, so a narrowing anywhere on the way would
        // show.
        EXPECT_TRUE(store.setInt(QStringLiteral("i"), 1LL << 40));
        EXPECT_TRUE(store.setDouble(QStringLiteral("d"), 2.0));
        EXPECT_TRUE(store.setString(QStringLiteral("s"), QStringLiteral("Grün")));
        EXPECT_TRUE(store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("b")}));
    }
    PreferencesStore store(path());
    EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(store.getInt(QStringLiteral("i")), 1LL << 40);
    EXPECT_EQ(store.getDouble(QStringLiteral("d")), 2.0);
    // A whole number such as 2.0 could come back from JSON as an integer; the type has to be kept
    // as well as the value.
    EXPECT_EQ(store.typeOf(QStringLiteral("d")), PreferencesStore::ValueType::Double);
    EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("Grün"));
    EXPECT_EQ(store.getStringList(QStringLiteral("l")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(PreferencesStoreTest, WrongTypeIsToldApartFromMissing) {
    PreferencesStore store(path());
    store.setString(QStringLiteral("app_language"), QStringLiteral("de"));
    store.setInt(QStringLiteral("count"), 3);
    // A missing key gives std::nullopt, while a key holding another type throws. There is no
    // widening either: the integer 3 is not readable as a double.
    EXPECT_EQ(store.getBool(QStringLiteral("missing")), std::nullopt);
    EXPECT_THROW(store.getBool(QStringLiteral("app_language")), PreferenceTypeError);
    EXPECT_THROW(store.getDouble(QStringLiteral("count")), PreferenceTypeError);
    EXPECT_THROW(store.getStringList(QStringLiteral("app_language")), PreferenceTypeError);
}

// The session's ids are read through this: padding goes, and blank, missing or wrongly typed
// values all read as not known instead of throwing.
TEST_F(PreferencesStoreTest, StoredTrimmedStringTreatsBlankAndWrongTypeAsNone) {
    PreferencesStore store(path());
    store.setString(QStringLiteral("padded"), QStringLiteral("  m-1 \n"));
    store.setString(QStringLiteral("blank"), QStringLiteral(" \t "));
    store.setString(QStringLiteral("empty"), QString());
    store.setInt(QStringLiteral("number"), 7);
    const struct {
        const char *key;
        std::optional<QString> expected;
    } cases[] = {
        {"padded", QStringLiteral("m-1")}, {"blank", std::nullopt},   {"empty", std::nullopt},
        {"number", std::nullopt},          {"missing", std::nullopt},
    };
    for (const auto &c : cases) {
        // Names the key in a failure message, since all cases share one expectation.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(storedTrimmedString(store, QString::fromLatin1(c.key)), c.expected);
    }
}

TEST_F(PreferencesStoreTest, RemoveClearAndReload) {
    PreferencesStore store(path());
    store.setString(QStringLiteral("a"), QStringLiteral("1"));
    store.setString(QStringLiteral("b"), QStringLiteral("2"));
    store.remove(QStringLiteral("a"));
    EXPECT_FALSE(store.contains(QStringLiteral("a")));

    // Loads b from the file, adds c and writes both. The first store learns of c only through
    // reload, and the removed a must not return.
    PreferencesStore other(path());
    other.setString(QStringLiteral("c"), QStringLiteral("3"));
    store.reload();
    EXPECT_EQ(store.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    store.clear();
    // A fresh store reads the file, which shows that clear reached the disk and not just memory.
    EXPECT_TRUE(PreferencesStore(path()).keys().isEmpty());
}

TEST_F(PreferencesStoreTest, NeverLeavesAHalfWrittenFileAndKeepsAnUnreadableOne) {
    PreferencesStore store(path());
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    // No temporary files are left beside the preferences after saves.
    const QStringList files = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList{QStringLiteral("preferences.json")});

    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // JSON cut off in the middle, as an interrupted write would leave it.
    file.write("{\"k\": \"v\", trunc");
    file.close();
    PreferencesStore reread(path());
    EXPECT_TRUE(reread.keys().isEmpty());
    // The store starts empty, but the unreadable file is kept under a new name, exactly once.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("preferences.json.corrupt-*")});
    EXPECT_EQ(aside.size(), 1);
}

TEST_F(PreferencesStoreTest, ReportsAFailedSave) {
    const QString blocked = _dir.filePath(QStringLiteral("blocked"));
    QFile(blocked).open(QIODevice::WriteOnly); // a file where the folder should be
    PreferencesStore store(blocked + QStringLiteral("/preferences.json"));
    EXPECT_FALSE(store.setBool(QStringLiteral("x"), true));
    // The value stays usable in memory although the save failed; the false returned above is what
    // tells the caller.
    EXPECT_EQ(store.getBool(QStringLiteral("x")), true);
}

} // namespace
