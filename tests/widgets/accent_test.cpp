/*
 * Exercises the application's accent colour: reading it from hex text, storing it in the
 * preferences and loading it at start. AccentManager keeps the colour in state shared by the whole
 * process, so the fixture resets it around each test. The tests set a colour through one of its
 * entry points and then look at accentColor and, where saving matters, at the stored text.
 */
#include "platform/preferences_store.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "theme/accent_manager.h"
#include "theme/app_colors.h"
#include "utils/completion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::runTask;
using quorvel::theme::AccentManager;

namespace {
// The colour expected whenever no accent is in force.
const QColor kBrand = QColor::fromRgba(theme::AppColors::brand);

class AccentTest : public ::testing::Test {
protected:
    void SetUp() override { AccentManager::resetForTests(); }
    void TearDown() override { AccentManager::resetForTests(); }
    QTemporaryDir dir;
    // Declared after dir because its path comes from there; members are destroyed in reverse
    // order, so the store goes before its directory is removed.
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
};
} // namespace

TEST_F(AccentTest, ParsesSixHexDigitsWithAnyPrefix) {
    for (const char *text : {"#1A2B3C", "1A2B3C", "0x1A2B3C", "0X1a2b3c", "#0x1a2B3c"}) {
        // Without this reset a spelling that failed to parse would still pass on the colour left
        // by the one before.
        AccentManager::resetForTests();
        AccentManager::setFromHex(QString::fromLatin1(text));
        EXPECT_EQ(AccentManager::accentColor(), QColor::fromRgba(0xFF1A2B3C)) << text;
    }
    for (const char *text : {"FF1A2B3C", "ABC", "#12345G", "", "#1A2B3C ", "+1A2B3"}) {
        // A known colour is set first, so that a rejected text shows itself by leaving 445566 in
        // place.
        AccentManager::setFromHex(QStringLiteral("#445566"));
        AccentManager::setFromHex(QString::fromLatin1(text));
        EXPECT_EQ(AccentManager::accentColor(), QColor::fromRgba(0xFF445566)) << text;
    }
}

TEST_F(AccentTest, StoresWithHashAndClears) {
    AccentManager::setAndSaveHex(QStringLiteral("1A2B3C"), prefs);
    EXPECT_EQ(prefs.getString(AccentManager::prefsKey), QStringLiteral("#1A2B3C"));
    // The hash is added only when it is absent, so saving the same colour with one does not store
    // two.
    AccentManager::setAndSaveHex(QStringLiteral("#1A2B3C"), prefs);
    EXPECT_EQ(prefs.getString(AccentManager::prefsKey), QStringLiteral("#1A2B3C"));
    AccentManager::setAndSaveHex(QStringLiteral("nonsense"), prefs);
    EXPECT_EQ(prefs.getString(AccentManager::prefsKey), QStringLiteral("#nonsense")) << "stored even when rejected";
    EXPECT_EQ(AccentManager::accentColor(), QColor::fromRgba(0xFF1A2B3C));

    AccentManager::clearSavedAccent(prefs);
    EXPECT_EQ(AccentManager::accentColor(), kBrand);
    EXPECT_FALSE(prefs.contains(AccentManager::prefsKey));
}

TEST_F(AccentTest, InitReadsTheStoredAccentWithinTwoSeconds) {
    prefs.setString(AccentManager::prefsKey, QStringLiteral("#00FF00"));
    PreferencesStore *store = &prefs;
    runTask(AccentManager::initFromPrefs([store]() -> QCoro::Task<PreferencesStore *> { co_return store; }));
    EXPECT_EQ(AccentManager::accentColor(), QColor::fromRgba(0xFF00FF00));

    // Preferences that do not open in time leave the brand colour for this run.
    AccentManager::resetForTests();
    test::FakeClock clock;
    auto never = std::make_shared<Completion<PreferencesStore *>>();
    auto init = AccentManager::initFromPrefs(
        [never]() -> QCoro::Task<PreferencesStore *> {
            co_return co_await Completion<PreferencesStore *>::wait(never);
        },
        &clock);
    // The time limit runs on the fake clock, so it has to be moved before the task is run to its
    // end; the preferences are still not open at this point.
    clock.advance(std::chrono::seconds(2));
    runTask(std::move(init));
    EXPECT_EQ(AccentManager::accentColor(), kBrand);
    never->setValue(store); // the late open changes nothing
    EXPECT_EQ(AccentManager::accentColor(), kBrand);
}
