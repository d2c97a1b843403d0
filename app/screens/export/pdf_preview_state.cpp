/*
 * Holds one PDF's bytes and title and runs its share as a coroutine, turning whatever is thrown on
 * the way into a shareFailed message.
 */
#include "screens/export/pdf_preview_state.h"

#include "utils/lifetime_guard.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QWidget>

#include <exception>
#include <utility>

namespace quorvel {

PdfPreviewState::PdfPreviewState(PdfDocumentShare *share, QByteArray bytes, QString title, QObject *parent)
    : QObject(parent), _share(share), _bytes(std::move(bytes)), _title(std::move(title)) {}

PdfPreviewState::~PdfPreviewState() {
    _lifetime.invalidate();
}

QCoro::Task<void> PdfPreviewState::share(QPointer<QWidget> window) {
    // Taken before the first suspension: the state may be destroyed while the share is awaited.
    // Its destructor invalidates the token, and the catch block then emits nothing from the dead
    // object.
    const LifetimeGuard::Token alive = _lifetime.token();
    // No audit entry: a preview is no export.
    try {
        if (!_share) {
            // Thrown rather than reported here, so that a null share takes the same path as a
            // share that fails.
            throw PdfShareFailed(QStringLiteral("Sharing is not available on this device."),
                                 PdfShareFailed::writeFailed);
        }
        auto sharing = _share->sharePdf(_bytes, _title + QStringLiteral(".pdf"), window);
        co_await sharing;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (alive) {
            emit shareFailed(widgets::kitText("pdfPreviewShareFailed") +
                             widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
        }
    }
}

} // namespace quorvel
