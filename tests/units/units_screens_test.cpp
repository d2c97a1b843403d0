// The units screen, the unit editor, the layouts screen and the layout wizard over an in-memory
// environment: the search, the icon checks and uploads, what a save writes, the wizard's slots
// and its retry, the rights check every 5 s, and each page as a screen reader meets it. With
// $QUORVEL_RENDER_DIR set, the pages are saved there.

#include "fake_units_environment.h"

#include "screens/unit/radio_partner_layout_wizard.h"
#include "screens/unit/radio_partner_layouts_screen.h"
#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/unit_positioning_screen.h"
#include "screens/unit/units_screen.h"
#include "services/core/service_errors.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/sync/global_data_refresh.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/silent_refresh.h"
#include "utils/fire_and_forget.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"
#include "widgets/modal_overlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Builds a unit of org-1, the organisation the screens below are opened with. The icon is the
// fixed word "people", which the search test relies on when it expects "people" to find nothing.
// The abbreviation and the image address stay unset, so a test that needs them sets them itself.
Unit unitsTestUnit(const char *id, const char *name, std::optional<QString> description = std::nullopt,
                   std::optional<QString> responsible = std::nullopt, std::optional<QString> phone = std::nullopt) {
    Unit unit;
    unit.id = QString::fromUtf8(id);
    unit.organizationId = QStringLiteral("org-1");
    unit.name = QString::fromUtf8(name);
    unit.icon = QStringLiteral("people");
    unit.description = std::move(description);
    unit.defaultResponsible = std::move(responsible);
    unit.phoneNumber = std::move(phone);
    return unit;
}

// Without a type the layout counts as untyped: it sorts below the divider on the layouts screen.
// Tests that need a home, away or default layout pass the type as the backend's plain word.
RadioPartnerLayout unitsTestLayout(const char *id, const char *name, std::optional<QString> type = std::nullopt) {
    RadioPartnerLayout layout;
    layout.id = QString::fromUtf8(id);
    layout.organizationId = QStringLiteral("org-1");
    layout.name = QString::fromUtf8(name);
    layout.layoutType = std::move(type);
    return layout;
}

// Each test gets its own fake environment, navigator and folder. Time moves by env.fakeClock, so a
// poll runs when a test advances the clock and not by waiting. Writes are checked as text entries
// in env.writes, in the order they were made.
class UnitsScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        coordinator = installSilentRefresh(refresh, env.fakeClock, scope);
        env.navigator = &navigator;
        // This provider is shared by the whole process, so it is set again before each test. A
        // test that turns animations on therefore does not change the one after it. With
        // animations off, pages and indicators take their final look at once and can be checked
        // without waiting.
        widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        navigator.setAnimationsEnabled(false);
        navigator.resize(1280, 720);
        ASSERT_TRUE(files.isValid());
    }
    // Runs while the navigator and the refresh objects are still alive, since gtest destroys the
    // fixture's members after TearDown.
    void TearDown() override { clearRefreshStage(navigator); }
    void useLanguage(const QString &language) {
        // The lambda keeps its own copy of the language, because the provider is called long after
        // this method's argument is gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Makes the page the navigator's root and lets its first load run, so a test can read loaded
    // state straight after the call. Building the page inside the argument means that a language
    // or stored data it should start from must be set before.
    template <typename Page> Page *show(Page *page) {
        navigator.resetTo(page);
        navigator.show();
        drainEvents();
        return page;
    }
    // Fills the file with the letter x, so it is no real image whatever its name says. The tests
    // still expect such files to be accepted, which shows that the editor judges by name and size.
    // The bytes reach the disk when the QFile closes at the return.
    QString fileOfSize(const QString &name, qint64 size) {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }
    // Sets the path and the name and leaves the size alone. The size test then reads the size from
    // the editor's state, so it checks what the editor measured and not what the test handed in.
    PickedFile picked(const QString &path) {
        PickedFile file;
        file.path = path;
        file.name = QFileInfo(path).fileName();
        return file;
    }
    void render(const QString &name) {
        renderAtBothSizes(navigator, name, ShotNaming::width, [] { drainEvents(std::chrono::milliseconds(100)); });
    }
    // Searches from the top window, since a dialog need not be a child of the page that opened it.
    // Hidden overlays are skipped: one that has closed but is not deleted yet would otherwise
    // still count.
    int openDialogs() const {
        int count = 0;
        for (QWidget *widget : navigator.window()->findChildren<widgets::ModalOverlay *>()) {
            count += widget->isVisible() ? 1 : 0;
        }
        return count;
    }

    // Members are destroyed in reverse order, so the navigator and the pages in it go before the
    // coordinator, the refresh object and the environment. The pages are built on a reference to
    // env, so env has to stay declared ahead of the navigator.
    FakeUnitsEnvironment env;
    GlobalDataRefresh refresh;
    std::shared_ptr<DataRefreshCoordinator> coordinator;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
    AppNavigator navigator;
    QTemporaryDir files;
};

} // namespace

TEST(UnitSearch, MatchesAsTypedInNameShortTextResponsibleAndPhoneButNotTheAbbreviation) {
    // The short text holds two spaces on purpose. A search of two spaces is found in "San  1" and
    // one of three is not, which shows that the search text is neither trimmed nor collapsed. The
    // phone likewise matches with its space, "+49 171", but not as "49171".
    Unit unit = unitsTestUnit("u1", "Ärzte Nord", QStringLiteral("San  1"), QStringLiteral("Jana Roth"),
                              QStringLiteral("+49 171 2233"));
    // ZZX occurs in no other field, so a hit could come only from the abbreviation. "Ärzte Nord "
    // with its trailing space guards something similar: it would match if the fields were joined
    // with spaces into one text before searching.
    unit.abbreviation = QStringLiteral("ZZX");
    const struct {
        const char *search;
        bool shown;
    } cases[] = {
        {"", true},     {"ÄRZTE", true},   {"nord", true},    {"san  1", true},       {"  ", true},
        {"   ", false}, {"ROTH", true},    {"+49 171", true}, {"49171", false},       {"ZZX", false},
        {"zzx", false}, {"people", false}, {" Ärzte", false}, {"Ärzte Nord ", false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.search);
        EXPECT_EQ(unitMatchesSearch(unit, QString::fromUtf8(entry.search)), entry.shown);
    }
}

