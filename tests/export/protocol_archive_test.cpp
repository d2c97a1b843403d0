// The protocol archive: the season it opens on, the search, the selection and its limit of 50,
// the rights, a batch run through the screen with failures and with a cancel, the single export
// and the preview, and the screen read by a screen reader and rendered.

#include "export/batch_fixture.h"
#include "export/export_fixture.h"
#include "screens/export/protocol_archive_screen.h"
#include "services/export/protocol_export_filename.h"
#include "services/permissions/rulebook.h"
#include "services/sync/global_data_refresh.h"
#include "support/accessibility_walk.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives the archive screen and its state against a fake environment that answers reads from plain
// vectors and records what is shared, previewed or opened. The exports themselves run through the
// coordinator of the export chain fixture, so the PDFs and ZIPs are really built. Data that the
// screen loads is put into env before open(), which waits until loading has ended. A test then
// works the widgets by object name and polls until the state has settled. Three rule tests need no
// window and call the static functions of the state directly.
GameSeason archiveSeason(const QString &id, const QString &label, bool override = false) {
    return clubSeason(id, kBatchOrg, label, override);
}

// Environment and export chain are one object, so a test reaches the export's sources and audit
// through the same env that the screen was given.
class FakeArchiveEnvironment final : public ProtocolArchiveEnvironment, public ProtocolExportChain {
public:
    Clock &clock() override { return fakeClock; }
    // Reports the request through onHold, if a test has set it, so that the test can tell that the
    // running export asked for a hold.
    std::shared_ptr<void> hold() override {
        if (onHold) {
            onHold();
        }
        // An empty pointer keeps nothing alive. It is enough here because env is a fixture member
        // and outlives the screen and its window.
        return {};
    }
    std::optional<QString> storedMemberId() override { return stored; }
    // The decision comes from the real rulebook, applied to a subject built from the rights list.
    // An empty list makes the subject a non-member. The counter lets a test prove that no right
    // was asked about.
    QCoro::Task<bool> mayDo(QString, QString action) override {
        ++permissionChecks;
        rights::Subject subject;
        subject.keys = PermissionSet(rights.cbegin(), rights.cend());
        subject.member = !subject.keys.isEmpty();
        co_return rights::allows(action, subject);
    }
    // The refresh callback is left unnamed and is not called, so the screen gets a single answer
    // per read and no later update.
    QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString, OnFresh<std::vector<GameSeason>>) override {
        ++dataReads;
        co_return std::vector<GameSeason>(seasons);
    }
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString,
                                                                    OnFresh<std::vector<Competition>>) override {
        ++dataReads;
        co_return std::vector<Competition>(competitions);
    }
    // Filters by season, so a season without games gives an empty list. These reads do not count
    // in dataReads, which covers seasons and competitions.
    QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString seasonId) override {
        std::vector<Game> out;
        for (const Game &game : games) {
            if (game.seasonId == seasonId) {
                out.push_back(game);
            }
        }
        co_return out;
    }
    // An empty object means that no export setting is given.
    QCoro::Task<Json> loadExportSettings() override { co_return Json::object(); }
    ProtocolExportCoordinator &coordinator() override { return *exportCoordinator; }
    // The call carries no MIME type, so the PDF type is filled in here. That lets tests compare
    // both ways of sharing in the one shared list.
    QCoro::Task<void> sharePdf(QWidget *, QByteArray bytes, QString fileName) override {
        shared.push_back({fileName, QStringLiteral("application/pdf"), bytes});
        co_return;
    }
    QCoro::Task<void> shareFile(QWidget *from, QByteArray bytes, QString fileName, QString mimeType) override {
        // Records whether a widget was passed along, since the pointer itself may not be kept.
        // After the screen is gone this is false.
        sharedFrom.push_back(from != nullptr);
        shared.push_back({fileName, mimeType, bytes});
        co_return;
    }
    QCoro::Task<void> previewPdf(QWidget *, QByteArray bytes, QString title, QString fileName,
                                 bool allowShare) override {
        // The bytes are not stored, so their PDF signature is checked on the spot. A preview that
        // received anything else fails the test that caused it.
        previews.push_back({title, fileName, allowShare});
        EXPECT_TRUE(bytes.startsWith("%PDF"));
        co_return;
    }
    void openEntries(QWidget *, Game game, std::optional<QString>) override { openedEntries.push_back(game.id); }
    bool openDrawer(QWidget *, QString, std::optional<QString>) override { return false; }

    struct Shared {
        QString fileName;
        QString mimeType;
        QByteArray bytes;
    };
    struct Preview {
        QString title;
        QString fileName;
        bool allowShare;
    };

    // Answers storedMemberId(). A test for a visitor without a member has to reset this as well as
    // pass no id to open().
    std::optional<QString> stored = kBatchMember;
    // Reading and exporting are both allowed by default. A test that narrows this does so before
    // open().
    QStringList rights = {QStringLiteral("can_read_protocol"), QStringLiteral("can_export_protocol_pdf")};
    std::vector<GameSeason> seasons;
    std::vector<Competition> competitions;
    std::vector<Game> games;
    int permissionChecks = 0;
    int dataReads = 0;
    std::vector<Shared> shared;
    std::vector<bool> sharedFrom;
    // Empty unless a test sets it, which is why hold() checks it before the call.
    std::function<void()> onHold;
    std::vector<Preview> previews;
    QStringList openedEntries;
};

class ProtocolArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useGermanTime(); }
    void SetUp() override {
        // The instance is global while refresh belongs to one test, so TearDown has to take it out
        // again before the member is destroyed.
        GlobalDataRefresh::setInstance(&refresh);
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        setLanguage(QStringLiteral("en"));
        // The newer season stands first, but the fake clock reads 15 March 2025, which belongs to
        // 2024/25. Opening on s2425 therefore shows that the date was used and not simply the
        // first entry.
        env.seasons = {archiveSeason(QStringLiteral("s2526"), QStringLiteral("2025/26")),
                       archiveSeason(QStringLiteral("s2425"), QStringLiteral("2024/25"))};
        Competition liga;
        liga.id = QStringLiteral("liga");
        liga.name = QStringLiteral("Regionalliga Nord");
        env.competitions = {liga};
        // Creates game-1 to game-5, dated 1 to 5 September 2024, and puts them in s2425. Season
        // s2526 stays empty, which the season change relies on.
        for (int n = 1; n <= 5; ++n) {
            Game game = batchGame(n);
            game.seasonId = QStringLiteral("s2425");
            env.games.push_back(game);
        }
        // Three games are made findable by one property each: a location, a competition and a team
        // name. Each search case below can then expect exactly one id.
        env.games[0].location = QStringLiteral("Waldstadion Arena");
        env.games[1].competitionId = QStringLiteral("liga");
        env.games[2].homeTeam = QStringLiteral("Fortuna Düsseldorf");
    }
    void TearDown() override {
        // The window goes first because its screen works with env and the global refresh. Events
        // still queued are then handled while the language provider and the refresh instance are
        // in place.
        window.reset();
        drainEvents(std::chrono::milliseconds(20));
        widgets::KitEnvironment::setLanguageProvider({});
        GlobalDataRefresh::setInstance(nullptr);
    }
    void setLanguage(const QString &language) {
        // The lambda holds its own copy of the language, so the provider stays valid after the
        // argument is gone. It applies globally until TearDown clears it.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Puts a new screen in the window and points screen at it, so pointers taken from an earlier
    // call must not be used again. After loading ends, a short drain lets pending events run
    // before a test looks for widgets.
    ProtocolCenterScreen *open(QSize size = QSize(1280, 720), std::optional<QString> memberId = kBatchMember) {
        screen = placeInWindow<ProtocolCenterScreen>(window, size, env, kBatchOrg, memberId);
        window->show();
        EXPECT_TRUE(pollUntil([this] { return !screen->state().loading(); }));
        drainEvents(std::chrono::milliseconds(60));
        return screen;
    }
    // Joins the texts of the snack bars found in the window with a bar character, and gives an
    // empty string when there are none. Comparing for equality therefore also demands that a
    // single one is present.
    QString snackBar() const {
        QStringList texts;
        for (auto *bar : window->findChildren<widgets::SnackBarWidget *>()) {
            texts << bar->text();
        }
        return texts.join(QLatin1Char('|'));
    }
    QPushButton *button(const char *name) const {
        auto *found = window->findChild<QPushButton *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit *searchField() const { return window->findChild<QLineEdit *>(QStringLiteral("protocol_archive_search")); }
    QComboBox *seasonBox() const { return window->findChild<QComboBox *>(QStringLiteral("protocol_archive_season")); }
    // The season picked in the box, as the member picks it.
    void pickSeason(const QString &seasonId) const {
        const int index = seasonBox()->findData(seasonId);
        // The ASSERT macros return from the enclosing function without a value, so helpers that
        // use them have to stay void.
        ASSERT_GE(index, 0) << seasonId.toStdString();
        seasonBox()->setCurrentIndex(index);
        // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the
        // signal is emitted by hand.
        emit seasonBox()->activated(index);
    }
    // The game's box ticked on its card.
    void tick(const QString &gameId) const {
        auto *box = window->findChild<QCheckBox *>(QStringLiteral("protocol_select_") + gameId);
        ASSERT_TRUE(box) << gameId.toStdString();
        // A click on a disabled box would do nothing, so the cause is reported here and not later
        // as a wrong selection.
        ASSERT_TRUE(box->isEnabled()) << gameId.toStdString();
        // A click toggles, so calling this for a game that is already selected takes it out again.
        box->click();
    }
    // Reads the order and the filter result from the state, not from the cards on screen.
    QStringList visibleIds() const {
        QStringList ids;
        for (const Game &game : screen->state().visibleGames()) {
            ids << game.id;
        }
        return ids;
    }
    // With $QUORVEL_RENDER_DIR set, the window as a PNG named name_WxH.
    void render(const QString &name) const {
        const QString folder = renderFolder();
        if (!folder.isEmpty()) {
            window->grab().save(
                QStringLiteral("%1/%2_%3x%4.png").arg(folder, name).arg(window->width()).arg(window->height()));
        }
    }
    // Starts the selection's export and picks a format in the sheet.
    void exportSelection(const QString &tile) {
        // Needs at least two selected games. With one, the button exports the PDF at once and the
        // format sheet awaited below does not appear.
        button("protocol_export_selected")->click();
        ASSERT_TRUE(pollUntil([this, tile] { return window->findChild<QWidget *>(tile) != nullptr; }));
        drainEvents(std::chrono::milliseconds(100));
        ASSERT_TRUE(widgets::pressPressable(window->findChild<QWidget *>(tile)));
    }

    GlobalDataRefresh refresh; // without a coordinator: no refresh notices
    FakeArchiveEnvironment env;
    // Owns the screen, to which the next member is a plain pointer. Being declared after refresh
    // and env, the window is also destroyed before them.
    std::unique_ptr<QWidget> window;
    ProtocolCenterScreen *screen = nullptr;
};

// A season runs from 1 July to 30 June: 30 June 2025 still gives 2024/25, the next day 2025/26.
// The second year is cut to two digits and keeps its zero, so 1 January 2000 gives 1999/00.
TEST(ProtocolArchiveRules, SeasonLabelTurnsOnTheFirstOfJuly) {
    const struct {
        QDate day;
        const char *label;
    } cases[] = {
        {QDate(2025, 6, 30), "2024/25"},  {QDate(2025, 7, 1), "2025/26"}, {QDate(2025, 3, 15), "2024/25"},
        {QDate(2025, 12, 31), "2025/26"}, {QDate(2000, 1, 1), "1999/00"}, {QDate(2099, 8, 1), "2099/00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProtocolArchiveState::currentSeasonLabel(c.day), QString::fromLatin1(c.label))
            << c.day.toString().toStdString();
    }
}

TEST(ProtocolArchiveRules, InitialSeasonPrefersTheOverrideThenTheCurrentLabel) {
    const GameSeason newer = archiveSeason(QStringLiteral("a"), QStringLiteral("2025/26"));
    const GameSeason older = archiveSeason(QStringLiteral("b"), QStringLiteral("2024/25"));
    const GameSeason pinned = archiveSeason(QStringLiteral("c"), QStringLiteral("2019/20"), true);
    // March 2025 has the label 2024/25, so b is chosen although a comes first.
    EXPECT_EQ(ProtocolArchiveState::initialSeasonId({newer, older}, QDate(2025, 3, 15)), QStringLiteral("b"));
    EXPECT_EQ(ProtocolArchiveState::initialSeasonId({newer, older}, QDate(2025, 7, 1)), QStringLiteral("a"));
    // The pinned season wins although a carries the label that matches the day.
    EXPECT_EQ(ProtocolArchiveState::initialSeasonId({newer, older, pinned}, QDate(2025, 7, 1)), QStringLiteral("c"));
    // July 2030 gives 2030/31, which neither season has. The first of the list is then taken, even
    // though it is the older one here.
    EXPECT_EQ(ProtocolArchiveState::initialSeasonId({older, newer}, QDate(2030, 7, 1)), QStringLiteral("b"));
    EXPECT_EQ(ProtocolArchiveState::initialSeasonId({}, QDate(2025, 7, 1)), std::nullopt);
}

TEST(ProtocolArchiveRules, NewestFirstComparesGameDaysAndCreationWithoutDate) {
    Game morning = batchGame(10);
    Game evening = batchGame(10);
    evening.gameTime = QStringLiteral("20:00:00");
    Game undated = batchGame(11);
    undated.gameDate.reset();
    undated.createdAt = Timestamp::parse(u"2024-09-12T08:00:00Z");
    // Two games on the same day come out equal whatever their time, so neither goes before the
    // other.
    EXPECT_FALSE(ProtocolArchiveState::compareGamesNewestFirst(morning, evening));
    EXPECT_FALSE(ProtocolArchiveState::compareGamesNewestFirst(evening, morning));
    // Without a game date the creation time stands in: 12 September is newer than 10 September, so
    // the undated game goes first.
    EXPECT_TRUE(ProtocolArchiveState::compareGamesNewestFirst(undated, morning));
    EXPECT_FALSE(ProtocolArchiveState::compareGamesNewestFirst(morning, undated));
}

TEST_F(ProtocolArchive, WithoutAMemberShowsNoPermissionWithoutReading) {
    env.stored.reset();
    open(QSize(1280, 720), std::nullopt);
    EXPECT_FALSE(screen->state().mayView());
    // Zero counts show that the screen stopped before asking for a right or loading seasons and
    // competitions, and did not merely hide the result.
    EXPECT_EQ(env.permissionChecks, 0);
    EXPECT_EQ(env.dataReads, 0);
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("protocol_archive_no_permission"))->isVisible());
}

