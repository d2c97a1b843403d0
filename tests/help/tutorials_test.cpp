// The tutorials: the coach mark's lit window, the feature overview's pages and its way out, the
// list's and the completion page's roads, and the settings search that finds the help texts.
// With $QUORVEL_RENDER_DIR set, the screens are saved there.

#include "screens/core/app_navigator.h"
#include "screens/help/tutorials_screen.h"
#include "screens/settings/settings_screen.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QChar kSoftHyphen(0x00AD);

// One row of the lit-window table. An empty target means nothing has been found yet, an empty
// expected value means no window at all, and the label is printed when the row fails.
struct RectCase {
    const char *what;
    std::optional<QRectF> target;
    std::optional<QRectF> expected;
};

// Sets the kit's language for one block. The destructor installs an empty provider rather than the
// previous one, so a nested scope would leave the outer block without its language.
class LanguageScope {
public:
    explicit LanguageScope(const QString &language) {
        // The lambda keeps its own copy of the string, because the provider is called long after
        // the constructor's argument may be gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    ~LanguageScope() { widgets::KitEnvironment::setLanguageProvider({}); }
};

} // namespace

TEST(TutorialSpotlight, TheLitWindowGrowsByEightAndStaysTwoInsideTheScreen) {
    const QSizeF screen(400, 300);
    // The target grows by 8 on each side and is then cut to the screen less 2. In the middle, 100
    // becomes 92 and the width 50 becomes 66. At the bottom right the far edges would reach 408
    // and 308, so they stop at 398 and 298. A target that lies wholly outside comes back
    // unchanged, neither grown nor cut, since clamping it would leave no sensible rectangle.
    const std::vector<RectCase> cases{
        {"no target yet", std::nullopt, std::nullopt},
        {"in the middle", QRectF(100, 100, 50, 20), QRectF(92, 92, 66, 36)},
        {"at the top left corner", QRectF(0, 0, 40, 40), QRectF(QPointF(2, 2), QPointF(48, 48))},
        {"at the bottom right corner", QRectF(360, 270, 40, 30), QRectF(QPointF(352, 262), QPointF(398, 298))},
        {"wider than the screen", QRectF(-50, 10, 600, 20), QRectF(QPointF(2, 2), QPointF(398, 38))},
        {"wholly right of the screen", QRectF(500, 10, 40, 40), QRectF(500, 10, 40, 40)},
        {"wholly below the screen", QRectF(10, 400, 40, 40), QRectF(10, 400, 40, 40)},
    };
    for (const RectCase &c : cases) {
        EXPECT_EQ(widgets::tutorialHighlightRect(c.target, screen), c.expected) << c.what;
    }
}

TEST(TutorialSpotlight, TheProgressBarIsClampedToItsRange) {
    // Not-a-number needs its own row: it compares false with both bounds, so a plain clamp would
    // let it through, whereas an empty bar is expected here. One third checks that values inside
    // the range are not rounded.
    for (const auto &[given, shown] : std::vector<std::pair<double, double>>{
             {1.5, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {1.0 / 3.0, 1.0 / 3.0}, {std::nan(""), 0.0}}) {
        EXPECT_DOUBLE_EQ(widgets::tutorialProgressShare(given), shown) << given;
    }
}

TEST(TutorialSpotlight, FindsALateTargetSwallowsOtherTapsAndOffersOnlyWhatWasGiven) {
    LanguageScope english(QStringLiteral("en"));
    QWidget host;
    host.resize(640, 480);
    auto *below = new QPushButton(QStringLiteral("below"), &host);
    below->setGeometry(10, 10, 100, 30);
    int belowClicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&belowClicks] { ++belowClicks; });
    host.show();

    // A guarded pointer that starts null, so the finder below reports no target until the test
    // creates one. The lambda captures it by reference and therefore sees the later assignment.
    QPointer<QWidget> target;
    int taps = 0;
    int ends = 0;
    widgets::TutorialSpotlightOptions options;
    options.findTarget = [&target]() -> QWidget * { return target; };
    options.message = QStringLiteral("Open the menu");
    options.actionLabel = QStringLiteral("Open"); // no onAction: no action button
    options.onTargetTap = [&taps] { ++taps; };
    options.onEndTutorial = [&ends] { ++ends; };
    options.progressLabel = QStringLiteral("Step 1/3");
    options.progress = 1.5;
    options.logTag = QStringLiteral("Test/Target");
    auto *overlay = new widgets::TutorialSpotlightOverlay(&host, std::move(options));
    drainEvents();
    // Without a target there is no window, a label without its callback makes no button, and the
    // progress of 1.5 shows as a full bar.
    EXPECT_FALSE(overlay->highlightRect());
    EXPECT_EQ(overlay->actionButton(), nullptr);
    EXPECT_EQ(overlay->progressBar()->value(), overlay->progressBar()->maximum());

    // The target appears after its list loaded: the overlay finds it within a frame or so.
    target = new QWidget(&host);
    target->setGeometry(300, 200, 80, 40);
    target->show();
    // The ten seconds are only a ceiling, as polling ends once the window exists. The assertion
    // has to be fatal because the next line dereferences the optional.
    ASSERT_TRUE(pollUntil([&] { return overlay->highlightRect().has_value(); }, std::chrono::seconds(10)));
    // The same growth by 8: 300 and 200 become 292 and 192, and 80 by 40 becomes 96 by 56. No edge
    // of the host is near, so nothing is cut.
    EXPECT_EQ(*overlay->highlightRect(), QRectF(292, 192, 96, 56));

    // The point lies inside the covered button, which spans 10 to 110 across and 10 to 40 down,
    // and outside the lit window. The click goes to the overlay itself, so the count stays at zero
    // only if the overlay does not pass it on.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(60, 25)); // over the button below
    EXPECT_EQ(belowClicks, 0);
    overlay->targetButton()->click();
    EXPECT_EQ(taps, 1);
    overlay->endButton()->click();
    EXPECT_EQ(ends, 1);
}

