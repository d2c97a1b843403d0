/*
 * Holds the data and the running operations behind the two legal document pages. Each coroutine
 * takes a lifetime token before its first await and passes backend calls through guarded. Loads,
 * uploads and removals announce their start and end with changed, on which the pages redraw.
 * Changes to the stored versions run through changeThenReload, which reads the list again
 * afterwards. CancelledException is rethrown ahead of the general handlers, so a cancelled
 * operation is not reported as a failed one.
 */
#include "screens/admin/admin_legal_versions_state.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel::admin {

namespace {

const QString kAdminLegalStateTag = QStringLiteral("AdminLegalDocuments");

} // namespace

AdminLegalDocumentsState::AdminLegalDocumentsState(std::shared_ptr<AdminSystemBackend> backend, QObject *parent)
    : QObject(parent), _backend(std::move(backend)) {}

// Reads the kinds one after another into local tables and moves them into the members at the end,
// so the page does not get a mix of old and new values.
QCoro::Task<void> AdminLegalDocumentsState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    QHash<QString, std::optional<LegalDocumentVersion>> current;
    QHash<QString, int> counts;
    for (const LegalDocumentDefinition &definition : legalDocumentDefinitions()) {
        int count = 0;
        try {
            auto all = guarded(alive, _backend->legalVersions(definition.key, std::nullopt));
            count = static_cast<int>((co_await all).size());
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // A failed read ends the loading with the message instead of a page that loads forever.
            _loading = false;
            emit changed();
            emit loadFailed();
            // _current and _counts have not been touched, so the page goes on with the values of
            // the last complete load.
            co_return;
        }
        counts.insert(definition.key, count);
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            std::optional<LegalDocumentVersion> found;
            try {
                auto reading = guarded(alive, _backend->currentLegalVersion(definition.key, language));
                found = co_await reading;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                // One failed language does not end the load: its entry stays empty and the next
                // read follows.
                found.reset();
            }
            // Kind and language together form the key, for example "dpa:de".
            current.insert(definition.key + QLatin1Char(':') + language, found);
        }
    }
    _current = std::move(current);
    _counts = std::move(counts);
    _loading = false;
    emit changed();
}

AdminLegalDocumentDetailState::AdminLegalDocumentDetailState(std::shared_ptr<AdminSystemBackend> backend,
                                                             LegalDocumentDefinition definition,
                                                             AdminLegalDocumentPrompts &prompts, QObject *parent)
    : QObject(parent), _backend(std::move(backend)), _definition(std::move(definition)), _prompts(prompts) {}

void AdminLegalDocumentDetailState::selectLanguage(const QString &language) {
    // A refused choice still emits changed, because the clicked tile has already flipped and needs
    // a redraw to show the real language.
    if (_loading || _uploading || language == _language) {
        emit changed();
        return;
    }
    _language = language;
    fireAndForget(load(), kAdminLegalStateTag, QStringLiteral("language"));
}

QCoro::Task<void> AdminLegalDocumentDetailState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    try {
        auto reading = guarded(alive, _backend->legalVersions(_definition.key, _language));
        _versions = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The list stays as it was; a failed reload after a stored change is not that change's failure.
        emit notice(Notice::error, activeText("adminLegalLoadFailed"));
    }
    // Reached after a failed read too, so the page leaves its loading view.
    _loading = false;
    emit changed();
}

QCoro::Task<void> AdminLegalDocumentDetailState::upload(QString note) {
    if (_uploading) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto picking = guarded(alive, _backend->pickPdf());
    const std::optional<AdminPickedFile> file = co_await picking;
    // A closed picker and an empty file both end here, before _uploading is set, so there is
    // nothing to undo.
    if (!file || file->bytes.isEmpty()) {
        co_return;
    }
    _uploading = true;
    emit changed();
    const QString trimmed = note.trimmed();
    // The lambda is a coroutine and reads its captures from the closure object. changeThenReload
    // keeps that object as its parameter while it awaits the task, so the captures outlive each
    // suspension.
    auto publishing = changeThenReload(
        [this, picked = *file, trimmed](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            // A note that is empty after trimming is passed as no note.
            auto uploading = guarded(
                alive, _backend->uploadLegalVersion(picked.bytes, _definition.key, picked.name, _language,
                                                    trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed),
                                                    _definition.title));
            const LegalDocumentVersion stored = co_await uploading;
            emit published();
            emit notice(Notice::success, activeText("adminLegalPublished2").arg(stored.versionNumber));
        },
        "adminLegalUploadFailed");
    co_await publishing;
    // changeThenReload turns ordinary failures into a notice, so this also runs after a failed
    // upload and the button is enabled again.
    _uploading = false;
    emit changed();
}

QCoro::Task<void> AdminLegalDocumentDetailState::remove(LegalDocumentVersion version) {
    // Counts the loaded list of the chosen language: with one version the removal is refused, with
    // two it goes on to the question.
    if (_versions.size() <= 1) {
        emit notice(Notice::info, activeText("adminLegalLastVersion"));
        co_return;
    }
    if (!_deletingId.isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmRemoval(version));
    if (!co_await asking) {
        co_return;
    }
    // Set after the answer, so a declined question leaves the delete buttons as they were.
    _deletingId = version.id;
    emit changed();
    auto removing = changeThenReload(
        [this, version](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto deleting = guarded(alive, _backend->deleteLegalVersion(version));
            co_await deleting;
            emit notice(Notice::success, activeText("adminLegalDeleted").arg(version.versionNumber));
        },
        "adminLegalDeleteFailed");
    co_await removing;
    _deletingId.clear();
    emit changed();
}

// If the change throws, the reload is skipped, the list stays as it was, and the reason is filled
// into the text of failedKey.
QCoro::Task<void>
AdminLegalDocumentDetailState::changeThenReload(std::function<QCoro::Task<void>(LifetimeGuard::Token alive)> change,
                                                const char *failedKey) {
    auto alive = _lifetime.token();
    try {
        auto changing = change(alive);
        co_await changing;
        auto reloading = guarded(alive, load());
        co_await reloading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit notice(Notice::error, activeText(failedKey).arg(adminFailureText(std::current_exception())));
    }
}

// Changes no member, so no changed signal is needed; a failure ends in a notice.
QCoro::Task<void> AdminLegalDocumentDetailState::preview(LegalDocumentVersion version) {
    auto alive = _lifetime.token();
    try {
        auto downloading = guarded(alive, _backend->downloadLegalVersion(version));
        QByteArray bytes = co_await downloading;
        _prompts.showPdf(std::move(bytes), _definition.title + QStringLiteral(" | ") +
                                               activeText("adminLegalVersionNumber").arg(version.versionNumber));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit notice(Notice::error,
                    activeText("adminLegalPreviewFailed").arg(adminFailureText(std::current_exception())));
    }
}

} // namespace quorvel::admin
