/*
 * Turns one game with its logs, units, check-ins and settings into a section of a PDF document,
 * and passes finished documents on for sharing. What has to be awaited (club logos, attachment
 * list, photos) is loaded first; a synchronous callback then lays out the sections from the
 * collected values. Tables travel as lists of string rows with the header in front, which
 * buildTable turns into a table or a note. Attachment numbers must exist before the log rows are
 * built, since those rows print them. Failed logo downloads and attachment loads leave gaps
 * instead of ending the generation.
 */
#include "services/export/protocol_pdf_service.h"

#include "models/game_result_formatter.h"
#include "models/game_time_calculator.h"
#include "models/record_read.h"
#include "services/export/protocol_export_filename.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/game_display_formatters.h"
#include "utils/time_limit.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace protocol_pdf_detail {

using pdf::ElementPtr;
using pdf::TextStyle;

const QColor kGrey616161(0x61, 0x61, 0x61);
const QColor kGrey757575(0x75, 0x75, 0x75);
const QColor kGreyE0E0E0(0xE0, 0xE0, 0xE0);
const QColor kGreyF5F5F5(0xF5, 0xF5, 0xF5);
const QColor kGreyFAFAFA(0xFA, 0xFA, 0xFA);
const QColor kGreyEEEEEE(0xEE, 0xEE, 0xEE);

// Stands in for a missing date, game time, venue or competition in the data box; missing spectator
// counts show "-" instead.
const QString kNotGiven = QStringLiteral("Nicht angegeben");
// buildTable prefers this note over kNoEntries: a table without columns says so even when it has
// no entries either.
const QString kNoColumns = QStringLiteral("Keine Spalten ausgewählt.");
const QString kNoEntries = QStringLiteral("Keine Einträge vorhanden.");

// The photo is shown at most 400 x 300 pt; twice that in pixels prints sharp enough, and 50
// photos of a match day decoded larger would hold hundreds of MB.
constexpr int kPhotoMaxPixelsWide = 800;
constexpr int kPhotoMaxPixelsHigh = 600;

// Converts to the time zone of the device before formatting, so the same timestamp can print
// differently on two devices: 16:30 UTC in July becomes 18:30 on one set to German time.
QString localTime(const Timestamp &time, const QString &pattern) {
    return time.toQDateTime().toLocalTime().toString(pattern);
}

QString localDate(const Timestamp &time) {
    return localTime(time, QStringLiteral("dd.MM.yyyy"));
}

// The text form of a value that is present; missing and null count as absent.
std::optional<QString> presentText(const Json &row, const char *key) {
    return record_read::optTextForm(row, key);
}

// The id is what the stored column orders refer to. The header is more than display text:
// buildTable looks up the column's width and alignment by it, so a renamed header needs the same
// change there and in _columnWeight.
struct Column {
    QString id;
    QString header;
    bool shown;
};

// The columns of a table in list order: ids the table knows, whose switch is on.
QList<Column> shownColumns(const QStringList &order, const QList<Column> &known) {
    // The outer loop runs over the wanted order, so that order decides the sequence and an id
    // missing from it hides its column even when the switch is on. Unknown ids match nothing and
    // drop out, an id listed twice gives the column twice, and an empty order gives no columns at
    // all.
    QList<Column> out;
    for (const QString &id : order) {
        for (const Column &column : known) {
            if (column.id == id && column.shown) {
                out.push_back(column);
            }
        }
    }
    return out;
}

// With no columns this returns an empty list, which buildTable recognises as "no columns
// selected".
QStringList headerRow(const QList<Column> &columns) {
    QStringList header;
    for (const Column &column : columns) {
        header.push_back(column.header);
    }
    return header;
}

TextStyle style(double size, bool bold = false, QColor color = Qt::black, Qt::Alignment align = Qt::AlignLeft) {
    return TextStyle{size, bold, color, align};
}

ElementPtr sectionTitle(const QString &title) {
    return pdf::text(title, style(12, true));
}

ElementPtr note(const QString &text) {
    return pdf::text(text, style(9, false, kGrey757575));
}

// A drawn table, or the note that stands in its place.
struct BuiltTable {
    // Either note or data is set, not both; the two methods below choose by testing note.
    ElementPtr note;
    std::shared_ptr<const pdf::TableData> data;

    // Gives sectionIntro something to measure without adding it to the flow. A table is measured
    // with just the given number of data rows, because the rest may run on to later pages; a note
    // is measured whole.
    ElementPtr measuring(int dataRows) const { return note ? note : pdf::table(data, dataRows); }
    void appendTo(pdf::Flow &flow) const {
        if (note) {
            flow.add(note);
        } else {
            flow.addTable(data);
        }
    }
};

