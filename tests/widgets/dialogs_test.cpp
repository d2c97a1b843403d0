/*
 * Drives the dialog and sheet widgets with simulated clicks and keys on a visible 800 by 600 host
 * and checks what they answer. Typically a test calls a show function, which puts an overlay under
 * the host and hands back a task; it then finds the overlay's parts by object name, taps one and
 * reads the result through runTask. The tap has to come first, because nothing else in the test
 * closes the overlay. Language, text scale and animation come from static providers in
 * KitEnvironment, which the fixture sets before each test and clears after it.
 */
#include "support/coro_test.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace quorvel::widgets;
using quorvel::test::runTask;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own host.
// Whatever is still parented to the host at the end is deleted with it.
class KitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // With no provider the kit falls back to German, which is why the tests expect "Löschen"
        // and "Abbrechen" until they set another language.
        KitEnvironment::setLanguageProvider({});
        // Without animations an overlay is fully open as soon as it is shown, so most tests need
        // not step through any slide.
        KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        KitEnvironment::setTextScaleProvider({});
        host.resize(800, 600);
        host.show();
    }
    void TearDown() override {
        // The providers are static and outlive the fixture, so a language or scale set by one test
        // would otherwise leak into the next.
        KitEnvironment::setAnimationsEnabledProvider({});
        KitEnvironment::setTextScaleProvider({});
        KitEnvironment::setLanguageProvider({});
    }
    // Searches the host's whole tree and yields null if nothing matches. Tests therefore close one
    // overlay before opening another with the same name; otherwise the lookup could return the
    // earlier one.
    template <typename T> T *child(const char *name) { return host.findChild<T *>(QString::fromLatin1(name)); }
    // Clicks 5 pixels in from the overlay's top left corner. This counts as outside only while the
    // dialog or sheet does not reach into that corner.
    void tapOutside(QWidget *overlay) { QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5)); }

    QWidget host;
};

using DialogTest = KitFixture;
using SheetTest = KitFixture;

} // namespace

TEST_F(DialogTest, ConfirmationAnswersTrueOnlyForConfirm) {
    // The dialog already exists when show returns, so its buttons can be looked up and clicked
    // before the task is run.
    auto confirmed = AppConfirmDialog::show(&host, QStringLiteral("Spiel löschen?"), QStringLiteral("Wirklich?"));
    auto *accept = child<QPushButton>("app_confirm_accept");
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), QStringLiteral("Löschen"));
    EXPECT_EQ(child<QPushButton>("app_confirm_cancel")->text(), QStringLiteral("Abbrechen"));
    // No options were passed, so this pins the default: a confirmation is destructive unless the
    // caller says otherwise.
    EXPECT_EQ(child<AppDialog>("app_dialog")->accent(), QColor::fromRgba(quorvel::theme::AppColors::destructive));
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_TRUE(runTask(std::move(confirmed)));

    // Dismissing without a button still yields an answer: a tap outside and Escape both count as
    // false, the same as Cancel.
    auto outside = AppConfirmDialog::show(&host, QStringLiteral("t"), QStringLiteral("m"));
    tapOutside(child<QWidget>("app_confirm_dialog"));
    EXPECT_FALSE(runTask(std::move(outside)));

    auto escaped = AppConfirmDialog::show(&host, QStringLiteral("t"), QStringLiteral("m"));
    // The key goes straight to the overlay widget, so the check does not depend on which widget
    // has the focus.
    QTest::keyClick(child<QWidget>("app_confirm_dialog"), Qt::Key_Escape);
    EXPECT_FALSE(runTask(std::move(escaped)));

    // The provider is replaced while the test runs, and the next dialog picks it up: the same
    // button now reads "Delete".
    KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    ConfirmOptions calm;
    calm.destructive = false;
    auto cancelled = AppConfirmDialog::show(&host, QStringLiteral("t"), QStringLiteral("m"), calm);
    EXPECT_EQ(child<QPushButton>("app_confirm_accept")->text(), QStringLiteral("Delete"));
    EXPECT_EQ(child<AppDialog>("app_dialog")->accent(), QColor::fromRgba(quorvel::theme::AppColors::brand));
    QTest::mouseClick(child<QPushButton>("app_confirm_cancel"), Qt::LeftButton);
    EXPECT_FALSE(runTask(std::move(cancelled)));
}