TEST(UnitIcons, AcceptOnlyImagesOfTheImagesBucketAndTakeTheFormatFromTheFileName) {
    // Host b marks an address built from a bucket path, while host x in the cases marks one that
    // was stored whole. The expected value thus shows whether an address was rebuilt or kept as it
    // stood.
    const auto publicUrl = [](QString path) {
        return QStringLiteral("https://b/storage/v1/object/public/images/") + path;
    };
    // A bare path gets its public address, and surrounding spaces and a leading "images/" are
    // dropped first. A whole public address of the images bucket is kept unchanged. Another
    // bucket, a signed address, a path outside units_icons and blank text all give none.
    const struct {
        const char *stored;
        const char *kept; // empty: none
    } addresses[] = {
        {"units_icons/org-1/a.png", "https://b/storage/v1/object/public/images/units_icons/org-1/a.png"},
        {" images/units_icons/org-1/a.png ", "https://b/storage/v1/object/public/images/units_icons/org-1/a.png"},
        {"https://x/storage/v1/object/public/images/units_icons/org-1/a.png",
         "https://x/storage/v1/object/public/images/units_icons/org-1/a.png"},
        {"https://x/storage/v1/object/public/qorv/units_icons/a.png", ""},
        {"https://x/storage/v1/object/sign/images/units_icons/a.png?token=t", ""},
        {"stadium_maps/org-1/map.png", ""},
        {"   ", ""},
    };
    for (const auto &entry : addresses) {
        SCOPED_TRACE(entry.stored);
        const std::optional<QString> kept = normalizeImagesUnitIconUrl(QString::fromUtf8(entry.stored), publicUrl);
        // QString treats null and empty as equal, so one comparison covers both a kept address and
        // none.
        EXPECT_EQ(kept.value_or(QString()), QString::fromUtf8(entry.kept));
    }
    // The part after the last dot of the file name decides, in either case: "a.b.webp" is webp and
    // "logo.JPG" is jpeg. A dot in a folder must not count, so "/home/u/my.icons/logo" is refused
    // although its path contains one.
    const struct {
        const char *name;
        const char *contentType; // empty: refused
    } formats[] = {
        {"logo.png", "image/png"},
        {"logo.JPG", "image/jpeg"},
        {"logo.jpeg", "image/jpeg"},
        {"a.b.webp", "image/webp"},
        {"/home/u/my.icons/logo", ""},
        {"logo.gif", ""},
        {"logo", ""},
        {"/home/u/my.icons/logo.png", "image/png"},
    };
    for (const auto &entry : formats) {
        SCOPED_TRACE(entry.name);
        const std::optional<UnitIconFormat> format = unitIconFormat(QString::fromUtf8(entry.name));
        EXPECT_EQ(format ? format->contentType : QString(), QString::fromUtf8(entry.contentType));
    }
}

TEST_F(UnitsScreensTest, EditorTakesAnImageOfTwoMebibytesAndRefusesOneByteMore) {
    auto *editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), std::nullopt));
    UnitEditState &state = editor->state();
    // The spy records from here on and keeps its entries through the whole test. The oversized
    // file is entry 0, the accepted one adds none, and the file that does not exist is therefore
    // entry 1.
    QSignalSpy failures(&state, &UnitEditState::failed);

    EXPECT_FALSE(state.acceptPickedFile(picked(fileOfSize(QStringLiteral("big.png"), kMaxUnitIconBytes + 1))));
    EXPECT_FALSE(state.pickedFile().has_value());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), widgets::kitText("unitEditTooLarge"));

    // The limit itself is still allowed: kMaxUnitIconBytes passes and one byte more was refused
    // above. Changing the check from "greater than" to "at least" would fail here.
    EXPECT_TRUE(state.acceptPickedFile(picked(fileOfSize(QStringLiteral("exact.png"), kMaxUnitIconBytes))));
    ASSERT_TRUE(state.pickedFile().has_value());
    EXPECT_EQ(state.pickedFile()->size, kMaxUnitIconBytes);

    // A refused file leaves the image picked before.
    EXPECT_FALSE(state.acceptPickedFile(picked(files.filePath(QStringLiteral("missing.png")))));
    EXPECT_EQ(failures.at(1).at(0).toString(), widgets::kitText("unitEditFileNotFound"));
    EXPECT_EQ(QFileInfo(state.pickedFile()->path).fileName(), QStringLiteral("exact.png"));
}

