// The PDF viewer, the preview screen with its share, printing, and the export configuration of a
// game with its preview and export: drawings that a newer byte array replaces, unreadable bytes,
// the zoom's limits, the 31 stored choices and when they are written, the panels that depend on a
// switch, the column moves, the 33-entry result, and the preview's reads and failures. With
// $QUORVEL_RENDER_DIR set, the configuration and the preview of a real protocol are saved at
// 1280x720 and 1920x1080 in both languages.

#include "export/export_fixture.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/system_pdf_viewer.h"
#include "screens/core/app_navigator.h"
#include "screens/export/pdf_export_config_screen.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/pdf_viewer.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_settings.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include "services/accounts/account_session.h"
#include "support/accessibility_walk.h"
#include "support/sample_records.h"

#include <supabase/errors.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Both ids appear in the call strings that the fake environment records, so a read for another
// game or organisation shows up as a different string.
const QString kScreensGameId = QStringLiteral("44444444-4444-4444-8444-444444444444");
const QString kScreensOrgId = QStringLiteral("55555555-5555-4555-8555-555555555555");

// A page of one solid colour can be recognised by a single pixel. Format_RGB32 has no
// transparency, so the pixel read back equals QColor::rgb() with its full alpha.
QImage screensPage(QColor color, int width = 40) {
    QImage page(width, 56, QImage::Format_RGB32);
    page.fill(color);
    return page;
}

// A delivery whose pages come only when the test lets them, one per release.
class GatedPages final : public PdfPageStream {
public:
    // Shared by the stream and the rasterizer. The test can still read what happened after the
    // viewer has dropped its stream, and a suspended call still finds its data.
    struct Script {
        QList<QImage> pages;
        // Compared with an index that starts at 0, so -1 means that no page fails.
        int failAt = -1; // the page index whose drawing fails
        // The number of steps granted so far. It may run ahead of the gates, when steps are
        // released before the viewer has asked for the next page.
        int released = 0;
        // Counted once a gate has opened, whatever comes of the step. The step that fails and the
        // one that reports the end count as well, so a full drawing of two pages takes three.
        int delivered = 0;
        bool cancelled = false;
        // One gate for each call of nextPage() that was not cancelled at its start, in the order
        // of the calls.
        std::vector<std::shared_ptr<Completion<void>>> gates;
    };
    explicit GatedPages(std::shared_ptr<Script> script) : _script(std::move(script)) {}
    QCoro::Task<std::optional<QImage>> nextPage() override {
        // A drawing that is already cancelled ends at once and adds no gate, so it cannot be left
        // waiting for a release.
        if (_script->cancelled) {
            co_return std::nullopt;
        }
        auto gate = std::make_shared<Completion<void>>();
        _script->gates.push_back(gate);
        // The new gate's index is the number of gates minus one. If its step was granted earlier,
        // it opens right away: with three steps released, the second gate has index 1, and 3 > 1.
        // Without this the drawing would wait for a step that has already been spent.
        if (_script->released > int(_script->gates.size()) - 1) {
            gate->setValue();
        }
        co_await Completion<void>::wait(gate);
        // The index is taken after the wait, so it counts the steps really taken and not the
        // requests.
        const int index = _script->delivered++;
        if (index == _script->failAt) {
            throw PdfRasterError(QStringLiteral("broken page"), PdfRasterError::pageFailed);
        }
        // The cancellation is checked a second time because it may have come while the call was
        // waiting at its gate.
        if (_script->cancelled || index >= _script->pages.size()) {
            co_return std::nullopt;
        }
        co_return QImage(_script->pages[index]);
    }
    // Only sets a flag. A call that is waiting stays suspended until its gate opens, and then
    // finds the flag.
    void cancel() override { _script->cancelled = true; }

private:
    std::shared_ptr<Script> _script;
};

// Each open() starts a new script and keeps a share of it. The lists of opened bytes and of
// scripts grow together, so index n in both belongs to the drawing that was started as number n,
// counted from 0.
class GatedRasterizer final : public PdfRasterizer {
public:
    std::unique_ptr<PdfPageStream> open(QByteArray bytes, double dotsPerInch) override {
        // The viewer's fixed resolution; the test with the real rasterizer derives its pixel sizes
        // from it.
        EXPECT_EQ(dotsPerInch, 96.0);
        opened.push_back(bytes);
        auto script = std::make_shared<GatedPages::Script>();
        // Bytes that were not registered keep an empty page list, so their first step already
        // reports the end. This is how a document without pages is played.
        const auto it = pagesFor.find(bytes);
        if (it != pagesFor.end()) {
            script->pages = it->second;
        }
        // Copied when the drawing starts, so a test has to set failAt before it builds the viewer.
        // Later changes leave running drawings as they are.
        script->failAt = failAt;
        scripts.push_back(script);
        return std::make_unique<GatedPages>(script);
    }
    // Lets the drawing of script index take one more step.
    void release(size_t index, int steps = 1) {
        // at() throws when the drawing has not started, so a wrong index fails the test instead of
        // reading beyond the list.
        auto &script = *scripts.at(index);
        for (int i = 0; i < steps; ++i) {
            // The step is counted before the gate is looked up. If the drawing is already waiting
            // there, the gate opens now; if not, nextPage() sees the count and opens it itself. So
            // a release of several steps works whether the drawing resumes at once or only when
            // the events are drained.
            const int next = script.released++;
            if (next < int(script.gates.size())) {
                script.gates[size_t(next)]->setValue();
            }
        }
        // Gives the resumed drawing and the viewer time to handle the step, so the tests can check
        // the result directly after release().
        drainEvents(30ms);
    }
    ~GatedRasterizer() {
        // Drawings still waiting end now; their viewers are gone and drop what comes.
        for (auto &script : scripts) {
            // Set before the gates open, so a resumed drawing that asks again gets its end at once
            // and adds no new gate.
            script->cancelled = true;
            for (size_t i = 0; i < script->gates.size(); ++i) {
                // Holds a share of its own while setValue() runs, since the code that resumes
                // there could let go of the script's contents. Gates opened earlier are set once
                // more here, so Completion has to accept that.
                const auto gate = script->gates[i];
                gate->setValue();
            }
        }
    }
    // The map compares contents, so two arrays with equal bytes find the same pages. The test that
    // draws a copy again relies on this.
    std::map<QByteArray, QList<QImage>> pagesFor;
    std::vector<QByteArray> opened;
    std::vector<std::shared_ptr<GatedPages::Script>> scripts;
    int failAt = -1;
};

// The colour of each shown page, read back from its PNG.
QList<QRgb> pageColors(const ZoomablePdfViewer &viewer) {
    QList<QRgb> colors;
    for (const QByteArray &png : viewer.pages()) {
        // PNG loses nothing, so the exact colour comes back.
        colors.push_back(QImage::fromData(png, "PNG").pixel(1, 1));
    }
    return colors;
}

// The provider is shared by the whole test program. The lambda keeps its own copy of the language
// because it is called long after this function has returned; the fixtures put an empty provider
// back in TearDown.
void useLanguage(const QString &language) {
    widgets::KitEnvironment::setLanguageProvider([language] { return language; });
}

