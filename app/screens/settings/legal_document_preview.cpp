#include "screens/settings/legal_document_preview.h"

#include "screens/export/pdf_preview_screen.h"
#include "screens/settings/legal_document_state.h"
#include "services/supabase/legal_document_operations.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

namespace quorvel {

QCoro::Task<void> openLatestLegalDocumentPreview(QPointer<QWidget> context, LegalDocumentBackend &backend,
                                                 QString documentKey, QString title) {
    const QString language =
        legalDocumentLanguageFor(context ? widgets::KitEnvironment::languageCode() : QStringLiteral("de"));
    QByteArray bytes;
    try {
        const std::optional<LegalDocumentDefinition> definition = legalDocumentDefinitionForKey(documentKey);
        auto reading = backend.currentVersion(documentKey, language);
        const std::optional<LegalDocumentVersion> version = co_await reading;
        QString assetPath;
        if (version && version->fallbackAssetPath && !version->fallbackAssetPath->isEmpty()) {
            assetPath = *version->fallbackAssetPath;
        } else if (definition) {
            assetPath = definition->assetPath;
        }
        if (version && version->storagePath && !version->storagePath->isEmpty()) {
            auto downloading = backend.download(*version);
            bytes = co_await downloading;
        } else if (assetPath.isEmpty()) {
            throw StateError(QStringLiteral("No legal document version available for ") + documentKey);
        } else {
            bytes = backend.loadAsset(assetPath);
        }
    } catch (...) {
        if (context) {
            widgets::CustomSnackBar::showError(context, widgets::kitText("legalDocOpenFailed"));
        }
        co_return;
    }
    if (!context) {
        co_return;
    }
    // The preview runs on its own; this call ends once it is shown.
    fireAndForget(PdfPreviewLauncher::openBytes(context, backend.rasterizer(), backend.share(), bytes, title, true),
                  QStringLiteral("LegalDocumentPreview"), QStringLiteral("preview"));
}

} // namespace quorvel