TEST_F(ProtocolArchive, OpensOnTheCurrentSeasonNewestFirstAndSearches) {
    open();
    EXPECT_EQ(screen->state().selectedSeasonId(), QStringLiteral("s2425")); // 15 March 2025
    EXPECT_EQ(visibleIds(), (QStringList{QStringLiteral("game-5"), QStringLiteral("game-4"), QStringLiteral("game-3"),
                                         QStringLiteral("game-2"), QStringLiteral("game-1")}));
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {
        {"  arena ", {QStringLiteral("game-1")}},
        {"regionalliga", {QStringLiteral("game-2")}},
        {"DÜSSELDORF", {QStringLiteral("game-3")}},
        {"dusseldorf", {}},
    };
    for (const auto &c : cases) {
        searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(visibleIds(), c.ids) << c.query;
    }
    // Every guest team contains this word, so the card of game-1 stays there to be ticked while a
    // search is active. The season change then has both a selection and a search text to clear.
    searchField()->setText(QStringLiteral("gast"));
    tick(QStringLiteral("game-1"));
    pickSeason(QStringLiteral("s2526"));
    EXPECT_TRUE(screen->state().selectedGameIds().isEmpty());
    EXPECT_TRUE(searchField()->text().isEmpty());
    EXPECT_TRUE(visibleIds().isEmpty());
    // An entry without a season (none chosen) changes nothing.
    emit seasonBox()->activated(-1);
    EXPECT_EQ(screen->state().selectedSeasonId(), QStringLiteral("s2526"));
}

