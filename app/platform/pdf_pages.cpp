/*
 * Draws PDF pages as images, for a reader that asks page by page and for a printer.
 * QtPdfRasterizer::open only wraps the bytes in a stream; the document is loaded at the first
 * nextPage, so load errors surface there. Both routes go through LoadedPdf, whose load must have
 * completed before pages are counted or rendered. Page indexes start at 0.
 */
#include "platform/pdf_pages.h"

#include "utils/completion.h"

#include <QBuffer>
#include <QPainter>
#ifndef QUORVEL_WITHOUT_QTPDF
#include <QPdfDocument>
#endif
#include <QPrinter>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

QCoro::Task<void> nextEventLoopTurn() {
    auto turn = std::make_shared<Completion<void>>();
    QTimer::singleShot(0, [turn] { turn->setValue(); });
    auto waiting = Completion<void>::wait(turn);
    co_await waiting;
}

#ifdef QUORVEL_WITHOUT_QTPDF
// A build without Qt Pdf (on Windows it would need Chromium's PDFium) draws no PDF page: every
// document counts as unreadable, so previews and printing report it rather than show nothing.
class LoadedPdf {
public:
    explicit LoadedPdf(QByteArray) {}

    QCoro::Task<void> load() {
        throw PdfRasterError(QStringLiteral("This build cannot draw PDF pages."), PdfRasterError::unreadable);
        // Never reached, but it makes load a coroutine, so the error travels in the task and is
        // raised at co_await, as in the other build.
        co_return;
    }

    int pageCount() const { return 0; }

    QImage render(int, double) {
        throw PdfRasterError(QStringLiteral("This build cannot draw PDF pages."), PdfRasterError::pageFailed);
    }
};
#else
// One loaded document over its own copy of the bytes.
class LoadedPdf {
public:
    explicit LoadedPdf(QByteArray bytes) : _bytes(std::move(bytes)), _buffer(&_bytes) {}

    QCoro::Task<void> load() {
        if (_bytes.isEmpty()) {
            throw PdfRasterError(QStringLiteral("The PDF is empty."), PdfRasterError::unreadable);
        }
        _buffer.open(QIODevice::ReadOnly);
        _document.load(&_buffer);
        // Qt Pdf may finish loading on a later turn of the event loop.
        for (int turns = 0; turns < 200 && _document.status() == QPdfDocument::Status::Loading; ++turns) {
            // Each wait ends at a status change or after 50 ms, so 200 turns give a slow document
            // about ten seconds at most. One that is still loading then fails the check below.
            auto changed = qCoro(&_document, &QPdfDocument::statusChanged, std::chrono::milliseconds(50));
            co_await changed;
        }
        if (_document.status() != QPdfDocument::Status::Ready || _document.error() != QPdfDocument::Error::None) {
            throw PdfRasterError(QStringLiteral("The PDF cannot be read."), PdfRasterError::unreadable);
        }
    }

    int pageCount() const { return _document.pageCount(); }

    QImage render(int page, double dotsPerInch) {
        // A point is 1/72 inch: a page of 595 × 842 points at 150 dots per inch becomes 1240 ×
        // 1754 pixels. Each side is at least one pixel.
        const QSizeF points = _document.pagePointSize(page);
        const QSize pixels(qMax(1, qRound(points.width() * dotsPerInch / 72.0)),
                           qMax(1, qRound(points.height() * dotsPerInch / 72.0)));
        QImage image = _document.render(page, pixels);
        if (image.isNull()) {
            throw PdfRasterError(QStringLiteral("Page %1 of the PDF cannot be drawn.").arg(page + 1),
                                 PdfRasterError::pageFailed);
        }
        return image;
    }

private:
    // The buffer reads _bytes and the document reads the buffer, so the order of these members
    // matters: they are destroyed in reverse, the document first.
    QByteArray _bytes;
    QBuffer _buffer;
    QPdfDocument _document;
};
#endif

class QtPdfPageStream final : public PdfPageStream {
public:
    QtPdfPageStream(QByteArray bytes, double dotsPerInch) : _pdf(std::move(bytes)), _dotsPerInch(dotsPerInch) {}

    QCoro::Task<std::optional<QImage>> nextPage() override {
        co_await nextEventLoopTurn();
        if (_cancelled) {
            co_return std::nullopt;
        }
        if (!_loaded) {
            // Set before the wait, so a load that failed is not tried again.
            _loaded = true;
            auto loading = _pdf.load();
            co_await loading;
        }
        // Asked again because cancel may have been called while the document was loading.
        if (_cancelled || _next >= _pdf.pageCount()) {
            co_return std::nullopt;
        }
        // The index moves on before the drawing, so after a page that failed the next call
        // continues with the following one.
        co_return _pdf.render(_next++, _dotsPerInch);
    }

    void cancel() override { _cancelled = true; }

private:
    LoadedPdf _pdf;
    double _dotsPerInch;
    bool _loaded = false;
    bool _cancelled = false;
    int _next = 0;
};

} // namespace

bool QtPdfRasterizer::drawsPages() const {
#ifdef QUORVEL_WITHOUT_QTPDF
    return false;
#else
    return true;
#endif
}

std::unique_ptr<PdfPageStream> QtPdfRasterizer::open(QByteArray bytes, double dotsPerInch) {
    return std::make_unique<QtPdfPageStream>(std::move(bytes), dotsPerInch);
}

QCoro::Task<int> printPdfPages(QByteArray bytes, QPrinter &printer) {
    LoadedPdf pdf(std::move(bytes));
    auto loading = pdf.load();
    co_await loading;
    if (pdf.pageCount() == 0) {
        throw PdfRasterError(QStringLiteral("The PDF has no pages."), PdfRasterError::unreadable);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw PdfRasterError(QStringLiteral("The printer cannot be opened."), PdfRasterError::pageFailed);
    }
    // On a finer printer the image is drawn at 300 dots per inch and stretched to the page, which
    // limits its size: 595 × 842 points give 2479 × 3508 pixels.
    const double dotsPerInch = qMin(printer.resolution(), 300);
    for (int page = 0; page < pdf.pageCount(); ++page) {
        // The painter starts on the first page, so a new one is asked for only from the second on.
        if (page > 0 && !printer.newPage()) {
            painter.end();
            throw PdfRasterError(QStringLiteral("The printer refused a new page."), PdfRasterError::pageFailed);
        }
        const QImage image = pdf.render(page, dotsPerInch);
        const QRect target = painter.viewport();
        // An image of 1000 × 2000 pixels in a page area of 3000 × 3000 becomes 1500 × 3000, placed
        // at the top left.
        const QSize fitted = image.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(target.topLeft(), fitted), image);
    }
    painter.end();
    co_return pdf.pageCount();
}

} // namespace quorvel
