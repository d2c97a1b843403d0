// The console's overview, organisation, game and member screens over a fixture of rows: what a
// screen reader meets in both languages, how a refused or queued save is told, and (with
// QUORVEL_ADMIN_SHOTS naming a folder) pictures of each screen at 1280x720 and 1920x1080.

#include "admin_screen_test.h"
#include "screens/admin/admin_confirm_dialog.h"
#include "screens/admin/admin_form_scaffold.h"
#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_members_screen.h"
#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/admin_overview_tab.h"
#include "screens/admin/admin_records.h"
#include "screens/core/app_navigator.h"
#include "services/accounts/account_session.h"
#include "support/accessibility_walk.h"
#include "support/contrast_probe.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::test;

namespace {

// Builds one table row. Nested braces become a nested object, so {"organizations", {{"name", "FC
// Example"}}} gives the row a joined club {"name": "FC Example"}. Columns not listed are simply
// absent, which differs from a column set to nullptr.
Json recordsScreensRow(std::initializer_list<std::pair<const char *, Json>> values) {
    Json object = Json::object();
    for (const auto &[key, value] : values) {
        object[key] = value;
    }
    return object;
}

// Answers by table name alone and ignores the filters. Any club or game that a screen asks for
// gets all rows of the table, so the figures of the tests follow from how many rows are seeded.
class RecordsScreensRows final : public AdminRowSource {
public:
    QHash<QString, std::vector<Json>> tables;
    QCoro::Task<std::vector<Json>> select(AdminRowQuery query) override { co_return tables.value(query.table); }
};

// One object stands in for both the console's environment and its record access. Reads come from
// `rows` and `club`; a write through updateOrganization is noted in `saved` but changes neither of
// them, so a later read still gives the old data.
class RecordsScreensConsole final : public AdminConsoleEnvironment, public AdminRecords {
public:
    // The preferences file lies in the given folder. `rows` is declared above the two services
    // that are built from it, so it exists when they are constructed; keep that order when members
    // are moved.
    explicit RecordsScreensConsole(const QString &folder)
        : prefs(folder + QStringLiteral("/prefs.json")), ops(rows), figuresService(rows) {
        // The same row feeds `club` and the organisations table, so a screen handed the club and a
        // screen that reads it agree.
        const Json clubRow = recordsScreensRow({{"id", "c0000000-0000-4000-8000-000000000001"},
                                                {"organization_id", "4711"},
                                                {"name", "FC Example"},
                                                {"abbreviation", "FCE"},
                                                {"responsible_person", "Dana Lead"},
                                                {"email", "lead@example.org"},
                                                {"primary_color", "#ffd500"},
                                                {"secondary_color", "#ffffff"},
                                                {"created_at", "2024-01-01T10:00:00Z"},
                                                {"updated_at", "2024-01-01T10:00:00Z"},
                                                {"privacy_policy_accepted_at", "2024-03-01T10:00:00Z"}});
        club = Organization::fromJson(clubRow);
        rows.tables[QStringLiteral("organizations")] = {clubRow};
        // The row takes its club from club.id, so `club` has to be parsed before it. It counts as
        // one game and one completed game in the club's figures.
        rows.tables[QStringLiteral("games")] = {recordsScreensRow({{"id", "g1"},
                                                                   {"organization_id", club.id.toStdString()},
                                                                   {"home_team", "FC Example"},
                                                                   {"guest_team", "SV Nord"},
                                                                   {"game_date", "2024-05-01"},
                                                                   {"game_time", "18:30:00"},
                                                                   {"location", "Arena"},
                                                                   {"status", "fulltime"},
                                                                   {"home_score", 2},
                                                                   {"guest_score", 1},
                                                                   {"kickoff_at", "2024-05-01T16:30:00Z"},
                                                                   {"full_time_at", "2024-05-01T18:21:00Z"},
                                                                   {"organizations", {{"name", "FC Example"}}}})};
        // Two kinds of account: a club member with a number and a phone, and a private one with an
        // e-mail address and "-" for a club. Tests take rows by position, so tables["members"][1]
        // must stay the private account.
        rows.tables[QStringLiteral("members")] = {recordsScreensRow({{"id", "m1"},
                                                                     {"first_name", "Dana"},
                                                                     {"last_name", "Lead"},
                                                                     {"member_number", "4711-1"},
                                                                     {"account_type", "club"},
                                                                     {"phone_e164", "+4917012345678"},
                                                                     {"organizations", {{"name", "FC Example"}}}}),
                                                  recordsScreensRow({{"id", "m2"},
                                                                     {"first_name", "Pia"},
                                                                     {"last_name", "Privat"},
                                                                     {"account_type", "private"},
                                                                     {"email", "pia@example.org"},
                                                                     {"organizations", {{"name", "-"}}}})};
        // 3 * 1024 * 1024 is 3,145,728 bytes, which the game screen shows as 3.00 MB and the
        // club's figures as image bytes. The row names no game, which makes no difference since
        // reads aren't filtered.
        rows.tables[QStringLiteral("game_files")] = {
            recordsScreensRow({{"file_size", 3 * 1024 * 1024}, {"file_type", "image/png"}})};
    }

    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    FakeClock fakeClock;
    RecordsScreensRows rows;
    SupabaseAdminOpsService ops;
    AdminFiguresService figuresService;
    Organization club;
    // An error to answer organisation saves with; null lets them through. Member writes don't look
    // at it.
    std::exception_ptr refuse;
    // Passed on as the outcome of an accepted write: true tells the screen that the change waits
    // on the device and has not reached the backend.
    bool queue = false;
    std::vector<outbox_org::OrganizationChanges> saved;

