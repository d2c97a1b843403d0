/*
 * Widget side of one legal document: LegalDocumentState holds the PDF and the consent, and this
 * class holds the widgets that present them. It also implements LegalDocumentPrompts, the
 * interface through which the state awaits an answer before it revokes a consent. The owner learns
 * of the end through closed().
 */
#pragma once

#include "screens/settings/legal_document_preview.h"
#include "screens/settings/legal_document_state.h"
#include "widgets/app_dialog.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace quorvel {

class PdfDocumentShare;
class PdfRasterizer;
class ZoomablePdfViewer;

// Shows one legal document as a PDF with its consent info and sharing; closing it is what the
// settings hub waits for.
class LegalDocumentScreen : public QWidget, private LegalDocumentPrompts {
    Q_OBJECT

public:
    LegalDocumentScreen(LegalDocumentBackend &backend, LegalDocumentArguments arguments, QWidget *parent = nullptr);
    ~LegalDocumentScreen() override;

    LegalDocumentState &state() { return *_state; }

signals:
    void closed();

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<bool> confirmRevoke() override;
    void showConsentInfoDialog();

    void refresh();
    QWidget *buildDialogContent();

    // Held by reference, so the backend has to outlive this screen.
    LegalDocumentBackend &_backend;
    LegalDocumentState *_state;
    QToolButton *_info = nullptr;
    QToolButton *_share = nullptr;
    QStackedLayout *_body = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_error = nullptr;
    QLabel *_errorLabel = nullptr;
    QWidget *_viewerHost = nullptr;
    ZoomablePdfViewer *_viewer = nullptr;
    QByteArray _shownBytes;
    // A QPointer turns null by itself once the overlay is deleted, so it can be tested after the
    // dialog has gone.
    QPointer<widgets::DialogOverlay> _dialog;
    QPushButton *_dialogAction = nullptr;
    QLabel *_consentLine = nullptr;
    QPushButton *_pageAction = nullptr;
};

} // namespace quorvel
