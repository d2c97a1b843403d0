// The photo gallery, the photo detail and the full-screen viewer: which entries and photos show,
// the count and the search, the detail's lines, paging through the viewer, and sharing under a
// name that is safe on this device (with $QUORVEL_RENDER_DIR set, each screen rendered there).

#include "platform/share_target.h"
#include "screens/media/game_photo_detail_screen.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/media/photo_zoom_view.h"
#include "support/accessibility_walk.h"
#include "theme/app_theme.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include "fake_media_environments.h"

#include "../support/coro_test.h"
#include "support/sample_records.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Feeds the gallery with a fixed set of entries and file rows and follows them through grouping,
// sorting and search to the cards, the detail and the viewer. inputs() supplies entries, units and
// member names, galleryRows() the files, and the two meet by entry id. Screen tests build the
// gallery first and then push rows or errors through the sinks of the fake environment. The detail
// and the viewer take their files directly, without a watch.
const QString kGame = QStringLiteral("d0000000-0000-4000-8000-000000000701");
const QString kOrg = QStringLiteral("org-1");

// The minute counts from 13:30 UTC, so entry l1 with 10 lies at 13:40. The gallery sorts by this
// time, which makes a larger minute appear further up.
GameLog entry(const QString &id, const QString &message, int minute, std::optional<QString> unit = std::nullopt,
              std::optional<QString> member = std::nullopt) {
    GameLog log;
    log.id = id;
    log.gameId = kGame;
    log.message = message;
    log.occurredAt = Timestamp::parse(u"2026-05-02T13:30:00Z").addSeconds(minute * 60);
    log.unitId = std::move(unit);
    log.memberId = std::move(member);
    return log;
}

Json fileRow(const QString &id, const QString &logId, const char *type = "photo") {
    Json row = {{"id", id.toStdString()},
                {"game_id", kGame.toStdString()},
                {"file_path", (kGame + QStringLiteral("/") + id + QStringLiteral(".jpg")).toStdString()},
                {"file_type", type},
                {"created_at", "2026-05-02T13:30:00Z"}};
    // An empty logId leaves the key out altogether, which is how a photo that belongs to no entry
    // looks.
    if (!logId.isEmpty()) {
        row["game_log_id"] = logId.toStdString();
    }
    return row;
}

// Gives each lookup a hit and a miss: l1 has a known unit and member, l2 a unit and a member that
// are not listed, l3 no unit, l4 no photo. The times rise from l1 to l4, so a gallery sorted
// newest first has to turn the given order round.
PhotoGalleryInputs inputs() {
    PhotoGalleryInputs in;
    in.gameId = kGame;
    in.organizationId = kOrg;
    in.logs = {entry("l1", "Pyrotechnik im Gästeblock", 10, QStringLiteral("u1"), QStringLiteral("m1")),
               entry("l2", "Ordner Süd melden Andrang", 20, QStringLiteral("u9"), QStringLiteral("m2")),
               entry("l3", "Rauch an Tor 3", 30, std::nullopt, QStringLiteral("m1")), entry("l4", "Ohne Fotos", 40)};
    GameUnit unit;
    // The unit's own id differs from its unitId on purpose. Entries refer to the unitId, u1, so a
    // lookup by id would find nothing.
    unit.id = QStringLiteral("gu1");
    unit.gameId = kGame;
    unit.unitId = QStringLiteral("u1");
    unit.unit = clubUnit(QStringLiteral("u1"), QStringLiteral("Nordkurve"));
    in.units = {unit};
    in.memberNames = {{QStringLiteral("m1"), QStringLiteral("Anna Berg")}};
    return in;
}

// Ten files, of which seven count: five for l1, more than a card has thumbnails for, and one each
// for l2 and l3. The last three are a document, a photo without an entry and a photo of an entry
// that inputs() does not contain.
std::vector<Json> galleryRows() {
    std::vector<Json> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(fileRow(QStringLiteral("p1_%1").arg(i), QStringLiteral("l1")));
    }
    rows.push_back(fileRow(QStringLiteral("p2"), QStringLiteral("l2")));
    rows.push_back(fileRow(QStringLiteral("p3"), QStringLiteral("l3")));
    rows.push_back(fileRow(QStringLiteral("doc"), QStringLiteral("l4"), "document"));
    rows.push_back(fileRow(QStringLiteral("loose"), QString()));
    rows.push_back(fileRow(QStringLiteral("stray"), QStringLiteral("not-handed-in")));
    return rows;
}