    PreferencesStore &preferences() override { return prefs; }
    AccountSession &account() override { return accountSession; }
    Clock &clock() override { return fakeClock; }
    QCoro::Task<void> ensureStartupSessionRestored() override { co_return; }
    std::optional<QString> currentUserId() const override { return QStringLiteral("user-1"); }
    std::optional<QString> currentUserEmail() const override { return QStringLiteral("admin@quorvel.local"); }
    QCoro::Task<std::optional<Member>> memberByAuthId(QString) override { co_return std::nullopt; }
    QCoro::Task<Organization> organization(QString) override {
        Organization copy = club;
        co_return copy;
    }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<void> verifyCurrentPassword(QString) override { co_return; }
    QCoro::Task<void> setNewPassword(QString) override { co_return; }
    QCoro::Task<void> logPageView(QString) override { co_return; }
    QCoro::Task<void> resolveEnvironment() override { co_return; }
    QString appVersion() const override { return QStringLiteral("1.4.9"); }
    SupabaseAdminOpsService &adminOps() override { return ops; }
    AdminRecords *records() override { return this; }
    QWidget *startScreen() override { return new QWidget; }
    QWidget *membersHome(QString, QString) override { return new QWidget; }
    QWidget *signInScreen() override { return new QWidget; }
    QWidget *switchAccountScreen() override { return new QWidget; }
    QWidget *betaCodesScreen() override { return new QWidget; }
    // The system screens are not under test here.
    std::shared_ptr<AdminSystemBackend> systemBackend() override { return nullptr; }

    AdminFiguresService &figures() override { return figuresService; }
    QDateTime nowUtc() const override { return fakeClock.now().toQDateTime(); }
    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString, QString) override {
        std::optional<Organization> copy = club;
        co_return copy;
    }
    OrganizationBrandingCache *branding() override { return nullptr; }
    // The refusal comes before the record, so `saved` holds accepted changes only. Rethrowing
    // inside the coroutine carries the error to the screen's await, as a failed backend call
    // would.
    QCoro::Task<AdminWriteOutcome> updateOrganization(QString, outbox_org::OrganizationChanges changes) override {
        if (refuse) {
            std::rethrow_exception(refuse);
        }
        saved.push_back(changes);
        co_return AdminWriteOutcome{queue};
    }
    QCoro::Task<AdminWriteOutcome> updateMember(QString, outbox_org::MemberChanges) override {
        co_return AdminWriteOutcome{queue};
    }
    QCoro::Task<AdminWriteOutcome> deleteMember(QString) override { co_return AdminWriteOutcome{queue}; }
    QCoro::Task<void> sendPasswordReset(QString) override { co_return; }
};