TEST_F(DialogTest, WidthAndButtonLayoutFollowTheWindow) {
    // The width is the window's less 80, capped at 480: 1200 would give 1120 and is capped, 560
    // gives exactly 480, 559 gives 479 and 400 gives 320.
    EXPECT_EQ(AppDialog::widthFor(1200), 480);
    EXPECT_EQ(AppDialog::widthFor(560), 480);
    EXPECT_EQ(AppDialog::widthFor(559), 479);
    EXPECT_EQ(AppDialog::widthFor(400), 320);

    // The pair 488 and 487 brackets the switch. A window of 488 gives a dialog of 408 and 360 for
    // the buttons, which is still a row; 487 leaves 359, and the buttons stack.
    struct Case {
        int hostWidth;
        bool buttonsInRow;
    };
    // The confirmation's buttons get the dialog's width less its padding of 24 on each side.
    for (const Case c : {Case{1000, true}, Case{488, true}, Case{487, false}, Case{440, false}, Case{360, false}}) {
        host.resize(c.hostWidth, 700);
        // Unlike show, open returns the overlay itself, so the loop can inspect the layout and
        // close it without running a task.
        auto *overlay = AppConfirmDialog::open(&host, QStringLiteral("t"), QStringLiteral("m"));
        auto *dialog = overlay->dialog();
        auto *buttons = dialog->findChild<ConfirmButtons *>(QStringLiteral("app_confirm_buttons"));
        EXPECT_EQ(dialog->width(), AppDialog::widthFor(c.hostWidth)) << c.hostWidth;
        EXPECT_EQ(buttons->inRow(), c.buttonsInRow) << c.hostWidth;
        auto *cancel = buttons->findChild<QPushButton *>(QStringLiteral("app_confirm_cancel"));
        auto *accept = buttons->findChild<QPushButton *>(QStringLiteral("app_confirm_accept"));
        if (c.buttonsInRow) {
            EXPECT_EQ(cancel->y(), accept->y());
            EXPECT_LT(cancel->x(), accept->x());
            // QRect::right() is x plus width minus 1, so a button flush with the right edge ends
            // at the row's width minus 1.
            EXPECT_EQ(accept->geometry().right(), buttons->width() - 1);
        } else {
            EXPECT_LT(cancel->y(), accept->y()) << "cancel above confirm";
            EXPECT_EQ(cancel->width(), buttons->width());
            EXPECT_EQ(accept->width(), buttons->width());
        }
        // Closes this round's overlay before the host is resized for the next one. The pointers
        // taken above are not used after this.
        overlay->closeWith(false);
    }
}

TEST_F(DialogTest, GenericActionsWrapInARowOnlyFromWidth360AndNormalText) {
    // The dialog has no parent, so the test owns it and deletes it at the end. The checks in
    // between are EXPECT, which do not return early and skip the delete.
    auto *dialog = new AppDialog(QStringLiteral("t"), QStringLiteral("info_outline"), std::nullopt,
                                 new QLabel(QStringLiteral("b")),
                                 {new QPushButton(QStringLiteral("A")), new QPushButton(QStringLiteral("B"))});
    dialog->setDialogWidth(360);
    EXPECT_TRUE(dialog->actionsInRow());
    dialog->setDialogWidth(359);
    EXPECT_FALSE(dialog->actionsInRow());
    KitEnvironment::setTextScaleProvider([] { return 1.4; }); // 15 * 1.4 = 21 > 20
    // 480 is well above the 360 a row needs, so only the larger text can be what stacks the
    // actions here.
    dialog->setDialogWidth(480);
    EXPECT_FALSE(dialog->actionsInRow());
    delete dialog;
}

TEST_F(DialogTest, LargeTextPutsTheIconAboveTheTitle) {
    auto *normal = AppConfirmDialog::open(&host, QStringLiteral("t"), QStringLiteral("m"));
    EXPECT_FALSE(normal->dialog()->headerIsColumn());
    normal->closeWith(false);
    // The header turns into a column once 18 times the scale exceeds 24, so a scale of about 1.33
    // is the limit and the default scale stays below it.
    KitEnvironment::setTextScaleProvider([] { return 1.4; }); // 18 * 1.4 = 25.2 > 24
    auto *large = AppConfirmDialog::open(&host, QStringLiteral("t"), QStringLiteral("m"));
    EXPECT_TRUE(large->dialog()->headerIsColumn());
    large->closeWith(false);
}