// The last path part is kept, for both kinds of slash, then control characters go and others
// become an underscore. If nothing usable is left, the name is built from the photo's id.
TEST(ShareFileName, HostileNamesBecomeSafeOrFallBack) {
    const QString id = QStringLiteral("3f2c1a9e-8d4b-4c6a-9e1f-2b3c4d5e6f70");
    const QString fallback = QStringLiteral("photo_") + id + QStringLiteral(".jpg");
    struct Case {
        std::optional<QString> original;
        QString expected;
    };
    // Windows reserves device names in any letter case and also with an extension, so con.jpg and
    // LPT1.txt fall back, while CONSOLE.jpg merely starts like one and stays. A name of
    // underscores alone, ___.jpg, counts as empty.
    const std::vector<Case> cases = {
        {QStringLiteral("IMG_0042.jpg"), QStringLiteral("IMG_0042.jpg")},
        {QStringLiteral("uploads/2026/IMG_7.jpg"), QStringLiteral("IMG_7.jpg")},
        {QStringLiteral("a/b"), QStringLiteral("b")},
        {QStringLiteral("C:\\Users\\x\\evil.jpg"), QStringLiteral("evil.jpg")},
        {QStringLiteral(".."), fallback},
        {QStringLiteral("."), fallback},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("photos/.."), fallback},
        {QStringLiteral("CON"), fallback},
        {QStringLiteral("con.jpg"), fallback},
        {QStringLiteral("LPT1.txt"), fallback},
        {QStringLiteral("nul"), fallback},
        {QStringLiteral("CONSOLE.jpg"), QStringLiteral("CONSOLE.jpg")},
        {QStringLiteral("bad\nname\t.jpg"), QStringLiteral("badname.jpg")},
        {QString::fromUtf8("\x01\x1f"), fallback},
        {QStringLiteral("a:b.jpg"), QStringLiteral("a_b.jpg")},
        {QStringLiteral(".hidden.jpg"), QStringLiteral("hidden.jpg")},
        {QStringLiteral("trailing.jpg..."), QStringLiteral("trailing.jpg")},
        {QString::fromUtf8("Tor Süd.jpg"), QStringLiteral("Tor_S_d.jpg")},
        {QStringLiteral("photos/"), fallback},
        {QString(), fallback},
        {std::nullopt, fallback},
        {QStringLiteral("___.jpg"), fallback},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sanitizedShareFileName(c.original, id), c.expected) << c.original.value_or("<none>").toStdString();
    }
    // The name has 304 characters and is cut to 100. The cut is taken from the stem, 96 of the x
    // remaining, because the extension has to survive for the receiving app to recognise a photo.
    EXPECT_EQ(sanitizedShareFileName(QStringLiteral("x").repeated(300) + QStringLiteral(".jpg"), id).size(), 100);
    EXPECT_TRUE(sanitizedShareFileName(QStringLiteral("x").repeated(300) + QStringLiteral(".jpg"), id)
                    .endsWith(QStringLiteral(".jpg")));
    // An id that is no UUID never becomes part of a path.
    const QString madeUp = sanitizedShareFileName(std::nullopt, QStringLiteral("../../x"));
    EXPECT_TRUE(madeUp.startsWith(QStringLiteral("photo_")) && madeUp.endsWith(QStringLiteral(".jpg")));
    EXPECT_FALSE(madeUp.contains(QLatin1Char('/')));
    // "photo_" is 6 characters long and a UUID without braces 36, so this cuts out the middle
    // part. It parses as a UUID, so a new one has taken the place of the given id.
    EXPECT_FALSE(QUuid::fromString(madeUp.mid(6, 36)).isNull());
}

