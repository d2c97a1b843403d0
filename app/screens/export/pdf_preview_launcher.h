#pragma once

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel {

// Opens a PDF held in memory in its own preview screen.
class PdfPreviewLauncher {
public:
    // Pushes the preview over the page that holds context, when context still exists and is in a
    // navigator; completes when the preview has been closed, or at once when nothing was shown.
    static QCoro::Task<void> openBytes(QPointer<QWidget> context, PdfRasterizer &rasterizer, PdfDocumentShare *share,
                                       QByteArray bytes, QString title, bool allowSharing = true);
};

} // namespace quorvel