// Expects the header as the first row. Zero columns are tested before zero entries, since a header
// without cells makes the data rows meaningless. A list of size 1 holds the header alone and gives
// the note for no entries; from size 2 on there is a real table.
BuiltTable buildTable(const QList<QStringList> &rows) {
    if (rows.isEmpty() || rows.first().isEmpty()) {
        return BuiltTable{note(kNoColumns), nullptr};
    }
    if (rows.size() == 1) {
        return BuiltTable{note(kNoEntries), nullptr};
    }
    // Matched against the printed header texts, so these entries have to stay identical to the
    // headers given in the row builders.
    static const QStringList centred = {QStringLiteral("Uhrzeit"), QStringLiteral("Spielzeit"), QStringLiteral("Zeit"),
                                        QStringLiteral("Anlage"), QStringLiteral("Pos.-Nr.")};
    auto data = std::make_shared<pdf::TableData>();
    for (const QString &header : rows.first()) {
        data->weights.push_back(ProtocolPdfService::_columnWeight(header));
        data->alignments.push_back(centred.contains(header) ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    data->rows = rows;
    return BuiltTable{nullptr, data};
}

// Keeps a section's title together with what follows it: a new page when the title, its space
// and the first rows do not fit any more.
void sectionIntro(pdf::Flow &flow, const QString &title, const ElementPtr &measuring) {
    // Measures the same pieces that are added afterwards: title, 8 pt gap and the start of the
    // content. The gap here and the addSpace below must stay equal, or the break is decided on a
    // wrong height. The caller adds the content itself right after this call.
    const double height = flow.measure(pdf::column({sectionTitle(title), pdf::space(8), measuring}));
    // The 2 pt on top are slack, so a block that fits only to a hair moves to the next page.
    flow.addConditionalBreak(height + 2);
    flow.add(sectionTitle(title));
    flow.addSpace(8);
}

ElementPtr infoField(const QString &label, const QString &value) {
    return pdf::column({pdf::text(label, style(10, true, kGrey616161)), pdf::space(4), pdf::text(value, style(12))});
}

ElementPtr securityCategoryField(const std::optional<GameSecurityCategory> &category) {
    // Grey stays in place for a game without a category and matches the text "Nicht festgelegt"
    // that _securityCategoryText returns for it. Border and text share the colour, so both change
    // together.
    QColor color = kGrey757575;
    if (category) {
        switch (category->level()) {
        case GameSecurityCategory::Level::green:
            color = QColor(0x38, 0x8E, 0x3C);
            break;
        case GameSecurityCategory::Level::yellow:
            color = QColor(0xFF, 0x8F, 0x00);
            break;
        case GameSecurityCategory::Level::red:
            color = QColor(0xD3, 0x2F, 0x2F);
            break;
        }
    }
    pdf::BoxStyle badge;
    badge.padding = QMarginsF(8, 4, 8, 4);
    badge.border = color;
    badge.borderWidth = 1.5;
    badge.radius = 3;
    const ElementPtr text = pdf::text(ProtocolPdfService::_securityCategoryText(category), style(11, true, color));
    return pdf::column({pdf::text(QStringLiteral("Sicherheitskategorie"), style(10, true, kGrey616161)), pdf::space(4),
                        pdf::aligned(pdf::box(text, badge), Qt::AlignLeft)});
}

// Builds one side of the score line. The two sides mirror each other: home puts the logo before a
// left-aligned name, guest puts it after a right-aligned name. Without a logo the name stands
// alone and no room is kept for the picture.
ElementPtr teamField(const QString &label, const QString &name, const std::optional<QImage> &logo, bool guest) {
    const Qt::Alignment side = guest ? Qt::AlignRight : Qt::AlignLeft;
    const ElementPtr nameText = pdf::text(name, style(12, false, Qt::black, side));
    ElementPtr line = nameText;
    if (logo) {
        const double edge = ProtocolPdfService::_logoDisplaySize(*logo);
        pdf::BoxStyle logoBox;
        // The box stays 30 x 30 for any logo, with a smaller picture centred in it, so the name
        // starts at the same distance whatever size _logoDisplaySize returns.
        logoBox.width = 30;
        logoBox.height = 30;
        logoBox.childAlignment = Qt::AlignCenter;
        logoBox.shrinkChild = true;
        const ElementPtr picture = pdf::box(pdf::image(*logo, QSizeF(edge, edge)), logoBox);
        line = guest ? pdf::row({{nameText, 1}, {pdf::space(0, 8), 0}, {picture, 0}}, 0, true)
                     : pdf::row({{picture, 0}, {pdf::space(0, 8), 0}, {nameText, 1}}, 0, true);
    }
    return pdf::column({pdf::text(label, style(10, true, kGrey616161, side)), pdf::space(4), line});
}

ElementPtr resultBox(const QString &score) {
    pdf::BoxStyle boxStyle;
    boxStyle.padding = QMarginsF(12, 8, 12, 8);
    boxStyle.background = kGreyF5F5F5;
    boxStyle.radius = 4;
    return pdf::box(pdf::column({pdf::text(QStringLiteral("Ergebnis"), style(9, true, kGrey616161, Qt::AlignHCenter)),
                                 pdf::space(4), pdf::text(score, style(16, true, Qt::black, Qt::AlignHCenter))}),
                    boxStyle);
}

// Draws one closed frame per part. A long comment therefore appears as several boxes below each
// other, which lets the flow break pages between them.
ElementPtr commentPart(const QString &text) {
    pdf::BoxStyle boxStyle;
    boxStyle.padding = QMarginsF(10, 10, 10, 10);
    boxStyle.border = kGreyE0E0E0;
    boxStyle.borderWidth = 1;
    boxStyle.radius = 4;
    return pdf::box(pdf::text(text, style(10)), boxStyle);
}

// A line to sign on with its label underneath. The empty 14 pt cell at the right keeps the lines
// of neighbouring fields from running into each other.
ElementPtr signatureField(const QString &label) {
    return pdf::row(
        {{pdf::column({pdf::rule(16, 0.5, kGrey757575), pdf::text(label, style(9))}), 1}, {pdf::space(0, 14), 0}});
}

} // namespace protocol_pdf_detail

using namespace protocol_pdf_detail;

// Filled in two steps: collectAttachments sets the files and both number maps, loadPhotos then
// adds the images. Numbers start at 1 and match the position in files, so the file at index 0 has
// number 1. A file without an entry in photos is still printed, with a replacement text or the
// video box.
struct ProtocolPdfService::Attachments {
    QList<GameFile> files;                   // in attachment order
    QHash<QString, QList<int>> numbersByLog; // log entry id -> the numbers of its files
    QHash<QString, int> numberByFile;
    QHash<QString, QImage> photos; // file id -> image
};

// Without an injected clock the system clock is used; it serves both the logo time limit and the
// printed export date.
ProtocolPdfService::ProtocolPdfService(Dependencies deps)
    : _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()) {}

QByteArray ProtocolPdfService::readAsset(const QString &path) const {
    // An injected reader replaces the Qt resources completely; what it returns is passed on
    // unchecked. Without one, the path is looked up in the resources compiled into the program,
    // and a file that cannot be opened raises PdfFontError.
    if (_deps.readAsset) {
        return _deps.readAsset(path);
    }
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw pdf::PdfFontError(QStringLiteral("cannot read %1").arg(path));
    }
    return file.readAll();
}

// ---- pure parts ----