// A small real protocol from the PDF service, in the application's fonts.
QByteArray realProtocol(RecordingAuditLog &audit, Clock &clock, int logs = 40) {
    ProtocolPdfService::Dependencies deps;
    deps.audit = &audit;
    deps.clock = &clock;
    ProtocolPdfService service(deps);
    ProtocolPdfRequest request;
    request.game.id = kScreensGameId;
    request.game.organizationId = kScreensOrgId;
    request.game.gameDate = Timestamp::parse(u"2024-09-14");
    request.game.gameTime = QStringLiteral("18:30:00");
    request.game.location = QStringLiteral("Waldstadion");
    request.game.homeTeam = QStringLiteral("FC Musterstadt 1910");
    request.game.guestTeam = QStringLiteral("SV Beispiel e.V.");
    request.game.homeScore = 2;
    request.game.guestScore = 1;
    for (int i = 0; i < logs; ++i) {
        GameLog log;
        log.id = QStringLiteral("log-%1").arg(i);
        log.gameId = kScreensGameId;
        log.message = QStringLiteral("Lage an Block %1 ruhig, Ordner bleiben vor Ort.").arg(i);
        log.occurredAt = Timestamp::parse(u"2024-09-14T17:00:00Z");
        log.createdAt = log.occurredAt;
        request.logs.push_back(log);
    }
    request.writeAuditLog = false;
    auto document = runTask(service.generateProtocolPdf(std::move(request)));
    return document->save();
}

// The rasterizer belongs to the fixture and the viewers to the test bodies. So a viewer is gone
// before the rasterizer's destructor ends the drawings that still wait.
class PdfViewerTest : public ::testing::Test {
protected:
    void SetUp() override { useLanguage(QStringLiteral("en")); }
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }
    GatedRasterizer raster;
};

TEST_F(PdfViewerTest, PagesArriveOneByOneAndNewBytesReplaceARunningDrawing) {
    const QByteArray first("first document");
    const QByteArray second("second document");
    raster.pagesFor[first] = {screensPage(Qt::red), screensPage(Qt::green), screensPage(Qt::blue)};
    raster.pagesFor[second] = {screensPage(Qt::yellow), screensPage(Qt::cyan)};
    ZoomablePdfViewer viewer(raster, first);
    viewer.resize(600, 800);
    viewer.show();
    // The constructor itself starts the drawing; no event has to run first.
    EXPECT_TRUE(viewer.loading());

    raster.release(0);
    // The first page is on view while the others are still being drawn.
    EXPECT_FALSE(viewer.loading());
    EXPECT_EQ(pageColors(viewer), (QList<QRgb>{QColor(Qt::red).rgb()}));

    viewer.setBytes(second);
    // The old pages go at once, not when the first new one arrives, so two documents are not on
    // view together.
    EXPECT_TRUE(viewer.pages().isEmpty());
    EXPECT_TRUE(viewer.loading());
    // The replaced drawing brings its next page after the new one started: dropped, and stopped.
    raster.release(0, 3);
    EXPECT_TRUE(raster.scripts[0]->cancelled);
    EXPECT_TRUE(viewer.pages().isEmpty());
    // Three steps: yellow, cyan, and the end of the document.
    raster.release(1, 3);
    EXPECT_EQ(pageColors(viewer), (QList<QRgb>{QColor(Qt::yellow).rgb(), QColor(Qt::cyan).rgb()}));
    EXPECT_FALSE(viewer.errorText().has_value());
    // The column of page widgets has to agree with the list of PNGs.
    EXPECT_EQ(viewer.column()->pageCount(), 2);
}

TEST_F(PdfViewerTest, OnlyAnotherByteArrayDrawsAgain) {
    const QByteArray bytes("some pdf");
    raster.pagesFor[bytes] = {screensPage(Qt::red)};
    ZoomablePdfViewer viewer(raster, bytes);
    // One step for the page and one for the end, so the drawing is complete before the generation
    // is read.
    raster.release(0, 2);
    ASSERT_EQ(viewer.generation(), 1);
    // Copying a QByteArray shares its data, so this is still the same array to the viewer.
    const QByteArray sameObject = viewer.bytes();
    viewer.setBytes(sameObject);
    EXPECT_EQ(viewer.generation(), 1);
    EXPECT_EQ(viewer.pages().size(), 1);
    // Equal contents in another array: drawn again.
    QByteArray copy(bytes.constData(), bytes.size());
    viewer.setBytes(copy);
    EXPECT_EQ(viewer.generation(), 2);
    raster.release(1, 2);
    EXPECT_EQ(viewer.pages().size(), 1);
    // Construction and the copied array started a drawing each; setting the same array added none.
    EXPECT_EQ(raster.opened.size(), 2u);
}

// The three blocks share the fixture's rasterizer, so their drawings have the script indexes 0, 1
// and 2 in this order.
TEST_F(PdfViewerTest, EndsOfADrawingShowTheirState) {
    const QByteArray bytes("pdf");
    {
        // No page without a failure.
        ZoomablePdfViewer viewer(raster, QByteArray("no pages"));
        raster.release(0);
        EXPECT_FALSE(viewer.loading());
        EXPECT_FALSE(viewer.errorText());
        EXPECT_EQ(viewer.messageLabel()->text(), QStringLiteral("No pages found."));
    }
    {
        // A failure after the first page keeps it and shows no error.
        raster.pagesFor[bytes] = {screensPage(Qt::red), screensPage(Qt::green)};
        // Page index 0 is delivered and index 1 throws, so the red page is already on view when
        // the drawing fails. The third step is left over.
        raster.failAt = 1;
        ZoomablePdfViewer viewer(raster, bytes);
        raster.release(1, 3);
        EXPECT_FALSE(viewer.loading());
        EXPECT_FALSE(viewer.errorText());
        EXPECT_EQ(viewer.pages().size(), 1);
    }
    {
        // A failure before any page shows its text.
        raster.failAt = 0;
        ZoomablePdfViewer viewer(raster, bytes);
        raster.release(2);
        ASSERT_TRUE(viewer.errorText());
        // The viewer shows its own wording for the error and not the exception's text "broken
        // page".
        EXPECT_EQ(*viewer.errorText(), QStringLiteral("A page of the PDF cannot be shown."));
        EXPECT_EQ(viewer.messageLabel()->text(), *viewer.errorText());
    }
}

TEST_F(PdfViewerTest, AViewerThatIsGoneStopsItsDrawing) {
    const QByteArray bytes("pdf");
    raster.pagesFor[bytes] = {screensPage(Qt::red), screensPage(Qt::green)};
    auto viewer = std::make_unique<ZoomablePdfViewer>(raster, bytes);
    // The viewer goes while its first page is still waiting at the gate.
    viewer.reset();
    raster.release(0, 2);
    EXPECT_TRUE(raster.scripts[0]->cancelled);
    // The first released step counts as delivered even though nobody takes its page. The count
    // stays at 1 despite two released steps, so no second page was drawn for a viewer that is
    // gone.
    EXPECT_EQ(raster.scripts[0]->delivered, 1);
}

TEST_F(PdfViewerTest, ZoomStaysBetweenHalfAndFiveTimes) {
    const QByteArray bytes("pdf");
    raster.pagesFor[bytes] = {screensPage(Qt::red, 400)};
    ZoomablePdfViewer viewer(raster, bytes);
    viewer.resize(500, 700);
    viewer.show();
    raster.release(0, 2);
    // The width at the initial zoom, to compare with after the zoom has been to both limits.
    const int width = viewer.column()->width();
    // Values beyond a limit are set to it and not refused: 0.1 and -3.0 become 0.5, and 12.0
    // becomes 5.0. The limits themselves stay as they are.
    const struct {
        double asked;
        double shown;
    } cases[] = {{0.1, 0.5}, {0.5, 0.5}, {2.0, 2.0}, {5.0, 5.0}, {12.0, 5.0}, {-3.0, 0.5}};
    for (const auto &c : cases) {
        viewer.setZoom(c.asked);
        EXPECT_DOUBLE_EQ(viewer.zoom(), c.shown) << c.asked;
    }
    viewer.setZoom(1.0);
    // The width follows from the zoom alone, so going through 0.5 and 5.0 leaves no rounding
    // behind.
    EXPECT_EQ(viewer.column()->width(), width);
    // Zooming only scales the pages: nothing is drawn again.
    EXPECT_EQ(raster.opened.size(), 1u);
}

