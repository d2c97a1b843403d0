/*
 * Turns a PDF's bytes into PNG pages, one after another, in a coroutine that hands each page to
 * its listeners as it arrives. setBytes swaps the document and startRendering then draws it. Each
 * drawing gets its own generation number, and a lifetime token tells it whether the object still
 * exists. After each wait the coroutine checks both before it touches shared members.
 */
#include "screens/export/pdf_viewer_state.h"

#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QBuffer>
#include <QIODevice>

#include <exception>
#include <memory>
#include <utility>

namespace quorvel {

namespace {

QByteArray pdfPagePng(const QImage &page) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!page.save(&buffer, "PNG")) {
        throw PdfRasterError(QStringLiteral("A page of the PDF cannot be stored."), PdfRasterError::pageFailed);
    }
    return png;
}

} // namespace

PdfViewerState::PdfViewerState(PdfRasterizer &rasterizer, QByteArray bytes, QObject *parent)
    : QObject(parent), _rasterizer(rasterizer), _bytes(std::move(bytes)) {}

PdfViewerState::~PdfViewerState() {
    _lifetime.invalidate();
}

bool PdfViewerState::setBytes(QByteArray bytes) {
    // Compares the storage, not the contents: an equal copy with its own buffer counts as a new
    // document. After true the caller has to call startRendering, which raises the generation and
    // so retires the older drawing.
    if (bytes.isSharedWith(_bytes) && bytes.size() == _bytes.size()) {
        return false;
    }
    _bytes = std::move(bytes);
    // Cleared without a change: the new drawing's first change shows it.
    _pages.clear();
    return true;
}

void PdfViewerState::startRendering() {
    if (!_rasterizer.drawsPages()) {
        // Nothing to draw here: the document waits for the system's viewer.
        ++_generation;
        _loading = false;
        _errorText.reset();
        emit changed();
        return;
    }
    fireAndForget(renderPages(), QStringLiteral("ZoomablePdfViewer"), QStringLiteral("render pages"));
}

QCoro::Task<void> PdfViewerState::renderPages() {
    // If drawing 1 still waits for a page when drawing 2 starts, _generation is 2, so drawing 1
    // fails the check, cancels its stream and adds nothing.
    const int generation = ++_generation;
    const LifetimeGuard::Token alive = _lifetime.token();
    _loading = true;
    _errorText.reset();
    emit changed();
    // alive is tested first, as _generation cannot be read once the object is gone.
    const auto current = [&] { return alive && _generation == generation; };

    std::unique_ptr<PdfPageStream> delivery = _rasterizer.open(_bytes, kDotsPerInch);
    bool appended = false;
    try {
        for (;;) {
            auto next = delivery->nextPage();
            std::optional<QImage> page = co_await next;
            if (!page) {
                break;
            }
            QByteArray png = pdfPagePng(*page);
            if (!current()) {
                delivery->cancel();
                co_return;
            }
            _pages.append(png);
            emit pageAdded(*page);
            appended = true;
            _loading = false;
            emit changed();
        }
        delivery->cancel();
        // A document without pages ends its loading here; otherwise the first page has already
        // done so.
        if (current() && !appended) {
            _loading = false;
            emit changed();
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        delivery->cancel();
        if (current()) {
            // Pages drawn before the failure stay on view.
            if (!appended) {
                _errorText = widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode());
            }
            _loading = false;
            emit changed();
        }
    }
}

} // namespace quorvel