TEST_F(DialogTest, InfoDialogShowsContentOverMessage) {
    InfoOptions options;
    options.message = QStringLiteral("ignored");
    auto *content = new QLabel(QStringLiteral("content"));
    content->setObjectName(QStringLiteral("custom_content"));
    // The label is created without a parent. The lookup below finds it under the host, so the
    // dialog has taken it into its own tree.
    options.content = content;
    auto shown = AppInfoDialog::show(&host, QStringLiteral("Info"), options);
    EXPECT_EQ(child<QLabel>("app_dialog_message"), nullptr);
    EXPECT_NE(child<QLabel>("custom_content"), nullptr);
    EXPECT_EQ(child<QPushButton>("app_info_close")->text(), QStringLiteral("Schließen"));
    tapOutside(child<QWidget>("app_info_dialog"));
    runTask(std::move(shown));
    // Once the task has finished, the overlay is gone from the host's tree and not merely hidden.
    EXPECT_EQ(child<QWidget>("app_info_dialog"), nullptr);
}

TEST_F(SheetTest, ResultArrivesOnlyAfterTheCloseAnimation) {
    // Undoes the fixture's setting: with no provider the kit animates, which this test needs in
    // order to look between the tap and the end of the slide.
    KitEnvironment::setAnimationsEnabledProvider({});
    SheetOverlay *sheet = nullptr;
    auto result = AppFormSheet::show<int>(
        &host,
        [&sheet](SheetOverlay *s) {
            // The builder runs inside show, so the pointer is already set when the test checks it
            // below.
            sheet = s;
            // The button's callback runs long after the builder has returned, so it captures the
            // sheet pointer by value. The 42 given to closeWith is what the task later yields.
            auto *save = new AppSheetPrimaryButton(QStringLiteral("Save"), [s] { s->closeWith(42); });
            return save;
        },
        QStringLiteral("palette"), QStringLiteral("Form"));
    ASSERT_NE(sheet, nullptr);
    // Taken before the tap, so that the state of the result can be asked for separately from the
    // sheet while it closes.
    auto completion = sheet->completion();
    QTest::mouseClick(sheet->findChild<AppSheetPrimaryButton *>(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isClosing());
    EXPECT_FALSE(completion->isDone()) << "still sliding out";
    QVariantAnimation *closing = sheet->animation();
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->duration(), 200);
    // Jumps to the end instead of waiting 200 ms. Reaching the full duration finishes the
    // animation, and the result is there as soon as this call returns.
    closing->setCurrentTime(closing->duration());
    EXPECT_TRUE(completion->isDone());
    EXPECT_EQ(runTask(std::move(result)), std::optional<int>(42));
}

TEST_F(SheetTest, WithAnimationsOffEverythingTakesNoTime) {
    auto result = AppFormSheet::show<int>(&host, {}, QStringLiteral("palette"), QStringLiteral("Form"));
    auto *sheet = child<SheetOverlay>("app_form_sheet");
    // No animation object exists at all and the progress is already 1.0, so the sheet is not
    // merely running a very short slide.
    EXPECT_EQ(sheet->animation(), nullptr);
    EXPECT_EQ(sheet->progress(), 1.0);
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(result)), std::nullopt);
}

TEST_F(SheetTest, BusySheetRefusesToClose) {
    ObservableBool busy(true);
    FormSheetOptions options;
    // Dismissal from outside is allowed explicitly, so the refusals below come from the busy
    // observable and not from this option.
    options.isDismissible = true;
    // The sheet gets only the address of a local variable. The test closes the sheet before busy
    // goes out of scope.
    options.busyListenable = &busy;
    auto result = AppFormSheet::show<QString>(&host, {}, QStringLiteral("palette"), QStringLiteral("Form"), options);
    auto *sheet = child<SheetOverlay>("app_form_sheet");
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    tapOutside(sheet);
    EXPECT_FALSE(sheet->isClosing());

    busy.setValue(false);
    tapOutside(sheet); // a sheet with a busy observable never closes from outside
    EXPECT_FALSE(sheet->isClosing());
    // Escape works again as soon as busy is false, whereas the tap outside stays blocked.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isClosing());
    EXPECT_EQ(runTask(std::move(result)), std::nullopt);
}

