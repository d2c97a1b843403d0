/*
 * Builds a PDF table from the final entries of an analysed radio session and hands it to the
 * platform's sharing. build() first checks the analysis status, then lets rowsOf choose, merge and
 * order the entries, and passes the spoken texts and names through pdfSafe on their way into the
 * table. share() builds the document before it looks for a share target, so errors of the build
 * reach the caller even without one.
 */
#include "services/radio_protocol/radio_protocol_pdf_service.h"

#include "platform/pdf_share.h"
#include "services/core/service_errors.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

constexpr double kRadioPdfMargin = 32;
const QColor kRadioPdfGrey(0x75, 0x75, 0x75);
const QColor kRadioPdfHeaderFill(0xCF, 0xD8, 0xDC);

// Converts to the device's time zone first; the format is a Qt date pattern in Latin-1.
QString radioPdfLocal(const Timestamp &moment, const char *format) {
    return moment.toLocal().toQDateTime().toString(QLatin1String(format));
}

// A session without an end time shows "laufend" in place of the second date.
pdf::ElementPtr radioPdfPageHeader(const RadioProtocolSession &session) {
    const QString period =
        radioPdfLocal(session.startedAt, "dd.MM.yyyy HH:mm:ss") + QStringLiteral(" - ") +
        (session.endedAt ? radioPdfLocal(*session.endedAt, "dd.MM.yyyy HH:mm:ss") : QStringLiteral("laufend"));
    return pdf::column({
        pdf::text(QStringLiteral("KI-Funkprotokoll"), pdf::TextStyle{20, true}),
        pdf::space(4),
        pdf::text(session.title, pdf::TextStyle{10}),
        pdf::text(period, pdf::TextStyle{9, false, kRadioPdfGrey}),
        pdf::rule(10, 0.8, Qt::black),
    });
}

} // namespace

RadioProtocolPdfService::RadioProtocolPdfService(PdfDocumentShare *share,
                                                 std::function<QByteArray(const QString &)> readAsset)
    : _share(share), _readAsset(std::move(readAsset)) {}

// A reader given to the constructor replaces the Qt resources completely, and its result is used
// as it comes. Without one, "assets/fonts/x.ttf" is read from ":/assets/fonts/x.ttf", and a file
// that cannot be opened ends the build with an exception.
QByteArray RadioProtocolPdfService::asset(const QString &path) const {
    if (_readAsset) {
        return _readAsset(path);
    }
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw pdf::PdfFontError(QStringLiteral("cannot read %1").arg(path));
    }
    return file.readAll();
}

