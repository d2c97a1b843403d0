// The kit's part in keyboard and screen-reader use: names and roles as assistive technology reads
// them, keys that press, the focus ring, and dialogs that take and give back the focus.

#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/window_click.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::widgets;
using namespace quorvel::test;

namespace {

// Puts a real window with a column layout around each test. The window is a member, so the widgets
// added to the column live until the fixture is destroyed, after TearDown.
class KeyboardAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test on the same application object, so installing the support again
        // must not make a key count twice.
        installKeyboardAccess(*qApp);
        // With no language provider the kit speaks German, which is why the expected names here
        // are German.
        KitEnvironment::setLanguageProvider({});
        // Without animations dialogs open and close at once, and the focus can be checked right
        // after.
        KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        window.resize(640, 480);
        column = new QVBoxLayout(&window);
    }
    void TearDown() override {
        // The providers belong to the whole process and would otherwise carry over into later
        // tests.
        KitEnvironment::setAnimationsEnabledProvider({});
        KitEnvironment::setLanguageProvider({});
    }
    // Call this after the widgets are in the column. Focus and typed keys need an active window.
    // The assertion leaves only this helper, not the test that called it.
    void showWindow() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Found by its object name, and null as long as the window has no ring; ringShown() therefore
    // checks the pointer before the visibility.
    QWidget *ring() const { return window.findChild<QWidget *>(QStringLiteral("kit_focus_ring")); }
    bool ringShown() const { return ring() && ring()->isVisible(); }
    // A key as a person types it: to whatever has the focus.
    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // Something must hold the focus when this is called, since the focus widget is passed on
        // unchecked.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    QWidget window;
    QVBoxLayout *column = nullptr;
};

} // namespace

TEST_F(KeyboardAccessTest, APressableCardIsAButtonThatEnterSpaceAndTheReaderPress) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    column->addWidget(card);
    int presses = 0;
    makePressable(
        card, QStringLiteral("Verein registrieren"), [&] { ++presses; }, QStringLiteral("Für Vereine"));
    showWindow();

    // Asks for the interface a screen reader would get, so role, name and description are checked
    // as they are announced, not as they were stored.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(card);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Verein registrieren"));
    EXPECT_EQ(reader->text(QAccessible::Description), QStringLiteral("Für Vereine"));
    EXPECT_TRUE(reader->state().focusable);
    ASSERT_TRUE(reader->actionInterface());
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);

    card->setFocus(Qt::TabFocusReason);
    // The reader's press made it one; Return, Enter on the number pad and Space add one each,
    // which gives four.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        type(key);
    }
    EXPECT_EQ(presses, 4);
    type(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(presses, 4) << "a key with a modifier is a shortcut, not a press";

    card->setEnabled(false);
    // Disabling a widget takes its focus away, so the key is sent to the card itself instead of
    // through type().
    QTest::keyClick(card, Qt::Key_Space);
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 4);
}

namespace {

// A page that notes the mouse presses that reach it: a press a card takes goes no further.
class PressCountingPage : public QWidget {
public:
    int presses = 0;

protected:
    // Accepting ends the press here. Qt hands an ignored mouse press on to the parent, so the
    // count shows whether a child let it through.
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        event->accept();
    }
};

} // namespace

