#pragma once

#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPrinter;

namespace quorvel {

// The PDF could not be handed over (not written, not printed).
class PdfShareFailed : public AppException {
public:
    static inline const QString writeFailed = QStringLiteral("pdf_share_write_failed");
    static inline const QString printFailed = QStringLiteral("pdf_share_print_failed");
    PdfShareFailed(const QString &message, const QString &code) : AppException(message, code) {}
};

// A name under which a PDF may be offered for saving: no folder part, no control characters, no
// leading dots, never empty, ending in ".pdf".
QString safePdfFileName(const QString &name);

// Hands a PDF held in memory to the platform's way of sharing PDF documents.
class PdfDocumentShare {
public:
    virtual ~PdfDocumentShare() = default;
    // Completes when the PDF has been handed over or the user closed the sheet; raises
    // PdfShareFailed or PdfRasterError.
    virtual QCoro::Task<void> sharePdf(QByteArray bytes, QString fileName, QPointer<QWidget> window) = 0;
};

// The desktop has no share sheet: a small dialog offers to save the PDF where the user chooses
// or to print it.
class DesktopPdfShare final : public PdfDocumentShare {
public:
    // text: the catalogue text of a key in the active language.
    // saved: told after the PDF was written where the user chose, to confirm it over window.
    explicit DesktopPdfShare(std::function<QString(const char *key)> text,
                             std::function<void(QWidget *window, const QString &path)> saved = {})
        : _text(std::move(text)), _saved(std::move(saved)) {}
    QCoro::Task<void> sharePdf(QByteArray bytes, QString fileName, QPointer<QWidget> window) override;

    // The steps behind the two choices, also for tests: write the bytes to path; print them.
    static void writePdf(const QByteArray &bytes, const QString &path);
    static QCoro::Task<void> printPdf(QByteArray bytes, QPrinter &printer);

private:
    std::function<QString(const char *)> _text;
    std::function<void(QWidget *, const QString &)> _saved;
};

} // namespace quorvel
