// The demo club's lead picks English in the settings hub: the hub, the dashboard below it and the
// drawer opened next show English at once, without a restart; the language sheet paints its flags.
#include "backend_harness.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/home/home_frame.h"
#include "screens/settings/settings_screen.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "widgets/app_header_bar.h"
#include "widgets/keyboard_access.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The texts of every page that is open, wherever it lies in the stack.
struct OpenPageTexts {
    // These fields hold copies of the texts, not pointers to widgets, so a snapshot taken in
    // German stays as it was after the pages have switched to English.
    QString hubTitle;
    QString hubSearch;
    QStringList hubTiles;
    QString upcoming;
    QString qrCard;
    QStringList shortcuts;
};

// Finds the live widgets by object name on every call, so a second call on the same open pages
// reads what they show by then. A dashboard heading or QR card that is not there leaves its field
// empty, and the comparison in the test then fails with a readable text.
OpenPageTexts openPageTexts(QWidget &window, SettingsScreen &hub) {
    OpenPageTexts texts;
    texts.hubTitle = hub.findChild<widgets::AppHeaderBar *>()->title();
    texts.hubSearch = hub.searchField()->placeholderText();
    for (auto *title : hub.findChildren<QLabel *>(QStringLiteral("settings_tile_title"))) {
        texts.hubTiles << title->text();
    }
    // The dashboard's section heading paints its title and names it for the screen reader.
    if (auto *heading = window.findChild<QWidget *>(QStringLiteral("homeUpcomingSectionHeading"))) {
        texts.upcoming = heading->accessibleName();
    }
    if (auto *card = window.findChild<QPushButton *>(QStringLiteral("homeQrScanCard"))) {
        texts.qrCard = card->text();
    }
    for (auto *button : window.findChildren<QPushButton *>(QStringLiteral("homeShortcutButton"))) {
        texts.shortcuts << button->text();
    }
    return texts;
}

TEST(LanguageSwitchWindow, PickingEnglishInTheHubChangesEveryOpenPageAtOnce) {
    BackendHarness &b = BackendHarness::instance();
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    QTemporaryDir dir;
    // The application starts in German, so that every English text seen later can only come from
    // the switch inside the running window.
    auto app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("de"), {1280, 800}});
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    // The snapshots read the dashboard while the hub lies over it, so its QR card must be there
    // before the test leaves the page.
    ASSERT_TRUE(pollUntil([&] {
        auto *qr = app->window()->findChild<QPushButton *>(QStringLiteral("homeQrScanCard"));
        return qr && qr->isVisible();
    }));

    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_general_settings")));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    auto *hub = qobject_cast<SettingsScreen *>(app->top());
    ASSERT_TRUE(hub);
    // The object name of a tile ends in its title, here the German one, so this lookup depends on
    // the start language.
    ASSERT_TRUE(app->waitFor("settings_tile_Sprache"));
    // Kept until the end of the test: the English shortcuts are compared with these German ones.
    const OpenPageTexts german = openPageTexts(*app->window(), *hub);
    EXPECT_EQ(german.hubTitle, QStringLiteral("Allgemeine Einstellungen"));
    EXPECT_EQ(german.upcoming, QStringLiteral("Kommende Spieltage"));
    EXPECT_EQ(german.qrCard, QStringLiteral("QR-Code scannen"));
    EXPECT_TRUE(german.hubTiles.contains(QStringLiteral("Sprache")));

    app->find<QPushButton>("settings_tile_Sprache")->click();
    QWidget *english = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        // The row is looked up by its index; that index 1 really is English is proved by the hub
        // title awaited after the click.
        english = app->window()->findChild<QWidget *>(QStringLiteral("app_picker_option_1"));
        return english && english->isVisible();
    }));
    // Both rows show the painted flag of the first-start chooser, not an emoji the fonts may lack.
    EXPECT_TRUE(app->window()->findChild<QWidget *>(QStringLiteral("language_flag_de")));
    EXPECT_TRUE(app->window()->findChild<QWidget *>(QStringLiteral("language_flag_en")));
    renderAtBothSizes(*app->window(), QStringLiteral("settings_language_sheet_de"), ShotNaming::width,
                      [] { drainEvents(std::chrono::milliseconds(200)); });
    drainEvents(std::chrono::milliseconds(400));
    // Unlike click(), this sends real mouse events to the middle of the row, so the sheet has to
    // be laid out and settled first; the wait above gives it that time.
    QTest::mouseClick(english, Qt::LeftButton);

    // The poll asks the same hub object as before the switch, so the open page has to change its
    // own texts; a freshly built hub would not satisfy it.
    ASSERT_TRUE(pollUntil([&] { return hub->findChild<widgets::AppHeaderBar *>()->title() == u"General settings"; }))
        << hub->findChild<widgets::AppHeaderBar *>()->title().toStdString();
    // The hub title has changed by now; the short wait lets the remaining open pages follow before
    // all of them are read at once.
    drainEvents(std::chrono::milliseconds(100));
    const OpenPageTexts shown = openPageTexts(*app->window(), *hub);
    EXPECT_EQ(shown.hubSearch, QStringLiteral("Search settings"));
    EXPECT_TRUE(shown.hubTiles.contains(QStringLiteral("Language"))) << shown.hubTiles.join(u',').toStdString();
    EXPECT_FALSE(shown.hubTiles.contains(QStringLiteral("Sprache")));
    EXPECT_EQ(shown.upcoming, QStringLiteral("Upcoming gamedays"));
    EXPECT_EQ(shown.qrCard, QStringLiteral("Scan QR code"));
    // The loop below looks only at buttons that are still there, so a shortcut lost in the switch
    // would show up only in this count.
    EXPECT_EQ(shown.shortcuts.size(), german.shortcuts.size());
    for (const QString &shortcut : shown.shortcuts) {
        // No English label may equal any German one. A shortcut whose word is the same in both
        // languages would fail here, which matters when the demo club gets other shortcuts.
        EXPECT_FALSE(german.shortcuts.contains(shortcut)) << shortcut.toStdString();
    }
    renderAtBothSizes(*app->window(), QStringLiteral("settings_hub_after_switch_en"), ShotNaming::width,
                      [] { drainEvents(std::chrono::milliseconds(200)); });

    // Back on the dashboard, the drawer names the stadium in English.
    ASSERT_TRUE(backToHomeFrame(*app));
    renderAtBothSizes(*app->window(), QStringLiteral("dashboard_after_switch_en"), ShotNaming::width,
                      [] { drainEvents(std::chrono::milliseconds(200)); });
    frame->menuButton()->click();
    QWidget *stadium = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        // There may be no current drawer yet right after the click, so each poll asks the frame
        // again before it searches inside.
        stadium = frame->currentDrawer()
                      ? frame->currentDrawer()->findChild<QWidget *>(QStringLiteral("drawer_stadium"))
                      : nullptr;
        return stadium != nullptr;
    }));
    EXPECT_EQ(stadium->accessibleName(), QStringLiteral("Stadium"));
}

} // namespace