TEST_F(PdfViewerTest, QtPdfDrawsARealProtocolAndRefusesBrokenBytes) {
    QtPdfRasterizer qtPdf;
    RecordingAuditLog audit;
    FakeClock clock{Timestamp::parse(u"2024-09-14T19:45:00Z")};
    const QByteArray protocol = realProtocol(audit, clock);
    const int expected = PdfOnDisk(protocol).pages();
    // With one page the test could not show that the viewer goes on after the first.
    ASSERT_GT(expected, 1);
    {
        ZoomablePdfViewer viewer(qtPdf, protocol);
        // The real rasterizer works while events run, so the test polls with a generous limit
        // instead of counting steps.
        ASSERT_TRUE(pollUntil([&] { return viewer.pages().size() == expected; }, 60s));
        // A4 at 96 dots per inch.
        const QImage first = QImage::fromData(viewer.pages().front(), "PNG");
        // 210 mm by 297 mm at 96 dots per inch: 210 / 25.4 * 96 is about 793.7 and 297 / 25.4 * 96
        // about 1122.5. The tolerance of 2 covers the rounding.
        EXPECT_NEAR(first.width(), 794, 2);
        EXPECT_NEAR(first.height(), 1123, 2);
    }
    // Nothing at all, a PDF header with no PDF behind it, and the start of another format. The
    // user sees the same text for the three of them.
    const struct {
        const char *name;
        QByteArray bytes;
    } broken[] = {{"empty", QByteArray()},
                  {"damaged", QByteArray("%PDF-1.7\nnot really a pdf at all\n%%EOF")},
                  {"no pdf", QByteArray("PK\x03\x04 a zip file")}};
    for (const auto &c : broken) {
        ZoomablePdfViewer viewer(qtPdf, c.bytes);
        ASSERT_TRUE(pollUntil([&] { return !viewer.loading(); }, 30s)) << c.name;
        ASSERT_TRUE(viewer.errorText()) << c.name;
        EXPECT_EQ(*viewer.errorText(), QStringLiteral("The PDF cannot be read.")) << c.name;
    }
}

// A build that draws no PDF page (Windows): it hands documents to the system's viewer.
class SystemViewerRasterizer final : public PdfRasterizer {
public:
    std::unique_ptr<PdfPageStream> open(QByteArray, double) override {
        ++opened;
        return nullptr;
    }
    bool drawsPages() const override { return false; }
    void openInSystemViewer(const QByteArray &bytes, const QString &title) override {
        // Recorded before the failure, so a refused attempt is in the list too.
        handed.push_back({bytes, title});
        if (fail) {
            throw PdfViewerError(QStringLiteral("no viewer"));
        }
    }
    int opened = 0;
    bool fail = false;
    std::vector<std::pair<QByteArray, QString>> handed;
};

TEST_F(PdfViewerTest, ABuildWithoutPagesOffersTheSystemsViewerInsteadOfAnError) {
    SystemViewerRasterizer system;
    const QByteArray bytes("%PDF-1.7 protocol");
    auto viewer = std::make_unique<ZoomablePdfViewer>(system, bytes);
    viewer->setDocumentTitle(QStringLiteral("Spielbericht FCD | SVB"));
    viewer->resize(600, 800);
    viewer->show();
    // Leaves time for a drawing that was started by mistake to show up in the count.
    drainEvents(20ms);
    // Nothing is drawn, nothing is called unreadable: the page says where the document opens.
    EXPECT_EQ(system.opened, 0);
    EXPECT_FALSE(viewer->loading());
    EXPECT_FALSE(viewer->errorText());
    ASSERT_TRUE(viewer->systemViewerPage());
    EXPECT_TRUE(viewer->systemViewerPage()->isVisible());
    // This label carries the texts for an empty or unreadable document, so it must stay hidden
    // while the system viewer's page is shown.
    EXPECT_FALSE(viewer->messageLabel()->isVisible());
    EXPECT_EQ(viewer->systemViewerButton()->text(), QStringLiteral("Open in PDF viewer"));
    EXPECT_EQ(viewer->systemViewerPage()->findChild<QLabel *>(QStringLiteral("pdf_viewer_system_text"))->text(),
              QStringLiteral("On Windows the document opens in your PDF viewer."));
    const AccessibilityWalk english{QStringLiteral("en"), {}};
    EXPECT_EQ(english.faults(viewer.get()), QStringList());
    // The label is looked up once and read again after the failure and after setBytes(), so the
    // viewer has to keep this page and must not rebuild it for a new document.
    auto *error = viewer->systemViewerPage()->findChild<QLabel *>(QStringLiteral("pdf_viewer_system_error"));

    viewer->systemViewerButton()->click();
    ASSERT_EQ(system.handed.size(), 1u);
    EXPECT_EQ(system.handed[0].first, bytes);
    // The title was set after the viewer had been built; the button has to use the current one.
    EXPECT_EQ(system.handed[0].second, QStringLiteral("Spielbericht FCD | SVB"));
    EXPECT_FALSE(error->isVisible());

    // No program for PDFs: the page says so under the button, and a new document clears it.
    system.fail = true;
    // The exception from the rasterizer has to be caught in the button's handler and turned into
    // text; here nothing outside would catch it.
    viewer->systemViewerButton()->click();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(),
              QStringLiteral("The PDF viewer could not be opened. Is a program for PDF files installed?"));
    viewer->setBytes(QByteArray("%PDF-1.7 next"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(system.opened, 0);

    // German.
    useLanguage(QStringLiteral("de"));
    ZoomablePdfViewer german(system, bytes);
    EXPECT_EQ(german.systemViewerButton()->text(), QStringLiteral("Im PDF-Programm öffnen"));
    const AccessibilityWalk germanWalk{QStringLiteral("de"), {}};
    EXPECT_EQ(germanWalk.faults(&german), QStringList());

    // The preview as the Windows build shows it, for the eye.
    if (const QString renderDir = qEnvironmentVariable("QUORVEL_RENDER_DIR"); !renderDir.isEmpty()) {
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                useLanguage(language);
                AppNavigator navigator;
                navigator.resize(size);
                navigator.push(
                    new PdfPreviewScreen(system, nullptr, bytes, QStringLiteral("Spielbericht Vorschau"), false));
                navigator.show();
                // Gives the layout time to settle before the window is grabbed. The pictures are
                // named by language and size, for example pdf_system_viewer_de_1280x720.png.
                drainEvents(100ms);
                navigator.grab().save(QDir(renderDir).filePath(QStringLiteral("pdf_system_viewer_%1_%2x%3.png")
                                                                   .arg(language)
                                                                   .arg(size.width())
                                                                   .arg(size.height())));
            }
        }
    }
}

TEST(SystemPdfViewer, EmptyBytesAreNotHandedOver) {
    // This calls the real function, not the fake above. The error is of the same type as the one
    // the viewer shows under its button.
    EXPECT_THROW(openPdfInSystemViewer(QByteArray(), QStringLiteral("leer")), PdfViewerError);
}