TEST_F(UnitsScreensTest, EditorSavesTrimmedOnlyWhatChangedAndANewUnitWithAnImageAsTwoWrites) {
    // An unchanged existing unit: nothing is written, the editor still reports it saved.
    Unit stored = unitsTestUnit("u1", "Sanitäter", QStringLiteral("San"), std::nullopt, QStringLiteral("0171"));
    stored.abbreviation = QStringLiteral("SAN-OLD");
    auto *editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), stored));
    EXPECT_TRUE(runTask(editor->state().save()));
    EXPECT_EQ(env.writes, QStringList());

    // A change replaces every field and keeps the abbreviation.
    editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), stored));
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->setText(QStringLiteral("  Sanitäter Nord "));
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_phone"))->setText(QStringLiteral("   "));
    EXPECT_TRUE(runTask(editor->state().save()));
    // The part after the last colon is the image address, empty here because this unit has none.
    // The list was not cleared after the first save, so a single entry also confirms that the
    // unchanged unit wrote nothing.
    EXPECT_EQ(env.writes, QStringList{QStringLiteral("update:u1:")});

    // A new unit with an image: the creation, the upload, then the update with its address.
    env.writes.clear();
    editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), std::nullopt));
    // Save stays disabled for an empty name and for one of spaces alone. The spaces around "
    // Ordner " do not block it; they are cut off when saving, which is why the creation below
    // records "Ordner".
    EXPECT_FALSE(editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->isEnabled());
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->setText(QStringLiteral("   "));
    EXPECT_FALSE(editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->isEnabled());
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->setText(QStringLiteral(" Ordner "));
    EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->isEnabled());
    ASSERT_TRUE(editor->state().acceptPickedFile(picked(fileOfSize(QStringLiteral("logo.JPG"), 10))));
    EXPECT_TRUE(runTask(editor->state().save()));
    // The order is forced by the data: the object's path contains the new unit's id, u-new-1,
    // which exists only once the creation has answered, and the update needs the address the
    // upload produced. A change of an existing unit without an image took one write.
    ASSERT_EQ(env.writes.size(), 3);
    EXPECT_EQ(env.writes[0], QStringLiteral("create:Ordner"));
    // Only the start and the end of the object's path are compared, since the part after the
    // unit's id is not fixed by the test. The end shows that the upper-case JPG of the picked file
    // is stored as jpg with the type image/jpeg.
    EXPECT_TRUE(env.writes[1].startsWith(QStringLiteral("upload:units_icons/org-1/unit_u-new-1_")));
    EXPECT_TRUE(env.writes[1].endsWith(QStringLiteral(".jpg:image/jpeg")));
    EXPECT_TRUE(env.writes[2].startsWith(QStringLiteral(
        "update:u-new-1:http://backend/storage/v1/object/public/images/units_icons/org-1/unit_u-new-1_")));
}

TEST_F(UnitsScreensTest, AFailedUploadKeepsTheNewUnitAndTheRetryAddsTheImageWithoutASecondUnit) {
    auto *editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), std::nullopt));
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->setText(QStringLiteral("Ordner"));
    ASSERT_TRUE(editor->state().acceptPickedFile(picked(fileOfSize(QStringLiteral("logo.png"), 10))));
    // The creation succeeds and the upload after it throws, so the unit already exists when the
    // save reports failure. The refused upload leaves no entry in env.writes, which therefore
    // holds the creation alone.
    env.uploadFailure = std::make_exception_ptr(StateError(QStringLiteral("offline")));
    QSignalSpy failures(&editor->state(), &UnitEditState::failed);
    EXPECT_FALSE(runTask(editor->state().save()));
    EXPECT_EQ(env.writes, QStringList{QStringLiteral("create:Ordner")});
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), widgets::kitText("unitEditUploadFailed"));
    EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->isEnabled());
    EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->text(), QStringLiteral("Ordner"));

    // This failure lasts until the test clears it. The second save on the same editor must
    // remember the unit it created: the three writes in total are the one creation, then the
    // upload and the update. A second "create:" would mean a duplicate unit.
    env.uploadFailure = nullptr;
    EXPECT_TRUE(runTask(editor->state().save()));
    ASSERT_EQ(env.writes.size(), 3);
    EXPECT_EQ(env.writes.filter(QStringLiteral("create:")).size(), 1);
    EXPECT_TRUE(env.writes[2].startsWith(QStringLiteral("update:u-new-1:http")));
}

TEST_F(UnitsScreensTest, ALostRightShowsOneDialogAndAReturnedRightLoadsOnce) {
    // Stored as beta, then Alpha, so that Alpha in first place below shows that the state sorts
    // the units and does not keep the order they were read in.
    env.local = {unitsTestUnit("u2", "beta"), unitsTestUnit("u1", "Alpha")};
    auto *screen = show(new UnitsScreen(env, QStringLiteral("org-1"), QString()));
    UnitsState &state = screen->state();
    EXPECT_EQ(env.lastAction, QStringLiteral("createUnit"));
    ASSERT_TRUE(state.mayManage());
    EXPECT_EQ(env.unitReads, 1);
    ASSERT_EQ(state.shownUnits().size(), 2u);
    EXPECT_EQ(state.shownUnits()[0].name, QStringLiteral("Alpha"));
    QSignalSpy lost(&state, &UnitsState::permissionLost);

    env.permitted = false;
    // Each advance makes one poll due and the drain lets its answer arrive before the next. That
    // gives four questions in all, one on opening and three here, yet the loss is reported once,
    // because only the change from allowed to refused counts and not each refusal.
    for (int tick = 0; tick < 3; ++tick) {
        env.fakeClock.advance(std::chrono::milliseconds(UnitsState::kPermissionPollMs));
        drainEvents();
    }
    EXPECT_EQ(env.rightsQuestions, 4);
    EXPECT_EQ(lost.size(), 1);
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(screen->findChild<QStackedWidget *>(QStringLiteral("unitsModes"))->currentIndex(), 1);

    env.permitted = true;
    // The right is back for two polls, but the units are read once more, from 1 to 2. The load
    // hangs on the right returning, so later polls with the same answer must not add reads or
    // report another loss.
    env.fakeClock.advance(std::chrono::milliseconds(UnitsState::kPermissionPollMs));
    env.fakeClock.advance(std::chrono::milliseconds(UnitsState::kPermissionPollMs));
    drainEvents();
    EXPECT_EQ(env.unitReads, 2);
    EXPECT_EQ(lost.size(), 1);
}