class AdminRecordsScreensTest : public AdminScreenTest {
protected:
    // German is the language the expected texts below are written in, such as "2. Halbzeit" and
    // "Offline gespeichert"; the accessibility test switches it itself.
    AdminRecordsScreensTest() : AdminScreenTest(QStringLiteral("de")) {}
    void SetUp() override {
        AdminScreenTest::SetUp();
        // The console's looks come from the application's sheet, as the running program installs it.
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        // A new console for each test, so rows, refusals and saved changes don't leak from one to
        // the next. Screens are handed the shared_ptr, so the console lives as long as the last
        // holder of it.
        env = std::make_shared<RecordsScreensConsole>(dir.path());
    }

    // Shows page on a navigator of the given size until it stops loading.
    template <typename Screen> Screen *show(AppNavigator &root, Screen *page, QSize size = {1280, 720}) {
        shownOn(root, page, size);
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        // When loading doesn't end, the test is marked failed and goes on with the page as it is.
        EXPECT_TRUE(screensUntil([&] { return !page->loading(); }));
        QApplication::processEvents();
        return page;
    }
    // Does nothing unless QUORVEL_ADMIN_SHOTS is set. The file name is built from screen, language
    // and width, as in overview_de_1280.png, so the four rounds of the walk don't overwrite each
    // other.
    void picture(AppNavigator &root, const QString &name) {
        const QString folder = qEnvironmentVariable("QUORVEL_ADMIN_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            root.grab().save(folder + QLatin1Char('/') + name + QLatin1Char('_') + language + QLatin1Char('_') +
                             QString::number(root.width()) + QStringLiteral(".png"));
        }
    }

    // Declared above env, so it is destroyed after the fixture's hold on the console ends, and the
    // preferences folder isn't removed under it.
    QTemporaryDir dir;
    std::shared_ptr<RecordsScreensConsole> env;
};

} // namespace

TEST_F(AdminRecordsScreensTest, EveryScreenPassesTheAccessibilityWalkInBothLanguages) {
    const QStringList data{QStringLiteral("FC Example"), QStringLiteral("FC Example vs SV Nord"),
                           QStringLiteral("Dana Lead"), QStringLiteral("Pia Privat")};
    for (const QString &lang : {QStringLiteral("de"), QStringLiteral("en")}) {
        language = lang;
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Functions and not finished widgets: each screen is made when its own navigator is
            // ready to take it. They capture by reference, so they must be called within this
            // round of the loop. Nine screens in two languages and two sizes make 36 pages.
            const std::vector<std::pair<QString, std::function<QWidget *()>>> screens{
                {QStringLiteral("overview"), [&] { return new AdminOverviewTab(env, {}); }},
                {QStringLiteral("statistics"), [&] { return new AdminStatisticsScreen(env); }},
                {QStringLiteral("organizations"), [&] { return new AdminOrganizationsScreen(env); }},
                {QStringLiteral("organization"),
                 [&] { return new AdminOrganizationOverviewScreen(env, env->club, {}); }},
                {QStringLiteral("organization_edit"),
                 [&] { return new AdminOrganizationEditScreen(env, env->club, {}); }},
                {QStringLiteral("games"), [&] { return new AdminGamesScreen(env); }},
                {QStringLiteral("game"),
                 [&] { return new AdminGameOverviewScreen(env, AdminGame::fromJson(env->rows.tables["games"][0])); }},
                {QStringLiteral("members"), [&] { return new AdminMembersScreen(env); }},
                {QStringLiteral("member"),
                 [&] { return new AdminMemberDetailScreen(AdminMember::fromJson(env->rows.tables["members"][1])); }},
            };
            for (const auto &[name, make] : screens) {
                AppNavigator root;
                shownOn(root, make(), size);
                // The fixture answers at once: a few rounds of the loop finish every load.
                for (int i = 0; i < 20; ++i) {
                    QApplication::processEvents();
                }
                picture(root, name);
                // The large size is for loading and pictures; the walk runs once per screen and
                // language, 18 times in all.
                if (size.width() == 1280) {
                    const QStringList faults = AccessibilityWalk{lang, data}.faults(&root);
                    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n"
                                                  << faults.join(QLatin1Char('\n')).toStdString();
                }
            }
        }
    }
}

