/*
 * Pushes a preview screen for a PDF's bytes onto the navigator that holds the context widget and
 * suspends the caller until that screen is gone.
 */
#include "screens/export/pdf_preview_launcher.h"

#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "utils/completion.h"

#include <QObject>
#include <QWidget>

#include <memory>
#include <utility>

namespace quorvel {

QCoro::Task<void> PdfPreviewLauncher::openBytes(QPointer<QWidget> context, PdfRasterizer &rasterizer,
                                                PdfDocumentShare *share, QByteArray bytes, QString title,
                                                bool allowSharing) {
    if (!context || !nav::navigatorOf(context)) {
        co_return;
    }
    auto *screen = new PdfPreviewScreen(rasterizer, share, std::move(bytes), std::move(title), allowSharing);
    auto closed = std::make_shared<Completion<void>>();
    // The screen emits closed from its destructor, so nothing the waiter needs may live in the
    // screen: the lambdas and this coroutine share ownership of the completion instead.
    QObject::connect(screen, &PdfPreviewScreen::closed, [closed] { closed->setValue(); });
    QObject::connect(screen, &QObject::destroyed, [closed] { closed->setValue(); });
    nav::push(context, screen, false);
    auto waiting = Completion<void>::wait(closed);
    co_await waiting;
}

} // namespace quorvel
