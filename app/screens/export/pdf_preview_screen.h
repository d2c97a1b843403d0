#pragma once

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class QToolButton;

namespace quorvel {

class ZoomablePdfViewer;

// A full screen around the viewer of a PDF held in memory: the title in the header, a back
// arrow, and, when sharing is allowed, a share button that hands the PDF to the platform under
// the title's name.
class PdfPreviewScreen : public QWidget {
    Q_OBJECT

public:
    PdfPreviewScreen(PdfRasterizer &rasterizer, PdfDocumentShare *share, QByteArray bytes, QString title,
                     bool allowSharing, QWidget *parent = nullptr);
    ~PdfPreviewScreen() override;

    ZoomablePdfViewer *viewer() const { return _viewer; }
    // Null when sharing is not allowed.
    QToolButton *shareButton() const { return _shareButton; }
    QString title() const { return _title; }
    // The share action; completes when the share sheet was closed or failed.
    QCoro::Task<void> share();

signals:
    // The screen's route was closed.
    void closed();

private:
    PdfDocumentShare *_share;
    QByteArray _bytes;
    QString _title;
    ZoomablePdfViewer *_viewer = nullptr;
    QToolButton *_shareButton = nullptr;
    LifetimeGuard _lifetime;
};

// Opens a PDF held in memory in its own preview screen.
class PdfPreviewLauncher {
public:
    // Pushes the preview over the page that holds context, when context still exists and is in a
    // navigator; completes when the preview has been closed, or at once when nothing was shown.
    static QCoro::Task<void> openBytes(QPointer<QWidget> context, PdfRasterizer &rasterizer, PdfDocumentShare *share,
                                       QByteArray bytes, QString title, bool allowSharing = true);
};

} // namespace quorvel