QStringList ProtocolPdfService::_splitPrintableText(const QString &text, int maxLineBreaks, int maxChars) {
    // Works on code points rather than UTF-16 units, so a cut never falls inside a surrogate pair
    // such as an emoji. Both limits must be positive for the loop to advance. The parts joined
    // together give the input again: a space or line break at a cut stays at the end of the
    // earlier part.
    const QList<uint> points = text.toUcs4();
    if (points.isEmpty()) {
        // Empty text still gives one empty part, so a log entry without a message keeps its table
        // row and callers may use first().
        return {QString()};
    }
    QStringList parts;
    const qsizetype length = points.size();
    qsizetype position = 0;
    while (position < length) {
        const qsizetype tentative = std::min<qsizetype>(position + maxChars, length);
        qsizetype end = tentative;
        int lineBreaks = 0;
        for (qsizetype i = position; i < tentative; ++i) {
            // Code point 10 is the line feed. The part ends right after the line break that
            // reaches the limit, so with a limit of 10 a text of 12 short lines splits into 10
            // lines and 2 lines.
            if (points[i] == 10 && ++lineBreaks == maxLineBreaks) {
                end = i + 1;
                break;
            }
        }
        // Reached with a full-length part when more text follows. The search for a space or line
        // feed goes backwards, but no further than 70 percent of the limit. With 260 characters
        // from position 0 it checks indexes 259 down to 182, so a part has at least 183
        // characters; if nothing is found, the text is cut hard at 260, even inside a word.
        if (end == position + maxChars && end < length) {
            const qsizetype floor = position + qsizetype(std::floor(0.7 * maxChars));
            for (qsizetype i = end - 1; i >= floor; --i) {
                if (points[i] == 32 || points[i] == 10) {
                    end = i + 1;
                    break;
                }
            }
        }
        const QList<uint> part = points.mid(position, end - position);
        parts.push_back(QString::fromUcs4(reinterpret_cast<const char32_t *>(part.constData()), part.size()));
        position = end;
    }
    return parts;
}

QString ProtocolPdfService::_formatGameTime(const std::optional<QString> &gameTime) {
    if (!gameTime) {
        return kNotGiven;
    }
    // Drops the seconds: "15:30:00" becomes "15:30". Values of five characters or fewer, or
    // without a colon, are passed through unchanged. The colon test also guarantees that the split
    // below yields a second piece.
    if (gameTime->size() <= 5 || !gameTime->contains(QLatin1Char(':'))) {
        return *gameTime;
    }
    const QStringList pieces = gameTime->split(QLatin1Char(':'));
    return pieces.at(0) + QLatin1Char(':') + pieces.at(1);
}

QString ProtocolPdfService::_formatFileSize(std::optional<qint64> bytes) {
    // Missing, zero and negative sizes look the same in the protocol.
    if (!bytes || *bytes < 1) {
        return QStringLiteral("0 B");
    }
    static const char *units[] = {"B", "KB", "MB", "GB"};
    double size = double(*bytes);
    int divisions = 0;
    // Divides by 1024 and stops at GB, the last unit in the list, so the index cannot run past it.
    // 1536 bytes give "1.5 KB", 500 bytes give "500.0 B", and 5 TB are shown as "5120.0 GB".
    while (size >= 1024 && divisions < 3) {
        size /= 1024;
        ++divisions;
    }
    return QString::number(size, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[divisions]);
}

QString ProtocolPdfService::_buildExporterDisplayName(const std::optional<Member> &exporter, bool withDescription) {
    if (!exporter) {
        // A line to fill in by hand when the exporter is not known.
        return QStringLiteral("___________________________");
    }
    // Trimming after joining removes the separating space when the first or last name is empty.
    QString name = (exporter->firstName + QLatin1Char(' ') + exporter->lastName).trimmed();
    const QString description = exporter->description.value_or(QString()).trimmed();
    if (withDescription && !description.isEmpty()) {
        name += QStringLiteral(" (") + description + QLatin1Char(')');
    }
    return name;
}

QString ProtocolPdfService::_mapCheckinSourceLabel(const std::optional<QString> &source, bool hasPositionNumber) {
    // A position number decides on its own, whatever the source says; otherwise only "website_qr"
    // counts as website. A missing or unknown source is therefore labelled "App". The row builder
    // passes the trimmed number's presence, so a number of blanks does not count.
    return hasPositionNumber || source == QLatin1String("website_qr") ? QStringLiteral("Website")
                                                                      : QStringLiteral("App");
}

QString ProtocolPdfService::_scoreText(const Game &game) {
    QString score = GameResultFormatter::score(game);
    // Widens the first colon only: "2:1" becomes "2 : 1", and a later colon in the text stays as
    // it is. A score text without a colon is printed unchanged.
    const qsizetype colon = score.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        score.replace(colon, 1, QStringLiteral(" : "));
    }
    return score;
}

double ProtocolPdfService::_logoDisplaySize(const QImage &logo) {
    // A null image gets the full edge of 30, which keeps the clamp below from working with zero
    // sizes.
    if (logo.isNull() || logo.width() <= 0 || logo.height() <= 0) {
        return 30;
    }
    // Half the shorter side in pixels, held between 8 and 30 pt, so small logos are not blown up
    // into a blur. A 40 x 100 logo gets 20 pt, a 10 x 10 one would get 5 and is raised to 8, and
    // anything from 60 pixels on stays at 30.
    return std::clamp(std::min(logo.width(), logo.height()) / 2.0, 8.0, 30.0);
}

double ProtocolPdfService::_columnWeight(const QString &header) {
    static const QHash<QString, double> weights = {
        {QStringLiteral("Uhrzeit"), 1.35},
        {QStringLiteral("Spielzeit"), 1.45},
        {QStringLiteral("Zeit"), 1.0},
        {QStringLiteral("Information"), 4.65},
        {QStringLiteral("Melder"), 2.0},
        {QStringLiteral("Mitglied"), 2.5},
        {QStringLiteral("Funkpartner"), 2.0},
        {QStringLiteral("Anlage"), 1.1},
        {QStringLiteral("Funktion"), 2.4},
        {QStringLiteral("Abkürzung"), 1.3},
        {QStringLiteral("Verantwortliche"), 2.5},
        {QStringLiteral("Quelle"), 1.3},
        {QStringLiteral("Telefon"), 2.0},
        {QStringLiteral("Unterschrift"), 2.2},
        {QStringLiteral("Aktion"), 1.4},
        {QStringLiteral("Position"), 2.5},
        {QStringLiteral("Pos.-Nr."), 1.7},
    };
    // Headers outside the list, such as "Name" in the referee table, get a medium weight. Weights
    // are relative, so hiding one column leaves more width to the others.
    return weights.value(header, 2.0);
}

QString ProtocolPdfService::_securityCategoryText(const std::optional<GameSecurityCategory> &category) {
    if (!category) {
        return QStringLiteral("Nicht festgelegt");
    }
    switch (category->level()) {
    case GameSecurityCategory::Level::green:
        return QStringLiteral("Kat. III - Grün");
    case GameSecurityCategory::Level::yellow:
        return QStringLiteral("Kat. II - Gelb");
    case GameSecurityCategory::Level::red:
        return QStringLiteral("Kat. I - Rot");
    }
    return QStringLiteral("Nicht festgelegt");
}