QString RadioProtocolPdfService::pdfSafe(const QString &text) {
    static const QRegularExpression questions(QStringLiteral("\\?{2,}"));
    static const QRegularExpression controls(
        QStringLiteral("[\\x{0000}-\\x{0008}\\x{000B}\\x{000C}\\x{000E}-\\x{001F}]"));
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    QString out = text;
    out.replace(questions, QStringLiteral("?"));
    out.remove(QChar(0xFFFD));
    out.replace(QChar(0x2013), QLatin1Char('-'));
    out.replace(QChar(0x2014), QLatin1Char('-'));
    out.replace(QChar(0x00B7), QLatin1Char('-'));
    out.replace(controls, QString());
    // Has to follow the removals, which can bring two blanks together: "a", blank, U+FFFD, blank,
    // "b" would otherwise keep both.
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

// Each run of characters outside letters, digits, German umlauts, sharp s, "_" and "-" becomes one
// underscore, so slashes and colons cannot get into the name: "Spiel 1: A/B" gives
// "KI-Funkprotokoll_Spiel_1_A_B.pdf".
QString RadioProtocolPdfService::fileNameFor(const QString &title) {
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9\\x{00C4}\\x{00D6}\\x{00DC}\\x{00E4}"
                                                          "\\x{00F6}\\x{00FC}\\x{00DF}_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString cleaned = title;
    cleaned.replace(others, QStringLiteral("_"));
    // Underscores of the title itself are allowed above, so "a _ b" is "a___b" at this point and
    // needs this second pass to become "a_b".
    cleaned.replace(underscores, QStringLiteral("_"));
    return QStringLiteral("KI-Funkprotokoll_") + cleaned + QStringLiteral(".pdf");
}

// Entries that are not final are dropped before the merge, so they cannot flow into a merged row.
// The stable sort keeps rows with the same start offset in the order the merge gave them.
QList<RadioProtocolEntry> RadioProtocolPdfService::rowsOf(const QList<RadioProtocolEntry> &entries) {
    QList<RadioProtocolEntry> finals;
    for (const RadioProtocolEntry &entry : entries) {
        if (entry.isFinal()) {
            finals.push_back(entry);
        }
    }
    QList<RadioProtocolEntry> rows = coalesceRadioProtocolEntries(finals);
    std::stable_sort(rows.begin(), rows.end(), [](const RadioProtocolEntry &a, const RadioProtocolEntry &b) {
        return a.startOffsetMs < b.startOffsetMs;
    });
    return rows;
}

QByteArray RadioProtocolPdfService::build(const QList<RadioProtocolEntry> &entries,
                                          const RadioProtocolSession &session) const {
    // Checked before any font is read; the error code lets a caller tell this case from other
    // failures.
    if (session.analysisStatus != QLatin1String("ready")) {
        throw StateError(QStringLiteral("Ein PDF kann erst nach der Endanalyse erstellt werden."), kNotReadyCode);
    }
    const QList<RadioProtocolEntry> rows = rowsOf(entries);
    const pdf::PdfFonts fonts =
        pdf::PdfFonts::fromData(asset(QStringLiteral("assets/fonts/NotoSans-Regular.ttf")),
                                asset(QStringLiteral("assets/fonts/NotoSans-Bold.ttf")),
                                asset(QStringLiteral("assets/fonts/NotoSansSymbols2-Regular.ttf")));
    pdf::PdfDocument document(fonts);

    pdf::PageSetup setup;
    setup.margins = QMarginsF(kRadioPdfMargin, kRadioPdfMargin, kRadioPdfMargin, kRadioPdfMargin);
    setup.header = radioPdfPageHeader(session);
    setup.headerGap = 8;
    // A function rather than a finished element, because its text depends on the page number and
    // the page count.
    setup.footer = [](int number, int count) {
        return pdf::text(QStringLiteral("Seite %1/%2 - KI-Ergebnisse vor Verwendung prüfen").arg(number).arg(count),
                         pdf::TextStyle{8, false, kRadioPdfGrey, Qt::AlignRight});
    };

    // rows and session are captured by reference; both live until build() returns, after save().
    document.appendSection(setup, [&](pdf::Flow &flow) {
        if (rows.isEmpty()) {
            flow.addSpace(24);
            flow.add(pdf::text(QStringLiteral("Noch keine transkribierten Funksprüche."), pdf::TextStyle{10}));
            return;
        }
        auto table = std::make_shared<pdf::TableData>();
        // The four narrow columns take 237 together and the message column gets the rest: a
        // content width of 531 leaves it 294. The lower limit of 40 keeps it from shrinking to
        // nothing on a narrow page.
        const double fixed = 55 + 68 + 72 + 42;
        table->weights = {55, 68, 72, std::max(40.0, flow.contentWidth() - fixed), 42};
        table->alignments = std::vector<Qt::Alignment>(5, Qt::AlignLeft | Qt::AlignTop);
        table->style.borderWidth = 1;
        table->style.borderColor = Qt::black;
        table->style.headerBackground = kRadioPdfHeaderFill;
        table->style.headerText = pdf::TextStyle{8, true, Qt::black, Qt::AlignHCenter};
        table->style.cellText = pdf::TextStyle{8, false, Qt::black};
        table->style.evenRowBackground = Qt::white;
        table->style.cellPadding = QMarginsF(5, 5, 5, 5);
        // The titles are the first row; weights, alignments and the cells of each later row follow
        // the same five columns.
        table->rows.push_back({QStringLiteral("Zeit"), QStringLiteral("Rufname/Rolle"), QStringLiteral("Person"),
                               QStringLiteral("Funkspruch"), QStringLiteral("Status")});
        // An entry with a person label but no role leaves the second column empty.
        for (const RadioProtocolEntry &entry : rows) {
            // The name the radio names list gave the speaker is its call sign: it stands under
            // "Rufname/Rolle" unless a role is known; "Person" is the person label only.
            const QString role = entry.roleLabel && !entry.roleLabel->trimmed().isEmpty()
                                     ? *entry.roleLabel
                                     : (entry.personLabel ? QString() : entry.speakerLabel.value_or(QString()));
            // Offsets count from the session's start, so 65000 ms into a session begun at 14:00:00
            // prints "14:01:05".
            table->rows.push_back({radioPdfLocal(session.startedAt.addMillis(entry.startOffsetMs), "HH:mm:ss"),
                                   pdfSafe(role), pdfSafe(entry.personLabel.value_or(QString())),
                                   pdfSafe(entry.displayText()),
                                   entry.needsReview ? QStringLiteral("offen") : QStringLiteral("ok")});
        }
        flow.addTable(table);
    });
    return document.save();
}

QCoro::Task<void> RadioProtocolPdfService::share(QList<RadioProtocolEntry> entries, RadioProtocolSession session,
                                                 QPointer<QWidget> window) {
    const QByteArray bytes = build(entries, session);
    // Without a share target the call ends quietly and the finished bytes are dropped.
    if (!_share) {
        co_return;
    }
    auto sharing = _share->sharePdf(bytes, fileNameFor(session.title), window);
    co_await sharing;
}

} // namespace quorvel