TEST_F(UnitsScreensTest, UnitsScreenSearchesDeletesAfterConfirmationAndCopiesThePhone) {
    env.local = {unitsTestUnit("u1", "Ordner", QStringLiteral("ORD")),
                 unitsTestUnit("u2", "Sanitäter", std::nullopt, std::nullopt, QStringLiteral("0171 555"))};
    auto *screen = show(new UnitsScreen(env, QStringLiteral("org-1"), QStringLiteral("m1")));
    screen->findChild<QLineEdit *>(QStringLiteral("units_search"))->setText(QStringLiteral("xyz"));
    drainEvents();
    // A search without a hit shows this panel, and it must hold no button at all.
    auto *none = screen->findChild<QWidget *>(QStringLiteral("unitsNoneFound"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->findChildren<QPushButton *>().size(), 0);
    screen->findChild<QLineEdit *>(QStringLiteral("units_search"))->setText(QStringLiteral("0171"));
    drainEvents();
    ASSERT_EQ(screen->state().shownUnits().size(), 1u);
    ASSERT_NE(screen->findChild<QWidget *>(QStringLiteral("unit_card_u2")), nullptr);
    // The chip is looked up inside the card of u2 because its object name is not tied to a unit,
    // unlike the card's own name.
    screen->findChild<QWidget *>(QStringLiteral("unit_card_u2"))
        ->findChild<QPushButton *>(QStringLiteral("unitPhoneChip"))
        ->click();
    EXPECT_EQ(env.clipboard, QStringList{QStringLiteral("0171 555")});
    screen->findChild<QLineEdit *>(QStringLiteral("units_search"))->clear();
    drainEvents();
    EXPECT_EQ(screen->state().shownUnits().size(), 2u);

    // Cancelled: nothing; confirmed: the deletion is stored.
    bool done = false;
    // The lambda is a coroutine that captures by reference, and its captures live in the closure
    // and not in the coroutine's frame. It needs this named variable, which outlives the wait for
    // the dialog; a temporary lambda would be gone when the coroutine resumes.
    auto cancelling = [&]() -> QCoro::Task<void> {
        co_await screen->state().confirmAndDelete(QStringLiteral("u1"));
        done = true;
    };
    // confirmAndDelete waits for the user's answer, so running it to its end here would block
    // before the test could press a button. It is started without waiting, and done shows
    // afterwards that cancelling let it finish.
    fireAndForget(cancelling(), QStringLiteral("test"), QStringLiteral("delete"));
    drainEvents();
    ASSERT_EQ(openDialogs(), 1);
    auto *cancel = navigator.window()->findChild<QPushButton *>(QStringLiteral("app_confirm_cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    drainEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(env.writes, QStringList());
    // Calls the deletion itself without going through the dialog, so this part covers the write
    // and not the confirm button.
    EXPECT_TRUE(runTask(screen->state().deleteUnit(env.local[0])));
    EXPECT_EQ(env.writes, QStringList{QStringLiteral("delete:u1")});
}

TEST(LayoutCards, HomeLeadsTheTypedLayoutsAndTheUntypedFollowByName) {
    const std::vector<RadioPartnerLayout> loaded{
        unitsTestLayout("a", "Auswärts", QStringLiteral("away")),    unitsTestLayout("b", "beta"),
        unitsTestLayout("d", "Standard", QStringLiteral("default")), unitsTestLayout("c", "Alpha"),
        unitsTestLayout("h", "Heim", QStringLiteral("home")),        unitsTestLayout("c2", "alpha")};
    // Home comes first although it was loaded fifth, and beta goes from the front of the untyped
    // layouts to their end. The "|" put between the two lists makes a layout that lands in the
    // wrong list show up in the comparison.
    const SortedLayouts sorted = sortLayoutsForCards(loaded);
    QStringList order;
    for (const auto &layout : sorted.typed) {
        order.append(layout.id);
    }
    order.append(QStringLiteral("|"));
    for (const auto &layout : sorted.untyped) {
        order.append(layout.id);
    }
    EXPECT_EQ(order.join(QLatin1Char(',')), QStringLiteral("h,a,d,|,c,c2,b"));
}

// The layout cards from top to bottom, with "|" where the divider stands.
QStringList layoutCardOrder(QWidget *screen) {
    // Positions are valid only after pending layout work has run, so the events are drained before
    // any is read.
    drainEvents();
    std::vector<std::pair<int, QString>> shown;
    for (QWidget *widget : screen->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        // Asks whether the widget would show if the screen did, so a hidden divider or card is
        // left out without depending on the window itself being visible.
        if (!widget->isVisibleTo(screen)) {
            continue;
        }
        if (name.startsWith(QStringLiteral("layoutCard_"))) {
            shown.emplace_back(widget->mapTo(screen, QPoint()).y(), name.mid(int(qstrlen("layoutCard_"))));
        } else if (name == QStringLiteral("layoutsDivider")) {
            shown.emplace_back(widget->mapTo(screen, QPoint()).y(), QStringLiteral("|"));
        }
    }
    // findChildren follows the object tree and not the screen, so the order from top to bottom
    // comes from the y values collected above.
    std::sort(shown.begin(), shown.end());
    QStringList order;
    for (const auto &[top, id] : shown) {
        order << id;
    }
    return order;
}

TEST_F(UnitsScreensTest, LayoutsScreenMarksOneHomeLayoutKeepsQuietReloadsStillAndStopsAtFive) {
    env.layouts = {unitsTestLayout("l1", "A", QStringLiteral("home")), unitsTestLayout("l2", "B")};
    auto *screen = show(new RadioPartnerLayoutsScreen(env, QStringLiteral("org-1"), QStringLiteral("m1")));
    RadioPartnerLayoutsState &state = screen->state();
    EXPECT_EQ(env.lastAction, QStringLiteral("write:radio_partner_layouts"));
    EXPECT_EQ(layoutCardOrder(screen), (QStringList{QStringLiteral("l1"), QStringLiteral("|"), QStringLiteral("l2")}));

    // Only one layout may be home, so the old mark is cleared before the new one is set; the two
    // writes must come in this order. As a result l1 loses its type and moves below the divider
    // while l2 takes the top place.
    runTask(state.setLayoutType(QStringLiteral("l2"), QStringLiteral("home")));
    EXPECT_EQ(env.writes, (QStringList{QStringLiteral("clearType:home"), QStringLiteral("type:l2:home")}));
    EXPECT_EQ(layoutCardOrder(screen), (QStringList{QStringLiteral("l2"), QStringLiteral("|"), QStringLiteral("l1")}));

    // The poll's quiet reload of the same list rebuilds nothing; a renamed layout shows.
    const int rebuilds = state.rebuilds();
    env.fakeClock.advance(std::chrono::milliseconds(RadioPartnerLayoutsState::kPermissionPollMs));
    drainEvents();
    EXPECT_EQ(state.rebuilds(), rebuilds);
    // Changes the stored list behind the screen's back, so the next poll finds a difference.
    // Exactly one more rebuild is expected, compared with none for the poll before.
    env.layouts[1].name = QStringLiteral("A (neu)");
    env.fakeClock.advance(std::chrono::milliseconds(RadioPartnerLayoutsState::kPermissionPollMs));
    drainEvents();
    EXPECT_EQ(state.rebuilds(), rebuilds + 1);

    for (int i = 3; i <= 5; ++i) {
        // qPrintable points into a temporary that lives until the end of this statement. That is
        // long enough, because unitsTestLayout converts the text to a QString before it returns.
        // Three more layouts bring the two from the start to the limit of five.
        env.layouts.push_back(unitsTestLayout(qPrintable(QStringLiteral("l%1").arg(i)), "X"));
    }
    runTask(state.loadLayouts(true));
    EXPECT_FALSE(screen->findChild<QPushButton *>(QStringLiteral("layoutsAdd"))->isEnabled());
    useLanguage(QStringLiteral("de"));
    runTask(state.loadLayouts(true));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("layoutsCount"))->text(), QStringLiteral("5 von 5 Layouts"));
    const int depth = navigator.depth();
    // Called directly, since the button is disabled by now. The unchanged depth shows that the
    // method checks the limit itself and opens no wizard.
    screen->createNewLayout();
    EXPECT_EQ(navigator.depth(), depth);
}

// Placed partners keep their slot; the others get the next free one after the highest, in the
// order of selection. With nothing placed, seven partners take 0 to 5 and then 8, passing over 6
// and 7. With b at 9, a gets 10 and c gets 11. After 31 comes 32: the function sets no upper
// limit, so the save has to check it.
TEST(LayoutWizardPositions, UnplacedPartnersFollowTheHighestSlotPassingOverTheReservedOnes) {
    const QStringList seven{"a", "b", "c", "d", "e", "f", "g"};
    const struct {
        QStringList selected;
        QHash<QString, qint64> placed;
        QList<qint64> expected;
    } cases[] = {
        {seven, {}, {0, 1, 2, 3, 4, 5, 8}},  {{"a", "b", "c", "d"}, {{"a", 0}, {"b", 1}, {"c", 2}}, {0, 1, 2, 3}},
        {{"a", "b"}, {{"a", 5}}, {5, 8}},    {{"a", "b", "c"}, {{"b", 9}}, {10, 9, 11}},
        {{"a", "b"}, {{"a", 31}}, {31, 32}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.selected.join(QLatin1Char(',')).toStdString());
        QList<qint64> positions;
        for (const auto &[id, position] : wizardSavePositions(entry.selected, entry.placed)) {
            positions.append(position);
        }
        EXPECT_EQ(positions, entry.expected);
    }
}

TEST_F(UnitsScreensTest, WizardRefusesAThirtyFirstPartnerAndASlotPastTheLastPageBeforeAnyWrite) {
    for (int i = 0; i < 31; ++i) {
        // The number is padded to two digits so that sorting by text gives the same order as
        // sorting by number.
        env.local.push_back(unitsTestUnit(qPrintable(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'))),
                                          qPrintable(QStringLiteral("Unit %1").arg(i, 2, 10, QLatin1Char('0')))));
    }
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
    RadioPartnerLayoutWizardState &state = wizard->state();
    QSignalSpy infos(&state, &RadioPartnerLayoutWizardState::info);
    for (const Unit &unit : env.local) {
        state.toggleUnit(unit.id);
    }
    // Thirty-one toggles leave 30 selected: the last one is turned away with a single message, and
    // the partners chosen before it stay.
    EXPECT_EQ(state.selectedUnitIds().size(), kMaxLayoutUnits);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos.at(0).at(0).toString(), widgets::kitText("wizardUnitsMaximum").arg(30));

    // A partner at the last slot pushes an unplaced one past the pages: refused, nothing written.
    state.setLayoutName(QStringLiteral("Voll"));
    std::vector<GameUnit> back;
    GameUnit last;
    last.unitId = state.selectedUnitIds().first();
    last.position = 31;
    back.push_back(last);
    state.applyPositioning(back);
    // The empty write list matters as much as the refusal. If the slots were checked after the
    // layout had been created, a layout without partners would be left behind.
    EXPECT_FALSE(runTask(state.saveLayout()));
    EXPECT_EQ(env.writes, QStringList());
}

TEST_F(UnitsScreensTest, WizardStepsCheckTheNameAndARetriedCreateFillsTheLayoutItMade) {
    env.layouts = {unitsTestLayout("l1", "standard")};
    env.local = {unitsTestUnit("u1", "Ordner"), unitsTestUnit("u2", "Sanitäter")};
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
    RadioPartnerLayoutWizardState &state = wizard->state();
    // Names are compared without regard to case but with their spaces. "Standard" clashes with the
    // stored "standard", while "Standard " passes and is later created with its trailing space.
    state.setLayoutName(QStringLiteral("Standard"));
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    state.setLayoutName(QStringLiteral("Standard "));
    EXPECT_TRUE(wizard->nextButton()->isEnabled());
    runTask(state.nextStep());
    EXPECT_EQ(state.currentStep(), 1);
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    // The order of the clicks decides the slots: u2 is chosen first and is sent with slot 0, u1
    // follows with 1, whatever the order of the tiles.
    static_cast<QPushButton *>(wizard->unitTile(QStringLiteral("u2")))->click();
    static_cast<QPushButton *>(wizard->unitTile(QStringLiteral("u1")))->click();
    runTask(state.nextStep());
    runTask(state.nextStep());
    EXPECT_EQ(state.currentStep(), 3);

    // The test sets this failure once and does not clear it, yet the second save succeeds, so it
    // applies to one call. The refused call is still recorded, which is why "positions:l-new-2"
    // appears twice. The single "createLayout" shows that the retry reuses the layout made by the
    // first attempt.
    env.positionsFailure = std::make_exception_ptr(StateError(QStringLiteral("lost")));
    EXPECT_FALSE(runTask(state.saveLayout()));
    EXPECT_EQ(state.currentStep(), 3);
    EXPECT_TRUE(runTask(state.saveLayout()));
    EXPECT_EQ(env.writes, (QStringList{QStringLiteral("createLayout:Standard "), QStringLiteral("positions:l-new-2"),
                                       QStringLiteral("positions:l-new-2")}));
    ASSERT_EQ(env.sentPositions.size(), 2);
    EXPECT_EQ(env.sentPositions[1], (radio_slots::UnitPositions{{QStringLiteral("u2"), 0}, {QStringLiteral("u1"), 1}}));
}

TEST_F(UnitsScreensTest, EditWizardStartsFromTheStoredLayoutAndDropsPartnersLeftWithoutASlot) {
    env.local = {unitsTestUnit("u1", "Ordner"), unitsTestUnit("u2", "Sanitäter"), unitsTestUnit("u3", "Technik")};
    RadioPartnerLayout layout = unitsTestLayout("l1", "Heim", QStringLiteral("home"));
    env.layouts = {layout};
    // Stored with u2 at slot 8 ahead of u1 at slot 0, so that the selection u1, u2 below shows the
    // wizard ordering partners by slot and not by the order they were read in.
    RadioPartnerLayoutUnit first{QStringLiteral("e1"), QStringLiteral("l1"), QStringLiteral("u2"), 8, {}};
    RadioPartnerLayoutUnit second{QStringLiteral("e2"), QStringLiteral("l1"), QStringLiteral("u1"), 0, {}};
    env.layoutUnits = {first, second};
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), layout));
    RadioPartnerLayoutWizardState &state = wizard->state();
    EXPECT_EQ(state.selectedUnitIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
    EXPECT_FALSE(state.hasUnsavedChanges());
    // The layout being edited is left out of the name check; otherwise its own name would block
    // every save that does not rename it.
    EXPECT_FALSE(state.isLayoutNameExists(QStringLiteral("HEIM")));
    EXPECT_EQ(state.positioningId(), QStringLiteral("layout-l1"));

    const std::vector<GameUnit> entries = state.positioningEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].position, 8);
    // Hands back u2 alone, moved from 8 to 3. A partner absent from the returned entries counts as
    // taken off the layout, so u1 leaves the selection and is not sent.
    std::vector<GameUnit> back{entries[1]};
    back[0].position = 3;
    state.applyPositioning(back);
    EXPECT_EQ(state.selectedUnitIds(), QStringList{QStringLiteral("u2")});
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_TRUE(runTask(state.saveLayout()));
    // The rename is written even though the name is unchanged, and it comes before the positions.
    EXPECT_EQ(env.writes, (QStringList{QStringLiteral("rename:l1:Heim"), QStringLiteral("positions:l1")}));
    EXPECT_EQ(env.sentPositions[0], (radio_slots::UnitPositions{{QStringLiteral("u2"), 3}}));
}