TEST(PhotoGalleryRules, EntriesPhotosNamesAndSearch) {
    const PhotoGalleryInputs in = inputs();
    const PhotosByEntry photos = groupPhotosByEntry(galleryFilesFromRows(galleryRows()));
    // Documents, loose photos and entries not handed in never show.
    EXPECT_EQ(photos.value(QStringLiteral("l1")).size(), 5u);
    // The only file of l4 is a document, so the entry has no group at all, not an empty one.
    EXPECT_FALSE(photos.contains(QStringLiteral("l4")));
    const std::vector<GameLog> shown = entriesWithPhotos(in.logs, photos);
    // l1, l2 and l3 remain. The stray photo's entry is not among in.logs, so its photo can bring
    // up no card.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, QStringLiteral("l3"));
    EXPECT_EQ(shown[2].id, QStringLiteral("l1"));

    EXPECT_EQ(galleryMemberName(in.logs[0], in.memberNames), QStringLiteral("Anna Berg"));
    // Member m2 has no name in the inputs. An unknown name and a missing one both read "-".
    EXPECT_EQ(galleryMemberName(in.logs[1], in.memberNames), QStringLiteral("-"));
    EXPECT_EQ(galleryUnitName(in.logs[0], in.units), QStringLiteral("Nordkurve"));
    EXPECT_EQ(galleryUnitName(in.logs[1], in.units), QStringLiteral("-"));
    EXPECT_EQ(galleryUnitName(in.logs[2], in.units), QStringLiteral("-"));

    struct Case {
        QString search;
        QStringList ids;
    };
    // The search looks for a part of the message, the member name or the unit name, in any letter
    // case. Spaces are not trimmed: " tor" and "tor " both fit "an Tor 3", but " pyro" finds
    // nothing, as that word starts its message. "anna" finds l3 and l1 through member m1, and the
    // results keep the gallery's order.
    const std::vector<Case> cases = {
        {QString(), {"l3", "l2", "l1"}},
        {QStringLiteral("PYRO"), {"l1"}},
        {QStringLiteral("anna"), {"l3", "l1"}},
        {QStringLiteral("nordkurve"), {"l1"}},
        // No member name, a unit outside the game, no unit: "-" each.
        {QStringLiteral("-"), {"l3", "l2"}},
        {QStringLiteral(" tor"), {"l3"}},
        {QStringLiteral("tor "), {"l3"}},
        {QStringLiteral(" pyro"), {}},
        {QStringLiteral("niemand"), {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        for (const GameLog &log : filterGalleryEntries(shown, c.search, in)) {
            found << log.id;
        }
        EXPECT_EQ(found, c.ids) << "'" << c.search.toStdString() << "'";
    }
    // One malformed row drops the whole list.
    std::vector<Json> broken = galleryRows();
    // The parser throws on the missing field instead of skipping the row, and the screen test
    // below relies on that when it pushes a broken list.
    broken[1].erase("file_path");
    EXPECT_THROW(galleryFilesFromRows(broken), std::exception);
}

// Thumbnails decode away from the screen's thread: the cover fills the box at the screen's pixel
// ratio with its corners cut round, and bytes that are no photo give no image rather than a crash.
TEST(PhotoCoverDecoding, DecodesTheRoundedCoverOffTheScreensThread) {
    // Twice as wide as high, so filling a square box means cropping the sides. The single colour
    // makes the expected middle pixel known wherever the crop falls.
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(QColor(0x20, 0x80, 0xC0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buffer, "JPG"));
    // The box is 80 by 80 in logical units, so at a ratio of 2 the image needs 160 by 160 pixels.
    // An invalid QSize marks the cases that must give no image.
    const struct {
        const char *name;
        QByteArray bytes;
        qreal ratio;
        QSize pixels;
    } cases[] = {
        {"photo", jpeg, 1.0, QSize(80, 80)},
        {"photo on a sharp screen", jpeg, 2.0, QSize(160, 160)},
        {"no photo", QByteArray("not an image"), 1.0, QSize()},
        {"nothing", QByteArray(), 1.0, QSize()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = runTask(decodeRoundedCoverInBackground(c.bytes, QSize(80, 80), c.ratio, 8));
        if (!c.pixels.isValid()) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        // Has to stop the test on failure, since the pixel reads below need an image of this size.
        ASSERT_EQ(image.size(), c.pixels);
        // The image carries its ratio along; without it Qt would draw 160 pixels as 160 units,
        // twice the size of the box.
        EXPECT_EQ(image.devicePixelRatio(), c.ratio);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is cut";
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(middle.alpha(), 255);
        // JPEG is lossy, so the colour may come back slightly off.
        EXPECT_NEAR(middle.blue(), 0xC0, 8);
    }
}

// Every test gets a fresh environment, so its lists of watches, refreshes and loads start empty.
// With no language provider set the texts come out in German, which the count labels compared
// below depend on.
class PhotoGalleryScreenTest : public ::testing::Test {
protected:
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    FakePhotoEnvironment env;
};

TEST_F(PhotoGalleryScreenTest, CountsThumbnailsSearchAndEmptyState) {
    GamePhotoGalleryScreen gallery(env, inputs());
    gallery.resize(900, 1200);
    gallery.show();
    // Until the first rows only the progress shows.
    EXPECT_TRUE(gallery.state().loading());
    EXPECT_FALSE(gallery.searchField()->isVisible());
    env.rowsSink(galleryRows());
    drainEvents();
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("3 Einträge mit Fotos"));
    ASSERT_EQ(gallery.cards().size(), 3);
    // The newest entry comes first, so the last of the three cards is l1 with its five photos.
    QWidget *pyro = gallery.cards()[2];
    // A card stops at three thumbnails; the number beside them still gives all five photos.
    EXPECT_EQ(pyro->findChildren<QLabel *>("game_photo_thumbnail").size(), 3);
    EXPECT_EQ(pyro->findChild<QLabel *>("game_photo_card_count")->text(), QStringLiteral("5"));
    EXPECT_TRUE(pyro->findChild<QLabel *>("game_photo_card_radio"));
    // A unit outside the game shows no radio sign.
    EXPECT_FALSE(gallery.cards()[1]->findChild<QLabel *>("game_photo_card_radio"));
    // Three thumbnails for l1 and one each for l2 and l3. They are loaded and decoded in the
    // background, so they appear after the cards do.
    pollUntil([&] { return gallery.shownThumbnails() == 5; }, 5s);
    // Asked again so that a poll that ran out fails here and lists the loads that were made.
    EXPECT_EQ(gallery.shownThumbnails(), 5) << env.photos->loads.join(",").toStdString();

    gallery.searchField()->setText(QStringLiteral("niemand"));
    drainEvents();
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("0 Einträge mit Fotos"));
    EXPECT_TRUE(gallery.emptyLabel()->isVisible());
    EXPECT_TRUE(gallery.cards().isEmpty());

    // New entries from the workspace apply to the files held; another game watches anew.
    gallery.searchField()->clear();
    PhotoGalleryInputs fewer = inputs();
    // Takes out l1, whose photos are still among the files held. l2 and l3 stay, and no new rows
    // are pushed for it.
    fewer.logs.erase(fewer.logs.begin());
    gallery.setInputs(fewer);
    drainEvents();
    EXPECT_EQ(gallery.cards().size(), 2);
    EXPECT_EQ(env.watched.size(), 1);
    fewer.gameId = QStringLiteral("other-game");
    gallery.setInputs(fewer);
    EXPECT_TRUE(gallery.state().loading());
    EXPECT_EQ(env.watched.size(), 2);
    // Two watches were started but one is open, so the watch on the first game was ended when the
    // game changed.
    EXPECT_EQ(env.openWatches, 1);
}

// A game with many photo entries builds the first screen's cards at once and the rest in batches
// behind it; a search while batches are still due builds the found entries only, in order.
TEST_F(PhotoGalleryScreenTest, ManyEntriesShowTheFirstScreenFirstAndTheRestInOrder) {
    PhotoGalleryInputs many = inputs();
    many.logs.clear();
    std::vector<Json> rows;
    constexpr int kEntries = 50;
    for (int i = 0; i < kEntries; ++i) {
        // The id is padded to two digits, e00 to e49. The index is also the minute, so e49 is the
        // newest, and odd numbers get "Nord", which is half of the entries.
        const QString id = QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'));
        many.logs.push_back(entry(
            id, QStringLiteral("Meldung %1 %2").arg(i).arg(i % 2 ? QStringLiteral("Nord") : QStringLiteral("Süd")), i));
        rows.push_back(fileRow(QStringLiteral("p") + id, id));
    }
    GamePhotoGalleryScreen gallery(env, many);
    gallery.resize(900, 1200);
    gallery.show();
    env.rowsSink(rows);
    // Checked before the event loop runs again: the first cards are built within the call that
    // delivers the rows, and the later batches need the loop. A drainEvents() before this line
    // could let more cards in.
    EXPECT_EQ(gallery.cards().size(), GamePhotoGalleryScreen::kFirstCards);
    // The label counts the entries found, not the cards built so far, so it is final from the
    // start.
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("50 Einträge mit Fotos"));
    ASSERT_TRUE(pollUntil([&] { return gallery.cards().size() == kEntries; }, 10s));
    // Newest first, each card once, named by its place.
    for (int i = 0; i < kEntries; ++i) {
        EXPECT_EQ(gallery.cards()[i]->objectName(), QStringLiteral("game_photo_card_%1").arg(i));
    }
    EXPECT_TRUE(gallery.cards().front()->accessibleName().startsWith(QStringLiteral("Meldung 49")));
    EXPECT_TRUE(gallery.cards().back()->accessibleName().startsWith(QStringLiteral("Meldung 0 ")));

    // The search applies while the batches of the full list are still due.
    gallery.searchField()->setText(QStringLiteral("x"));
    gallery.searchField()->clear();
    gallery.searchField()->setText(QStringLiteral("Nord"));
    ASSERT_TRUE(pollUntil([&] { return gallery.cards().size() == kEntries / 2; }, 10s));
    // The poll could have caught the count at 25 while it was still rising. Letting pending events
    // run and counting again shows that no batch of the full list adds cards afterwards.
    drainEvents();
    ASSERT_EQ(gallery.cards().size(), kEntries / 2);
    // Of the odd numbers 49 is the highest and 1 the lowest, so these two mark the ends of the
    // filtered list.
    EXPECT_TRUE(gallery.cards().front()->accessibleName().startsWith(QStringLiteral("Meldung 49 Nord")));
    EXPECT_TRUE(gallery.cards().back()->accessibleName().startsWith(QStringLiteral("Meldung 1 Nord")));
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("25 Einträge mit Fotos"));
}

