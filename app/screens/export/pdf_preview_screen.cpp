#include "screens/export/pdf_preview_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_viewer.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

PdfPreviewScreen::PdfPreviewScreen(PdfRasterizer &rasterizer, PdfDocumentShare *share, QByteArray bytes, QString title,
                                   bool allowSharing, QWidget *parent)
    : QWidget(parent), _share(share), _bytes(std::move(bytes)), _title(std::move(title)) {
    setObjectName(QStringLiteral("pdfPreviewScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *bar = new widgets::AppHeaderBar(_title, this);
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
        connect(_shareButton, &QToolButton::clicked, this,
                [this] { fireAndForget(this->share(), QStringLiteral("PdfPreviewScreen"), QStringLiteral("share")); });
    }
    outer->addWidget(bar);

    _viewer = new ZoomablePdfViewer(rasterizer, _bytes, this);
    _viewer->setDocumentTitle(_title);
    // The connection's banners sit under the header, as on every page with one.
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(_viewer), 1);
}

PdfPreviewScreen::~PdfPreviewScreen() {
    _lifetime.invalidate();
    emit closed();
}

QCoro::Task<void> PdfPreviewScreen::share() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QPointer<PdfPreviewScreen> self(this);
    // No audit entry: a preview is no export.
    try {
        if (!_share) {
            throw PdfShareFailed(QStringLiteral("Sharing is not available on this device."),
                                 PdfShareFailed::writeFailed);
        }
        auto sharing = _share->sharePdf(_bytes, _title + QStringLiteral(".pdf"), QPointer<QWidget>(window()));
        co_await sharing;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (alive && self) {
            widgets::CustomSnackBar::showError(
                this, widgets::kitText("pdfPreviewShareFailed") +
                          widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
        }
    }
}

QCoro::Task<void> PdfPreviewLauncher::openBytes(QPointer<QWidget> context, PdfRasterizer &rasterizer,
                                                PdfDocumentShare *share, QByteArray bytes, QString title,
                                                bool allowSharing) {
    if (!context || !nav::navigatorOf(context)) {
        co_return;
    }
    auto *screen = new PdfPreviewScreen(rasterizer, share, std::move(bytes), std::move(title), allowSharing);
    auto closed = std::make_shared<Completion<void>>();
    QObject::connect(screen, &PdfPreviewScreen::closed, [closed] { closed->setValue(); });
    QObject::connect(screen, &QObject::destroyed, [closed] { closed->setValue(); });
    nav::push(context, screen, false);
    auto waiting = Completion<void>::wait(closed);
    co_await waiting;
}

} // namespace quorvel