TEST_F(UnitsScreensTest, WizardReloadsOnANoticeWhileUntouchedAndOffersTheReloadOnceSomethingIsEntered) {
    env.local = {unitsTestUnit("u1", "Ordner")};
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
    RadioPartnerLayoutWizardState &state = wizard->state();
    auto *boundary = wizard->findChild<DataRefreshBoundary *>();
    ASSERT_TRUE(boundary);
    ASSERT_EQ(state.availableUnits().size(), 1u);

    // Untouched: a unit added elsewhere shows at once.
    env.local.push_back(unitsTestUnit("u2", "Sanitäter"));
    coordinator->invalidateCurrent({DataRefreshArea::units}, std::nullopt);
    ASSERT_TRUE(pollUntil([&] { return state.availableUnits().size() == 2u; }, std::chrono::seconds(30)));
    EXPECT_FALSE(boundary->bannerVisible());

    // With a name typed the notice only offers the reload; taking it keeps the name and selection.
    state.setLayoutName(QStringLiteral("Pokal"));
    state.toggleUnit(QStringLiteral("u1"));
    env.local.push_back(unitsTestUnit("u3", "Technik"));
    // Kept to tell an offered reload from one that has run: with input in the wizard the notice
    // may raise the banner but must not read the units again. The notice is for the stadium area,
    // which this wizard follows as well as units.
    const int readsBefore = env.unitReads;
    coordinator->invalidateCurrent({DataRefreshArea::stadium}, std::nullopt);
    drainEvents();
    EXPECT_EQ(env.unitReads, readsBefore);
    EXPECT_TRUE(boundary->bannerVisible());
    EXPECT_EQ(boundary->actionButton()->text(), QStringLiteral("Neu laden"));
    render(QStringLiteral("layout_wizard_banner_de"));
    boundary->actionButton()->click();
    // Waits for the end of loading as well as for the third unit, since the banner, the name and
    // the selection are checked only after the reload has settled.
    ASSERT_TRUE(
        pollUntil([&] { return state.availableUnits().size() == 3u && !state.isLoading(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(boundary->bannerVisible());
    EXPECT_EQ(state.layoutName(), QStringLiteral("Pokal"));
    EXPECT_EQ(wizard->nameField()->text(), QStringLiteral("Pokal"));
    EXPECT_EQ(state.selectedUnitIds(), QStringList{QStringLiteral("u1")});

    // A notice of another area does nothing.
    coordinator->invalidateCurrent({DataRefreshArea::games}, std::nullopt);
    drainEvents();
    EXPECT_FALSE(boundary->bannerVisible());
}

TEST_F(UnitsScreensTest, EditWizardsReloadFromTheBannerStartsAgainFromTheStoredLayout) {
    env.local = {unitsTestUnit("u1", "Ordner")};
    RadioPartnerLayout layout = unitsTestLayout("l1", "Heim");
    env.layouts = {layout};
    env.layoutUnits = {{QStringLiteral("e1"), QStringLiteral("l1"), QStringLiteral("u1"), 0, {}}};
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), layout));
    RadioPartnerLayoutWizardState &state = wizard->state();
    auto *boundary = wizard->findChild<DataRefreshBoundary *>();
    ASSERT_TRUE(boundary);
    // An edit differs from a new layout here. The typed name survives the notice, but taking the
    // reload drops it and returns to the stored "Heim", with no unsaved changes left.
    state.setLayoutName(QStringLiteral("Heim neu"));
    coordinator->invalidateCurrent({DataRefreshArea::units}, std::nullopt);
    drainEvents();
    EXPECT_TRUE(boundary->bannerVisible());
    EXPECT_EQ(state.layoutName(), QStringLiteral("Heim neu"));
    boundary->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return !boundary->bannerVisible() && !state.isLoading(); }, std::chrono::seconds(30)));
    EXPECT_EQ(state.layoutName(), QStringLiteral("Heim"));
    EXPECT_FALSE(state.hasUnsavedChanges());
}