TEST_F(PhotoGalleryScreenTest, AFailingFirstReadLeavesTheEmptyStateNotASpinner) {
    GamePhotoGalleryScreen gallery(env, inputs());
    gallery.show();
    // The first answer is an error, with no rows before it. It has to end the loading state just
    // as rows would.
    env.errorSink(std::make_exception_ptr(StateError(QStringLiteral("read failed"))));
    drainEvents();
    EXPECT_FALSE(gallery.state().loading());
    EXPECT_TRUE(gallery.emptyLabel()->isVisible());
    // Later failures keep what is shown.
    env.rowsSink(galleryRows());
    env.errorSink(std::make_exception_ptr(StateError(QStringLiteral("read failed"))));
    std::vector<Json> broken = galleryRows();
    // A row without its id makes the whole list unreadable. That is treated like a failed read:
    // the three cards from the good list stay.
    broken[0].erase("id");
    env.rowsSink(broken);
    drainEvents();
    EXPECT_EQ(gallery.cards().size(), 3);
}

TEST_F(PhotoGalleryScreenTest, OpeningAndReloadFetchTheFilesSyncedElsewhere) {
    GamePhotoGalleryScreen gallery(env, inputs());
    gallery.show();
    drainEvents();
    // Opening asks the backend once; the cache does not hold the other device's photos yet.
    EXPECT_EQ(env.refreshed, QStringList{kGame + QStringLiteral("/") + kOrg});
    // An empty list is an answer too and ends the loading state, which leaves a count of zero.
    env.rowsSink({});
    drainEvents();
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("0 Einträge mit Fotos"));

    // A failing fetch keeps what is shown; the next reload brings the synced photos.
    env.refreshFails = true;
    // The failing fetch ends inside reload(); an exception that got out would come through runTask
    // and fail the test.
    runTask(gallery.reload());
    EXPECT_TRUE(gallery.cards().isEmpty());
    env.refreshFails = false;
    env.backendRows = std::vector<Json>{fileRow(QStringLiteral("f1"), QStringLiteral("l3")),
                                        fileRow(QStringLiteral("f2"), QStringLiteral("l3"))};
    runTask(gallery.reload());
    drainEvents();
    // One fetch on opening, one that failed and one that succeeded.
    EXPECT_EQ(env.refreshed.size(), 3);
    // Two photos of the same entry make one card: the label counts entries and the number on the
    // card counts photos. The wording does not change for one.
    EXPECT_EQ(gallery.countLabel()->text(), QStringLiteral("1 Einträge mit Fotos"));
    ASSERT_EQ(gallery.cards().size(), 1);
    EXPECT_EQ(gallery.cards()[0]->findChild<QLabel *>("game_photo_card_count")->text(), QStringLiteral("2"));
}