TEST(PdfPrinting, EveryPageGoesToThePrinter) {
    RecordingAuditLog audit;
    FakeClock clock{Timestamp::parse(u"2024-09-14T19:45:00Z")};
    const QByteArray protocol = realProtocol(audit, clock);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // A printer with PDF output writes to a file, so the test needs no device and can count the
    // printed pages.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    printer.setResolution(96);
    runTask(DesktopPdfShare::printPdf(protocol, printer));
    QFile file(printer.outputFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PdfOnDisk(file.readAll()).pages(), PdfOnDisk(protocol).pages());

    QPrinter refused(QPrinter::HighResolution);
    refused.setOutputFormat(QPrinter::PdfFormat);
    refused.setOutputFileName(dir.filePath(QStringLiteral("never.pdf")));
    EXPECT_THROW(runTask(printPdfPages(QByteArray("no pdf"), refused)), PdfRasterError);
    // The bytes have to be found unreadable before anything is written to the printer, so that a
    // failed print leaves no file behind.
    EXPECT_FALSE(QFile::exists(refused.outputFileName()));
}

TEST(PdfShareNames, OfferedNamesStayInTheirFolder) {
    // Slashes become underscores, dots at the start are dropped, and .pdf is added if it is
    // missing. "../../etc/passwd" turns into ".._.._etc_passwd", loses its first two dots and gets
    // the ending. From ".." nothing is left, so "document.pdf" stands in. Control characters
    // vanish, and an ending in capitals counts as present.
    const struct {
        const char *given;
        const char *offered;
    } cases[] = {{"Spielbericht Vorschau.pdf", "Spielbericht Vorschau.pdf"},
                 {"Rot/Gelb – Blau.pdf", "Rot_Gelb – Blau.pdf"},
                 {"../../etc/passwd", "_.._etc_passwd.pdf"},
                 {"..", "document.pdf"},
                 {"", "document.pdf"},
                 {"Bericht\n\t.PDF", "Bericht.PDF"}};
    for (const auto &c : cases) {
        // The table is UTF-8 because of the dash in one of the names, so both sides are decoded as
        // such.
        EXPECT_EQ(safePdfFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.offered)) << c.given;
    }
}

class RecordingShare final : public PdfDocumentShare {
public:
    QCoro::Task<void> sharePdf(QByteArray bytes, QString fileName, QPointer<QWidget>) override {
        // Recorded before the failure, as in the rasterizer above.
        shared.push_back({bytes, fileName});
        if (fail) {
            throw PdfShareFailed(QStringLiteral("disk full"), PdfShareFailed::writeFailed);
        }
        co_return;
    }
    std::vector<std::pair<QByteArray, QString>> shared;
    bool fail = false;
};

// The coroutine outlives the call, so it takes the bytes by value. The rasterizer, the share and
// the flag stay with the caller, who must keep them until the flag is set. That happens only after
// the launcher's own wait has ended.
QCoro::Task<void> openPreviewAndMark(QWidget *context, PdfRasterizer &raster, PdfDocumentShare *share, QByteArray bytes,
                                     bool *done) {
    co_await PdfPreviewLauncher::openBytes(context, raster, share, bytes, QStringLiteral("Spielbericht Vorschau"));
    *done = true;
}

TEST_F(PdfViewerTest, ThePreviewSharesUnderItsTitleAndOpensFromTheLauncher) {
    RecordingShare share;
    AppNavigator navigator;
    navigator.resize(800, 600);
    auto *home = new QWidget;
    navigator.push(home);
    navigator.show();
    const QByteArray bytes("pdf bytes");

    // Without the flag the launcher offers sharing; closing the route ends its wait.
    bool done = false;
    // QCoro tasks start at once, so the preview opens without being awaited. The task is kept in a
    // variable while the test works with the open screen.
    auto opening = openPreviewAndMark(home, raster, &share, bytes, &done);
    drainEvents();
    auto *preview = qobject_cast<PdfPreviewScreen *>(navigator.topPage());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->shareButton());
    EXPECT_EQ(preview->shareButton()->toolTip(), QStringLiteral("Share"));
    runTask(preview->share());
    ASSERT_EQ(share.shared.size(), 1u);
    // The title becomes the file name, with .pdf added.
    EXPECT_EQ(share.shared[0].second, QStringLiteral("Spielbericht Vorschau.pdf"));
    EXPECT_EQ(share.shared[0].first, bytes);

    share.fail = true;
    // share() deals with the failure itself: runTask() returns normally, a snack bar tells the
    // user, and the preview stays open.
    runTask(preview->share());
    auto *snack = widgets::CustomSnackBar::current(preview);
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Share failed: The PDF could not be saved there."));
    EXPECT_EQ(navigator.topPage(), preview);

    // Sharing does not end the launcher's wait. Only closing the route does, which the pop below
    // brings about.
    EXPECT_FALSE(done);
    navigator.pop();
    ASSERT_TRUE(pollUntil([&] { return done; }, 5s));

    // The flag alone removes the button, even though there is something to share with.
    PdfPreviewScreen unshared(raster, &share, bytes, QStringLiteral("Anleitung"), false);
    EXPECT_EQ(unshared.shareButton(), nullptr);

    // A context that is gone shows nothing and completes at once.
    runTask(PdfPreviewLauncher::openBytes(QPointer<QWidget>(), raster, &share, bytes, QStringLiteral("x")));
    // Only the home page is left, so the call without a context pushed nothing.
    EXPECT_EQ(navigator.depth(), 1);
}

// The configuration's reads, each able to fail or wait.
class FakePdfExportEnvironment final : public PdfExportEnvironment, public ProtocolExportSources {
public:
    explicit FakePdfExportEnvironment(const QString &prefsPath) : prefs(prefsPath) {}

    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    PdfRasterizer &rasterizer() override { return raster; }
    PdfDocumentShare *pdfShare() override { return &share; }
    ProtocolExportSources &sources() override { return *this; }
    // The archive's own reads; the configuration never asks for them.
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString) override { co_return std::vector<GameLog>{}; }
    QCoro::Task<std::vector<Json>> getRefusedOperations() override { co_return std::vector<Json>{}; }

    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId) override {
        calls << QStringLiteral("comment:") + gameId;
        if (failComment) {
            throw AppException(QStringLiteral("comment read failed"));
        }
        // Gives the value of the moment, so a test can change the comment between the opening of
        // the screen and its export.
        co_return std::optional<QString>(comment);
    }
    QCoro::Task<Game> getGame(QString gameId) override {
        calls << QStringLiteral("game:") + gameId;
        // Remembers what was stored when the game was asked for. This shows whether the screen
        // saved its choices before it turned to the backend.
        storedWhenGameRead = prefs.getBool(QStringLiteral("pdf_show_reporter"));
        // Without a gate the read goes on at once. With one it stops here, which holds the screen
        // in its busy state for as long as a test needs.
        if (gameGate) {
            co_await Completion<void>::wait(gameGate);
        }
        if (offline) {
            // The type a refused connection has in the supabase client, so the screen goes through
            // its handling of network errors and not that of other failures.
            throw supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1:1"));
        }
        co_return Game(game);
    }
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override {
        calls << QStringLiteral("logs:") + gameId;
        co_return std::vector<GameLog>{};
    }
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId) override {
        calls << QStringLiteral("units:") + gameId + QLatin1Char('/') + organizationId;
        co_return std::vector<GameUnit>{};
    }
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override {
        calls << QStringLiteral("members:") + organizationId;
        co_return std::vector<Member>(members);
    }
    QCoro::Task<QList<Json>> getPositionCheckinLogsForGame(QString gameId, QString organizationId) override {
        calls << QStringLiteral("checkins:") + gameId + QLatin1Char('/') + organizationId;
        if (failCheckins) {
            throw AppException(QStringLiteral("Failed to load check-in logs for game: gone"));
        }
        co_return QList<Json>(checkins);
    }
    QCoro::Task<std::optional<Competition>> getCompetition(QString competitionId) override {
        calls << QStringLiteral("competition:") + competitionId;
        if (failCompetition) {
            throw AppException(QStringLiteral("competition read failed"));
        }
        Competition competition;
        competition.id = competitionId;
        competition.name = QStringLiteral("Regionalliga Nord");
        co_return competition;
    }
    QCoro::Task<QByteArray> generateProtocolPdf(ProtocolPdfRequest request) override {
        calls << QStringLiteral("generate");
        // Kept before the failure, so an empty list proves that the generation was not reached.
        requests.push_back(request);
        if (failGenerate) {
            throw AppException(QStringLiteral("Schriftdatei fehlt"));
        }
        co_return QByteArray("generated pdf");
    }

    PreferencesStore prefs;
    // Built from the store, so it has to be declared after it.
    AccountSession accountSession{prefs};
    GatedRasterizer raster;
    RecordingShare share;
    Game game;
    std::optional<QString> comment;
    std::vector<Member> members;
    QList<Json> checkins;
    bool failComment = false;
    bool offline = false;
    bool failCheckins = false;
    bool failCompetition = false;
    bool failGenerate = false;
    std::shared_ptr<Completion<void>> gameGate;
    // Empty until a game has been read, so a comparison with false fails if no read took place.
    std::optional<bool> storedWhenGameRead;
    QStringList calls;
    std::vector<ProtocolPdfRequest> requests;
};