// Clicks are sent to the window and not to the card, so that Qt finds the widget under the pointer
// and passes the press along as it does for a real mouse.
TEST_F(KeyboardAccessTest, APressableCardIsPressedByALeftClickThroughTheWindowAsAButtonIs) {
    auto *page = new PressCountingPage;
    auto *pageColumn = new QVBoxLayout(page);
    column->addWidget(page);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setMinimumSize(300, 120);
    auto *cardColumn = new QVBoxLayout(card);
    auto *title = new QLabel(QStringLiteral("Heimspiel"));
    cardColumn->addWidget(title);
    pageColumn->addWidget(card);
    // The stretch keeps the card at the top and leaves bare page below it, where the point beside
    // the card is taken.
    pageColumn->addStretch(1);
    int presses = 0;
    bool lookedPressed = false;
    makePressable(card, QStringLiteral("Heimspiel"), [&] { ++presses; });
    showWindow();
    ASSERT_FALSE(isPressedDown(card));

    struct Case {
        const char *what;
        std::function<void()> click;
        int presses;
    };
    // Taken after the window is shown, because the page has its final height only then.
    const QPoint offCard = windowPointOf(page, QPoint(5, page->height() - 5));
    // A press counts when the left button goes down and up over the card. A click on its label
    // counts as well, since the label passes the press to its parent; letting go elsewhere calls
    // it off.
    const Case cases[] = {
        {"a left click on the card", [&] { clickThroughWindow(card); }, 1},
        {"a left click on a label of the card", [&] { clickThroughWindow(title); }, 1},
        {"a right click", [&] { clickThroughWindow(card, Qt::RightButton); }, 0},
        {"pressed on the card and let go beside it", [&] { pressThenReleaseAt(card, offCard); }, 0},
        {"pressed beside the card and let go on it",
         [&] {
             // The widget that takes a press also gets the release. Here that is the page, so the
             // card sees no complete click.
             QWindow *handle = window.windowHandle();
             QTest::mousePress(handle, Qt::LeftButton, {}, offCard);
             QTest::mouseRelease(handle, Qt::LeftButton, {}, windowPointOf(card));
         },
         0},
    };
    // The counter is set back for each case because the callback adds to the same variable. The
    // second check makes sure that no case leaves the card looking pressed, the release beside it
    // included.
    for (const Case &c : cases) {
        presses = 0;
        c.click();
        EXPECT_EQ(presses, c.presses) << c.what;
        EXPECT_FALSE(isPressedDown(card)) << c.what;
    }
    // While the button is down over it, the card looks pressed; the press stays with the card.
    page->presses = 0;
    // The page's count was cleared first because the press beside the card had reached it. Press
    // and release are sent separately here, so that the look can be read while the button is down.
    QWindow *handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, windowPointOf(card));
    lookedPressed = isPressedDown(card);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, windowPointOf(card));
    EXPECT_TRUE(lookedPressed);
    EXPECT_EQ(page->presses, 0) << "the press travelled on to the page";

    // The keyboard and the reader still press it, and a disabled card takes no click.
    presses = 0;
    card->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Space);
    EXPECT_EQ(presses, 1);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(card);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Heimspiel"));
    card->setEnabled(false);
    // The count stays at the one press that Space made.
    clickThroughWindow(card);
    EXPECT_EQ(presses, 1);
}

// Three sources are compared: a tooltip alone serves as the name, a name set on the button wins
// over its tooltip, and the header bar's factory sets the name itself.
TEST_F(KeyboardAccessTest, AnIconButtonIsNamedByItsTooltipUnlessItHasANameOfItsOwn) {
    auto *icon = new QToolButton;
    icon->setToolTip(QStringLiteral("Zurück"));
    column->addWidget(icon);
    auto *named = new QToolButton;
    named->setAccessibleName(QStringLiteral("Optionen"));
    named->setToolTip(QStringLiteral("Mehr"));
    column->addWidget(named);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name), QStringLiteral("Zurück"));
    // The name has to follow a later tooltip, for example after a change of language, so it must
    // not be fixed when the button is first seen.
    icon->setToolTip(QStringLiteral("Back"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name), QStringLiteral("Back"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named)->text(QAccessible::Name), QStringLiteral("Optionen"));
    // The header bar's buttons are named even where no kit support is installed.
    auto *back = AppHeaderBar::makeButton(QStringLiteral("arrow_back"), QStringLiteral("Zurück"), QStringLiteral("b"));
    // Reads the widget's own property instead of the reader's interface, which shows that the
    // factory stored the name.
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Zurück"));
    // The button was made without a parent, so the test has to delete it.
    delete back;
}

TEST_F(KeyboardAccessTest, EnterPressesTheFocusedButtonOnceInAPageAndInADialog) {
    auto *button = new QPushButton(QStringLiteral("Anmelden"));
    column->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    showWindow();
    button->setFocus(Qt::TabFocusReason);
    // Return and Space each make exactly one click.
    type(Qt::Key_Return);
    type(Qt::Key_Space);
    EXPECT_EQ(clicks, 2);

    // In a dialog Qt itself lets Return press a push button. The kit's handling must not add a
    // second click, hence the exact count of one.
    QDialog dialog(&window);
    auto *inDialog = new QPushButton(QStringLiteral("OK"), &dialog);
    int dialogClicks = 0;
    QObject::connect(inDialog, &QPushButton::clicked, [&] { ++dialogClicks; });
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    inDialog->setFocus(Qt::TabFocusReason);
    // Sent to the button directly, as the test does not wait for the dialog to become active.
    QTest::keyClick(inDialog, Qt::Key_Return);
    EXPECT_EQ(dialogClicks, 1);
}