TEST_F(PhotoGalleryScreenTest, DetailLinesAndViewerPaging) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        const PhotoGalleryInputs in = inputs();
        std::vector<GameFile> one = {GameFile::fromJson(fileRow("p3", "l3"))};
        // No unit: no radio line; one photo still reads "photo(s)".
        GamePhotoDetailScreen detail(env, in.logs[2], one, QStringLiteral("Anna Berg"), QStringLiteral("-"),
                                     env.photos);
        const QStringList lines = detail.metaLines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QStringLiteral("Anna Berg"));
        EXPECT_EQ(lines[2],
                  language == QLatin1String("de") ? QStringLiteral("1 Foto(s)") : QStringLiteral("1 photo(s)"));
        // Converted to local time as on the screen, so the expected text fits any time zone.
        const QDateTime at = in.logs[2].occurredAt.toQDateTime().toLocalTime();
        EXPECT_EQ(lines[1], at.toString("dd.MM.yyyy") + QStringLiteral("  ") + at.toString("HH:mm"));
    }
    std::vector<GameFile> five;
    for (int i = 0; i < 5; ++i) {
        five.push_back(GameFile::fromJson(fileRow(QStringLiteral("p1_%1").arg(i), "l1")));
    }
    FullScreenPhotoViewer viewer(env, five, 2, env.photos);
    viewer.show();
    // The index counts from 0 and the text from 1, so index 2 of five reads "3 / 5".
    EXPECT_EQ(viewer.positionText(), QStringLiteral("3 / 5"));
    pollUntil([&] { return viewer.page(2)->hasPhoto(); }, 5s);
    EXPECT_TRUE(viewer.page(2)->hasPhoto());
    // Values outside the range are pulled to the nearest limit, not refused: 10 ends at the
    // maximum and 0.1 at the minimum.
    viewer.page(2)->setZoom(10);
    EXPECT_DOUBLE_EQ(viewer.page(2)->zoom(), PhotoZoomView::kMaxZoom);
    viewer.page(2)->setZoom(0.1);
    EXPECT_DOUBLE_EQ(viewer.page(2)->zoom(), PhotoZoomView::kMinZoom);
    viewer.showPage(4);
    EXPECT_EQ(viewer.positionText(), QStringLiteral("5 / 5"));
    // With five photos the last index is 4, so 5 is out of range and the viewer stays where it is
    // instead of wrapping round to the first.
    viewer.showPage(5);
    EXPECT_EQ(viewer.currentIndex(), 4);
    EXPECT_FALSE(viewer.findChild<QToolButton *>("photo_viewer_next")->isEnabled());
}

