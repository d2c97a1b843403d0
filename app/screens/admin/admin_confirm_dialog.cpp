/*
 * Builds the console's yes-or-no question as an overlay on a host widget and turns its closing
 * into a coroutine result. The two buttons close the overlay with false or true, and the awaiting
 * functions read the QVariant it completes with. show() chains opening and waiting, then looks at
 * the host once more before it reports a yes.
 */
#include "screens/admin/admin_confirm_dialog.h"

#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/styled_box.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin {

QColor AdminConfirmDialog::accentFor(bool destructive) {
    return QColor(destructive ? theme::AppColors::destructive : theme::AppColors::secondary);
}

widgets::DialogOverlay *AdminConfirmDialog::open(QWidget *host, const QString &message, const QString &title,
                                                 AdminConfirmOptions options) {
    const QColor accent = accentFor(options.destructive);
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    auto *text = new QLabel(message, body);
    text->setObjectName(QStringLiteral("admin_confirm_message"));
    text->setWordWrap(true);
    column->addWidget(text);
    if (options.extra) {
        column->addWidget(options.extra);
    }
    auto *cancel = new QPushButton(options.cancelLabel.value_or(AdminText::t("adminKitCancel")));
    cancel->setObjectName(QStringLiteral("admin_confirm_cancel"));
    cancel->setFlat(true);
    auto *confirm =
        widgets::AppPopup::makePrimaryButton(options.confirmLabel.value_or(AdminText::t("adminKitDelete")), accent);
    confirm->setObjectName(QStringLiteral("admin_confirm_ok"));
    auto *dialog = new widgets::AppDialog(title, options.icon, accent, body, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("admin_confirm_dialog"));
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    // The overlay is also the context of both connections, so they end with it and the captured
    // pointer is not used after its death.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(false); });
    QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(true); });
    overlay->open();
    // Enter must not destroy by accident: a destructive question opens on its cancel button.
    (options.destructive ? cancel : confirm)->setFocus();
    return overlay;
}

// The overlay is touched only before the wait; the completion lives in the coroutine's frame until
// the result is there. A close without a value gives an invalid QVariant and so false.
QCoro::Task<bool> AdminConfirmDialog::answer(widgets::DialogOverlay *overlay) {
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    co_return result.isValid() && result.toBool();
}

// An empty text is still a valid QVariant: closing with "" returns an optional holding "", while
// closing with nothing returns nullopt.
QCoro::Task<std::optional<QString>> AdminConfirmDialog::textAnswer(widgets::DialogOverlay *overlay) {
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    co_return result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt;
}

// The parameters are taken by value because the coroutine outlives the call expression that passed
// them.
QCoro::Task<bool> AdminConfirmDialog::show(QPointer<QWidget> host, QString message, QString title,
                                           AdminConfirmOptions options) {
    if (!host) {
        co_return false;
    }
    widgets::DialogOverlay *overlay = open(host, message, title, std::move(options));
    auto answering = answer(overlay);
    const bool confirmed = co_await answering;
    // The host may have been destroyed while the question was open; then even a click on confirm
    // gives false, so a caller that goes on after true still has its host.
    co_return confirmed &&host;
}

} // namespace quorvel::admin