Member screensMember(const QString &id, const QString &first, const QString &last) {
    Member member = namedMember(id, first, last);
    member.organizationId = kScreensOrgId;
    return member;
}

// The navigator is declared after the environment and so is destroyed before it. The screens it
// still holds refer to the environment and must not outlive it.
class PdfExportConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLanguage(QStringLiteral("en"));
        env = std::make_unique<FakePdfExportEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        env->game.id = kScreensGameId;
        env->game.organizationId = kScreensOrgId;
        env->game.homeTeam = QStringLiteral("FC Musterstadt");
        env->game.guestTeam = QStringLiteral("SV Beispiel");
        navigator.resize(1280, 720);
        // The page at the bottom of the stack: depth 1 means that the configuration and its
        // preview are closed.
        home = new QWidget;
        navigator.push(home);
    }
    void TearDown() override {
        navigator.hide();
        // Pending events, such as the deletion of closed screens, run while the environment and
        // the language are still in place.
        drainEvents();
        widgets::KitEnvironment::setLanguageProvider({});
    }
    PdfExportConfigScreen *open() {
        auto *screen = new PdfExportConfigScreen(*env, kScreensGameId);
        navigator.push(screen);
        navigator.show();
        // Lets the reads made on opening finish, the stored choices and the comment among them.
        // The returned pointer is good only until the screen has been closed and its events have
        // run.
        drainEvents();
        return screen;
    }
    // The named control of the screen's current panels: a rebuilt panel's old controls wait,
    // hidden on purpose, for their deletion, while the new ones may not be shown yet.
    template <typename T> static T *control(PdfExportConfigScreen *screen, const QString &name) {
        for (T *found : screen->findChildren<T *>(name)) {
            QWidget *outer = found;
            // Climbs to the child of the panels' container that holds the control, which is the
            // panel itself. For a control outside the panels it ends at the top window.
            while (outer->parentWidget() && outer->parentWidget()->objectName() != QLatin1String("pdf_config_panels")) {
                outer = outer->parentWidget();
            }
            // isHidden() is also true for a widget that has not been shown yet. The attribute is
            // set only by an explicit call to show or hide, so both together pick out the replaced
            // panels.
            if (!(outer->isHidden() && outer->testAttribute(Qt::WA_WState_ExplicitShowHide))) {
                return found;
            }
        }
        return nullptr;
    }
    static QPushButton *previewButton(PdfExportConfigScreen *screen) {
        return control<QPushButton>(screen, QStringLiteral("pdf_config_preview"));
    }
    static QPushButton *exportButton(PdfExportConfigScreen *screen) {
        return control<QPushButton>(screen, QStringLiteral("pdf_config_export"));
    }
    static QCheckBox *switchBox(PdfExportConfigScreen *screen, const QString &mapKey) {
        return control<QCheckBox>(screen, QStringLiteral("pdf_switch_") + mapKey);
    }
    static QListWidget *columnList(PdfExportConfigScreen *screen, PdfColumnPanel panel) {
        // Indexed by the value of PdfColumnPanel, so the names must keep the order responsibles,
        // log, checkins.
        static const char *const names[] = {"pdf_config_columns_responsible", "pdf_config_columns_log",
                                            "pdf_config_columns_checkin"};
        return control<QListWidget>(screen, QLatin1String(names[int(panel)]));
    }
    // A tap on Preview; returns when the preview is built (or failed).
    static void preview(PdfExportConfigScreen *screen) {
        QPushButton *button = previewButton(screen);
        // A failed ASSERT leaves only this helper and not the test that called it.
        ASSERT_TRUE(button && button->isEnabled());
        button->click();
        ASSERT_TRUE(pollUntil([screen] { return !screen->state().busy(); }));
    }
    // A tap on Export; returns when the screen has handed its result back (or stayed open).
    static void exportSettings(PdfExportConfigScreen *screen) {
        QPushButton *button = exportButton(screen);
        ASSERT_TRUE(button && button->isEnabled());
        // Taken before the tap, because the screen may be gone once it has closed.
        const auto result = screen->result();
        button->click();
        // A finished result is checked first, so the screen is not touched after it has handed its
        // result back. The outcome of the poll is not checked, since staying open is a valid end
        // that the callers test themselves.
        pollUntil([&] { return result->isDone() || !screen->state().closing(); });
    }
    // Every stored key of the configuration and its value.
    std::map<QString, QString> stored() const {
        std::map<QString, QString> out;
        for (const QString &key : env->prefs.keys()) {
            // Leaves out other entries, such as the member_id that one test stores. Lists are
            // joined with commas so that switches and orders fit into one map of strings.
            if (key.startsWith(QLatin1String("pdf_"))) {
                const auto type = env->prefs.typeOf(key);
                out[key] = type == PreferencesStore::ValueType::Bool
                               ? (*env->prefs.getBool(key) ? QStringLiteral("true") : QStringLiteral("false"))
                               : env->prefs.getStringList(key)->join(QLatin1Char(','));
            }
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakePdfExportEnvironment> env;
    AppNavigator navigator;
    QWidget *home = nullptr;
};

// The connection's banners sit under the header of the export settings and of the preview.
TEST_F(PdfExportConfigTest, TheSettingsAndThePreviewShowTheConnectionBannersUnderTheirHeader) {
    widgets::AppBackground::setBannerRegionFactory(
        [](QWidget *content) { return new GlobalStatusBannerRegion(content); });
    // The factory is shared by the whole program. The guard removes it even when an ASSERT leaves
    // the test early.
    const auto restore = qScopeGuard([] { widgets::AppBackground::setBannerRegionFactory({}); });
    auto *settings = open();
    auto *preview = new PdfPreviewScreen(env->raster, nullptr, QByteArray("pdf"), QStringLiteral("Preview"), false);
    navigator.push(preview);
    drainEvents();
    for (QWidget *page : {static_cast<QWidget *>(settings), static_cast<QWidget *>(preview)}) {
        auto *region = page->findChild<GlobalStatusBannerRegion *>();
        auto *bar = page->findChild<widgets::AppHeaderBar *>();
        ASSERT_TRUE(region && bar) << page->objectName().toStdString();
        // Compared in the page's own coordinates: the region's upper edge must not lie above the
        // height of the header bar.
        EXPECT_GE(region->mapTo(page, QPoint(0, 0)).y(), bar->height()) << page->objectName().toStdString();
    }
}

TEST_F(PdfExportConfigTest, AFreshDeviceShowsTheDefaultsAndStoredOrdersAsStored) {
    auto *screen = open();
    EXPECT_FALSE(screen->state().loading());
    for (const auto &entry : ProtocolExportSettingsService::switches()) {
        EXPECT_EQ(screen->state().switchValue(entry.mapKey), entry.defaultValue) << entry.mapKey.toStdString();
    }
    for (int place = 1; place <= 5; ++place) {
        EXPECT_FALSE(screen->state().panelExpanded(place));
    }
    // columnOrders() lists the log's order second, at index 1; the responsibles come first, as
    // used further down.
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::log),
              ProtocolExportSettingsService::columnOrders()[1].defaultValue);
    // The first screen has to be gone before the store is changed. A screen saves its choices once
    // more when it is disposed, which would overwrite the values set below.
    navigator.pop();
    drainEvents();

    // Empty stored order: the default; any other as stored, unknown ids as empty rows.
    env->prefs.setStringList(QStringLiteral("pdf_responsible_columns_order"), {});
    env->prefs.setStringList(QStringLiteral("pdf_log_columns_order"),
                             {QStringLiteral("information"), QStringLiteral("bogus"), QStringLiteral("realtime")});
    env->prefs.setBool(QStringLiteral("pdf_category_3_expanded"), true);
    screen = open();
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::responsibles),
              ProtocolExportSettingsService::columnOrders()[0].defaultValue);
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::log),
              (QStringList{QStringLiteral("information"), QStringLiteral("bogus"), QStringLiteral("realtime")}));
    // Category 3 is the radio-partner columns at place 2.
    EXPECT_TRUE(screen->state().panelExpanded(2));
    QListWidget *list = columnList(screen, PdfColumnPanel::log);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("log_information"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("unknown"));
    // The unknown id keeps a row of no height, so the rows of the list and the places in the
    // stored order keep the same indexes. Without it a move below that row would hit the wrong
    // column.
    EXPECT_EQ(list->item(1)->sizeHint().height(), 0);
    EXPECT_EQ(list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("log_realtime"));
}