TEST_F(AdminRecordsScreensTest, TheClubFiguresAndTheFilesShowWhatIsStored) {
    AppNavigator root;
    auto *club = show(root, new AdminOrganizationOverviewScreen(env, env->club, {}));
    EXPECT_EQ(club->consents().privacyPolicyAcceptedAt, std::optional<QString>(QStringLiteral("2024-03-01T10:00:00Z")));
    EXPECT_EQ(club->stats().gameCount, 1);
    EXPECT_EQ(club->stats().completedGameCount, 1);
    EXPECT_EQ(club->stats().storage.imageBytes, 3 * 1024 * 1024);
    auto *game = show(root, new AdminGameOverviewScreen(env, AdminGame::fromJson(env->rows.tables["games"][0])));
    auto *total = game->findChild<QLabel *>(QStringLiteral("admin_game_storage_total"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), QStringLiteral("3.00 MB"));
    auto *categories = game->findChild<QLabel *>(QStringLiteral("admin_game_categories"));
    ASSERT_NE(categories, nullptr);
    // One stored file of one kind makes one category, and the label opens with that count.
    EXPECT_TRUE(categories->text().startsWith(QStringLiteral("1 ")));
}

// The clubs' and the games' lists paint their cards: a reader hears each card's texts, a search
// narrows the same list (no list is built again), a press opens the card under it and none in the
// gap between two cards, and Enter opens the current card.
TEST_F(AdminRecordsScreensTest, TheListsShowReadAndOpenTheirCards) {
    // The id and the club's key differ: the cards show the key ("22"), while the club filter of
    // the games goes by the id ("c2").
    const auto clubRow = [](const char *id, const char *key, const char *name, const char *email) {
        return recordsScreensRow({{"id", id},
                                  {"organization_id", key},
                                  {"name", name},
                                  {"abbreviation", "X"},
                                  {"responsible_person", "Lead"},
                                  {"email", email},
                                  {"created_at", "2024-01-01T10:00:00Z"},
                                  {"updated_at", "2024-01-01T10:00:00Z"}});
    };
    auto &clubs = env->rows.tables[QStringLiteral("organizations")];
    clubs.push_back(clubRow("c2", "22", "SV Nord", ""));
    clubs.push_back(clubRow("c3", "33", "alpha 09", "  "));
    AppNavigator root;
    auto *screen = show(root, new AdminOrganizationsScreen(env));
    AdminCardList *list = screen->list();
    ASSERT_NE(list, nullptr);
    // Reads the model afresh at each call, through the text a screen reader gets, so the same
    // helper serves before and after a search.
    const auto texts = [&] {
        QStringList out;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            out << list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        }
        return out;
    };
    // By plain character codes "alpha 09" would come last, since small letters follow capitals;
    // here it leads.
    EXPECT_EQ(texts(), (QStringList{"alpha 09, ID: 33", "FC Example, ID: 4711, lead@example.org", "SV Nord, ID: 22"}))
        << "by name in any case; a blank e-mail address is no line";
    EXPECT_EQ(list->model()->index(1, 0).data(AdminCardListModel::KindRole).toString(),
              QStringLiteral("admin_organization_card"));

    // Capitals find "SV Nord", so the search ignores case. The unchanged pointer shows that the
    // list was refilled and not replaced.
    screen->searchField()->setText(QStringLiteral("NORD"));
    EXPECT_EQ(screen->list(), list);
    EXPECT_EQ(texts(), QStringList{"SV Nord, ID: 22"});
    EXPECT_TRUE(screen->findChild<QLabel *>(QStringLiteral("admin_organizations_count"))->text().startsWith("1 "));
    screen->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("admin_empty_state"))->isVisible());
    screen->searchField()->clear();
    ASSERT_TRUE(list->isVisible());
    QApplication::processEvents();

    // With the search cleared, row 1 is FC Example again. Its rectangle includes the gap below the
    // card, so a point 2 pixels above the bottom edge falls outside the painted card. The miss is
    // tried first, while the list is still the top page.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.center().x(), second.bottom() - 2));
    EXPECT_EQ(root.topPage(), screen) << "a press in the gap under a card opens nothing";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    auto *club = qobject_cast<AdminOrganizationOverviewScreen *>(root.topPage());
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(club->organization().name, QStringLiteral("FC Example"));

    // A sparse game: no opponent, time, place or joined club. It is added before the games screen
    // is built, which reads the table on loading.
    env->rows.tables[QStringLiteral("games")].push_back(recordsScreensRow({{"id", "g2"},
                                                                           {"organization_id", "c2"},
                                                                           {"home_team", "SV Nord"},
                                                                           {"guest_team", nullptr},
                                                                           {"game_date", "2024-06-01"},
                                                                           {"status", "second_half"}}));
    AppNavigator gamesRoot;
    auto *games = show(gamesRoot, new AdminGamesScreen(env));
    AdminCardList *gameList = games->list();
    ASSERT_EQ(gameList->model()->rowCount(), 2);
    // No opponent leaves out "vs", the missing time becomes "-", and the place and club parts fall
    // away. 1 June sorts above 1 May.
    EXPECT_EQ(gameList->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("SV Nord, 2. Halbzeit, 01.06.2024 • -"))
        << "the later game first, with its status and without a club it does not have";
    EXPECT_EQ(gameList->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("FC Example vs SV Nord, Abpfiff, 01.05.2024 • 18:30, Arena, FC Example"));
    // QComboBox emits activated when a user picks an entry, not when code sets the index, so the
    // signal is sent by hand.
    games->clubPicker()->setCurrentIndex(games->clubPicker()->findData(QStringLiteral("c2")));
    emit games->clubPicker()->activated(games->clubPicker()->currentIndex());
    ASSERT_EQ(gameList->model()->rowCount(), 1);
    gameList->setFocus();
    // Filtering by c2 has left g2 alone in the list, so row 0 is the game that the key press must
    // open.
    gameList->setCurrentIndex(gameList->model()->index(0, 0));
    QTest::keyClick(gameList, Qt::Key_Return);
    auto *game = qobject_cast<AdminGameOverviewScreen *>(gamesRoot.topPage());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->game().id, QStringLiteral("g2"));
}

