/*
 * Offers a PDF held in memory for saving or printing. sharePdf cleans the name, shows a sheet and
 * suspends until a choice arrives, then asks for a path and writes the file, or shows the print
 * dialog and prints. The sheet and the print dialog are opened without blocking, and their results
 * come back through completions that the signal handlers hold as well. Dismissing any of the
 * dialogs ends the task without an error.
 */
#include "platform/pdf_share.h"

#include "platform/app_folders.h"
#include "platform/file_picker.h"
#include "platform/pdf_pages.h"
#include "utils/completion.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace quorvel {

namespace {

enum class PdfShareChoice { cancel, save, print };

} // namespace

// Separators become underscores before the leading dots go: "../a:b.PDF" turns into "_a_b.PDF",
// whose ending already counts as ".pdf".
QString safePdfFileName(const QString &name) {
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) {
            safe.append(QLatin1Char('_'));
        } else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
            safe.append(c);
        }
    }
    safe = safe.trimmed();
    // No hidden file, no "." or "..".
    while (safe.startsWith(QLatin1Char('.'))) {
        safe.remove(0, 1);
    }
    if (!safe.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        safe += QStringLiteral(".pdf");
    }
    // Four characters are the bare ending, left when nothing of the name survived, as with "...".
    if (safe.size() <= 4) {
        safe = QStringLiteral("document.pdf");
    }
    return safe;
}

void DesktopPdfShare::writePdf(const QByteArray &bytes, const QString &path) {
    QSaveFile file(path);
    // QSaveFile replaces the target only at commit, so a failed or short write leaves an existing
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PdfShareFailed(QStringLiteral("The PDF could not be saved there."), PdfShareFailed::writeFailed);
    }
}

QCoro::Task<void> DesktopPdfShare::printPdf(QByteArray bytes, QPrinter &printer) {
    auto printing = printPdfPages(std::move(bytes), printer);
    co_await printing;
}

// The arguments are taken by value because the coroutine outlives the call; window turns null if
// the widget is deleted during a wait.
QCoro::Task<void> DesktopPdfShare::sharePdf(QByteArray bytes, QString fileName, QPointer<QWidget> window) {
    const QString name = safePdfFileName(fileName);
    auto chosen = std::make_shared<Completion<PdfShareChoice>>();
    auto *sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("pdf_share_sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(_text("pdfShareTitle"));
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto *column = new QVBoxLayout(sheet);
    auto *label = new QLabel(name, sheet);
    // Keeps a name that contains markup from being shown as rich text.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    const auto addChoice = [&](const char *key, const char *objectName, PdfShareChoice choice) {
        auto *button = new QPushButton(_text(key), sheet);
        button->setObjectName(QLatin1String(objectName));
        row->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, chosen, choice] {
            // The choice is set before the close, because closing deletes the sheet and its
            // destroyed handler sets cancel.
            chosen->setValue(choice);
            sheet->close();
        });
        return button;
    };
    addChoice("pdfShareSave", "pdf_share_save", PdfShareChoice::save)->setDefault(true);
    addChoice("pdfSharePrint", "pdf_share_print", PdfShareChoice::print);
    addChoice("pdfShareCancel", "pdf_share_cancel", PdfShareChoice::cancel);
    column->addLayout(row);
    // Covers Escape, the title bar's close button and a parent window that is deleted; without it
    // the wait below would not end.
    QObject::connect(sheet, &QObject::destroyed, [chosen] { chosen->setValue(PdfShareChoice::cancel); });
    sheet->open();
    auto choosing = Completion<PdfShareChoice>::wait(chosen);
    const PdfShareChoice choice = co_await choosing;

    if (choice == PdfShareChoice::save) {
        auto asking = askSavePath({window, QStringLiteral("pdf_share_save_dialog"), userDocumentsFolder(), name,
                                   QStringLiteral("PDF (*.pdf)")});
        const QString target = co_await asking;
        if (!target.isEmpty()) {
            writePdf(bytes, target);
            if (_saved && window) {
                _saved(window, target);
            }
        }
    } else if (choice == PdfShareChoice::print) {
        // Held here until printing ends, since the dialog and printPdf only refer to it.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(name);
        auto accepted = std::make_shared<Completion<bool>>();
        auto *dialog = new QPrintDialog(printer.get(), window);
        dialog->setObjectName(QStringLiteral("pdf_share_print_dialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [accepted](int code) { accepted->setValue(code == QDialog::Accepted); });
        // Answers for a dialog that is destroyed without finishing, for instance together with its
        // parent window.
        QObject::connect(dialog, &QObject::destroyed, [accepted] { accepted->setValue(false); });
        dialog->open();
        auto waiting = Completion<bool>::wait(accepted);
        if (co_await waiting) {
            auto printing = printPdf(bytes, *printer);
            co_await printing;
        }
    }
}

} // namespace quorvel