TEST_F(PdfExportConfigTest, EveryWayOfStoringWritesAllThirtyOneChoices) {
    for (const char *how : {"panel", "back", "preview", "export"}) {
        // Starts each way from an empty store, so the keys of the previous round cannot count for
        // this one.
        env->prefs.clear();
        // Becomes null when the screen is deleted, which the check before the reading of the store
        // relies on.
        QPointer<PdfExportConfigScreen> screen = open();
        switchBox(screen, QStringLiteral("showReporter"))->click();
        ASSERT_TRUE(pollUntil([&] { return !screen->state().switchValue(QStringLiteral("showReporter")); }));
        // Moves "source" from the last place to the first, which gives the order starting with
        // "source,time" that is expected below.
        screen->state().moveColumn(PdfColumnPanel::checkins, 5, 0);
        const QString way = QLatin1String(how);
        if (way == QLatin1String("panel")) {
            control<QToolButton>(screen, QStringLiteral("pdf_config_panel_header_5"))->click();
            ASSERT_TRUE(pollUntil([&] { return screen->state().panelExpanded(5); }));
        } else if (way == QLatin1String("back")) {
            control<QToolButton>(screen, QStringLiteral("pdf_config_back"))->click();
        } else if (way == QLatin1String("preview")) {
            preview(screen);
        } else {
            exportSettings(screen);
        }
        // Read before the screen is gone, so its last save at disposal cannot stand in for these.
        ASSERT_TRUE(screen) << how;
        const auto values = stored();
        // Not the same 31 as in the settings map: these include whether a panel is open, like
        // pdf_category_4_expanded, which the map has no key for.
        EXPECT_EQ(values.size(), 31u) << how;
        EXPECT_EQ(values.at(QStringLiteral("pdf_show_reporter")), QStringLiteral("false")) << how;
        EXPECT_EQ(values.at(QStringLiteral("pdf_export_gameday_comment")), QStringLiteral("false")) << how;
        EXPECT_EQ(values.at(QStringLiteral("pdf_checkin_columns_order")),
                  QStringLiteral("source,time,eventtype,position,positionnumber,member"))
            << how;
        // The stored category numbers do not follow the places on the screen: the panel at place 5
        // is category 4. Only the first way opens it.
        EXPECT_EQ(values.at(QStringLiteral("pdf_category_4_expanded")),
                  QString::fromLatin1(way == QLatin1String("panel") ? "true" : "false"))
            << how;
        // The ways leave different stacks behind, the preview for instance one page more, so the
        // loop goes down to the home page whatever lies above it.
        while (navigator.depth() > 1) {
            navigator.pop();
        }
        drainEvents();
    }
}

TEST_F(PdfExportConfigTest, BackClosesAfterSavingWithoutAResultAndTheChoicesReturn) {
    auto *screen = open();
    const auto result = screen->result();
    screen->state().setSwitch(QStringLiteral("exportGamedayComment"), true);
    screen->state().togglePanel(1);
    QTest::mouseClick(screen->findChild<QToolButton *>(QStringLiteral("pdf_config_back")), Qt::LeftButton);
    ASSERT_TRUE(pollUntil([&] { return navigator.depth() == 1; }, 5s));
    ASSERT_TRUE(result->isDone());
    // The result is completed but holds no value. This is how the caller tells going back from an
    // export, which hands over a map.
    EXPECT_FALSE(result->result().has_value());
    EXPECT_EQ(env->prefs.getBool(QStringLiteral("pdf_export_gameday_comment")), true);

    // A new screen knows nothing of the first one, so the values can only come from the store.
    screen = open();
    EXPECT_TRUE(screen->state().switchValue(QStringLiteral("exportGamedayComment")));
    EXPECT_TRUE(screen->state().panelExpanded(1));
}

TEST_F(PdfExportConfigTest, DependentRowsWaitForTheirSwitchAndKeepTheirValues) {
    auto *screen = open();
    // A switched-off table's panel is disabled: no ticking, no moving, values kept.
    const struct {
        const char *parent;
        PdfColumnPanel panel;
        const char *child;
    } panels[] = {{"exportEventLog", PdfColumnPanel::log, "showGameTime"},
                  {"exportResponsibles", PdfColumnPanel::responsibles, "showResponsibleSignature"},
                  {"exportCheckinCheckoutLogs", PdfColumnPanel::checkins, "showCheckinMember"}};
    for (const auto &c : panels) {
        const QString child = QLatin1String(c.child);
        // Remembered so that the attempts can ask for the opposite value, whatever the default is:
        // a refused change would otherwise look like a successful one.
        const bool before = screen->state().switchValue(child);
        const QStringList order = screen->state().columnOrder(c.panel);
        ASSERT_TRUE(screen->state().setSwitch(QLatin1String(c.parent), false)) << c.parent;
        EXPECT_TRUE(screen->state().panelDisabled(c.panel));
        // setSwitch() reports a refused change with false, and the state keeps its value.
        EXPECT_FALSE(screen->state().setSwitch(child, !before)) << c.child;
        screen->state().moveColumn(c.panel, 0, 2);
        EXPECT_EQ(screen->state().columnOrder(c.panel), order) << c.parent;
        EXPECT_FALSE(columnList(screen, c.panel)->isEnabled());
        EXPECT_FALSE(switchBox(screen, child)->isEnabled());
        ASSERT_TRUE(screen->state().setSwitch(QLatin1String(c.parent), true));
        EXPECT_EQ(screen->state().switchValue(child), before);
        EXPECT_TRUE(screen->state().setSwitch(child, !before)) << c.child;
    }

    // No phone without the responsible person; it stays off when the person comes back.
    ASSERT_TRUE(screen->state().setSwitch(QStringLiteral("showResponsiblePhone"), true));
    ASSERT_TRUE(screen->state().setSwitch(QStringLiteral("showResponsibleName"), false));
    EXPECT_FALSE(screen->state().switchValue(QStringLiteral("showResponsiblePhone")));
    EXPECT_FALSE(screen->state().switchChangeable(QStringLiteral("showResponsiblePhone")));
    ASSERT_TRUE(screen->state().setSwitch(QStringLiteral("showResponsibleName"), true));
    EXPECT_FALSE(screen->state().switchValue(QStringLiteral("showResponsiblePhone")));

    // Switched off by their parent, these keep their value.
    const struct {
        const char *parent;
        const char *child;
    } rows[] = {{"exportSignatureField", "showExporterDescriptionInSignature"},
                {"showReporter", "showReporterAbbreviation"}};
    // The child is switched on first, since both are off by default and a kept value could not be
    // told from a reset one.
    for (const auto &c : rows) {
        ASSERT_TRUE(screen->state().setSwitch(QLatin1String(c.child), true));
        ASSERT_TRUE(screen->state().setSwitch(QLatin1String(c.parent), false));
        EXPECT_FALSE(screen->state().setSwitch(QLatin1String(c.child), false)) << c.child;
        EXPECT_TRUE(screen->state().switchValue(QLatin1String(c.child))) << c.child;
    }
    // The fixed switches never change.
    for (const QString &fixed : ProtocolExportSettingsService::unstoredSwitches()) {
        EXPECT_FALSE(screen->state().setSwitch(fixed, false)) << fixed.toStdString();
        EXPECT_TRUE(screen->state().switchValue(fixed));
    }
}