// A club's edit that reached the backend shows on its overview at once, although the device's
// copy still holds the old name.
TEST_F(AdminRecordsScreensTest, ASavedEditShowsOnTheOverviewAtOnce) {
    AppNavigator root;
    auto *club = show(root, new AdminOrganizationOverviewScreen(env, env->club, {}));
    club->edit();
    auto *form = qobject_cast<AdminOrganizationEditScreen *>(root.topPage());
    ASSERT_TRUE(form);
    form->nameField()->setText(QStringLiteral("FC Neuname 1910"));
    form->form()->submitButton()->click();
    ASSERT_TRUE(screensUntil([&] { return root.topPage() == club; }));
    // env->club still says "FC Example", so the new name can't come from a fresh read but has to
    // be carried over from the save.
    EXPECT_EQ(club->organization().name, QStringLiteral("FC Neuname 1910"));
    const auto labels = club->findChildren<QLabel *>();
    const auto shows = [&](const QString &text) {
        // isVisibleTo asks whether the label would show if the page did, so hidden leftovers don't
        // count. The text must match whole, so a longer line that contains the name is no hit.
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel *label) { return label->isVisibleTo(club) && label->text() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("FC Neuname 1910")));
    EXPECT_FALSE(shows(env->club.name));
}

// The tabbed pages of a club, a game and the members read as the console's: every tab's label
// stands out from its bar (it was the application's navy behind dark text).
TEST_F(AdminRecordsScreensTest, TheTabbedPagesLabelsStandOutFromTheirBar) {
    const std::vector<std::pair<QString, std::function<QWidget *()>>> screens{
        {QStringLiteral("admin_organization_tabs"),
         [&] { return new AdminOrganizationOverviewScreen(env, env->club, {}); }},
        {QStringLiteral("admin_game_tabs"),
         [&] { return new AdminGameOverviewScreen(env, AdminGame::fromJson(env->rows.tables["games"][0])); }},
        {QStringLiteral("admin_members_tabs"), [&] { return new AdminMembersScreen(env); }},
    };
    for (const auto &[name, make] : screens) {
        AppNavigator root;
        shownOn(root, make(), QSize(1280, 720));
        // These screens are held as plain QWidget, so loading() can't be asked; a fixed number of
        // rounds lets them finish before the picture is taken.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
        }
        auto *tabs = root.findChild<QTabWidget *>(name);
        ASSERT_NE(tabs, nullptr) << name.toStdString();
        const QImage image = root.grab().toImage();
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            // tabRect is in the bar's own coordinates, but the image is of the whole navigator, so
            // the corner is mapped up to the root while the size stays.
            const QRect tab(bar->mapTo(&root, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_GE(drawnContrast(image, tab), 4.5) << name.toStdString() << " tab " << i;
        }
    }
}