TEST_F(UnitsScreensTest, WizardShowsTheBackendsLimitsInTheCataloguesWordsAndKeepsTheInput) {
    env.local = {unitsTestUnit("u1", "Ordner")};
    struct Case {
        QString code;
        QString message;
    };
    const std::vector<Case> cases{
        {RadioPartnerLayoutService::kNameTakenCode, QStringLiteral("Ein Layout mit diesem Namen existiert bereits")},
        {RadioPartnerLayoutService::kLimitCode, QStringLiteral("Maximal 5 Layouts erlaubt")},
        {QStringLiteral("something_else"), QStringLiteral("Ein Fehler ist aufgetreten")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // The last pass stored a layout named POKAL. Left in place, it would make the name "Pokal"
        // clash at the first step, and the wizard would not reach the save this test is about.
        env.layouts.clear();
        env.writes.clear();
        auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
        RadioPartnerLayoutWizardState &state = wizard->state();
        state.setLayoutName(QStringLiteral("Pokal"));
        runTask(state.nextStep());
        state.toggleUnit(QStringLiteral("u1"));
        runTask(state.nextStep());
        runTask(state.nextStep());
        ASSERT_EQ(state.currentStep(), 3);
        // Another device stored the name meanwhile; the backend refuses this one.
        env.layouts = {unitsTestLayout("l9", "POKAL")};
        // The second argument is the code that picks the message; the text "refused" must not
        // reach the user. A code the wizard does not know gives the general message.
        env.layoutWriteFailure = std::make_exception_ptr(StateError(QStringLiteral("refused"), c.code));
        QSignalSpy failures(&state, &RadioPartnerLayoutWizardState::failed);
        EXPECT_FALSE(runTask(state.saveLayout()));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0][0].toString(), c.message);
        EXPECT_EQ(state.currentStep(), 3);
        // Loading has to end after a failure as well, so that the user can try again with the name
        // and the partners still in place.
        EXPECT_FALSE(state.isLoading());
        EXPECT_EQ(state.layoutName(), QStringLiteral("Pokal"));
        EXPECT_EQ(state.selectedUnitIds(), QStringList{QStringLiteral("u1")});
        // Only a taken name makes the name step learn of the other layout.
        EXPECT_EQ(state.isLayoutNameExists(QStringLiteral("Pokal")),
                  c.code == RadioPartnerLayoutService::kNameTakenCode);
    }
}

