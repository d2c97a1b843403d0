// The protocol as the police or the league get it: the demo club's lead gives the club a logo,
// writes entries (one with a photo, one for a unit) and checks in at a position through the
// app's services, after a guest of the game wrote an entry of its own; once the server holds all
// of it the lead exports the game's protocol from the workspace (Export, then Save) with the
// photos and the comment switched on, and the archive's single game reads the same data. Both
// documents are read back as the recipients read them: their text layer (copy and search) and
// their images. In either interface language the document is German.
//
// With $QUORVEL_KEEP_TEST_PDFS=<folder> the documents are kept to be looked at.

#include "demo_window_test.h"
#include "domain_seed.h"
#include "window_app.h"
#include "window_steps.h"

#include "../export_fixture.h"

#include "platform/preferences_store.h"
#include "screens/export/pdf_export_config_screen.h"
#include "screens/game_unified/game_unified_screen.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/saved_account.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_services.h"
#include "services/local_db/game_download_stamp.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "startup/operation_groups.h"
#include "startup/protocol_archive_wiring.h"
#include "support/solid_png.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Both ids name rows the demo club's data has to hold already: nothing here creates them, and the
// checks on the finished document rely on the names behind them.
const QString kUnit = QStringLiteral("d0000000-0000-4000-8000-000000000501");
const QString kBlockA = QStringLiteral("d0000000-0000-4000-8000-000000000603");
// The two sizes must stay different, because the finished document's images are told apart by
// their pixel dimensions alone.
constexpr QSize kPhotoSize(320, 240);
constexpr QSize kLogoSize(48, 48);

