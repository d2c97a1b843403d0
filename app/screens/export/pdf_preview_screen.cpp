/*
 * Builds the page around a PDF viewer: a header with a back button and an optional share button,
 * and the viewer filling the rest. The preview state owns the bytes and the title, and the header
 * and the viewer read them from it. A share runs through the state, and its failure comes back as
 * a signal that is shown in a snack bar. Destroying the page is what announces that it closed.
 */
#include "screens/export/pdf_preview_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_viewer.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

PdfPreviewScreen::PdfPreviewScreen(PdfRasterizer &rasterizer, PdfDocumentShare *share, QByteArray bytes, QString title,
                                   bool allowSharing, QWidget *parent)
    : QWidget(parent), _state(new PdfPreviewState(share, std::move(bytes), std::move(title), this)) {
    setObjectName(QStringLiteral("pdfPreviewScreen"));
    // A plain QWidget subclass paints a style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *bar = new widgets::AppHeaderBar(_state->title(), this);
    bar->setCenterTitle(false);
    if (auto *adaptive = bar->adaptiveTitle()) {
        QFont font = adaptive->font();
        font.setBold(true);
        font.setPointSizeF(16);
        adaptive->setFont(font);
    }
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), widgets::kitText("pdfPreviewBack"),
                                                   QStringLiteral("pdf_preview_back"), bar);
    back->setFixedWidth(40);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { nav::popTop(this); });
    if (allowSharing) {
        _shareButton = widgets::AppHeaderBar::makeButton(QStringLiteral("share"), widgets::kitText("pdfPreviewShare"),
                                                         QStringLiteral("pdf_preview_share"), bar);
        bar->addAction(_shareButton);
        // A click handler cannot await, so the task is handed off. A null share object does not
        // hide the button: the press then ends in shareFailed and its message.
        connect(_shareButton, &QToolButton::clicked, this,
                [this] { fireAndForget(this->share(), QStringLiteral("PdfPreviewScreen"), QStringLiteral("share")); });
    }
    outer->addWidget(bar);

    // The constructor's bytes were moved into the state, so they have to be read back from there.
    _viewer = new ZoomablePdfViewer(rasterizer, _state->bytes(), this);
    _viewer->setDocumentTitle(_state->title());
    // The connection's banners sit under the header, as on every page with one.
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(_viewer), 1);
    connect(_state, &PdfPreviewState::shareFailed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
}

// Emitting from the destructor covers any way the page is destroyed; PdfPreviewLauncher waits on
// this signal.
PdfPreviewScreen::~PdfPreviewScreen() {
    emit closed();
}

QCoro::Task<void> PdfPreviewScreen::share() {
    return _state->share(QPointer<QWidget>(window()));
}

} // namespace quorvel
