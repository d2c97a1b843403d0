/*
 * Answers the prompts of the instruction actions with real widgets on one page: a confirmation
 * dialog, snack bars, and the environment's preview and share calls. The methods that return a
 * task are not coroutines themselves; they pass on the task they receive, and the caller awaits
 * it.
 */
#include "screens/stadium/position_instruction_page.h"

#include "screens/stadium/stadium_positions_environment.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QPointer>
#include <QWidget>

#include <utility>

namespace quorvel::stadium {

QCoro::Task<bool> PositionInstructionPage::confirmPdfDeletion() {
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("stadiumDelete");
    options.cancelLabel = widgets::kitText("stadiumCancel");
    options.destructive = true;
    return widgets::AppConfirmDialog::show(_page, widgets::kitText("stadiumPdfDeleteTitle"),
                                           widgets::kitText("stadiumPdfDeleteMessage"), options);
}

// The switch has no default, so a new kind needs its own case here or its message is not shown.
void PositionInstructionPage::notice(NoticeKind kind, const QString &message) {
    switch (kind) {
    case NoticeKind::info:
        widgets::CustomSnackBar::showInfo(_page, message);
        break;
    case NoticeKind::success:
        widgets::CustomSnackBar::showSuccess(_page, message);
        break;
    case NoticeKind::error:
        widgets::CustomSnackBar::showError(_page, message);
        break;
    }
}

// The environment gets a QPointer, which turns null if the page is deleted while the preview is
// open. The by-value arguments are moved on, which spares a second copy of the PDF.
QCoro::Task<void> PositionInstructionPage::previewPdf(QByteArray bytes, QString title) {
    return _env.previewPdf(QPointer<QWidget>(_page), std::move(bytes), std::move(title));
}

QCoro::Task<void> PositionInstructionPage::shareText(QString text, QString subject) {
    return _env.shareText(QPointer<QWidget>(_page), std::move(text), std::move(subject));
}

} // namespace quorvel::stadium