// Runs the whole scenario once per interface language. seed() prepares what must exist on the
// server beforehand, the write helpers act as the lead through the app's services, and
// exportFromTheWorkspace drives the real screens to get the bytes of a saved document.
class ProtocolDocumentTest : public DemoWindowTest, public ::testing::WithParamInterface<const char *> {
protected:
    ProtocolDocumentTest() {
        // GetParam() is already valid in a parameterised test's constructor, so the language is in
        // place before the fixture's SetUp runs.
        language = QString::fromLatin1(GetParam());
        closeAfter = 2000ms;
        // A gateway of the test's own keeps the uploaded logo and photo.
        withOwnGateway = true;
    }
    // The base seed comes first because the invite code, the guest's entry and the comment all
    // refer to its club and game. Within the rest the order matters too: the member needs a code
    // to redeem, and joins the game before writing to it.
    void seed() override {
        DemoWindowTest::seed();
        // A guest of the game: a private account that joined with the game's code.
        DomainSeed domain(b);
        // The guest is created under the private organisation, not the demo club, so the name
        // expected in the document belongs to somebody outside the club's own members.
        guest = domain.member(kPrivateOrganizationUuid.toStdString(), "999-77", {}, "Gina", "Gast");
        b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {guest.memberId});
        // Only the code itself is inserted by SQL. Joining goes through the server's own function
        // with the guest's token, so the membership comes about as it would for a real guest.
        b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, max_uses, permissions) "
              "VALUES ($1, $2, 'PROTOKOLL-GAST', 5, '{\"protocol_edit\": true}'::jsonb)",
              {demo_seed::kOrg, demo_seed::kGame});
        // The reply's own success field is checked, not just the HTTP status, so a refusal
        // reported in the body stops the seed here instead of surfacing later as a missing entry.
        ASSERT_EQ(asGuest("POST", "/rest/v1/rpc/redeem_game_invite_code",
                          {{"p_code", "PROTOKOLL-GAST"}, {"p_member_id", guest.memberId}})
                      .json()["success"],
                  true);
        // The guest's report from the away block, before the lead signs in.
        const HttpReply guestWrote =
            asGuest("POST", "/rest/v1/game_logs",
                    {{"game_id", demo_seed::kGame}, {"member_id", guest.memberId}, {"message", "Gästeblock ruhig"}});
        // 201 is the REST interface's answer to a created row; on any other status the server's
        // reply is printed.
        ASSERT_EQ(guestWrote.status, 201) << guestWrote.body.toStdString();
        // This text is looked for in the workspace's export, directly behind its German heading.
        b.sql("UPDATE public.games SET gameday_comment = 'Ruhiger Verlauf, keine Vorkommnisse.' WHERE id = $1",
              {demo_seed::kGame});
    }
    // Each call builds its own HTTP client carrying the guest's token, so the guest's requests
    // stay apart from the session the lead opens in the app.
    HttpReply asGuest(const QByteArray &method, const QString &path, const BackendJson &body) {
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(guest.accessToken);
        return http.sendJson(method, path, body);
    }

    BackendServices &backend() { return app->services().backendServices(); }
    QString org() const { return QString::fromStdString(demo_seed::kOrg); }
    // True only when the query yields the text "1". A count of 0 is false, and so is a count of 2,
    // so a row written twice counts as not arrived.
    bool serverHas(const std::string &sql, std::vector<std::optional<std::string>> args = {}) {
        return backendValue(sql, std::move(args)) == std::optional<std::string>("1");
    }

    // The club's logo as the organisation settings give it one: uploaded, then named by the club.
    void giveTheClubALogo() {
        const QString path = runTask(backend().operations().organizationLogos.uploadOrganizationLogo(
            solidPng(QColor(0x00, 0x1a, 0x4d), kLogoSize), QStringLiteral("wappen.png"), org()));
        // The upload alone does not give the club a logo: the path it returned has to be stored on
        // the organisation as well. Only the logo field is filled in here.
        outbox_org::OrganizationChanges changes;
        changes.logoUrl = path;
        runTask(backend().operations().organizations.updateOrganization(org(), changes));
    }
    // Writes through the offline repository, so returning does not mean that the server has the
    // entry; the test waits for that separately. The returned entry's id is what the photo is
    // attached to and what the server is later asked for. Without a unit the entry names no radio
    // partner.
    GameLog write(const Game &game, std::optional<QString> unit, const QString &message) {
        GameLog draft;
        draft.gameId = game.id;
        draft.memberId = QString::fromStdString(demo_seed::kLead);
        draft.unitId = std::move(unit);
        draft.message = message;
        draft.eventType = QStringLiteral("info");
        // The time comes from the app's clock, the same one the archive's coordinator is given
        // later.
        draft.occurredAt = app->services().clock().now();
        OfflineGameLogRepository repository(backend().offlineWriteContext());
        return runTask(repository.create(draft, game));
    }
    // Needs an entry that already exists, since the photo is tied to it by id. An ASSERT in here
    // leaves only this helper, which is why the test wraps the call in ASSERT_NO_FATAL_FAILURE.
    void attachPhoto(const Game &game, const GameLog &entry) {
        QImage photo(kPhotoSize, QImage::Format_RGB32);
        photo.fill(QColor(0x2e, 0x7d, 0x32));
        const QString file = dir.filePath(QStringLiteral("block_c.jpg"));
        ASSERT_TRUE(photo.save(file, "JPG"));
        PickedGamePhoto picked;
        picked.path = file;
        picked.name = QStringLiteral("block_c.jpg");
        picked.mediaType = QStringLiteral("image/jpeg");
        picked.gameId = game.id;
        picked.organizationId = game.organizationId;
        picked.gameLogId = entry.id;
        picked.memberId = QString::fromStdString(demo_seed::kLead);
        PhotoUploadOperation uploads = backend().photoUploads();
        // This puts the photo in the queue; its row on the server is awaited together with the
        // entries and the check-in.
        runTask(uploads.queuePhoto(picked));
    }
    // Call it once per test: the wait for the server expects exactly one check-in row by the lead
    // for this game, so a second row would keep it from ever being satisfied.
    void checkIn(const Game &game) {
        const std::vector<StadiumLocation> locations =
            runTask(backend().localFirstReads().getStadiumLocationsLocalFirst(org()));
        const auto blockA =
            std::find_if(locations.begin(), locations.end(), [](const StadiumLocation &l) { return l.id == kBlockA; });
        // Must come before the dereference below, as find_if returns end() when the position is
        // not among the locations.
        ASSERT_NE(blockA, locations.end());
        OfflinePositionCheckinRepository checkins(backend().offlineWriteContext());
        ASSERT_TRUE(runTask(checkins.toggle(QString::fromStdString(demo_seed::kLead), game, *blockA)));
    }

    // The workspace's "PDF export", then Export and Save: the saved file's bytes.
    QByteArray exportFromTheWorkspace(GameUnifiedScreen *workspace) {
        workspace->chooseMenuItem(QStringLiteral("export_pdf"));
        if (!pollUntil([&] { return app->topName() == QStringLiteral("pdfExportConfigScreen"); }, 20s)) {
            // ASSERT macros cannot be used in a function that returns a value, so each failure is
            // recorded with ADD_FAILURE and answered with empty bytes, which the caller then
            // asserts against.
            ADD_FAILURE() << "no export configuration: " << app->topName().toStdString();
            return {};
        }
        auto *config = qobject_cast<PdfExportConfigScreen *>(app->top());
        QPushButton *exporting = nullptr;
        // The button is looked up afresh on each pass and must be visible and enabled as well as
        // loaded, because click() on a disabled button does nothing and the test would then wait
        // in vain for the share sheet.
        if (!pollUntil(
                [&] {
                    exporting = config->findChild<QPushButton *>(QStringLiteral("pdf_config_export"));
                    return !config->state().loading() && exporting && exporting->isVisible() && exporting->isEnabled();
                },
                20s)) {
            ADD_FAILURE() << "the configuration did not load";
            return {};
        }
        exporting->click();
        QPushButton *save = nullptr;
        // The poll's result is not needed: the pointer it leaves behind tells whether the button
        // was found. All top-level widgets are searched, so it does not matter which window holds
        // the sheet.
        pollUntil(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    auto *button = top->findChild<QPushButton *>(QStringLiteral("pdf_share_save"));
                    if (button && button->isVisible()) {
                        save = button;
                    }
                }
                return save != nullptr;
            },
            90s);
        if (!save) {
            ADD_FAILURE() << "no share sheet";
            return {};
        }
        save->click();
        QFileDialog *saveAs = nullptr;
        // Two lookups are needed because findChild searches only below a widget and never returns
        // the widget itself: the first finds a dialog that is a window of its own, the second one
        // embedded in another window.
        pollUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible()) {
                    saveAs = dialog;
                }
                if (auto *dialog = top->findChild<QFileDialog *>(QStringLiteral("pdf_share_save_dialog"));
                    dialog && dialog->isVisible()) {
                    saveAs = dialog;
                }
            }
            return saveAs != nullptr;
        });
        if (!saveAs) {
            ADD_FAILURE() << "no save dialog";
            return {};
        }
        const QString target = dir.filePath(QStringLiteral("Protokoll.pdf"));
        // An absolute path sets the folder and the file name at once, so the document lands in the
        // test's own directory.
        saveAs->selectFile(target);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(saveAs)->accept();
        // A new QFileInfo on each pass avoids its cached size, and a file that does not exist yet
        // reports 0. The events drained afterwards leave time for the rest, since the first bytes
        // on disk need not be the whole document.
        pollUntil([&] { return QFileInfo(target).size() > 0; }, 30s);
        drainEvents(300ms);
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Filled in by seed(). Its token signs the guest's requests, and its member id is used to
    // check that the workspace knows the guest's name.
    SeededMember guest;
};

