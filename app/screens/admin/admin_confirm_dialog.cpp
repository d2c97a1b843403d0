#include "screens/admin/admin_confirm_dialog.h"

#include "screens/admin/ui/admin_kit.h"
#include "theme/admin_colors.h"
#include "widgets/app_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin {

QColor AdminConfirmDialog::accentFor(bool destructive) {
    return QColor(destructive ? theme::AdminColors::red : theme::AdminColors::blue);
}

widgets::DialogOverlay *AdminConfirmDialog::open(QWidget *host, const QString &message, const QString &title,
                                                 AdminConfirmOptions options) {
    const QColor accent = accentFor(options.destructive);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(message, body);
    text->setObjectName(QStringLiteral("admin_confirm_message"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::AdminColors::slate).name()));
    column->addWidget(text);
    if (options.extra) {
        column->addWidget(options.extra);
    }
    auto *cancel = new QPushButton(options.cancelLabel.value_or(AdminText::t("adminKitCancel")));
    cancel->setObjectName(QStringLiteral("admin_confirm_cancel"));
    cancel->setFlat(true);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px; }")
                              .arg(QColor(theme::AdminColors::slate).name()));
    auto *confirm =
        widgets::AppPopup::makePrimaryButton(options.confirmLabel.value_or(AdminText::t("adminKitDelete")), accent);
    confirm->setObjectName(QStringLiteral("admin_confirm_ok"));
    auto *dialog = new widgets::AppDialog(title, options.icon, accent, body, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("admin_confirm_dialog"));
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(false); });
    QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(true); });
    overlay->open();
    confirm->setFocus();
    return overlay;
}

QCoro::Task<bool> AdminConfirmDialog::answer(widgets::DialogOverlay *overlay) {
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    co_return result.isValid() && result.toBool();
}

QCoro::Task<bool> AdminConfirmDialog::show(QPointer<QWidget> host, QString message, QString title,
                                           AdminConfirmOptions options) {
    if (!host) {
        co_return false;
    }
    widgets::DialogOverlay *overlay = open(host, message, title, std::move(options));
    auto answering = answer(overlay);
    const bool confirmed = co_await answering;
    co_return confirmed &&host;
}

} // namespace quorvel::admin