TEST_F(SheetTest, PickerResolvesToTheTappedOptionOrNull) {
    const QStringList options{QStringLiteral("Heim"), QStringLiteral("Gast")};
    auto build = std::function<QWidget *(const QString &)>([](const QString &o) { return new QLabel(o); });
    auto picked = AppPickerSheet::show<QString>(&host, build, options, QStringLiteral("Seite"));
    // Option names count from zero, so app_picker_option_1 is the second entry, "Gast".
    QTest::mouseClick(child<QWidget>("app_picker_option_1"), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(picked)), std::optional<QString>(QStringLiteral("Gast")));

    auto closed = AppPickerSheet::show<QString>(&host, build, options, QStringLiteral("Seite"));
    QTest::mouseClick(child<SheetOverlay>("app_picker_sheet")->closeButton(), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(closed)), std::nullopt);

    auto outside = AppPickerSheet::show<QString>(&host, build, options, QStringLiteral("Seite"));
    // Without a busy observable a tap outside does close the sheet, and like the close button it
    // yields no value.
    tapOutside(child<SheetOverlay>("app_picker_sheet"));
    EXPECT_EQ(runTask(std::move(outside)), std::nullopt);
}

TEST_F(SheetTest, FieldAndButtonStates) {
    SheetFieldOptions secret;
    secret.label = QStringLiteral("Code");
    secret.obscureText = true;
    // Asks for five lines and hidden text together. Hiding wins: the field stays single-line,
    // since the password echo mode belongs to QLineEdit.
    secret.maxLines = 5;
    AppSheetField field(secret);
    EXPECT_FALSE(field.isMultiLine());
    EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);

    int presses = 0;
    AppSheetPrimaryButton button(
        QStringLiteral("Speichern"), [&presses] { ++presses; }, true);
    button.resize(300, 48);
    button.show();
    EXPECT_TRUE(button.text().isEmpty());
    QTest::mouseClick(&button, Qt::LeftButton);
    button.click();
    EXPECT_EQ(presses, 0);
    button.setBusy(false);
    EXPECT_EQ(button.text(), QStringLiteral("Speichern"));
    button.click();
    EXPECT_EQ(presses, 1);

    // An empty callback disables the button from the start.
    AppSheetPrimaryButton withoutAction(QStringLiteral("x"), {});
    EXPECT_FALSE(withoutAction.isEnabled());
}

namespace {

// The regions a widget was asked to paint.
class PaintRegions final : public QObject {
public:
    QRegion painted;

protected:
    // Returns false so that the watched widget still handles the event and really paints; the
    // filter only records.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

} // namespace

TEST_F(SheetTest, ASheetThatShrinksRepaintsWhereItsShadowStood) {
    QWidget *filler = nullptr;
    auto result = AppFormSheet::show<int>(
        &host,
        [&filler](SheetOverlay *) {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            filler = new QWidget(body);
            filler->setFixedHeight(220);
            column->addWidget(filler);
            return body;
        },
        QStringLiteral("palette"), QStringLiteral("Form"));
    auto *sheet = child<SheetOverlay>("app_form_sheet");
    auto *surface = sheet->findChild<QWidget *>(QStringLiteral("app_sheet_surface"));
    ASSERT_TRUE(surface && filler);
    // Lets the first full paint happen before the filter is installed. Otherwise that paint would
    // be recorded and the final check would pass without any repaint after the shrink.
    QCoreApplication::processEvents();
    const QRect before = surface->geometry();
    PaintRegions regions;
    sheet->installEventFilter(&regions);
    // The content shrinks (a list of suggestions closes): the sheet is fitted again and moves down.
    filler->setFixedHeight(100);
    QCoreApplication::processEvents();
    // The sheet is fitted when its host gets a resize event. Calling resize with the same size
    // would send none, so one is delivered by hand.
    QResizeEvent fit(host.size(), host.size());
    QCoreApplication::sendEvent(&host, &fit);
    QCoreApplication::processEvents();
    // If the sheet had not moved down, the old shadow would still be in place and the paint check
    // below would prove nothing.
    ASSERT_GT(surface->geometry().top(), before.top());
    // Just outside the old top edge lay the old shadow: it is painted over.
    EXPECT_TRUE(regions.painted.contains(QPoint(before.left() + 20, before.top() - 2)));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(result)), std::nullopt);
}
