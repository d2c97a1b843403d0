/*
 * Reads the latest version of a legal document and hands its bytes to the PDF preview. The read is
 * awaited, while the preview is started and left to run.
 */
#include "screens/settings/legal_document_preview.h"

#include "screens/export/pdf_preview_screen.h"
#include "screens/settings/legal_document_state.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

namespace quorvel {

QCoro::Task<void> openLatestLegalDocumentPreview(QPointer<QWidget> context, LegalDocumentBackend &backend,
                                                 QString documentKey, QString title) {
    // A widget already gone at the start does not stop the read; the language then falls back to
    // "de".
    const QString language =
        legalDocumentLanguageFor(context ? widgets::KitEnvironment::languageCode() : QStringLiteral("de"));
    QByteArray bytes;
    try {
        auto reading = readLatestLegalDocument(backend, documentKey, language);
        bytes = co_await reading;
    } catch (...) {
        if (context) {
            widgets::CustomSnackBar::showError(context, widgets::kitText("legalDocOpenFailed"));
        }
        co_return;
    }
    // The widget can be destroyed during the await, so the pointer is tested again before the
    // preview uses it.
    if (!context) {
        co_return;
    }
    // The preview runs on its own; this call ends once it is shown.
    fireAndForget(PdfPreviewLauncher::openBytes(context, backend.rasterizer(), backend.share(), bytes, title, true),
                  QStringLiteral("LegalDocumentPreview"), QStringLiteral("preview"));
}

} // namespace quorvel