TEST(TutorialPages, BackAndNextStopAtBothEnds) {
    struct PageCase {
        int current;
        int delta;
        std::optional<int> expected;
    };
    // With 13 pages the valid indexes are 0 to 12. A step from 12 to 13 or from 0 to -1 gives no
    // page instead of wrapping round or staying put.
    for (const PageCase &c : std::vector<PageCase>{
             {0, -1, std::nullopt}, {0, 1, 1}, {11, 1, 12}, {12, 1, std::nullopt}, {12, -1, 11}, {5, -1, 4}}) {
        EXPECT_EQ(tutorialPageAfter(c.current, c.delta, 13), c.expected) << c.current << " " << c.delta;
    }
}

TEST(TutorialPages, ThirteenStepsWithTheirPicturesAndPoints) {
    LanguageScope german(QStringLiteral("de"));
    const QList<TutorialStep> steps = tutorialSteps();
    // Fatal on purpose, since the checks below index the list directly.
    ASSERT_EQ(steps.size(), 13);
    for (int i = 0; i < steps.size(); ++i) {
        const int number = i + 1;
        // The conditional binds more loosely than the or, so this reads as five points for steps 9
        // and 11 and four for the others. Numbers count from 1, as the titles do.
        EXPECT_EQ(steps.at(i).keyPoints.size(), number == 9 || number == 11 ? 5 : 4) << number;
        // Steps 12 and 13 have no mock; the icon names checked below belong to these two.
        EXPECT_EQ(steps.at(i).mock.has_value(), number <= 11) << number;
        EXPECT_FALSE(steps.at(i).title.isEmpty());
    }
    EXPECT_EQ(steps.at(1).title, QStringLiteral("Schritt 2: Wettbewerbe anlegen"));
    EXPECT_EQ(steps.at(11).icon, QStringLiteral("cloud_off"));
    EXPECT_EQ(steps.at(12).icon, QStringLiteral("celebration"));
}

TEST(TutorialPages, TheGridHasNoLineOnItsFarEdges) {
    const TutorialGridLines lines = tutorialGridLines(QSizeF(200, 180));
    // Lines fall every 20 units from 0 and stop before the far edge: for a height of 180 the last
    // is at 160, for a width of 200 the last is at 180. The parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(lines.horizontal, (QList<double>{0, 20, 40, 60, 80, 100, 120, 140, 160}));
    EXPECT_EQ(lines.vertical.size(), 10);
    EXPECT_EQ(lines.vertical.last(), 180);
}