// The order carries the test: write locally, wait until the server has everything, copy the
// server's state back, and only then export. An export started earlier could lack the photo, the
// check-in or the guest's entry.
TEST_P(ProtocolDocumentTest, TheExportedProtocolReadsAsTheGermanRecordOfTheGame) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(app->waitForQuietSync());
    const std::optional<Game> game =
        runTask(backend().localFirstReads().getGameLocalFirst(QString::fromStdString(demo_seed::kGame)));
    ASSERT_TRUE(game);

    ASSERT_NO_FATAL_FAILURE(giveTheClubALogo());
    // Words whose "ff" and "fi" a font sets as one ligature glyph.
    const GameLog kickoff = write(*game, kUnit, QStringLiteral("Kickoff pünktlich, Pfiff zur Eröffnung"));
    // An entry without a unit, whose "offiziell" adds the three-letter case "ffi" to the
    // ligatures.
    const GameLog plain = write(*game, std::nullopt, QStringLiteral("Einlass Süd offiziell geöffnet"));
    ASSERT_NO_FATAL_FAILURE(attachPhoto(*game, kickoff));
    ASSERT_NO_FATAL_FAILURE(checkIn(*game));

    // Covers both entries in one query, so the expected answer is "2" and serverHas, which accepts
    // only "1", cannot be used for it.
    const std::string entries = "SELECT count(*) FROM public.game_logs WHERE id IN ($1, $2)";
    const std::string photo = "SELECT count(*) FROM public.game_files WHERE game_log_id = $1 AND file_type = 'photo'";
    const std::string checkins = "SELECT count(*) FROM public.position_checkin_logs WHERE game_id = $1 AND "
                                 "actor_member_id = $2";
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            return backendValue(entries, {kickoff.id.toStdString(), plain.id.toStdString()}) ==
                       std::optional<std::string>("2") &&
                   serverHas(photo, {kickoff.id.toStdString()}) &&
                   serverHas(checkins, {demo_seed::kGame, demo_seed::kLead});
        },
        120s))
        << backendValue(entries, {kickoff.id.toStdString(), plain.id.toStdString()}).value_or("-") << " entries, "
        << backendValue("SELECT count(*) FROM public.game_files WHERE game_id = $1", {demo_seed::kGame}).value_or("-")
        << " files, "
        << backendValue("SELECT string_agg(coalesce(actor_member_id::text, '-'), ',') FROM "
                        "public.position_checkin_logs WHERE game_id = $1",
                        {demo_seed::kGame})
               .value_or("-")
        << " check-ins, dead: " << Json(runTask(backend().offlineQueue().getDeadLetters())).dump();
    // The app's own sync may change the game while this copy runs; the copy then gives way, and is
    // taken again, as the app's next run would.
    for (int attempt = 0;; ++attempt) {
        try {
            runTask(
                backend().organizationMirror().mirrorOrganization(org(), backend().offlineWriteContext().viewerId()));
            break;
        } catch (const GameDownloadInvalidated &) {
            // Attempts count from 0, so the copy is tried at most five times: giving way on
            // attempts 0 to 3 leads to another try, on attempt 4 it fails the test. Any other
            // exception is not caught here.
            ASSERT_LT(attempt, 4) << "the copy gave way to local changes every time";
        }
    }

    PreferencesStore &prefs = app->services().preferences();
    // These switches apply to the export from the workspace and are set before its configuration
    // opens. The archive's document is given a settings map of its own further down.
    prefs.setBool(QStringLiteral("pdf_show_attachment_column"), true);
    prefs.setBool(QStringLiteral("pdf_start_attachments_new_page"), true);
    prefs.setBool(QStringLiteral("pdf_export_gameday_comment"), true);

    GameUnifiedScreen *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace);
    ASSERT_TRUE(pollUntil(
        [&] {
            // Exactly three matches are required, so a duplicated entry fails the wait just as a
            // missing one does. The guest's name and the units are awaited too, because the
            // document must show names where the entries hold only ids.
            const QList<GameLog> &logs = workspace->state().allLogs();
            return std::count_if(logs.begin(), logs.end(),
                                 [](const GameLog &l) {
                                     return l.message.startsWith(QStringLiteral("Gästeblock")) ||
                                            l.message.startsWith(QStringLiteral("Kickoff")) ||
                                            l.message.startsWith(QStringLiteral("Einlass Süd"));
                                 }) == 3 &&
                   workspace->state().memberNames().contains(QString::fromStdString(guest.memberId)) &&
                   !workspace->state().gameUnits().isEmpty();
        },
        60s))
        << "the workspace knows the three entries, the guest's name and the units: " << [&] {
               // Evaluated only when the wait fails: lists the names and messages the workspace
               // did have, to show which part never arrived.
               QStringList seen = workspace->state().memberNames().values();
               for (const GameLog &log : workspace->state().allLogs()) {
                   seen << log.message;
               }
               return seen.join(QStringLiteral(" | ")).toStdString();
           }();
    const QByteArray fromWorkspace = exportFromTheWorkspace(workspace);
    ASSERT_FALSE(fromWorkspace.isEmpty());

    // Declared before the coordinator that is built on it, and therefore destroyed after it.
    std::unique_ptr<ProtocolExportSources> sources = makeProtocolExportSources(backend());
    ProtocolExportCoordinator coordinator(*sources, backend().protocolExport().pdf(),
                                          app->services().accounts().audit(), app->services().clock());
    Json settings = Json::object();
    settings["showAttachmentColumn"] = true;
    const QByteArray fromArchive =
        runTask(coordinator.buildGamePdf(settings, *game, QString::fromStdString(demo_seed::kLead), false));

    // Both documents go through the same checks. They differ only in the comment, which is
    // required of the workspace's export alone.
    const struct {
        const char *what;
        QByteArray bytes;
        bool withComment;
    } documents[] = {{"the workspace's export", fromWorkspace, true},
                     {"the archive's single game", fromArchive, false}};
    for (const auto &d : documents) {
        SCOPED_TRACE(d.what);
        const PdfOnDisk pdf(d.bytes);
        const QStringList pages = pdf.pageTexts();
        // Has to be an ASSERT: the later look at the last page needs a list that is not empty.
        ASSERT_GE(pages.size(), 2) << "the attachments start on a page of their own";
        const QString text = pages.join(QLatin1Char('\n'));
        // Line breaks and column gaps become single spaces, so a phrase that wraps in the layout
        // is still found: "Anlage" and "1:" on two lines read as "Anlage 1:". The copy keeps the
        // original text for the failure messages.
        const QString flat = QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));

        // The text layer holds the letters as written: no ligature glyph (U+FB00 ... U+FB06).
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{FB00}-\\x{FB06}]"))));
        // The photo was picked as block_c.jpg, but the document must list it under a name made of
        // the game's date, the two teams and the attachment's number.
        const struct {
            const char *why;
            QString shown;
        } expected[] = {
            {"search finds the words", QStringLiteral("Kickoff")},
            {"search finds the words", QStringLiteral("Pfiff")},
            {"the reporter", QStringLiteral("Dana Lead")},
            {"the radio partner by its name", QStringLiteral("Ordnungsdienst")},
            {"the guest by name", QStringLiteral("Gina Gast")},
            {"the guest's entry", QStringLiteral("Gästeblock ruhig")},
            {"the check-ins' heading", QStringLiteral("Check-in-/Check-out-Logs")},
            {"the attachments", QStringLiteral("Anlagen")},
            {"the photo's heading",
             QStringLiteral("Anlage 1: 19.12.2026_FC_Demo_Quorvel_SV_Beispielstadt_Anlage_1.jpg")},
            {"the log's reference", QStringLiteral("Anhang 1")},
        };
        for (const auto &e : expected) {
            EXPECT_TRUE(flat.contains(e.shown)) << e.why << ": " << e.shown.toStdString() << "\n" << text.toStdString();
        }
        // The steward's check-in of the seed and the lead's, each with its position.
        EXPECT_EQ(flat.count(QStringLiteral("Haupteingang")), 1) << text.toStdString();
        // An exact count, so a check-in listed twice fails as well as one left out.
        EXPECT_EQ(flat.count(QStringLiteral("Block A")), 1) << text.toStdString();
        // This matters most in the "en" run, where a label taken from the interface language would
        // show up in English. The German "Kommentar" does not contain the searched word.
        EXPECT_FALSE(flat.contains(QStringLiteral("Comment"))) << "the document is German";
        EXPECT_FALSE(flat.contains(QStringLiteral("Check-in / Check-out Logs")));
        if (d.withComment) {
            EXPECT_TRUE(flat.contains(QStringLiteral("Kommentar Ruhiger Verlauf, keine Vorkommnisse.")))
                << text.toStdString();
        }
        EXPECT_FALSE(pages.last().contains(QStringLiteral("Unterschrift und Bestätigung")))
            << "the photo starts a new page";

        // The club's logo beside its name and the entry's photo, each drawn as an image.
        const QStringList images = pdf.run(QStringLiteral("pdfimages"), {QStringLiteral("-list")})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .mid(2);
        // pdfimages prints two header lines, dropped above, and then one row per image with page,
        // number, type, width and height in front. A row starting "2 1 image 320 240" thus has the
        // width in column 3 and the height in column 4, counted from 0. Rows with fewer columns
        // are passed over.
        const auto drawn = [&](QSize size) {
            return std::any_of(images.begin(), images.end(), [&](const QString &line) {
                const QStringList columns = line.simplified().split(QLatin1Char(' '));
                return columns.size() > 4 && columns.at(3).toInt() == size.width() &&
                       columns.at(4).toInt() == size.height();
            });
        };
        // The pixel size must be the uploaded one: an image resampled before being embedded would
        // not match, whatever size it is drawn at on the page.
        EXPECT_TRUE(drawn(kLogoSize)) << "the club's logo: " << images.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(drawn(kPhotoSize)) << "the photo: " << images.join(QLatin1Char('\n')).toStdString();
    }
}

// The parameter doubles as the test's name suffix, so a failing run ends in /de or /en. Such
// suffixes may hold only letters, digits and underscores, which matters when adding a language
// with a region code.
INSTANTIATE_TEST_SUITE_P(Languages, ProtocolDocumentTest, ::testing::Values("de", "en"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