TEST_F(AdminRecordsScreensTest, ARefusedSaveKeepsTheFormAndAQueuedOneSaysSo) {
    AppNavigator root;
    root.resize(1280, 720);
    // The form needs a page beneath it, since a save that goes through takes the form off the
    // navigator.
    root.push(new QWidget);
    int saved = 0;
    auto *form = new AdminOrganizationEditScreen(env, env->club, [&](const Organization &) { ++saved; });
    root.push(form);
    root.show();
    // make_exception_ptr keeps the type, so what the screen meets is an AppException with its
    // code. The user is shown the general German sentence, not "permission denied".
    env->refuse = std::make_exception_ptr(AppException(QStringLiteral("permission denied"), QStringLiteral("42501")));
    form->nameField()->setText(QStringLiteral("FC Example 1910"));
    form->form()->submitButton()->click();
    ASSERT_TRUE(screensUntil([&] { return widgets::CustomSnackBar::current(form) != nullptr; }));
    EXPECT_EQ(root.topPage(), form);
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("FC Example 1910"));
    EXPECT_FALSE(form->form()->busy());
    ASSERT_NE(widgets::CustomSnackBar::current(form), nullptr);
    EXPECT_EQ(widgets::CustomSnackBar::current(form)->text(), QStringLiteral("Fehler: Ein Fehler ist aufgetreten"));
    EXPECT_EQ(saved, 0);

    env->refuse = nullptr;
    env->queue = true;
    // The page may be deleted once it leaves the navigator, and a QPointer turns null then, where
    // `form` would dangle.
    QPointer<QWidget> page(form);
    form->form()->submitButton()->click();
    // The callback runs for a queued save too, so the count goes from 0 to 1.
    ASSERT_TRUE(screensUntil([&] { return saved == 1; }));
    // One entry for two presses, as the refused one was thrown out before it could be recorded.
    ASSERT_EQ(env->saved.size(), 1u);
    EXPECT_EQ(env->saved[0].email, std::optional<QString>(QStringLiteral("lead@example.org")));
    // Looked up from the root because the message has to outlast the form, which is on its way
    // out.
    ASSERT_NE(widgets::CustomSnackBar::current(&root), nullptr);
    EXPECT_TRUE(widgets::CustomSnackBar::current(&root)->text().startsWith(QStringLiteral("Offline gespeichert")));
    EXPECT_TRUE(screensUntil([&] { return page.isNull() || root.topPage() != page; }));
}