TEST_F(UnitsScreensTest, StepIndicatorGrowsTheCurrentCircleAndAnimatesOnlyWhileAnimationsRun) {
    env.local = {unitsTestUnit("u1", "Ordner")};
    auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
    WizardStepIndicator *indicator = wizard->stepIndicator();
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->focusPolicy(), Qt::NoFocus);
    // The circle of the current step measures 40 and the others 32, so one step forward swaps the
    // two values.
    EXPECT_EQ(indicator->circleDiameter(0), 40);
    EXPECT_EQ(indicator->circleDiameter(1), 32);
    wizard->state().setLayoutName(QStringLiteral("Pokal"));
    runTask(wizard->state().nextStep());
    // Animations are off here: the new look is there at once.
    EXPECT_EQ(indicator->currentStep(), 1);
    EXPECT_FALSE(indicator->animating());
    EXPECT_EQ(indicator->circleDiameter(0), 32);
    EXPECT_EQ(indicator->circleDiameter(1), 40);
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Funkpartner wählen"));

    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return true; });
    // No events are processed between this call and the checks, so the animation has started but
    // not moved. The step has already changed to 0 while the circles still show the sizes of step
    // 1.
    wizard->state().previousStep();
    EXPECT_EQ(indicator->currentStep(), 0);
    EXPECT_TRUE(indicator->animating());
    // The change starts from the old look.
    EXPECT_EQ(indicator->circleDiameter(0), 32);
    EXPECT_EQ(indicator->circleDiameter(1), 40);

    // Turned off again, the next step takes its look at once and the running change stops.
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    runTask(wizard->state().nextStep());
    EXPECT_FALSE(indicator->animating());
    EXPECT_EQ(indicator->circleDiameter(0), 32);
    EXPECT_EQ(indicator->circleDiameter(1), 40);
}