TEST_F(ProtocolArchive, SelectionStopsAtFifty) {
    env.games.clear();
    for (int n = 0; n < 60; ++n) {
        // The day is kept between 1 and 28, so dates and ids of batchGame repeat within 60 games.
        // The ids are therefore replaced by g00 to g59.
        Game game = batchGame(n % 28 + 1);
        game.id = QStringLiteral("g%1").arg(n, 2, 10, QLatin1Char('0'));
        game.seasonId = QStringLiteral("s2425");
        env.games.push_back(game);
    }
    open();
    const std::vector<Game> visible = screen->state().visibleGames();
    // Ticks positions 10 to 58, which makes 49 games and leaves one place. Ten newer games and the
    // oldest one stay unselected.
    for (int i = 10; i < 59; ++i) {
        tick(visible[i].id);
    }
    ASSERT_EQ(screen->state().selectedGameIds().size(), 49);
    EXPECT_TRUE(snackBar().isEmpty());

    // Eleven games are still unselected but just one fits. The first visible one is taken and the
    // message tells that the rest was left out.
    button("protocol_archive_select_all")->click();
    EXPECT_EQ(screen->state().selectedGameIds().size(), 50);
    EXPECT_TRUE(screen->state().selectedGameIds().contains(visible[0].id)) << "the newest unselected game comes first";
    EXPECT_TRUE(snackBar().contains(QStringLiteral("At most 50 games can be selected per export.")));

    // The box is still enabled at the limit, as tick() asserts. The click checks it, so after the
    // refusal the screen has to uncheck it again to agree with the selection.
    tick(visible[59].id);
    EXPECT_EQ(screen->state().selectedGameIds().size(), 50);
    EXPECT_FALSE(screen->state().selectedGameIds().contains(visible[59].id));
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("protocol_select_") + visible[59].id);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(ProtocolArchive, SelectAllOverAFewGamesSelectsThemAndThenClears) {
    open();
    // Five games stay under the limit, so there is no message. Once the visible games are
    // selected, the same button clears them.
    button("protocol_archive_select_all")->click();
    EXPECT_EQ(screen->state().selectedGameIds().size(), 5);
    EXPECT_TRUE(snackBar().isEmpty());
    EXPECT_EQ(button("protocol_archive_select_all")->text(), QStringLiteral("Clear selection"));
    button("protocol_archive_select_all")->click();
    EXPECT_TRUE(screen->state().selectedGameIds().isEmpty());
}

