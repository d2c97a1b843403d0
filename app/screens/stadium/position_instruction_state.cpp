/*
 * Runs the upload, view, remove, copy and share actions for a position's instruction PDF and link
 * without touching a widget itself. Storage, picker and clipboard are reached through the
 * environment; notices, the deletion question, the preview and the share sheet go through
 * PositionInstructionPrompts, which PositionInstructionPage implements for a real page. The
 * asynchronous actions hold a lifetime token that the destructor invalidates. They report their
 * outcome by return value and leave the position unchanged, so updating it is up to the caller.
 */
#include "screens/stadium/position_instruction_state.h"

#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"

#include <QByteArray>
#include <QFile>

#include <utility>

namespace quorvel::stadium {

// Environment and prompts are kept by reference and have to outlive this object; the QObject
// parent owns this object but neither of them.
PositionInstructionState::PositionInstructionState(StadiumPositionsEnvironment &env,
                                                   PositionInstructionPrompts &prompts, QString organizationId,
                                                   QString pickerName, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)),
      _pickerName(std::move(pickerName)) {}

// Runs before the members and the QObject base are destroyed, so tokens held by actions still
// under way are invalid before anything they use disappears.
PositionInstructionState::~PositionInstructionState() {
    _lifetime.invalidate();
}

// The log gets the error text with the action's name, the user a message chosen by prefixKey
// through the prompts.
void PositionInstructionState::reportFailure(const QString &where, const char *prefixKey,
                                             std::exception_ptr error) const {
    appLog(QStringLiteral("[ERROR] ") + where + QStringLiteral(": ") + errorText(error));
    _prompts.notice(PositionInstructionPrompts::NoticeKind::error, widgets::failureText(prefixKey, error));
}

// Goes from picking through reading to uploading, and returns the new path or nothing. A dismissed
// picker ends quietly with a log entry; a failure to read or upload ends with an error notice.
// Position is a copy held by the coroutine, so its id is still valid after the picker closes.
QCoro::Task<std::optional<QString>> PositionInstructionState::upload(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The task is kept in a local variable so that it lives in the coroutine's frame until the
    // await has finished.
    auto picking = guarded(alive, _env.pickPdf(_pickerName));
    const std::optional<PickedFile> file = co_await picking;
    if (!file) {
        appLog(QStringLiteral("[DEBUG] _uploadInstructionPdf: No file selected"));
        co_return std::nullopt;
    }
    _prompts.notice(PositionInstructionPrompts::NoticeKind::info, widgets::kitText("stadiumPdfUploading"));
    try {
        QByteArray bytes;
        // The path is opened only if the picker delivered no bytes. The read completes before the
        // upload begins, so the whole file is in memory by then.
        if (file->bytes) {
            bytes = *file->bytes;
        } else {
            QFile source(file->path);
            if (!source.open(QIODevice::ReadOnly)) {
                throw AppException(QStringLiteral("The picked file cannot be read: ") + file->name);
            }
            bytes = source.readAll();
        }
        auto uploading = guarded(alive, _env.uploadInstructionPdf(bytes, file->name, position.id, _organizationId));
        const QString path = co_await uploading;
        appLog(QStringLiteral("[DEBUG] _uploadInstructionPdf: Successfully uploaded PDF to: ") + path);
        _prompts.notice(PositionInstructionPrompts::NoticeKind::success, widgets::kitText("stadiumPdfUploaded"));
        co_return path;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(QStringLiteral("_uploadInstructionPdf"), "stadiumPdfUploadFailed", std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PositionInstructionState::view(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString path = position.instructionPdfPath.value_or(QString());
    if (path.isEmpty()) {
        _prompts.notice(PositionInstructionPrompts::NoticeKind::error, widgets::kitText("stadiumPdfNone"));
        co_return;
    }
    _prompts.notice(PositionInstructionPrompts::NoticeKind::info, widgets::kitText("stadiumPdfOpening"));
    try {
        auto downloading = guarded(alive, _env.downloadInstructionPdf(path));
        const QByteArray bytes = co_await downloading;
        // The prompts receive copies of the bytes and the name, so the preview does not depend on
        // this coroutine's variables.
        auto previewing = guarded(alive, _prompts.previewPdf(bytes, position.name));
        co_await previewing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(QStringLiteral("_viewInstructionPdf"), "stadiumPdfOpenFailed", std::current_exception());
    }
}

// The caller may drop its stored path only on true. False covers a position without a PDF, a
// declined question and a failed deletion.
QCoro::Task<bool> PositionInstructionState::remove(StadiumLocation position) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString path = position.instructionPdfPath.value_or(QString());
    if (path.isEmpty()) {
        co_return false;
    }
    // The question is asked before anything is deleted, and a refusal leaves without a notice.
    auto asking = guarded(alive, _prompts.confirmPdfDeletion());
    if (!co_await asking) {
        co_return false;
    }
    auto deleting = guardedFailure(alive, _env.deleteInstructionPdf(position.id, path));
    // A non-null pointer is the failure of the deletion; it is reported here and not thrown, so
    // the caller sees plain false.
    if (const std::exception_ptr failure = co_await deleting) {
        reportFailure(QStringLiteral("_deleteInstructionPdf"), "stadiumDeleteFailed", failure);
        co_return false;
    }
    _prompts.notice(PositionInstructionPrompts::NoticeKind::success, widgets::kitText("stadiumPdfDeleted"));
    co_return true;
}

// Completes at once without awaiting, so unlike the other actions it takes no lifetime token.
void PositionInstructionState::copyLink(const QString &link) {
    _env.copyToClipboard(link);
    _prompts.notice(PositionInstructionPrompts::NoticeKind::success, widgets::kitText("stadiumLinkCopied"));
}

// Both strings are made from the copied position before the share sheet opens. A completed share
// gives no notice; a failure is reported here and not thrown.
QCoro::Task<void> PositionInstructionState::share(StadiumLocation position, QString link) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto sharing =
        guardedFailure(alive, _prompts.shareText(positionShareText(position, link), positionShareSubject(position)));
    if (const std::exception_ptr failure = co_await sharing) {
        reportFailure(QStringLiteral("_shareQrCode"), "stadiumShareFailed", failure);
    }
}

} // namespace quorvel::stadium
