/*
 * Carries out what a position page offers for its instruction PDF and its check-in link: upload,
 * view, remove, copy and share. File picking, transfer, preview, clipboard and sharing are
 * delegated to the environment, while notices and the deletion question appear on the page, which
 * is this object's parent. The asynchronous actions take a lifetime token before their first await
 * and wrap what they await with it. They leave the position they are given unchanged, so the
 * caller has to apply the result of upload and remove itself.
 */
#include "screens/stadium/position_instruction_actions.h"

#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"

#include <QFile>

namespace quorvel::stadium {

// The page becomes the QObject parent, so this object is deleted with it. The environment is kept
// by reference and has to outlive this object.
PositionInstructionActions::PositionInstructionActions(StadiumPositionsEnvironment &env, QString organizationId,
                                                       QString pickerName, QWidget *page)
    : QObject(page), _env(env), _organizationId(std::move(organizationId)), _pickerName(std::move(pickerName)) {}

QWidget *PositionInstructionActions::page() const {
    return qobject_cast<QWidget *>(parent());
}

// Writes the failure to the log under the name in where, then shows it to the user with the text
// that prefixKey selects.
void PositionInstructionActions::reportFailure(const QString &where, const char *prefixKey,
                                               std::exception_ptr error) const {
    appLog(QStringLiteral("[ERROR] ") + where + QStringLiteral(": ") + errorText(error));
    widgets::CustomSnackBar::showError(page(), widgets::failureText(prefixKey, error));
}

// Returns the stored path after a successful upload. An empty result means either that no file was
// picked or that the upload failed; only the failure shows an error. The position is taken by
// value because the coroutine still needs it after a suspension, when the caller's object may be
// gone.
QCoro::Task<std::optional<QString>> PositionInstructionActions::upload(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto picking = guarded(alive, _env.pickPdf(_pickerName));
    const std::optional<PickedFile> file = co_await picking;
    if (!file) {
        appLog(QStringLiteral("[DEBUG] _uploadInstructionPdf: No file selected"));
        co_return std::nullopt;
    }
    widgets::CustomSnackBar::showInfo(page(), widgets::kitText("stadiumPdfUploading"));
    try {
        QByteArray bytes;
        // Bytes delivered by the picker take precedence; the path is read only when there are
        // none. The file is closed at the end of this block, before the upload starts.
        if (file->bytes) {
            bytes = *file->bytes;
        } else {
            QFile source(file->path);
            if (!source.open(QIODevice::ReadOnly)) {
                // Caught by the general handler below, so an unreadable file is reported in the
                // same way as a failed upload.
                throw AppException(QStringLiteral("The picked file cannot be read: ") + file->name);
            }
            bytes = source.readAll();
        }
        auto uploading = guarded(alive, _env.uploadInstructionPdf(bytes, file->name, position.id, _organizationId));
        const QString path = co_await uploading;
        appLog(QStringLiteral("[DEBUG] _uploadInstructionPdf: Successfully uploaded PDF to: ") + path);
        widgets::CustomSnackBar::showSuccess(page(), widgets::kitText("stadiumPdfUploaded"));
        // The path goes back to the caller, whose own copy of the position does not know it yet.
        co_return path;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(QStringLiteral("_uploadInstructionPdf"), "stadiumPdfUploadFailed", std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PositionInstructionActions::view(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A missing path and an empty one are treated alike: there is nothing to open.
    const QString path = position.instructionPdfPath.value_or(QString());
    if (path.isEmpty()) {
        widgets::CustomSnackBar::showError(page(), widgets::kitText("stadiumPdfNone"));
        co_return;
    }
    widgets::CustomSnackBar::showInfo(page(), widgets::kitText("stadiumPdfOpening"));
    try {
        auto downloading = guarded(alive, _env.downloadInstructionPdf(path));
        const QByteArray bytes = co_await downloading;
        // The QPointer turns null if the page is deleted while the preview is pending, where a
        // plain pointer would dangle. Download and preview share one try block, so either failure
        // is reported with the same prefix.
        auto previewing = guarded(alive, _env.previewPdf(QPointer<QWidget>(page()), bytes, position.name));
        co_await previewing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(QStringLiteral("_viewInstructionPdf"), "stadiumPdfOpenFailed", std::current_exception());
    }
}

// Returns true only after the PDF has been deleted. No stored path, a declined question and a
// failed deletion give false, and of these just the failed deletion shows a message.
QCoro::Task<bool> PositionInstructionActions::remove(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString path = position.instructionPdfPath.value_or(QString());
    if (path.isEmpty()) {
        co_return false;
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("stadiumDelete");
    options.cancelLabel = widgets::kitText("stadiumCancel");
    options.destructive = true;
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(page(), widgets::kitText("stadiumPdfDeleteTitle"),
                                                                 widgets::kitText("stadiumPdfDeleteMessage"), options));
    if (!co_await asking) {
        co_return false;
    }
    // guardedFailure hands the failure back as a value, so no try block is needed; a null pointer
    // means that the deletion succeeded.
    auto deleting = guardedFailure(alive, _env.deleteInstructionPdf(position.id, path));
    if (const std::exception_ptr failure = co_await deleting) {
        reportFailure(QStringLiteral("_deleteInstructionPdf"), "stadiumDeleteFailed", failure);
        co_return false;
    }
    widgets::CustomSnackBar::showSuccess(page(), widgets::kitText("stadiumPdfDeleted"));
    co_return true;
}

// Nothing is awaited here, so no lifetime token is needed.
void PositionInstructionActions::copyLink(const QString &link) {
    _env.copyToClipboard(link);
    widgets::CustomSnackBar::showSuccess(page(), widgets::kitText("stadiumLinkCopied"));
}

// Text and subject are built before the share sheet is awaited. Success shows no notice, since
// only a failure is reported.
QCoro::Task<void> PositionInstructionActions::share(StadiumLocation position, QString link) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto sharing = guardedFailure(alive, _env.shareText(QPointer<QWidget>(page()), positionShareText(position, link),
                                                        positionShareSubject(position)));
    if (const std::exception_ptr failure = co_await sharing) {
        reportFailure(QStringLiteral("_shareQrCode"), "stadiumShareFailed", failure);
    }
}

} // namespace quorvel::stadium