TEST_F(AdminRecordsScreensTest, TheConfirmationAndTheSubmitBarAnswerOnlyWhatWasChosen) {
    AppNavigator root;
    root.resize(1280, 720);
    auto *page = new QWidget;
    root.push(page);
    root.show();
    const std::pair<const char *, bool> presses[] = {{"admin_confirm_ok", true}, {"admin_confirm_cancel", false}};
    for (const auto &[button, answer] : presses) {
        widgets::DialogOverlay *overlay = AdminConfirmDialog::open(page, QStringLiteral("?"), QStringLiteral("!"));
        // The task is started before the button is pressed, so the press meets a waiting answer.
        // runTask then takes the task over, hence the move.
        auto answering = AdminConfirmDialog::answer(overlay);
        overlay->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_EQ(runTask(std::move(answering)), answer) << button;
    }
    // A tap beside the dialog dismisses it without a confirmation.
    widgets::DialogOverlay *overlay = AdminConfirmDialog::open(page, QStringLiteral("?"), QStringLiteral("!"));
    auto answering = AdminConfirmDialog::answer(overlay);
    overlay->requestDismiss();
    EXPECT_FALSE(runTask(std::move(answering)));
    // rgba() is alpha, red, green, blue: 0xFF in front means opaque, then 0033A0 for an ordinary
    // question and C0392B for a destructive one.
    EXPECT_EQ(AdminConfirmDialog::accentFor(false).rgba(), 0xFF0033A0u);
    EXPECT_EQ(AdminConfirmDialog::accentFor(true).rgba(), 0xFFC0392Bu);
    // A destructive question opens on "Cancel", so that Enter deletes nothing; another on its confirm.
    for (const bool destructive : {true, false}) {
        AdminConfirmOptions options;
        options.destructive = destructive;
        overlay = AdminConfirmDialog::open(page, QStringLiteral("?"), QStringLiteral("!"), options);
        auto focusing = AdminConfirmDialog::answer(overlay);
        // Focus arrives through the event loop, so it is waited for. The result isn't checked here
        // because the assertion after it does that.
        screensUntil([] { return QApplication::focusWidget() != nullptr; });
        ASSERT_TRUE(QApplication::focusWidget()) << destructive;
        EXPECT_EQ(QApplication::focusWidget()->objectName(),
                  destructive ? QStringLiteral("admin_confirm_cancel") : QStringLiteral("admin_confirm_ok"));
        overlay->requestDismiss();
        EXPECT_FALSE(runTask(std::move(focusing)));
    }

    int submitted = 0;
    // The callback counts the presses that get through: the first makes 1, and the one after
    // setBusy(true) must leave it at 1.
    AdminFormScaffold form(QStringLiteral("Form"), {}, QStringLiteral("Save"), QStringLiteral("save"),
                           [&] { ++submitted; });
    form.submitButton()->click();
    form.setBusy(true);
    form.submitButton()->click();
    EXPECT_EQ(submitted, 1) << "a busy bar takes no press";
    EXPECT_TRUE(form.submitButton()->text().isEmpty());
    // Without a submit function there is nothing to run, so the button starts disabled.
    AdminFormScaffold idle(QStringLiteral("Form"), {}, QStringLiteral("Save"), QString(), {});
    EXPECT_FALSE(idle.submitButton()->isEnabled());
}