TEST_F(PdfExportConfigTest, MovesFollowTheReorderableListsIndexes) {
    auto *screen = open();
    screen->state().moveColumn(PdfColumnPanel::log, 5, 0);
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::log).front(), QStringLiteral("attachment"));
    // The target index is counted before the column is taken out. Moving 0 to 2 means in front of
    // the column now at 2, so "function" ends at index 1, between "abbreviation" and "name".
    screen->state().moveColumn(PdfColumnPanel::responsibles, 0, 2);
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::responsibles),
              (QStringList{QStringLiteral("abbreviation"), QStringLiteral("function"), QStringLiteral("name"),
                           QStringLiteral("phone"), QStringLiteral("signature")}));
    // A drag in the list itself reports the same indexes.
    QListWidget *list = columnList(screen, PdfColumnPanel::checkins);
    // Qt's moveRow() counts its target in the same way, so row 0 lands at index 1 here too.
    list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2);
    drainEvents();
    EXPECT_EQ(screen->state().columnOrder(PdfColumnPanel::checkins).mid(0, 2),
              (QStringList{QStringLiteral("eventtype"), QStringLiteral("time")}));
}

TEST_F(PdfExportConfigTest, TheExportClosesOnceWithThirtyThreeEntries) {
    // The comment is read when the screen opens and again for the export. The newer text wins, as
    // "neu" does over "alt"; if the second read finds none, the first one is used; without either
    // the text is empty. The title is "Kommentar" in English too.
    const struct {
        const char *language;
        std::optional<QString> atStart;
        std::optional<QString> atExport;
        const char *title;
        const char *comment;
    } cases[] = {{"en", QStringLiteral("Ruhiger Spieltag"), std::nullopt, "Kommentar", "Ruhiger Spieltag"},
                 {"de", QStringLiteral("alt"), QStringLiteral("neu"), "Kommentar", "neu"},
                 {"de", std::nullopt, std::nullopt, "Kommentar", ""}};
    for (const auto &c : cases) {
        useLanguage(QLatin1String(c.language));
        env->comment = c.atStart;
        auto *screen = open();
        const auto result = screen->result();
        EXPECT_EQ(screen->state().gamedayCommentText(), c.atStart.value_or(QString()));
        // Changed after the screen has read its first value, so the two reads can be told apart.
        env->comment = c.atExport;
        // Tapped twice: the second tap finds the screen closing.
        exportButton(screen)->click();
        exportButton(screen)->click();
        ASSERT_TRUE(pollUntil([&] { return result->isDone(); }));
        drainEvents();
        ASSERT_TRUE(result->isDone()) << c.language;
        const std::optional<Json> map = result->result();
        ASSERT_TRUE(map) << c.language;
        // The 31 settings plus the title and the text of the comment.
        EXPECT_EQ(map->size(), 33u);
        EXPECT_EQ(map->at("gamedayCommentSectionTitle"), c.title);
        EXPECT_EQ(map->at("gamedayCommentText"), c.comment);
        EXPECT_EQ(map->at("showCheckinTime"), true);
        EXPECT_EQ(map->at("logColumnsOrder").size(), 6u);
        EXPECT_NO_THROW(ProtocolExportSettings::resolve(*map));
        // A second close would have taken the home page away as well.
        EXPECT_EQ(navigator.depth(), 1) << "closed exactly once";
    }

    // A failed comment read keeps the screen open, without a message.
    env->failComment = true;
    auto *screen = open();
    exportSettings(screen);
    EXPECT_EQ(navigator.topPage(), screen);
    EXPECT_FALSE(screen->result()->isDone());
    EXPECT_FALSE(widgets::CustomSnackBar::current(screen));
}