TEST_F(PhotoGalleryScreenTest, SharingWritesASafeNameAndFailsWithoutThePhoto) {
    QTemporaryDir temp;
    env.temp = temp.path();
    // The row has no original filename, so the shared name is built from the photo's id, a valid
    // UUID.
    GameFile named = GameFile::fromJson(fileRow("3f2c1a9e-8d4b-4c6a-9e1f-2b3c4d5e6f70", "l1"));
    GameFile hostile = named;
    hostile.id = QStringLiteral("9a2c1a9e-8d4b-4c6a-9e1f-2b3c4d5e6f71");
    // The path part is dropped first, and what remains, CON, is a reserved device name. So this
    // photo also ends up under a name made from its own id, which differs from the first one's.
    hostile.originalFilename = QStringLiteral("../../CON");
    GameFile missing = named;
    missing.id = QStringLiteral("gone");
    env.photos->missing << QStringLiteral("gone");
    FullScreenPhotoViewer viewer(env, {named, hostile, missing}, 0, env.photos);
    viewer.show();
    runTask(viewer.shareCurrent());
    const QString first = QDir(temp.path()).filePath(QStringLiteral("photo_3f2c1a9e-8d4b-4c6a-9e1f-2b3c4d5e6f70.jpg"));
    EXPECT_EQ(env.share.shared, QStringList{first});
    ASSERT_TRUE(QFile::exists(first));
    // The same photo again replaces the file.
    QFile::resize(first, 3);
    runTask(viewer.shareCurrent());
    EXPECT_EQ(QFileInfo(first).size(), testJpeg().size());
    viewer.showPage(1);
    runTask(viewer.shareCurrent());
    EXPECT_EQ(env.share.shared.last(),
              QDir(temp.path()).filePath(QStringLiteral("photo_9a2c1a9e-8d4b-4c6a-9e1f-2b3c4d5e6f71.jpg")));
    // Nothing left the temporary folder.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 2);
    viewer.showPage(2);
    const int before = int(env.share.shared.size());
    runTask(viewer.shareCurrent());
    // Without the photo's bytes nothing is handed to the share target, and the failure stays
    // inside shareCurrent().
    EXPECT_EQ(int(env.share.shared.size()), before);
}

