// The page layer: sections appended to one document share the footer numbering, a table repeats
// its header on each page it continues onto, blocks are never split, and a block taller than a
// page fails without touching the document.

#include "export/export_fixture.h"
#include "utils/pdf/pdf_layout.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The fonts come from the Qt resources linked into the test program. The lambda returns a value,
// so it can only use EXPECT: a file that does not open is reported by name and the reading goes
// on.
pdf::PdfFonts testFonts() {
    auto read = [](const char *name) {
        QFile file(QStringLiteral(":/assets/fonts/") + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    };
    return pdf::PdfFonts::fromData(read("NotoSans-Regular.ttf"), read("NotoSans-Bold.ttf"),
                                   read("NotoSansSymbols2-Regular.ttf"));
}

// The footer is a callback that receives the page number and the page count. As the first page has
// to show the total of sections appended after it, its text can only be settled once the whole
// document is known.
pdf::PageSetup numberedPages() {
    pdf::PageSetup setup;
    setup.footer = [](int number, int count) {
        return pdf::text(QStringLiteral("Seite %1 von %2").arg(number).arg(count),
                         {10, false, Qt::black, Qt::AlignRight});
    };
    return setup;
}

// A section of `pages` pages: one block per page, each most of a page tall.
void addPages(pdf::PdfDocument &document, const QString &name, int pages) {
    document.appendSection(numberedPages(), [&](pdf::Flow &flow) {
        for (int i = 1; i <= pages; ++i) {
            // The 600 points of space plus a line of text fill most of an A4 page of 841.89
            // points. Two such blocks would need more than 1200, so each one starts a new page.
            flow.add(pdf::column({pdf::text(QStringLiteral("%1 Teil %2").arg(name).arg(i)), pdf::space(600)}));
        }
    });
}

TEST(PdfLayout, FootersCountThePagesOfAllAppendedSections) {
    pdf::PdfDocument document(testFonts());
    addPages(document, QStringLiteral("Spiel A"), 2);
    addPages(document, QStringLiteral("Spiel B"), 3);
    addPages(document, QStringLiteral("Spiel C"), 1);
    ASSERT_EQ(document.pageCount(), 6);

    const PdfOnDisk pdfFile(document.save());
    EXPECT_EQ(pdfFile.pages(), 6);
    const QStringList pages = pdfFile.pageTexts();
    // Stops the test here because the loop below reads six entries by index.
    ASSERT_EQ(pages.size(), 6);
    const QStringList parts = {QStringLiteral("Spiel A Teil 1"), QStringLiteral("Spiel A Teil 2"),
                               QStringLiteral("Spiel B Teil 1"), QStringLiteral("Spiel B Teil 2"),
                               QStringLiteral("Spiel B Teil 3"), QStringLiteral("Spiel C Teil 1")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(pages[i].contains(parts[i])) << pages[i].toStdString();
        // The number runs on across sections: "Spiel B Teil 1" is the third page and shows "Seite
        // 3 von 6".
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Seite %1 von 6").arg(i + 1))) << pages[i].toStdString();
    }
    // The fonts are embedded, so the text comes back from any viewer.
    const QString fonts = pdfFile.run(QStringLiteral("pdffonts"), {});
    EXPECT_TRUE(fonts.contains(QStringLiteral("NotoSans"))) << fonts.toStdString();
    // pdffonts prints two heading lines before its rows, which mid(2) skips. The last line break
    // leaves an empty entry, which the check inside passes over.
    for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2)) {
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << "not embedded: " << line.toStdString();
        }
    }
}

TEST(PdfLayout, ATableRepeatsItsHeaderOnEveryPageItContinuesOnto) {
    auto data = std::make_shared<pdf::TableData>();
    data->weights = {1, 3};
    data->alignments = {Qt::AlignHCenter, Qt::AlignLeft};
    // The first row is the header, so the table holds 121 rows for 120 numbered lines.
    data->rows.push_back({QStringLiteral("Kopf Nr"), QStringLiteral("Kopf Text")});
    for (int i = 1; i <= 120; ++i) {
        data->rows.push_back({QString::number(i), QStringLiteral("Zeile %1").arg(i)});
    }
    pdf::PdfDocument document(testFonts());
    document.appendSection(numberedPages(), [&](pdf::Flow &flow) { flow.addTable(data); });
    // With a single page there would be no page break to test.
    ASSERT_GE(document.pageCount(), 2);

    const QStringList pages = PdfOnDisk(document.save()).pageTexts();
    ASSERT_EQ(pages.size(), document.pageCount());
    // The next expected row number is carried from page to page. Only lines that begin with "Zeile
    // " are compared, which leaves out the header and the footer.
    int next = 1;
    for (const QString &page : pages) {
        EXPECT_EQ(page.count(QStringLiteral("Kopf Text")), 1) << page.toStdString();
        // Rows continue in order, none lost or repeated at a page break.
        for (const QString &line : page.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Zeile "))) {
                EXPECT_EQ(line, QStringLiteral("Zeile %1").arg(next));
                ++next;
            }
        }
    }
    // The loop cannot notice rows missing at the end; 121 shows that row 120 was reached.
    EXPECT_EQ(next, 121);
}