namespace {

// Records each request instead of carrying it out, so the calling screen stays where it is and the
// test can go on using it. It always offers a drawer, which is why the list is expected to have a
// menu button.
class FakeTutorialsNavigation final : public TutorialsNavigation {
public:
    bool offersDrawer() const override { return true; }
    void openDrawer(QWidget *, const QString &, const std::optional<QString> &) override { log << "drawer"; }
    void openSetupTutorialHome(QWidget *, const QString &organizationId,
                               const std::optional<QString> &memberId) override {
        // A missing member is logged as a dash, so an entry shows whether an ID was passed on.
        log << QStringLiteral("setupHome:%1:%2").arg(organizationId, memberId.value_or(QStringLiteral("-")));
    }
    void replaceWithSettings(QWidget *, const QString &organizationId, const std::optional<QString> &) override {
        log << QStringLiteral("settings:") + organizationId;
    }
    void resetToTutorials(QWidget *, const QString &organizationId, const std::optional<QString> &) override {
        log << QStringLiteral("tutorials:") + organizationId;
    }
    QStringList log;
};

class TutorialScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        stillNavigator(navigator);
        navigator.show();
    }
    // Runs after a failed fatal assertion too, so providers set by one test do not reach the next.
    void TearDown() override { resetKitProviders(); }
    // Gives pending events 100 milliseconds before each picture, so that layout and painting can
    // settle.
    void render(const QString &name) {
        renderAtBothSizes(navigator, name, ShotNaming::width, [] { drainEvents(std::chrono::milliseconds(100)); });
    }
    // Compares with an empty list rather than testing a flag, so a failure prints the faults
    // themselves.
    void walk(const QString &language) {
        EXPECT_EQ(AccessibilityWalk({language, {}}).faults(&navigator), QStringList()) << language.toStdString();
    }

    // Declared before the navigator and so destroyed after it: pages that go down with the
    // navigator can still reach this object.
    FakeTutorialsNavigation navigation;
    AppNavigator navigator;
};

} // namespace

TEST_F(TutorialScreensTest, TheFeatureOverviewPagesOnlyByItsButtonsAndFinishesOnce) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        LanguageScope scope(language);
        // A bare page at the bottom gives the tutorial something to close onto, and makes a depth
        // of 1 at the end mean that only the tutorial went.
        navigator.resetTo(new QWidget);
        auto *tutorial = new TutorialScreen;
        tutorial->setAnimated(false);
        navigator.push(tutorial);
        drainEvents();
        EXPECT_EQ(tutorial->pageCount(), 13);
        EXPECT_EQ(tutorial->stepPill()->text(), language == QLatin1String("de") ? QStringLiteral("Schritt 1 von 13")
                                                                                : QStringLiteral("Step 1 of 13"));
        EXPECT_FALSE(tutorial->backButton()->isEnabled());
        walk(language);
        render(QStringLiteral("tutorial_first_") + language);
        // Called directly, past the disabled button, to show that the method itself also stops at
        // the first page.
        tutorial->previousPage();
        EXPECT_EQ(tutorial->currentIndex(), 0);
        for (int i = 0; i < 12; ++i) {
            tutorial->nextButton()->click();
            // After click i the index is i + 1 and the step number i + 2, so the pictures are
            // taken at steps 4, 9 and 11 and carry those numbers in their names.
            if (i == 2 || i == 7 || i == 9) { // the layout, game details and offline mocks
                drainEvents();
                render(QStringLiteral("tutorial_page%1_").arg(i + 2) + language);
            }
        }
        drainEvents();
        EXPECT_EQ(tutorial->currentIndex(), 12);
        EXPECT_EQ(tutorial->nextButton()->text(),
                  language == QLatin1String("de") ? QStringLiteral("Fertig") : QStringLiteral("Done"));
        EXPECT_TRUE(tutorial->backButton()->isEnabled());
        render(QStringLiteral("tutorial_last_") + language);
        tutorial->backButton()->click();
        EXPECT_EQ(tutorial->currentIndex(), 11);
        // Goes from index 11 back to the last page, so the following click is the one that
        // finishes.
        tutorial->nextButton()->click();
        // Done closes the tutorial; the page below shows again.
        tutorial->nextButton()->click();
        drainEvents();
        EXPECT_EQ(navigator.depth(), 1);
    }
}

TEST_F(TutorialScreensTest, AFinishActionTakesTheTutorialsPlace) {
    navigator.resetTo(new QWidget);
    int finished = 0;
    // The callback does the navigation itself, here by swapping in another page.
    auto *tutorial = new TutorialScreen([this, &finished](QWidget *page) {
        ++finished;
        auto *login = new QWidget;
        login->setObjectName(QStringLiteral("login"));
        navigator.pushReplacement(login);
        (void)page;
    });
    navigator.push(tutorial);
    drainEvents();
    // Skipping from the first page runs the same finish action as reaching the end.
    tutorial->findChild<QPushButton *>(QStringLiteral("tutorialSkip"))->click();
    drainEvents();
    EXPECT_EQ(finished, 1);
    // The bare page plus the replacement make 2. Had the tutorial also closed itself after the
    // callback, a page would be missing.
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.topPage()->objectName(), QStringLiteral("login"));
}