// The main referee and both assistants keep their rows when unnamed, with "-" as the name; the
// fourth official gets a row only when one is set. The table therefore never shrinks to its
// header.
QList<QStringList> ProtocolPdfService::_refereeRows(const Game &game) {
    auto orDash = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("-")); };
    QList<QStringList> rows = {
        {QStringLiteral("Funktion"), QStringLiteral("Name")},
        {QStringLiteral("Schiedsrichter"), orDash(game.referee)},
        {QStringLiteral("1. Assistent"), orDash(game.assistant1)},
        {QStringLiteral("2. Assistent"), orDash(game.assistant2)},
    };
    if (game.fourthOfficial) {
        rows.push_back({QStringLiteral("4. Offizieller"), *game.fourthOfficial});
    }
    return rows;
}

QList<QStringList> ProtocolPdfService::_buildResponsibleRows(const QList<GameUnit> &gameUnits,
                                                             const ProtocolExportSettings &s) {
    const QList<Column> columns =
        shownColumns(s.responsibleColumnsOrder,
                     {{QStringLiteral("function"), QStringLiteral("Funktion"), s.showResponsibleFunction},
                      {QStringLiteral("abbreviation"), QStringLiteral("Abkürzung"), s.showResponsibleAbbreviation},
                      {QStringLiteral("name"), QStringLiteral("Verantwortliche"), s.showResponsibleName},
                      {QStringLiteral("phone"), QStringLiteral("Telefon"), s.showResponsiblePhone},
                      {QStringLiteral("signature"), QStringLiteral("Unterschrift"), s.showResponsibleSignature}});
    QList<QStringList> rows = {headerRow(columns)};
    for (const GameUnit &gameUnit : gameUnits) {
        // An assignment whose unit was not loaded has no name to print and is left out, so the
        // table can have fewer rows than the game has units.
        if (!gameUnit.unit) {
            continue;
        }
        const Unit &unit = *gameUnit.unit;
        QStringList cells;
        for (const Column &column : columns) {
            if (column.id == QLatin1String("function")) {
                cells.push_back(unit.name);
            } else if (column.id == QLatin1String("abbreviation")) {
                cells.push_back(unit.description.value_or(QString()));
            } else if (column.id == QLatin1String("name")) {
                // The person entered for this game wins over the unit's default, and "Unbekannt"
                // appears when both are absent. Only absent values fall through: an empty text
                // stored for the game is printed as an empty cell. The phone number below follows
                // the same order.
                cells.push_back(
                    gameUnit.responsible.value_or(unit.defaultResponsible.value_or(QStringLiteral("Unbekannt"))));
            } else if (column.id == QLatin1String("phone")) {
                cells.push_back(gameUnit.phoneNumber.value_or(unit.phoneNumber.value_or(QStringLiteral("-"))));
            } else {
                // Only the signature column is left here, because shownColumns returns no other
                // ids. Its cells stay blank.
                cells.push_back(QString());
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

QList<QStringList> ProtocolPdfService::_buildLogRows(const Game &game, const QList<GameLog> &logs,
                                                     const QHash<QString, QString> &memberNames,
                                                     const QList<Member> &members, const QList<GameUnit> &gameUnits,
                                                     const ProtocolExportSettings &s,
                                                     const QHash<QString, QList<int>> &attachmentNumbers) {
    const QList<Column> columns = shownColumns(
        s.logColumnsOrder, {{QStringLiteral("realtime"), QStringLiteral("Uhrzeit"), s.showRealTime},
                            {QStringLiteral("gametime"), QStringLiteral("Spielzeit"), s.showGameTime},
                            {QStringLiteral("reporter"), QStringLiteral("Melder"), s.showReporter},
                            {QStringLiteral("radiopartner"), QStringLiteral("Funkpartner"), s.showRadioPartner},
                            {QStringLiteral("information"), QStringLiteral("Information"), s.showInformation},
                            {QStringLiteral("attachment"), QStringLiteral("Anlage"), s.showAttachmentColumn}});
    // Decides whether messages are split at all. With the information column hidden, the extra
    // parts of a long message would only produce blank rows.
    const bool informationShown = std::any_of(
        columns.begin(), columns.end(), [](const Column &column) { return column.id == QLatin1String("information"); });
    QList<GameLog> sorted = logs;
    // Stable, so entries with the same time keep the order in which they were passed in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GameLog &a, const GameLog &b) { return a.occurredAt < b.occurredAt; });

    auto reporter = [&](const GameLog &log) {
        // An entry without an author, or with a blank id, was not written by a member. The blank
        // test trims, but the lookups below use the id exactly as stored.
        if (!log.memberId || log.memberId->trimmed().isEmpty()) {
            return QStringLiteral("System");
        }
        // Written by someone the names do not know (a guest outside them): a person, not the system.
        if (!memberNames.contains(*log.memberId)) {
            return QStringLiteral("Unbekannt");
        }
        QString name = memberNames.value(*log.memberId);
        // The addition comes from the member list, not from the names map. A member found in the
        // names but not in the list is shown by name alone, as is one without a description.
        if (s.showReporterAbbreviation) {
            for (const Member &member : members) {
                if (member.id == *log.memberId) {
                    if (member.description && !member.description->isEmpty()) {
                        name += QStringLiteral(" (") + *member.description + QLatin1Char(')');
                    }
                    break;
                }
            }
        }
        return name;
    };
    // One way of naming for the whole table: abbreviations only when every radio partner of the
    // game has one, else every partner by its name (a mix reads as different units).
    const bool abbreviated =
        s.showRadioPartnerAbbreviation && std::all_of(gameUnits.begin(), gameUnits.end(), [](const GameUnit &g) {
            // Assignments without a loaded unit do not count against the abbreviations. Because
            // each loaded unit has a non-blank description when this holds, radioPartner may read
            // the description without testing it. Example: of three units two have an
            // abbreviation, so all three appear with their full names.
            return !g.unit || (g.unit->description && !g.unit->description->trimmed().isEmpty());
        });
    auto radioPartner = [&](const GameLog &log) {
        for (const GameUnit &gameUnit : gameUnits) {
            if (!gameUnit.unit || !log.unitId || gameUnit.unit->id != *log.unitId) {
                continue;
            }
            const Unit &unit = *gameUnit.unit;
            return abbreviated ? *unit.description : unit.name;
        }
        // Covers an entry without a unit as well as one whose unit is not among those of the game.
        return QStringLiteral("-");
    };
    auto attachmentCell = [&](const GameLog &log) {
        // An entry without files is absent from the map and gives an empty list, hence an empty
        // cell. Numbers 2 and 3 become "Anhang 2, 3"; they are the same numbers the attachment
        // section prints.
        const QList<int> numbers = attachmentNumbers.value(log.id);
        if (numbers.isEmpty()) {
            return QString();
        }
        QStringList texts;
        for (int number : numbers) {
            texts.push_back(QString::number(number));
        }
        return QStringLiteral("Anhang ") + texts.join(QStringLiteral(", "));
    };

    QList<QStringList> rows = {headerRow(columns)};
    for (const GameLog &log : sorted) {
        // One row per part, at most 10 line breaks or 260 characters each. An unbroken message of
        // 600 characters gives rows of 260, 260 and 80. Without the information column a single
        // empty part keeps the entry at exactly one row.
        const QStringList parts = informationShown ? _splitPrintableText(log.message, 10, 260) : QStringList{QString()};
        for (qsizetype p = 0; p < parts.size(); ++p) {
            QStringList cells;
            for (const Column &column : columns) {
                if (column.id == QLatin1String("information")) {
                    cells.push_back(parts.at(p));
                } else if (p > 0) {
                    // Continuation rows carry only the message; repeating time or reporter would
                    // make them look like entries of their own. This test has to come after the
                    // information column and before the others.
                    cells.push_back(QString());
                } else if (column.id == QLatin1String("realtime")) {
                    cells.push_back(localTime(log.occurredAt, QStringLiteral("HH:mm")));
                } else if (column.id == QLatin1String("gametime")) {
                    cells.push_back(GameTimeCalculator::format(GameTimeCalculator::resolveForDisplay(game, log)));
                } else if (column.id == QLatin1String("reporter")) {
                    cells.push_back(reporter(log));
                } else if (column.id == QLatin1String("radiopartner")) {
                    cells.push_back(radioPartner(log));
                } else {
                    cells.push_back(attachmentCell(log));
                }
            }
            rows.push_back(cells);
        }
    }
    return rows;
}

QList<QStringList> ProtocolPdfService::_buildCheckinRows(const QList<Json> &checkins,
                                                         const QHash<QString, QString> &memberNames,
                                                         const ProtocolExportSettings &s) {
    const QList<Column> columns =
        shownColumns(s.checkinColumnsOrder,
                     {{QStringLiteral("time"), QStringLiteral("Zeit"), s.showCheckinTime},
                      {QStringLiteral("eventtype"), QStringLiteral("Aktion"), s.showCheckinEventType},
                      {QStringLiteral("position"), QStringLiteral("Position"), s.showCheckinPosition},
                      {QStringLiteral("positionnumber"), QStringLiteral("Pos.-Nr."), s.showCheckinPositionNumber},
                      {QStringLiteral("member"), QStringLiteral("Mitglied"), s.showCheckinMember},
                      {QStringLiteral("source"), QStringLiteral("Quelle"), s.showCheckinSource}});
    struct Entry {
        std::optional<Timestamp> time;
        // Points into the caller's list, which avoids copying rows during the sort. The list must
        // stay unchanged until the table rows are built, and it does within this function.
        const Json *row;
    };
    QList<Entry> entries;
    for (const Json &row : checkins) {
        const std::optional<QString> text = presentText(row, "occurred_at");
        // Text that cannot be parsed is treated like a missing time: the entry stays in the table
        // and shows "-" in the time column.
        entries.push_back(Entry{text ? Timestamp::tryParse(*text) : std::nullopt, &row});
    }
    // Entries without a readable time come first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Two entries without a time compare as equal, as std::stable_sort requires of a
        // consistent order, and so keep their input order. The optional values are read only after
        // both are known to be present.
        if (!a.time || !b.time) {
            return !a.time && b.time;
        }
        return *a.time < *b.time;
    });
    QList<QStringList> rows = {headerRow(columns)};
    for (const Entry &entry : entries) {
        const Json &row = *entry.row;
        const QString positionNumber = presentText(row, "position_number").value_or(QString()).trimmed();
        const std::optional<QString> source = presentText(row, "source");
        const bool website = !positionNumber.isEmpty() || source == QLatin1String("website_qr");
        const QString actor = presentText(row, "actor_member_id").value_or(QString());
        QStringList cells;
        for (const Column &column : columns) {
            if (column.id == QLatin1String("time")) {
                cells.push_back(entry.time ? localTime(*entry.time, QStringLiteral("HH:mm")) : QStringLiteral("-"));
            } else if (column.id == QLatin1String("eventtype")) {
                // Everything except "check_out" counts as a check-in, a missing type included.
                cells.push_back(presentText(row, "event_type") == QLatin1String("check_out")
                                    ? QStringLiteral("Check-out")
                                    : QStringLiteral("Check-in"));
            } else if (column.id == QLatin1String("position")) {
                cells.push_back(presentText(row, "position_name").value_or(QStringLiteral("-")));
            } else if (column.id == QLatin1String("positionnumber")) {
                cells.push_back(positionNumber.isEmpty() ? QStringLiteral("-") : positionNumber);
            } else if (column.id == QLatin1String("member")) {
                // An actor id that has no name still belongs to a person and shows "Unbekannt".
                // Only rows without an actor are named after their origin, by the same website
                // rule that _mapCheckinSourceLabel applies.
                if (!actor.isEmpty()) {
                    cells.push_back(memberNames.value(actor, QStringLiteral("Unbekannt")));
                } else {
                    cells.push_back(website ? QStringLiteral("QR Website") : QStringLiteral("System"));
                }
            } else {
                cells.push_back(_mapCheckinSourceLabel(source, !positionNumber.isEmpty()));
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// ---- loading ----

QCoro::Task<std::optional<QImage>> ProtocolPdfService::_loadPublishedClubLogo(QString teamName) {
    if (!_deps.clubLogos || !_deps.http) {
        co_return std::nullopt;
    }
    const std::optional<QUrl> url = _deps.clubLogos->logoUrlFor(teamName);
    if (!url) {
        co_return std::nullopt;
    }
    try {
        supabase::HttpRequest request;
        request.url = *url;
        // The limit is set on the request and again around the wait for it, so the wait is bounded
        // by the service's own clock too, even if the client reacts late.
        request.timeout = _deps.logoTimeLimit;
        auto sending = _deps.http->send(request);
        auto limited = withTimeLimit(std::move(sending), _deps.logoTimeLimit, _clock, QStringLiteral("PDF"));
        const supabase::HttpResponse response = co_await std::move(limited);
        // Only a 2xx answer with a body of at most maxLogoBytes goes on to decoding. An error page
        // sent with status 200 passes this test and is caught below, when no image can be decoded
        // from it.
        if (response.status < 200 || response.status > 299 || response.body.isEmpty() ||
            response.body.size() > maxLogoBytes) {
            co_return std::nullopt;
        }
        QImage logo = QImage::fromData(response.body);
        if (logo.isNull()) {
            co_return std::nullopt;
        }
        co_return logo;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Leaves the attachments empty when there is no file source or the listing fails; the protocol is
// then generated without them. Both references must outlive the suspension, which holds because
// the caller awaits this call on its own locals.
QCoro::Task<void> ProtocolPdfService::collectAttachments(const ProtocolPdfRequest &request, Attachments &attachments) {
    if (!_deps.files) {
        co_return;
    }
    try {
        auto listing = _deps.files->getFilesWithGameLogs(request.game.id);
        const Json rows = co_await std::move(listing);
        // Serves two purposes: it tells which log entries belong to this export, and it supplies
        // the sort key for their files.
        QHash<QString, Timestamp> logTimes;
        for (const GameLog &log : request.logs) {
            logTimes.insert(log.id, log.occurredAt);
        }
        QList<GameFile> kept;
        for (const Json &row : rows) {
            // Guarded per row, so one unreadable record is logged and skipped while the others are
            // kept.
            try {
                GameFile file = GameFile::fromJson(row);
                // A file attached to no log entry, or to one that is not exported, would get a
                // number the log table never mentions, so it is dropped. This also ensures that
                // the sort and the numbering below can read gameLogId.
                if (file.gameId == request.game.id && file.gameLogId && logTimes.contains(*file.gameLogId)) {
                    kept.push_back(std::move(file));
                }
            } catch (...) {
                appLog(QStringLiteral("[GameFileError] Fehler beim Laden der Datei: ") +
                       errorText(std::current_exception()));
            }
        }
        // Orders files by the time of their log entry, not by upload. With one file at an entry of
        // 15:05 and two at an entry of 15:10, the first becomes number 1 and the others 2 and 3.
        // Files of one entry keep the order of the listing.
        std::stable_sort(kept.begin(), kept.end(), [&](const GameFile &a, const GameFile &b) {
            return logTimes.value(*a.gameLogId) < logTimes.value(*b.gameLogId);
        });
        // Every file gets its own number, and the log entry lists all of its files' numbers.
        for (const GameFile &file : kept) {
            const int number = int(attachments.files.size()) + 1;
            attachments.files.push_back(file);
            attachments.numberByFile.insert(file.id, number);
            attachments.numbersByLog[*file.gameLogId].push_back(number);
        }
    } catch (...) {
        appLog(QStringLiteral("[GameFileError] Fehler beim Laden der Spieldateien: ") +
               errorText(std::current_exception()));
    }
}

// Needs the file source to be set, which holds whenever there are files, since collectAttachments
// is what fills the list. Photos load one after another, and a failure is logged and affects that
// photo alone.
QCoro::Task<void> ProtocolPdfService::loadPhotos(Attachments &attachments) {
    appLog(QStringLiteral("[PDF] Loading attachment images count=%1").arg(attachments.files.size()));
    for (const GameFile &file : attachments.files) {
        if (file.fileType != QLatin1String("photo")) {
            appLog(QStringLiteral("[PDF] Skip non-photo attachment fileId=%1 type=%2").arg(file.id, file.fileType));
            continue;
        }
        appLog(QStringLiteral("[PDF] Download image fileId=%1 path=%2").arg(file.id, file.filePath));
        try {
            auto download = _deps.files->downloadFileBytes(file.filePath);
            QByteArray bytes = co_await std::move(download);
            // The buffer reads straight from bytes and the reader from the buffer, so both objects
            // have to stay alive until the image is read.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // Shrinks large photos only. The size must be set before read(), so the image is
            // delivered scaled: 4000 x 3000 becomes 800 x 600, and 3000 x 4000 becomes 450 x 600.
            // If the format does not reveal its size in advance, the photo is read unscaled.
            if (size.isValid() && (size.width() > kPhotoMaxPixelsWide || size.height() > kPhotoMaxPixelsHigh)) {
                reader.setScaledSize(size.scaled(kPhotoMaxPixelsWide, kPhotoMaxPixelsHigh, Qt::KeepAspectRatio));
            }
            QImage photo = reader.read();
            if (photo.isNull()) {
                throw FormatException(QStringLiteral("no readable image: ") + reader.errorString());
            }
            // Three bytes per pixel instead of possibly four: an 800 x 600 photo takes about 1.44
            // MB, and 50 of them about 72 MB. Images with transparency keep their format, as the
            // conversion would lose it.
            if (!photo.hasAlphaChannel()) {
                photo = photo.convertToFormat(QImage::Format_RGB888);
            }
            attachments.photos.insert(file.id, std::move(photo));
            appLog(QStringLiteral("[PDF] Image loaded fileId=%1 bytes=%2").arg(file.id).arg(bytes.size()));
        } catch (...) {
            appLog(QStringLiteral("[PDF] Fehler beim Laden des Bildes fileId=%1 path=%2: %3")
                       .arg(file.id, file.filePath, errorText(std::current_exception())));
        }
    }
    appLog(QStringLiteral("[PDF] Loaded images count=%1").arg(attachments.photos.size()));
}

// ---- generation ----

QCoro::Task<std::shared_ptr<pdf::PdfDocument>> ProtocolPdfService::generateProtocolPdf(ProtocolPdfRequest request) {
    const Game &game = request.game;
    if (request.writeAuditLog && _deps.audit) {
        Json context = Json::object();
        context["logs_count"] = request.logs.size();
        context["units_count"] = request.gameUnits.size();
        std::optional<QString> member;
        if (request.exporter) {
            member = request.exporter->id;
        }
        // Started but not awaited: generation neither waits for the audit entry nor depends on its
        // result.
        fireAndForget(_deps.audit->logAction(QStringLiteral("protocol_pdf_generated"), QStringLiteral("pdf"), game.id,
                                             QStringLiteral("game"), game.organizationId, member, context),
                      QStringLiteral("PDF"), QStringLiteral("audit entry"));
    }

    const QByteArray regular = readAsset(fontRegular);
    const QByteArray bold = readAsset(fontBold);
    const QByteArray fallback = readAsset(fontFallback);
    const pdf::PdfFonts fonts = pdf::PdfFonts::fromData(regular, bold, fallback);
    std::shared_ptr<pdf::PdfDocument> document =
        request.targetDocument ? request.targetDocument : std::make_shared<pdf::PdfDocument>(fonts);

    std::optional<QImage> homeLogo;
    std::optional<QImage> guestLogo;
    if (_deps.clubLogos) {
        // Has to finish before the lookups of both teams, which ask the same logo source for their
        // addresses.
        auto initializing = _deps.clubLogos->initialize();
        co_await std::move(initializing);
        auto home = _loadPublishedClubLogo(game.homeTeam);
        homeLogo = co_await std::move(home);
        auto guest = _loadPublishedClubLogo(game.guestTeam);
        guestLogo = co_await std::move(guest);
        // The holding club's own logo where nothing is published for it.
        std::optional<QImage> *const logos[] = {&homeLogo, &guestLogo};
        const QString teams[] = {game.homeTeam, game.guestTeam};
        for (int side = 0; side < 2; ++side) {
            if (*logos[side]) {
                continue;
            }
            // A failed lookup is logged and leaves that side without a logo; the other side is
            // still tried.
            try {
                auto own = _deps.clubLogos->ownClubLogo(game.organizationId, teams[side]);
                *logos[side] = co_await std::move(own);
            } catch (...) {
                appLog(QStringLiteral("[PDF] Own club logo unavailable: ") + errorText(std::current_exception()));
            }
        }
    }

    // Throws for a value of the wrong kind. This happens before appendSection, so a target
    // document passed in gets no partial section.
    const ProtocolExportSettings s = ProtocolExportSettings::resolve(request.settings);

    Attachments attachments;
    // The column switch governs the whole subject: when it is off, no files are listed, no photos
    // are loaded and the attachment section is missing. This step must precede _buildLogRows,
    // which receives the numbers assigned here.
    if (s.showAttachmentColumn) {
        co_await collectAttachments(request, attachments);
    }
    const QList<QStringList> responsibleRows = _buildResponsibleRows(request.gameUnits, s);
    const QList<QStringList> logRows = _buildLogRows(game, request.logs, request.memberNames, request.members,
                                                     request.gameUnits, s, attachments.numbersByLog);
    const QList<QStringList> checkinRows = _buildCheckinRows(request.checkins, request.memberNames, s);
    const bool withAttachments = s.showAttachmentColumn && !attachments.files.isEmpty();
    if (withAttachments) {
        co_await loadPhotos(attachments);
    } else {
        appLog(QStringLiteral("[PDF] Attachment column disabled or no files assigned (showAttachmentColumn=%1, "
                              "files=%2)")
                   .arg(s.showAttachmentColumn ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(attachments.files.size()));
    }

    pdf::PageSetup setup;
    // Captures nothing, so it can be kept and called after this coroutine has ended, for instance
    // once the total page count is known.
    setup.footer = [](int number, int count) {
        return pdf::text(QStringLiteral("Seite %1 von %2").arg(number).arg(count),
                         style(10, false, Qt::black, Qt::AlignRight));
    };

    const QDateTime exportedAt = _clock.now().toQDateTime().toLocalTime();
    // Captures the locals by reference and must therefore not run after this function has
    // returned. It contains no co_await, which is why rows and photos are prepared above.
    document->appendSection(setup, [&](pdf::Flow &flow) {
        flow.add(
            pdf::text(QStringLiteral("Funk- und Ereignisprotokoll"), style(20, true, Qt::black, Qt::AlignHCenter)));
        flow.addSpace(14);

        const ElementPtr band = pdf::column({pdf::space(5), pdf::rule(16, 1, kGreyE0E0E0), pdf::space(5)});
        const ElementPtr row1 =
            pdf::row({{infoField(QStringLiteral("Datum"),
                                 game.gameDate ? GameDisplayFormatters::germanGameDay(game.gameDate) : kNotGiven),
                       2},
                      {infoField(QStringLiteral("Uhrzeit"), _formatGameTime(game.gameTime)), 2},
                      {infoField(QStringLiteral("Spielort"), game.location.value_or(kNotGiven)), 3}},
                     20);
        auto spectators = [](const std::optional<qint64> &count) {
            return count ? QString::number(*count) : QStringLiteral("-");
        };
        const ElementPtr row2 = pdf::row(
            {{infoField(QStringLiteral("Wettbewerb"), request.competition ? request.competition->name : kNotGiven), 3},
             {infoField(QStringLiteral("Zuschauer gesamt"), spectators(game.totalSpectators)), 2},
             {infoField(QStringLiteral("Zuschauer Gast"), spectators(game.guestSpectators)), 2},
             {securityCategoryField(game.securityCategory), 2}},
            14);
        const ElementPtr row3 =
            pdf::row({{teamField(QStringLiteral("Heimmannschaft"), game.homeTeam, homeLogo, false), 4},
                      {resultBox(_scoreText(game)), 0},
                      {teamField(QStringLiteral("Gastmannschaft"), game.guestTeam, guestLogo, true), 5}},
                     16, true);
        pdf::BoxStyle dataBox;
        dataBox.padding = QMarginsF(12, 12, 12, 12);
        dataBox.background = kGreyFAFAFA;
        dataBox.border = kGreyE0E0E0;
        dataBox.borderWidth = 0.6;
        dataBox.radius = 4;
        flow.add(pdf::box(pdf::column({row1, band, row2, band, row3}), dataBox));
        flow.addSpace(14);

        if (s.exportRefereeTeam) {
            const BuiltTable referees = buildTable(_refereeRows(game));
            sectionIntro(flow, QStringLiteral("Schiedsrichterteam"), referees.measuring(1));
            referees.appendTo(flow);
            flow.addSpace(14);
        }
        if (s.exportResponsibles) {
            const BuiltTable responsibles = buildTable(responsibleRows);
            sectionIntro(flow, QStringLiteral("Verantwortliche"), responsibles.measuring(1));
            responsibles.appendTo(flow);
            flow.addSpace(14);
        }
        if (s.exportEventLog) {
            const BuiltTable log = buildTable(logRows);
            sectionIntro(flow, QStringLiteral("Funk- und Ereignisprotokolle"), log.measuring(1));
            log.appendTo(flow);
            flow.addSpace(14);
        }
        if (s.exportCheckinCheckoutLogs) {
            const QString title = QStringLiteral("Check-in-/Check-out-Logs");
            // Checks for missing entries before buildTable does, to print a text of its own. If
            // entries exist but no column is selected, the list is longer than 1 and buildTable
            // still answers with its note about columns.
            if (checkinRows.size() <= 1) {
                const ElementPtr none =
                    pdf::text(QStringLiteral("Keine Check-in/Check-out-Logs vorhanden."), style(10));
                sectionIntro(flow, title, none);
                flow.add(none);
            } else {
                const BuiltTable checkins = buildTable(checkinRows);
                sectionIntro(flow, title, checkins.measuring(1));
                checkins.appendTo(flow);
            }
            flow.addSpace(14);
        }
        if (s.exportGamedayComment && !s.gamedayCommentText.isEmpty()) {
            // Parts hold at most 12 line breaks or 650 characters. An unbroken comment of 1500
            // characters gives three boxes of 650, 650 and 200. The title goes into one element
            // with the first box so that it does not stand apart from the text; first() is valid
            // because the splitter returns at least one part.
            const QStringList parts = _splitPrintableText(s.gamedayCommentText, 12, 650);
            flow.add(
                pdf::column({sectionTitle(s.gamedayCommentSectionTitle), pdf::space(8), commentPart(parts.first())}));
            for (qsizetype i = 1; i < parts.size(); ++i) {
                flow.add(commentPart(parts.at(i)));
            }
            flow.addSpace(14);
        }
        if (s.exportSignatureField) {
            const QString exporter = _buildExporterDisplayName(request.exporter, s.showExporterDescriptionInSignature);
            flow.add(pdf::column(
                {pdf::text(QStringLiteral("Unterschrift und Bestätigung"), style(12, true)), pdf::space(14),
                 pdf::row({{signatureField(QStringLiteral("Unterschrift")), 2},
                           {signatureField(QStringLiteral("Datum")), 1},
                           {signatureField(QStringLiteral("Uhrzeit")), 1}}),
                 pdf::space(14), pdf::text(QStringLiteral("Exportiert durch: ") + exporter, style(10)),
                 pdf::text(QStringLiteral("Exportdatum: ") + exportedAt.toString(QStringLiteral("dd.MM.yyyy")) +
                               QStringLiteral(" um ") + exportedAt.toString(QStringLiteral("HH:mm")),
                           style(10))}));
        }
        if (withAttachments) {
            if (s.startAttachmentsOnNewPage) {
                flow.addPageBreak();
            } else {
                flow.addSpace(30);
            }
            QList<GameFile> ordered = attachments.files;
            // Prints the files by their assigned numbers, so a reader who follows a number from
            // the log table finds the files in ascending order.
            std::stable_sort(ordered.begin(), ordered.end(), [&](const GameFile &a, const GameFile &b) {
                return attachments.numberByFile.value(a.id) < attachments.numberByFile.value(b.id);
            });
            bool first = true;
            for (const GameFile &file : ordered) {
                const int number = attachments.numberByFile.value(file.id);
                ElementPtr content;
                // Asks for the loaded image, not the file type, so a photo whose download or
                // decoding failed falls through to the text at the end.
                if (attachments.photos.contains(file.id)) {
                    pdf::BoxStyle frame;
                    frame.border = kGreyE0E0E0;
                    frame.borderWidth = 1;
                    frame.radius = 4;
                    content =
                        pdf::aligned(pdf::box(pdf::image(attachments.photos.value(file.id), QSizeF(400, 300)), frame),
                                     Qt::AlignHCenter);
                } else if (file.fileType == QLatin1String("video")) {
                    pdf::BoxStyle grey;
                    grey.background = kGreyEEEEEE;
                    grey.radius = 8;
                    grey.padding = QMarginsF(12, 12, 12, 12);
                    grey.width = 200;
                    content =
                        pdf::aligned(pdf::box(pdf::column({pdf::text(QStringLiteral("▶"),
                                                                     style(18, false, kGrey616161, Qt::AlignHCenter)),
                                                           pdf::space(8),
                                                           pdf::text(QStringLiteral("Video-Datei"),
                                                                     style(10, false, kGrey616161, Qt::AlignHCenter))}),
                                              grey),
                                     Qt::AlignLeft);
                } else {
                    // Reached by photos without an image and by types other than photo and video.
                    // The heading and file details are still printed, so the number in the log
                    // table keeps its counterpart.
                    content =
                        pdf::text(QStringLiteral("[Datei konnte nicht geladen werden]"), style(10, false, kGrey757575));
                }
                const ElementPtr block =
                    pdf::column({pdf::text(QStringLiteral("Anlage %1: ").arg(number) +
                                               ProtocolExportFilename::gameAttachment(file.fileType, game, number,
                                                                                      file.originalFilename),
                                           style(11, true)),
                                 pdf::text(QStringLiteral("Typ: ") + file.fileType + QStringLiteral(" | Größe: ") +
                                               _formatFileSize(file.fileSize) + QStringLiteral(" | Hochgeladen: ") +
                                               localDate(file.createdAt),
                                           style(9)),
                                 pdf::space(8), content, pdf::space(16)});
                // The section title forms one element with the first attachment instead of being
                // added alone, which keeps it from being left behind at the foot of a page.
                if (first) {
                    flow.add(pdf::column({sectionTitle(QStringLiteral("Anlagen")), pdf::space(12), block}));
                    first = false;
                } else {
                    flow.add(block);
                }
            }
        }
    });
    co_return document;
}

// Needs a document, as it is used without a test for null. Unlike the entry written during
// generation, the audit entry here is awaited, so an exception from it ends the call before
// anything is shared.
QCoro::Task<void> ProtocolPdfService::savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document) {
    if (_deps.audit) {
        Json context = Json::object();
        context["filename"] = fileName;
        auto logging = _deps.audit->logAction(QStringLiteral("protocol_pdf_shared"), QStringLiteral("pdf"), fileName,
                                              QStringLiteral("document"), std::nullopt, std::nullopt, context);
        co_await std::move(logging);
    }
    if (!_deps.share) {
        // Raised rather than ignored, so the caller learns that the user received no file; the
        // error code lets it tell this case from other failures.
        throw AppException(QStringLiteral("no share target for the protocol"), QStringLiteral("pdf_share_unavailable"));
    }
    // The document is turned into bytes only here, after the checks above, and those bytes go to
    // the share target under the given file name.
    auto sharing = _deps.share->share(document->save(), fileName);
    co_await std::move(sharing);
}

} // namespace quorvel
