#pragma once

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "screens/export/pdf_preview_launcher.h"
#include "screens/export/pdf_preview_state.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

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
    PdfPreviewState &state() { return *_state; }
    QString title() const { return _state->title(); }
    // The share action; completes when the share sheet was closed or failed.
    QCoro::Task<void> share();

signals:
    // The screen's route was closed.
    void closed();

private:
    PdfPreviewState *_state;
    ZoomablePdfViewer *_viewer = nullptr;
    QToolButton *_shareButton = nullptr;
};

} // namespace quorvel