TEST_F(TutorialScreensTest, TheListOpensTheSetUpOnlyForAClubAndGoesBackToTheSettings) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        LanguageScope scope(language);
        // The recorder is shared by both rounds, so entries from the German one would break the
        // checks of the English one.
        navigation.log.clear();
        auto *list = new TutorialsScreen(navigation, QString(), std::nullopt);
        navigator.resetTo(list);
        drainEvents();
        walk(language);
        render(QStringLiteral("tutorials_list_") + language);
        list->findChild<QPushButton *>(QStringLiteral("tutorialsSetupCard"))->click();
        drainEvents();
        // Without an organization ID the card asks for no navigation and explains itself in a
        // snack bar instead.
        EXPECT_TRUE(navigation.log.isEmpty());
        auto *snack = widgets::CustomSnackBar::current(list);
        ASSERT_NE(snack, nullptr);

        auto *club = new TutorialsScreen(navigation, QStringLiteral("o1"), std::nullopt);
        navigator.resetTo(club);
        club->findChild<QPushButton *>(QStringLiteral("tutorialsSetupCard"))->click();
        EXPECT_EQ(navigation.log, QStringList{QStringLiteral("setupHome:o1:-")});
        // The only page: back puts the settings hub in its place, never a dead end.
        club->findChild<QToolButton *>(QStringLiteral("tutorialsBack"))->click();
        EXPECT_EQ(navigation.log.last(), QStringLiteral("settings:o1"));
        // The menu button depends on the navigation offering a drawer, which the recorder does.
        ASSERT_NE(club->findChild<QToolButton *>(QStringLiteral("tutorialsMenu")), nullptr);

        // Opened over the hub, back closes the list.
        navigator.resetTo(new QWidget);
        auto *pushed = new TutorialsScreen(navigation, QStringLiteral("o1"), QStringLiteral("m1"));
        navigator.push(pushed);
        drainEvents();
        pushed->findChild<QPushButton *>(QStringLiteral("tutorialsOverviewCard"))->click();
        drainEvents();
        EXPECT_NE(qobject_cast<TutorialScreen *>(navigator.topPage()), nullptr);
        // Removes the overview first, so the list is on top again when its back button is clicked.
        navigator.pop();
        pushed->findChild<QToolButton *>(QStringLiteral("tutorialsBack"))->click();
        drainEvents();
        EXPECT_EQ(navigator.depth(), 1);
    }
}

TEST_F(TutorialScreensTest, TheCompletionPageLeadsToPlaceholdersAndBackToTheApp) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        LanguageScope scope(language);
        navigation.log.clear();
        navigator.resetTo(new QWidget);
        auto *done = new SetupTutorialCompletionScreen(navigation, QStringLiteral("o1"), std::nullopt);
        navigator.push(done);
        drainEvents();
        walk(language);
        render(QStringLiteral("setup_tutorial_done_") + language);
        auto *first = done->findChild<QPushButton *>(QStringLiteral("setupTutorialFirstGame"));
        first->click();
        drainEvents();
        auto *placeholder = qobject_cast<TutorialPlaceholderScreen *>(navigator.topPage());
        ASSERT_NE(placeholder, nullptr);
        walk(language);
        render(QStringLiteral("tutorial_placeholder_") + language);
        placeholder->findChild<QToolButton *>(QStringLiteral("tutorialPlaceholderBack"))->click();
        drainEvents();
        // Comparing pointers shows that the same page is uncovered, not a new one built.
        EXPECT_EQ(navigator.topPage(), done);
        done->findChild<QPushButton *>(QStringLiteral("setupTutorialReturn"))->click();
        // Comparing the whole log also proves that the detour through the placeholder asked for no
        // other navigation.
        EXPECT_EQ(navigation.log, QStringList{QStringLiteral("tutorials:o1")});
    }
}

TEST(SettingsSearch, SoftHyphensBreakWhereTheLineIsFull) {
    // A fixed metric: one unit per character.
    const auto within = [](int width) { return [width](const QString &line) { return line.size() <= width; }; };
    // The parts have 8, 13 and 7 characters, 28 together. At width 22 the first two and a visible
    // hyphen fit exactly (8 + 13 + 1); at width 14 the middle part with its hyphen just fills a
    // line. Soft hyphens that are not used for a break vanish from the result.
    const QString word = QStringLiteral("Auftrags") + kSoftHyphen + QStringLiteral("verarbeitungs") + kSoftHyphen +
                         QStringLiteral("vertrag");
    const QString display = QStringLiteral("Anzeige") + kSoftHyphen + QStringLiteral("einstellungen");
    struct HyphenCase {
        const char *what;
        QString text;
        int width;
        QString expected;
    };
    for (const HyphenCase &c : std::vector<HyphenCase>{
             {"no soft hyphen", QStringLiteral("Sprache"), 3, QStringLiteral("Sprache")},
             {"the whole word fits", word, 40, QStringLiteral("Auftragsverarbeitungsvertrag")},
             {"two parts and a hyphen fit", word, 22, QStringLiteral("Auftragsverarbeitungs-\nvertrag")},
             {"one part a line", word, 14, QStringLiteral("Auftrags-\nverarbeitungs-\nvertrag")},
             {"a part too long stays whole", display, 5, QStringLiteral("Anzeige-\neinstellungen")},
         }) {
        EXPECT_EQ(settingsHyphenate(c.text, within(c.width)), c.expected) << c.what;
    }
}