TEST_F(UnitsScreensTest, EditorHeaderStandsBesideThePreviewFrom640PixelsAndAboveItBelow) {
    auto *editor = show(new UnitEditScreen(env, QStringLiteral("org-1"), std::nullopt));
    auto *header = editor->findChild<QWidget *>(QStringLiteral("unitEditHeader"));
    auto *preview = editor->findChild<QWidget *>(QStringLiteral("unitEditPreview"));
    ASSERT_TRUE(header && preview);
    struct Case {
        int width;
        bool beside;
    };
    // Goes from wide to narrow and back to wide, so the header has to change its arrangement in
    // both directions. The limit of 640 applies to the header's own width, not to the window's.
    for (const Case c : {Case{1280, true}, Case{560, false}, Case{1920, true}}) {
        SCOPED_TRACE(c.width);
        navigator.resize(c.width, 720);
        ASSERT_TRUE(pollUntil([&] { return editor->headerSideBySide() == c.beside; }, std::chrono::seconds(30)));
        drainEvents();
        // The preview's place is worked out in the header's coordinates, so the checks hold
        // wherever the header sits on the page. The drain before it lets the new arrangement take
        // its final geometry.
        const QRect shown(preview->mapTo(header, QPoint(0, 0)), preview->size());
        if (c.beside) {
            EXPECT_GE(header->width(), 640);
            EXPECT_GT(shown.left(), header->width() / 2) << "the preview stands right of the texts";
        } else {
            EXPECT_LT(header->width(), 640);
            // Two pixels of tolerance absorb the rounding of the halved widths.
            EXPECT_NEAR(shown.center().x(), header->width() / 2, 2) << "the preview stands centred";
            EXPECT_LT(shown.top(), 40) << "above the texts";
            if (const QByteArray dir = qgetenv("QUORVEL_RENDER_DIR"); !dir.isEmpty()) {
                navigator.grab().save(
                    QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("unit_edit_narrow.png")));
            }
        }
    }
}

TEST_F(UnitsScreensTest, PagesPassTheAccessibilityWalkInBothLanguages) {
    Unit withIcon =
        unitsTestUnit("u1", "Ordner", QStringLiteral("ORD"), QStringLiteral("Jana Roth"), QStringLiteral("0171 555"));
    env.local = {withIcon, unitsTestUnit("u2", "Sanitäter")};
    env.layouts = {unitsTestLayout("l1", "Heimspiele", QStringLiteral("home")),
                   unitsTestLayout("l2", "Pokalrunde", QStringLiteral("default")), unitsTestLayout("l3", "Test")};
    // These texts come from the stored units and layouts and read the same in both languages, so
    // they are handed to the walk apart from the language being checked.
    QStringList data{QStringLiteral("Ordner"),     QStringLiteral("Sanitäter"), QStringLiteral("Heimspiele"),
                     QStringLiteral("Pokalrunde"), QStringLiteral("Test"),      QStringLiteral("ORD")};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        // Set before the pages are built, so each page of this pass is created in the language it
        // is checked for.
        useLanguage(language);
        show(new UnitsScreen(env, QStringLiteral("org-1"), QStringLiteral("m1")));
        // The faults are joined into one text and compared with an empty one, so a failure prints
        // them all instead of just their number.
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator).join(QLatin1Char('\n')).toStdString(), "");
        render(QStringLiteral("units_") + language);
        show(new UnitEditScreen(env, QStringLiteral("org-1"), withIcon));
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator).join(QLatin1Char('\n')).toStdString(), "");
        render(QStringLiteral("unit_edit_") + language);
        show(new RadioPartnerLayoutsScreen(env, QStringLiteral("org-1"), QStringLiteral("m1")));
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator).join(QLatin1Char('\n')).toStdString(), "");
        render(QStringLiteral("layouts_") + language);
        // Each layout card holds its glyph's box and both its lines whole.
        for (const char *id : {"l1", "l2", "l3"}) {
            auto *card = navigator.findChild<QWidget *>(QStringLiteral("layoutCard_") + QLatin1String(id));
            ASSERT_NE(card, nullptr) << id;
            EXPECT_GE(card->height(), card->layout()->minimumSize().height()) << id;
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // The visible region is what remains after clipping by the card and its parents.
                // If it is smaller than the label's own rectangle, part of a line is cut off,
                // which the height check above would not show for a single label.
                EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect())
                    << id << " " << label->text().toStdString();
            }
        }
        auto *wizard = show(new RadioPartnerLayoutWizard(env, QStringLiteral("org-1"), std::nullopt));
        // Differs from the stored "Pokalrunde", because a name already taken leaves the next
        // button disabled. The wizard is walked at its second step, and the typed name joins the
        // data texts for that walk.
        wizard->state().setLayoutName(QStringLiteral("Pokalrunde 2"));
        runTask(wizard->state().nextStep());
        EXPECT_EQ(AccessibilityWalk({language, data + QStringList{QStringLiteral("Pokalrunde 2")}})
                      .faults(&navigator)
                      .join(QLatin1Char('\n'))
                      .toStdString(),
                  "");
        render(QStringLiteral("layout_wizard_") + language);
    }
}