TEST_F(PdfExportConfigTest, WithoutAConnectionThePreviewFailsAndIsIdleAgain) {
    for (const char *language : {"en", "de"}) {
        useLanguage(QLatin1String(language));
        env->offline = true;
        auto *screen = open();
        // The opposite of the default, so the stored value read below must come from this screen's
        // saving.
        screen->state().setSwitch(QStringLiteral("showReporter"), false);
        preview(screen);
        EXPECT_FALSE(screen->state().busy());
        EXPECT_TRUE(previewButton(screen)->isEnabled());
        EXPECT_TRUE(exportButton(screen)->isEnabled());
        // The choices were stored before the backend was asked.
        EXPECT_EQ(env->storedWhenGameRead, false);
        auto *snack = widgets::CustomSnackBar::current(screen);
        ASSERT_TRUE(snack);
        // A network failure shows the snack bar's friendly network text.
        const std::exception_ptr offline =
            std::make_exception_ptr(supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1:1")));
        // Only the end is compared, because the preview's own prefix stands before the friendly
        // text.
        EXPECT_TRUE(snack->text().endsWith(widgets::friendlyErrorText(offline, QLatin1String(language))))
            << snack->text().toStdString();
        EXPECT_EQ(navigator.topPage(), screen);
        // The game is read first, so its failure ends the preview before the PDF service is asked.
        EXPECT_TRUE(env->requests.empty());
        navigator.pop();
        drainEvents();
    }

    // Any other failure is named after the preview's prefix.
    useLanguage(QStringLiteral("en"));
    // Has to be cleared, since the read of the game would fail before the generation is reached.
    env->offline = false;
    env->failGenerate = true;
    auto *screen = open();
    preview(screen);
    EXPECT_FALSE(screen->state().busy());
    auto *snack = widgets::CustomSnackBar::current(screen);
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Preview error: Schriftdatei fehlt"));
}

TEST_F(PdfExportConfigTest, ThePreviewReadsTheGameAndOpensDespiteMissingExtras) {
    env->game.competitionId = QStringLiteral("comp-1");
    env->failCheckins = true;
    env->failCompetition = true;
    env->comment = QStringLiteral("Kommentar vom Start");
    env->members = {screensMember(QStringLiteral("m1"), QStringLiteral("Jana"), QStringLiteral("Melder")),
                    screensMember(QStringLiteral("m2"), QStringLiteral("Max"), QStringLiteral("Ordner"))};
    auto *screen = open();
    // The text is removed after the opening, so the preview's own read finds none and has to fall
    // back on the one from the start.
    env->comment.reset();
    // Drops the comment read of the opening, so that the list below holds only the calls of the
    // preview.
    env->calls.clear();
    // Stops the preview at its first read, which gives the test time to look at the busy screen.
    env->gameGate = std::make_shared<Completion<void>>();
    previewButton(screen)->click();
    drainEvents();
    // While the preview is being built neither button reacts.
    EXPECT_TRUE(screen->state().busy());
    EXPECT_FALSE(previewButton(screen)->isEnabled());
    EXPECT_FALSE(exportButton(screen)->isEnabled());
    EXPECT_EQ(previewButton(screen)->text(), QStringLiteral("Creating preview..."));
    // The state refuses an export meanwhile as well.
    runTask(screen->state().exportSettings());
    EXPECT_FALSE(screen->result()->isDone());
    env->gameGate->setValue();
    ASSERT_TRUE(pollUntil([&] { return !screen->state().busy(); }));
    drainEvents();

    // The game has to come first: the screen was given only the game's id, and the organisation
    // for the later reads and the competition's id come from the game. The failed reads of the
    // check-ins and the competition do not stop the sequence.
    EXPECT_EQ(env->calls,
              (QStringList{QStringLiteral("game:") + kScreensGameId, QStringLiteral("logs:") + kScreensGameId,
                           QStringLiteral("units:") + kScreensGameId + QLatin1Char('/') + kScreensOrgId,
                           QStringLiteral("members:") + kScreensOrgId, QStringLiteral("comment:") + kScreensGameId,
                           QStringLiteral("checkins:") + kScreensGameId + QLatin1Char('/') + kScreensOrgId,
                           QStringLiteral("competition:comp-1"), QStringLiteral("generate")}));
    ASSERT_EQ(env->requests.size(), 1u);
    const ProtocolPdfRequest &request = env->requests[0];
    // A failed read of the check-ins gives an empty list and one of the competition no value;
    // neither is reported as a failure of the preview.
    EXPECT_TRUE(request.checkins.isEmpty());
    EXPECT_FALSE(request.competition);
    EXPECT_TRUE(request.writeAuditLog);
    EXPECT_FALSE(request.targetDocument);
    EXPECT_EQ(request.memberNames.value(QStringLiteral("m2")), QStringLiteral("Max Ordner"));
    EXPECT_EQ(request.settings.size(), 33u);
    EXPECT_EQ(request.settings.at("gamedayCommentText"), "Kommentar vom Start");
    auto *preview = qobject_cast<PdfPreviewScreen *>(navigator.topPage());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), QStringLiteral("Spielbericht Vorschau"));
    EXPECT_TRUE(preview->shareButton());
    EXPECT_FALSE(screen->state().busy());
}

TEST_F(PdfExportConfigTest, TheExporterIsOnlyEverTheSignedInMember) {
    env->members = {screensMember(QStringLiteral("m1"), QStringLiteral("Jana"), QStringLiteral("Melder")),
                    screensMember(QStringLiteral("m2"), QStringLiteral("Max"), QStringLiteral("Ordner"))};
    // Nobody signed in, a member of the list, an id that is not in it, and a known id with an
    // empty list. Only the second gives an exporter; the screen does not put someone else in.
    const struct {
        std::optional<QString> memberId;
        bool emptyList;
        std::optional<QString> exporter;
    } cases[] = {{std::nullopt, false, std::nullopt},
                 {QStringLiteral("m2"), false, QStringLiteral("m2")},
                 {QStringLiteral("someone-else"), false, std::nullopt},
                 {QStringLiteral("m2"), true, std::nullopt}};
    for (const auto &c : cases) {
        env->requests.clear();
        // The cases share one store, so the id of the previous case has to go first.
        env->prefs.remove(QStringLiteral("member_id"));
        if (c.memberId) {
            env->prefs.setString(QStringLiteral("member_id"), *c.memberId);
        }
        // The list is put back only after the preview has read it, as the later cases need the
        // full one.
        const auto members = env->members;
        if (c.emptyList) {
            env->members.clear();
        }
        auto *screen = open();
        preview(screen);
        env->members = members;
        // Guards the access to the first request below and names the case that failed.
        ASSERT_EQ(env->requests.size(), 1u) << c.memberId.value_or(QStringLiteral("none")).toStdString();
        const auto &exporter = env->requests[0].exporter;
        // Reduced to the id, so that a missing exporter and a wrong one can be compared in the
        // same way.
        EXPECT_EQ(exporter ? std::optional<QString>(exporter->id) : std::nullopt, c.exporter);
        while (navigator.depth() > 1) {
            navigator.pop();
        }
        drainEvents();
    }
}

TEST_F(PdfExportConfigTest, TheScreensPassTheWalkAndAreRendered) {
    theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
    const QString renderDir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    RecordingAuditLog audit;
    FakeClock clock{Timestamp::parse(u"2024-09-14T19:45:00Z")};
    const QByteArray protocol = realProtocol(audit, clock, 12);
    QtPdfRasterizer qtPdf;
    // Texts that are the same in both languages by nature.
    const QStringList sameInBoth{QStringLiteral("Position"), QStringLiteral("Information")};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            useLanguage(language);
            // Set again in each round, because the screen of the previous round has written its
            // own choices. The responsibles are switched off while panel 2 is open, so disabled
            // controls are part of the walk and of the pictures.
            env->prefs.setBool(QStringLiteral("pdf_category_1_expanded"), true);
            env->prefs.setBool(QStringLiteral("pdf_category_2_expanded"), true);
            env->prefs.setBool(QStringLiteral("pdf_export_responsibles"), false);
            env->prefs.setBool(QStringLiteral("pdf_category_3_expanded"), true);
            navigator.resize(size);
            auto *screen = open();
            drainEvents(200ms);
            const AccessibilityWalk walk{language, sameInBoth};
            EXPECT_EQ(walk.faults(&navigator), QStringList()) << language.toStdString();
            if (!renderDir.isEmpty()) {
                navigator.grab().save(QDir(renderDir).filePath(
                    QStringLiteral("pdf_config_%1_%2x%3.png").arg(language).arg(size.width()).arg(size.height())));
            }
            // Started, not awaited: it completes when the preview is closed below.
            auto opening = PdfPreviewLauncher::openBytes(screen, qtPdf, &env->share, protocol,
                                                         QStringLiteral("Spielbericht Vorschau"));
            // The launcher has already pushed the preview when its call returns, so no events have
            // to run in between.
            auto *preview = qobject_cast<PdfPreviewScreen *>(navigator.topPage());
            ASSERT_TRUE(preview);
            // Waits for at least two pages, so the walk and the picture show a preview with
            // content and not one that is still loading.
            ASSERT_TRUE(pollUntil([&] { return preview->viewer()->pages().size() >= 2; }, 60s));
            drainEvents(200ms);
            EXPECT_EQ(walk.faults(&navigator), QStringList()) << language.toStdString();
            if (!renderDir.isEmpty()) {
                navigator.grab().save(QDir(renderDir).filePath(
                    QStringLiteral("pdf_preview_%1_%2x%3.png").arg(language).arg(size.width()).arg(size.height())));
            }
            while (navigator.depth() > 1) {
                navigator.pop();
            }
            // Closing the preview must complete the launcher's task. The limit of 5 seconds turns
            // a wait that does not end into a failure and not a hanging test.
            runTask(std::move(opening), 5s);
        }
    }
}

} // namespace