TEST(SettingsSearch, FindsTheHelpTextsOfTheActiveLanguageOnly) {
    struct SearchCase {
        const char *language;
        const char *query;
        SettingsTileId tile;
        bool matches;
    };
    for (const SearchCase &c : std::vector<SearchCase>{
             {"de", "karte", SettingsTileId::appHelp, true},
             {"de", "  KARTE ", SettingsTileId::appHelp, true},
             {"de", "ka", SettingsTileId::privacyPolicy, true},     // fewer than 3 characters filter nothing
             {"de", "  zq  ", SettingsTileId::privacyPolicy, true}, // two letters between spaces
             {"de", "einstellungen", SettingsTileId::offlineMode, true},
             {"de", "admineinstellungen", SettingsTileId::members, true},
             {"de", "spieltagsbereich", SettingsTileId::tutorials, true},
             {"de", "karte", SettingsTileId::offlineMode, false},
             {"en", "karte", SettingsTileId::appHelp, false}, // English ignores the German words
             {"en", "map first", SettingsTileId::appHelp, true},
         }) {
        // Has to exist before the next statement, because the tile's texts are built in the
        // language active at that moment. The query is trimmed and its case ignored, and its
        // length counts after trimming: two letters among four spaces still match everything.
        LanguageScope scope(QString::fromLatin1(c.language));
        EXPECT_EQ(settingsSearchMatches(QString::fromLatin1(c.query), settingsTileSearchTexts(c.tile, false)),
                  c.matches)
            << c.language << " " << c.query;
    }
}

TEST(SettingsSearch, TheHelpTileShowsASnippetAndWholeWordsAreHighlighted) {
    LanguageScope german(QStringLiteral("de"));
    // Leaves out the first three search texts, so the snippet can only come from those after them.
    const QStringList pages = settingsTileSearchTexts(SettingsTileId::appHelp, false).mid(3);
    // The snippet keeps the text's own capitals although the query is lower case, and has dots at
    // both ends where it was cut.
    EXPECT_EQ(settingsSearchSnippet(QStringLiteral("karte"), pages),
              QStringLiteral("...Karte zuerst bei Check-Ins..."));
    // Too short a query gives no snippet, just like one that is found nowhere, though the tile
    // search counts the short one as a match.
    EXPECT_EQ(settingsSearchSnippet(QStringLiteral("ka"), pages), std::nullopt);
    EXPECT_EQ(settingsSearchSnippet(QStringLiteral("zzz"), pages), std::nullopt);

    using Runs = QList<std::pair<QString, bool>>;
    // The text is split at spaces, and the spaces are kept as runs of their own, so joining the
    // runs gives the text back. A word that contains the query lights up whole, including the dots
    // attached to it.
    EXPECT_EQ(settingsHighlightRuns(QStringLiteral("...Karte zuerst bei Check-Ins..."), QStringLiteral("karte")),
              (Runs{{QStringLiteral("...Karte"), true},
                    {QStringLiteral(" "), false},
                    {QStringLiteral("zuerst"), false},
                    {QStringLiteral(" "), false},
                    {QStringLiteral("bei"), false},
                    {QStringLiteral(" "), false},
                    {QStringLiteral("Check-Ins..."), false}}));
    // A query with a space matches tiles but lights no single word; a short one lights nothing.
    EXPECT_EQ(
        settingsHighlightRuns(QStringLiteral("Karte zuerst"), QStringLiteral("karte zuerst")),
        (Runs{{QStringLiteral("Karte"), false}, {QStringLiteral(" "), false}, {QStringLiteral("zuerst"), false}}));
    // The word does contain these two letters, so it is the minimum length that keeps it unlit.
    EXPECT_EQ(settingsHighlightRuns(QStringLiteral("Karte"), QStringLiteral("ka")),
              (Runs{{QStringLiteral("Karte"), false}}));
}