TEST_F(KeyboardAccessTest, TheRingFollowsTheKeyboardFocusAndLeavesFieldsToTheirOwnBorder) {
    auto *first = new QPushButton(QStringLiteral("Eins"));
    auto *field = new QLineEdit;
    auto *second = new QPushButton(QStringLiteral("Zwei"));
    column->addWidget(first);
    column->addWidget(field);
    column->addWidget(second);
    showWindow();
    // A click gives the focus without a ring.
    QTest::mouseClick(first, Qt::LeftButton);
    // Gives the button the focus with the mouse as the reason, wherever the platform left it after
    // the click. The Tab below then starts from this button.
    first->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ringShown());

    type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(ringShown()) << "a field shows its own focus border";
    type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    ASSERT_TRUE(ringShown());
    // The ring is two bands wide and lies around the control, so its box is larger by both bands
    // on each side.
    const int pad = 2 * FocusRingColors::band;
    EXPECT_EQ(ring()->geometry(), second->geometry().adjusted(-pad, -pad, pad, pad));
    // It is drawn outside the control: the control's own pixels stay as they are.
    const QImage shot = window.grab().toImage();
    // One pixel inside the ring's upper edge and halfway along it, away from the corners, so it
    // meets the outer band alone.
    const QPoint outerBand = second->geometry().topLeft() + QPoint(second->width() / 2, -pad + 1);
    EXPECT_EQ(shot.pixelColor(outerBand), FocusRingColors::outer());

    type(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), field);
    type(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(ringShown());
    // A click takes the ring away even though the focus had come by keyboard just before.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(ringShown());
}

TEST(FocusRingContrast, OneOfItsTwoBandsStandsOutThreeToOneOnEveryKitSurface) {
    using namespace theme;
    std::vector<QColor> surfaces = {Qt::white,
                                    QColor(0xF4, 0xF6, 0xFA), // start screen
                                    QColor::fromRgba(AppColors::inputFill),
                                    QColor::fromRgba(AppColors::brand), // header bars, language choice
                                    QColor::fromRgba(AppColors::secondary),
                                    QColor::fromRgba(AppColors::destructive),
                                    QColor(0x0F, 0x17, 0x2A)};
    // Read from the list of variants, so a background added there is checked without a change
    // here.
    for (const AppBackgroundInfo &background : appBackgroundVariants()) {
        surfaces.push_back(QColor::fromRgba(background.accent)); // the tint of each page background
    }
    for (const QColor &surface : surfaces) {
        // One band is enough for each surface: where one is too close to the ground, the other has
        // to carry the contrast. The least value allowed is 3.
        const double best = std::max(contrastRatio(FocusRingColors::outer(), surface),
                                     contrastRatio(FocusRingColors::inner(), surface));
        EXPECT_GE(best, 3.0) << surface.name().toStdString();
    }
    // The bands must also differ from each other, or the two would look like one.
    EXPECT_GE(contrastRatio(FocusRingColors::outer(), FocusRingColors::inner()), 3.0);
}

TEST_F(KeyboardAccessTest, ADialogTakesTheFocusKeepsTabInsideAndGivesTheFocusBack) {
    auto *bar = new AppHeaderBar(QStringLiteral("Spiele"));
    auto *back =
        AppHeaderBar::makeButton(QStringLiteral("arrow_back"), QStringLiteral("Zurück"), QStringLiteral("back"), bar);
    bar->setLeading(back);
    int backs = 0;
    QObject::connect(back, &QToolButton::clicked, [&] { ++backs; });
    column->addWidget(bar);
    auto *opener = new QPushButton(QStringLiteral("Löschen"));
    auto *other = new QPushButton(QStringLiteral("Weiter"));
    column->addWidget(opener);
    column->addWidget(other);
    showWindow();
    opener->setFocus(Qt::TabFocusReason);

    DialogOverlay *overlay =
        AppConfirmDialog::open(opener, QStringLiteral("Spiel löschen?"), QStringLiteral("Wirklich?"));
    auto *cancel = overlay->findChild<QPushButton *>(QStringLiteral("app_confirm_cancel"));
    auto *accept = overlay->findChild<QPushButton *>(QStringLiteral("app_confirm_accept"));
    // Both buttons are used through their pointers below, so the test stops if either is missing.
    ASSERT_TRUE(cancel && accept);
    // The focus moves into the dialog on opening, before any key is pressed.
    EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()));
    QSet<QWidget *> reached;
    // Six steps are more than the two buttons need, so the focus has to go round at the end
    // instead of moving to the page behind. Checking after each step catches a short detour as
    // well.
    for (int i = 0; i < 6; ++i) {
        type(Qt::Key_Tab);
        ASSERT_TRUE(overlay->isAncestorOf(QApplication::focusWidget())) << "Tab left the dialog at step " << i;
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached.contains(cancel) && reached.contains(accept));
    type(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()));

    // Closing may hide the overlay or delete it. The guarded pointer becomes null in the second
    // case, so the check below is valid for both.
    QPointer<DialogOverlay> open = overlay;
    type(Qt::Key_Escape);
    // Gives the closing and the return of the focus time to finish before they are checked.
    test::drainEvents(std::chrono::milliseconds(20));
    EXPECT_FALSE(open && open->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), opener);
    EXPECT_EQ(backs, 0) << "Escape closed the dialog, not the page";
    // On the page itself Escape is the way back.
    type(Qt::Key_Escape);
    // The same key now clicks the header bar's leading button, because no dialog is left to take
    // it.
    EXPECT_EQ(backs, 1);
}

