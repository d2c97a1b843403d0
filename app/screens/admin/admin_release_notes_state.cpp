/*
 * Runs the release reads and changes against the backend and tells the outcome with signals. Every
 * coroutine takes a token from _lifetime before its first backend call and awaits its work under
 * that token. A CancelledException passes through without a signal, while another failure is
 * turned into a signal with text to show. A store check and a removal end by running load(), which
 * refills the list; a save leaves the list as it is.
 */
#include "screens/admin/admin_release_notes_state.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_release_notes.h"
#include "screens/admin/admin_screen_parts.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/shown_error_text.h"

namespace quorvel::admin {

AdminReleaseNotesState::AdminReleaseNotesState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent)
    : QObject(parent), _backend(std::move(backend)) {}

QCoro::Task<void> AdminReleaseNotesState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QList<AppRelease> releases;
    try {
        auto reading = guarded(alive, _backend->releases());
        releases = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        appLog(QStringLiteral("[AdminReleaseNotes] load failed: ") + errorText(failure));
        emit loadFailed(activeText("adminReleaseLoadFailed").arg(shownErrorText(failure)));
        co_return;
    }
    // Sorted while still local and moved into _releases before the signal, so a slot on
    // releasesLoaded already finds the new order and loaded() true.
    sortReleasesDescending(releases);
    appLog(QStringLiteral("[AdminReleaseNotes] loaded %1 releases").arg(releases.size()));
    _releases = std::move(releases);
    _loaded = true;
    emit releasesLoaded();
}

QCoro::Task<void> AdminReleaseNotesState::checkStore(QString releaseId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto checking = guarded(alive, _backend->syncReleaseStoreStatus(releaseId));
        co_await checking;
        // Sent before the reload, so the check counts as done even when the list then cannot be
        // read. load() handles a failed read itself, which therefore shows up as loadFailed and
        // not as a failed check.
        emit storeChecked();
        auto reloading = guarded(alive, load());
        co_await reloading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit actionFailed(activeText("adminReleaseCheckFailed").arg(adminFailureText(std::current_exception())));
    }
}

QCoro::Task<void> AdminReleaseNotesState::remove(QString releaseId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(QStringLiteral("[AdminReleaseNotes] delete started: ") + releaseId);
    try {
        auto deleting = guarded(alive, _backend->deleteRelease(releaseId));
        co_await deleting;
        appLog(QStringLiteral("[AdminReleaseNotes] delete succeeded: ") + releaseId);
        // A failed read in here ends in loadFailed, so a removal that went through is not reported
        // as failed.
        auto reloading = guarded(alive, load());
        co_await reloading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[AdminReleaseNotes] delete failed: ") + errorText(std::current_exception()));
        emit actionFailed(activeText("adminReleaseDeleteFailed").arg(adminFailureText(std::current_exception())));
    }
}

QCoro::Task<void> AdminReleaseNotesState::save(SupabaseSystemService::ReleaseInput input) {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(QStringLiteral("[AdminReleaseNotes] save started: ") + input.version);
    try {
        // The input is moved away here, so its version has to be logged before this line.
        auto saving = guarded(alive, _backend->upsertRelease(std::move(input)));
        co_await saving;
        appLog(QStringLiteral("[AdminReleaseNotes] save succeeded, form closed: true"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[AdminReleaseNotes] save failed: ") + errorText(std::current_exception()));
        emit actionFailed(activeText("adminReleaseSaveFailed") + adminFailureText(std::current_exception()));
        emit saveFinished(false);
        co_return;
    }
    // Stands outside the try, so an exception from a connected slot is not taken for a failed
    // save.
    emit saveFinished(true);
}

} // namespace quorvel::admin