TEST_F(ProtocolArchive, ReadOnlyMemberPreviewsWithoutSharingAndCannotExport) {
    env.rights = {QStringLiteral("can_read_protocol")};
    open();
    ASSERT_TRUE(screen->state().mayView());
    EXPECT_FALSE(screen->state().mayExport());
    // Ticking still works without the export right, so the disabled button below is due to the
    // right and not to an empty selection.
    tick(QStringLiteral("game-1"));
    drainEvents();
    EXPECT_FALSE(button("protocol_export_selected")->isEnabled());
    auto *exportOne = window->findChild<QPushButton *>(QStringLiteral("protocol_export_game-2"));
    ASSERT_TRUE(exportOne);
    EXPECT_FALSE(exportOne->isEnabled());
    // Goes past the disabled button and asks the state directly, which has to refuse by itself.
    runTask(screen->state().exportOneGame(env.games[1], screen));
    EXPECT_TRUE(env.shared.empty());

    window->findChild<QPushButton *>(QStringLiteral("protocol_preview_game-2"))->click();
    // The preview is recorded while the game still counts as busy, so both conditions are awaited
    // before the results are read.
    ASSERT_TRUE(pollUntil([this] { return !env.previews.empty() && !screen->state().busyGameId(); }));
    EXPECT_EQ(env.previews[0].title, QStringLiteral("FC Heim 2 \u2013 SV Gast 2"));
    EXPECT_EQ(env.previews[0].fileName, ProtocolExportFilename::gamePdf(env.games[1]));
    EXPECT_FALSE(env.previews[0].allowShare);
}

