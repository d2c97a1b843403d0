#pragma once

#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>

#include <memory>
#include <optional>

class QPrinter;

namespace quorvel {

// The bytes are no PDF that can be drawn (empty, damaged, locked), or a page failed to draw.
class PdfRasterError : public AppException {
public:
    static inline const QString unreadable = QStringLiteral("pdf_unreadable");
    static inline const QString pageFailed = QStringLiteral("pdf_page_failed");
    PdfRasterError(const QString &message, const QString &code) : AppException(message, code) {}
};

// The pages of one PDF, drawn one at a time and in order, each after the event loop has had its
// turn, so a reader can drop a delivery that is no longer wanted between two pages.
class PdfPageStream {
public:
    virtual ~PdfPageStream() = default;
    // The next page, or none when there is no more; raises PdfRasterError.
    virtual QCoro::Task<std::optional<QImage>> nextPage() = 0;
    // Ends the delivery; later calls of nextPage give none.
    virtual void cancel() = 0;
};

// Draws the pages of PDF bytes at a resolution.
class PdfRasterizer {
public:
    virtual ~PdfRasterizer() = default;
    virtual std::unique_ptr<PdfPageStream> open(QByteArray bytes, double dotsPerInch) = 0;
    // False where this build draws no PDF page (on Windows Qt Pdf does not build with MinGW);
    // the screens then hand the document to the system's PDF viewer instead.
    virtual bool drawsPages() const { return true; }
    // Opens the bytes in the system's PDF viewer as a file named after title; raises
    // PdfViewerError (platform/system_pdf_viewer.h).
    virtual void openInSystemViewer(const QByteArray &bytes, const QString &title);
};

// Qt Pdf's renderer.
class QtPdfRasterizer final : public PdfRasterizer {
public:
    std::unique_ptr<PdfPageStream> open(QByteArray bytes, double dotsPerInch) override;
    bool drawsPages() const override;
};

// Prints every page of the PDF bytes on printer, one printer page each, the page drawn at the
// printer's resolution and fitted into its page. Raises PdfRasterError; returns the page count.
QCoro::Task<int> printPdfPages(QByteArray bytes, QPrinter &printer);

} // namespace quorvel