TEST_F(PhotoGalleryScreenTest, ReadersAndKeyboardsInBothLanguages) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    const QStringList data = {"Anna Berg", "Nordkurve", "Pyrotechnik im Gästeblock", "Ordner Süd melden Andrang",
                              "Rauch an Tor 3"};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        // Each round starts from the plain data, so card names gathered in one language do not
        // excuse texts in the other.
        QStringList names = data;
        GamePhotoGalleryScreen gallery(env, inputs());
        gallery.resize(1280, 720);
        gallery.show();
        env.rowsSink(galleryRows());
        drainEvents();
        for (QWidget *card : gallery.cards()) {
            // A card's accessible name is put together from entry data, so the walk has to know it
            // as data and not as untranslated text.
            names << card->accessibleName();
        }
        EXPECT_EQ((AccessibilityWalk{language, names}.faults(&gallery)), QStringList()) << language.toStdString();

        const PhotoGalleryInputs in = inputs();
        std::vector<GameFile> photos;
        for (int i = 0; i < 5; ++i) {
            photos.push_back(GameFile::fromJson(fileRow(QStringLiteral("p1_%1").arg(i), "l1")));
        }
        GamePhotoDetailScreen detail(env, in.logs[0], photos, QStringLiteral("Anna Berg"), QStringLiteral("Nordkurve"),
                                     env.photos);
        detail.resize(1280, 720);
        detail.show();
        FullScreenPhotoViewer viewer(env, photos, 2, env.photos);
        viewer.resize(1280, 720);
        viewer.show();
        // The page fills in the background; waiting for it lets the walk and the picture meet the
        // viewer with its photo in place.
        pollUntil([&] { return viewer.page(2)->hasPhoto(); }, 5s);
        drainEvents();
        EXPECT_EQ((AccessibilityWalk{language, names}.faults(&detail)), QStringList()) << language.toStdString();
        EXPECT_EQ((AccessibilityWalk{language, names}.faults(&viewer)), QStringList()) << language.toStdString();
        if (!folder.isEmpty()) {
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                const QString suffix =
                    QStringLiteral("%1_%2x%3.png").arg(language).arg(size.width()).arg(size.height());
                // The list type is spelled out because the three pointers have different types,
                // from which a braced list alone could not deduce one.
                for (QWidget *shown : std::initializer_list<QWidget *>{&gallery, &detail, &viewer}) {
                    shown->resize(size);
                }
                drainEvents();
                gallery.grab().save(QDir(folder).filePath(QStringLiteral("photo_gallery_") + suffix));
                detail.grab().save(QDir(folder).filePath(QStringLiteral("photo_detail_") + suffix));
                viewer.grab().save(QDir(folder).filePath(QStringLiteral("photo_viewer_") + suffix));
            }
        }
    }
}

} // namespace
} // namespace quorvel::test