TEST_F(ProtocolArchive, BatchWithFailuresReportsBothCountsAndSharesTheZip) {
    env.sources.failingGames = {QStringLiteral("game-2"), QStringLiteral("game-4")};
    open();
    button("protocol_archive_select_all")->click();
    exportSelection(QStringLiteral("protocol_format_zip"));
    // A shared file alone does not mean that the state has settled, so the end of the export is
    // awaited too before message, selection and progress are checked.
    ASSERT_TRUE(pollUntil([this] { return !env.shared.empty() && !screen->state().exporting(); }));
    EXPECT_EQ(env.shared[0].mimeType, QStringLiteral("application/zip"));
    EXPECT_TRUE(env.shared[0].fileName.endsWith(QStringLiteral(".zip")));
    EXPECT_TRUE(snackBar().contains(QStringLiteral("3 exported, 2 failed.")));
    EXPECT_EQ(screen->state().selectedGameIds().size(), 5) << "the selection survives the export";
    EXPECT_FALSE(screen->state().progress());
    // Newest first.
    EXPECT_EQ(env.sources.logReads.first(), QStringLiteral("game-5"));
}

TEST_F(ProtocolArchive, CancelStopsBeforeTheNextGameAndDeliversWhatIsDone) {
    open();
    // The hook runs inside the export while the logs of a game are read. Games go newest first, so
    // at game-4 one game is complete, and the cancel click lands in the middle of the second.
    env.sources.onLogs = [this](const QString &gameId) {
        if (gameId == QLatin1String("game-4")) {
            EXPECT_TRUE(screen->state().exporting());
            ASSERT_TRUE(screen->state().progress());
            EXPECT_EQ(screen->state().progress()->completed, 1);
            render(QStringLiteral("protocol_archive_progress_en"));
            window->findChild<QPushButton *>(QStringLiteral("protocol_archive_cancel"))->click();
        }
    };
    button("protocol_archive_select_all")->click();
    exportSelection(QStringLiteral("protocol_format_combined"));
    ASSERT_TRUE(pollUntil([this] { return !env.shared.empty() && !screen->state().exporting(); }));
    EXPECT_EQ(env.shared[0].mimeType, QStringLiteral("application/pdf"));
    EXPECT_TRUE(snackBar().contains(QStringLiteral("Exported 2 game protocols.")));
    // The running game is finished and counted, which gives two protocols. The logs of game-3,
    // game-2 and game-1 are not read.
    EXPECT_EQ(env.sources.logReads, (QStringList{QStringLiteral("game-5"), QStringLiteral("game-4")}));
}

TEST_F(ProtocolArchive, ClosingDuringABatchStillDeliversTheFile) {
    open();
    bool held = false;
    env.onHold = [&held] { held = true; };
    env.sources.onLogs = [this](const QString &gameId) {
        if (gameId == QLatin1String("game-4") && screen) {
            delete screen; // the member leaves the archive while the batch runs
            // Cleared so that the hook cannot delete the screen twice.
            screen = nullptr;
        }
    };
    // Becomes null by itself when the object dies, so it proves the deletion independently of the
    // pointer that the hook resets.
    QPointer<ProtocolCenterScreen> watched(screen);
    button("protocol_archive_select_all")->click();
    exportSelection(QStringLiteral("protocol_format_zip"));
    // There is no screen left to ask about its state, so the wait looks at the environment alone.
    ASSERT_TRUE(pollUntil([this] { return !env.shared.empty(); }));
    EXPECT_TRUE(held);
    EXPECT_FALSE(watched);
    // One file was shared, and without a widget, since the screen it would have come from no
    // longer exists.
    EXPECT_EQ(env.sharedFrom, (std::vector<bool>{false}));
}