TEST(PdfLayout, ConditionalBreakAndUnbreakableBlocksMoveWholeToTheNextPage) {
    pdf::PdfDocument document(testFonts());
    double blockHeight = 0;
    document.appendSection(numberedPages(), [&](pdf::Flow &flow) {
        const pdf::ElementPtr block = pdf::column(
            {pdf::text(QStringLiteral("Block Anfang")), pdf::space(200), pdf::text(QStringLiteral("Block Ende"))});
        // Measuring gives the real height of the 200 points of space plus two text lines, so the
        // condition further down does not depend on font metrics written into the test.
        blockHeight = flow.measure(block);
        // A page offers less than 787.89 points, as the test of the tall block checks. After 600
        // of them fewer than 188 remain, too few for a block of more than 200.
        flow.addSpace(600);
        flow.add(block); // does not fit below 600 pt: moves whole
        // The block has just moved to the top of page two, where its own height plus 2 points is
        // still free. No break happens and the title stays on that page.
        flow.addConditionalBreak(blockHeight + 2);
        flow.add(pdf::text(QStringLiteral("Titel bleibt")));
        flow.addConditionalBreak(800); // less than 800 pt remain: a new page
        flow.add(pdf::text(QStringLiteral("Nach dem Umbruch")));
    });
    EXPECT_GT(blockHeight, 200);
    const QStringList pages = PdfOnDisk(document.save()).pageTexts();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Block")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Block Anfang")) && pages[1].contains(QStringLiteral("Block Ende")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Titel bleibt")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Nach dem Umbruch")));
}

TEST(PdfLayout, ABlockTallerThanAPageFailsAndLeavesTheDocumentAsItWas) {
    pdf::PdfDocument document(testFonts());
    addPages(document, QStringLiteral("Spiel A"), 2);
    // The line "davor" fits and is laid out before the failure, so the section is already partly
    // built when the error comes. The page count of 2 afterwards shows that nothing of it stays
    // behind.
    auto tall = [](pdf::Flow &flow) {
        flow.add(pdf::text(QStringLiteral("davor")));
        flow.add(pdf::column({pdf::text(QStringLiteral("zu hoch")), pdf::space(900)}));
    };
    try {
        document.appendSection(numberedPages(), tall);
        FAIL() << "no failure";
    } catch (const pdf::PdfBlockTooTallError &error) {
        EXPECT_EQ(error.code(), pdf::PdfBlockTooTallError::errorCode);
        EXPECT_GT(error.blockHeight(), 900);
        // 841.89 points is the height of A4; the two subtractions leave 787.89 as the upper bound
        // for the reported height.
        EXPECT_LT(error.availableHeight(), 841.89 - 26 - 28);
    }
    EXPECT_EQ(document.pageCount(), 2);

    // A table row taller than a page fails the same way.
    auto data = std::make_shared<pdf::TableData>();
    data->weights = {1};
    // One cell with 80 lines: a row is kept whole like any block, so it cannot continue on the
    // next page.
    data->rows = {{QStringLiteral("Kopf")}, {QString(QStringLiteral("Zeile\n")).repeated(80)}};
    EXPECT_THROW(document.appendSection(numberedPages(), [&](pdf::Flow &flow) { flow.addTable(data); }),
                 pdf::PdfBlockTooTallError);
    // Saving after two failed sections still gives the two pages of the first one, so the document
    // remains usable after an error.
    EXPECT_EQ(PdfOnDisk(document.save()).pages(), 2);
}

TEST(PdfLayout, AFontFileThatIsNoFontFailsWithItsOwnError) {
    // Unreadable bytes and absent bytes end in the same error type, so a caller needs only one
    // handler.
    EXPECT_THROW(pdf::PdfFonts::fromData(QByteArray("not a font"), QByteArray("x"), QByteArray("y")),
                 pdf::PdfFontError);
    EXPECT_THROW(pdf::PdfFonts::fromData(QByteArray(), QByteArray(), QByteArray()), pdf::PdfFontError);
}

} // namespace