TEST_F(KeyboardAccessTest, KitFieldsAndBusyButtonsKeepTheirNames) {
    auto *field = new widgets::LoginField(QStringLiteral("Passwort *"), true, QStringLiteral("pw"));
    field->addVisibilityToggle();
    field->setLeadingIcon(QStringLiteral("lock_outline"));
    column->addWidget(field);
    auto *submit = widgets::primaryButton(QStringLiteral("Anmelden"), Qt::black, QStringLiteral("submit"));
    column->addWidget(submit);
    showWindow();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field->edit())->text(QAccessible::Name),
              QStringLiteral("Passwort *"));
    // The name is read while the button is busy, since that is when its visible text may give way
    // to a progress sign.
    widgets::setButtonBusy(submit, true, QStringLiteral("Anmelden"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(submit)->text(QAccessible::Name), QStringLiteral("Anmelden"));
    widgets::setButtonBusy(submit, false, QStringLiteral("Anmelden"));
    // The eye is named, the decorating lock is a picture, not a button.
    const QStringList controls = test::accessibleControls(&window);
    // The quotes are part of the search text, so the whole name has to match and not just a part
    // of a longer one.
    EXPECT_TRUE(controls.filter(QStringLiteral("'Passwort anzeigen'")).size() == 1)
        << controls.join('\n').toStdString();
    // The three are the input field, the eye and the submit button. A fourth would mean that the
    // lock icon is announced as a control.
    EXPECT_EQ(controls.size(), 3) << controls.join('\n').toStdString();
}

TEST(AccessibilityWalk, FindsUnnamedControlsAndNamesInTheWrongLanguage) {
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *unnamed = new QPushButton;
    unnamed->setObjectName(QStringLiteral("unnamed"));
    column->addWidget(unnamed);
    auto *german = new QPushButton(QStringLiteral("Anmelden")); // a German text of the catalogue
    german->setObjectName(QStringLiteral("german"));
    column->addWidget(german);
    // Joins a club name, which is data, with an English text. With the club name allowed, only the
    // rest is judged by language.
    auto *mixed = new QPushButton(QStringLiteral("FC Demo 1911, Sign in"));
    mixed->setObjectName(QStringLiteral("mixed"));
    column->addWidget(mixed);
    // Counts as a fault in English although no translation of it is known to the test; the visible
    // text is German.
    auto *hardcoded = new QPushButton(QStringLiteral("Neu laden jetzt"));
    hardcoded->setObjectName(QStringLiteral("hardcoded"));
    column->addWidget(hardcoded);
    // Has no name either but is hidden, so it must not be reported. The total of three faults
    // below confirms that.
    auto *hidden = new QPushButton;
    column->addWidget(hidden);
    hidden->hide();
    page.show();

    // The second list holds texts that are data and may appear in any language.
    test::AccessibilityWalk english{QStringLiteral("en"), {QStringLiteral("FC Demo 1911")}};
    const QStringList faults = english.faults(&page);
    // Counts the faults that contain a text. The object names set above make each fault traceable
    // to its button.
    const auto about = [&](const char *name) { return faults.filter(QLatin1String(name)).size(); };
    EXPECT_EQ(about("(unnamed): no name"), 1) << faults.join('\n').toStdString();
    EXPECT_EQ(about("(german)"), 1) << faults.join('\n').toStdString();
    EXPECT_EQ(about("(mixed)"), 0) << faults.join('\n').toStdString();
    EXPECT_EQ(about("(hardcoded)"), 1) << faults.join('\n').toStdString();
    EXPECT_EQ(faults.size(), 3) << faults.join('\n').toStdString();
    // In German the German text passes and the English part of the mixed name does not.
    const QStringList germanFaults =
        test::AccessibilityWalk{QStringLiteral("de"), {QStringLiteral("FC Demo 1911")}}.faults(&page);
    EXPECT_EQ(germanFaults.filter(QStringLiteral("(german)")).size(), 0) << germanFaults.join('\n').toStdString();
    EXPECT_EQ(germanFaults.filter(QStringLiteral("(mixed)")).size(), 1) << germanFaults.join('\n').toStdString();
}