TEST_F(ProtocolArchive, AllGamesFailingShowsTheBatchError) {
    setLanguage(QStringLiteral("de"));
    env.sources.failingGames = {QStringLiteral("game-1"), QStringLiteral("game-2")};
    open();
    tick(QStringLiteral("game-1"));
    tick(QStringLiteral("game-2"));
    exportSelection(QStringLiteral("protocol_format_zip"));
    // exporting() is false before the batch starts as well, so the message is awaited too.
    ASSERT_TRUE(pollUntil([this] { return !screen->state().exporting() && !snackBar().isEmpty(); }));
    EXPECT_EQ(snackBar(),
              QStringLiteral("Der Sammel-Export ist fehlgeschlagen: Kein Protokoll konnte exportiert werden"));
    EXPECT_TRUE(env.shared.empty());
}

TEST_F(ProtocolArchive, SingleExportSharesThePdfUnderItsFileName) {
    open();
    tick(QStringLiteral("game-3"));
    // One selected game skips the format sheet and goes out as a plain PDF. Its audit entry is the
    // one for a single PDF, not the one for a batch.
    button("protocol_export_selected")->click();
    ASSERT_TRUE(pollUntil([this] { return !env.shared.empty() && !screen->state().busyGameId(); }));
    EXPECT_EQ(env.shared[0].fileName, ProtocolExportFilename::gamePdf(env.games[2]));
    EXPECT_TRUE(snackBar().contains(QStringLiteral("Exported 1 game protocols.")));
    ASSERT_EQ(env.audit.entries.size(), 1u);
    EXPECT_EQ(env.audit.entries[0].action, QStringLiteral("protocol_pdf_generated"));
}

TEST_F(ProtocolArchive, OpensTheEntriesFromTheCard) {
    open();
    // Two ways lead to the entries: a real button, and the card's content, which is pressed
    // through the keyboard access helper.
    qobject_cast<QAbstractButton *>(window->findChild<QWidget *>(QStringLiteral("protocol_entries_game-4")))->click();
    EXPECT_TRUE(widgets::pressPressable(window->findChild<QWidget *>(QStringLiteral("protocol_content_game-1"))));
    EXPECT_EQ(env.openedEntries, (QStringList{QStringLiteral("game-4"), QStringLiteral("game-1")}));
}

TEST_F(ProtocolArchive, ReadsWellAndRendersInBothLanguages) {
    // Text that comes from the records and reads the same in either language. It is handed to the
    // walk together with the language.
    QStringList data = {QStringLiteral("Regionalliga Nord"), QStringLiteral("Waldstadion Arena"),
                        QStringLiteral("2025/26"), QStringLiteral("2024/25")};
    for (const Game &game : env.games) {
        data << ProtocolExportCoordinator::gameLabel(game) << game.homeTeam << game.guestTeam;
    }
    // Collects the faults of both languages and sizes, with and without the sheet, so one run
    // lists them together instead of stopping at the first.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            setLanguage(language);
            open(size);
            // Two games are ticked because a single one would be exported directly and no sheet
            // would open.
            tick(QStringLiteral("game-2"));
            tick(QStringLiteral("game-4"));
            drainEvents(std::chrono::milliseconds(60));
            for (const QString &fault : AccessibilityWalk{language, data}.faults(window.get())) {
                faults << language + QStringLiteral(": ") + fault;
            }
            render(QStringLiteral("protocol_archive_") + language);
            // The format sheet over it.
            button("protocol_export_selected")->click();
            ASSERT_TRUE(pollUntil(
                [this] { return window->findChild<QWidget *>(QStringLiteral("protocol_format_zip")) != nullptr; }));
            drainEvents(std::chrono::milliseconds(400));
            for (const QString &fault : AccessibilityWalk{language, data}.faults(window.get())) {
                faults << language + QStringLiteral(" sheet: ") + fault;
            }
            render(QStringLiteral("protocol_archive_sheet_") + language);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
