/*
 * Holds what the offline queue sheet shows and carries out its retry and discard actions. A
 * refresh runs at construction, on a timer, when connectivity changes and after a successful
 * action; it reads pending and failed operations, builds display entries and publishes them with
 * one signal. Both actions pass through changeEntry(), which marks the entry busy, runs the
 * change, refreshes and clears the mark. A wait may outlast this object, so a lifetime token is
 * tested before members are used again.
 */
#include "screens/activity/offline_queue_details_sheet_state.h"

#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/queued_operation.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/material_icons.h"

#include <QFile>
#include <QStringList>
#include <QTimerEvent>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

const QString kSheetStateTag = QStringLiteral("OfflineQueueDetailsSheet");

} // namespace

namespace offline_activity {

QString activityIconName(const QString &name) {
    // Codepoint 0 means the icon font has no such name; the sync icon then stands in.
    return widgets::materialIconCodepoint(name) != 0 ? name : QStringLiteral("sync_alt");
}

OfflineActivityStatus statusFor(const OfflineActivityEnvironment::Connection &connection, qint64 pendingCount) {
    // Being offline outranks the rest: with offline mode on, five pending entries still give
    // noInternet, not syncing. A restricted connection with nothing pending gives poorUpToDate.
    if (connection.offlineMode || !connection.online) {
        return OfflineActivityStatus::noInternet;
    }
    if (connection.restricted) {
        return pendingCount > 0 ? OfflineActivityStatus::poorPending : OfflineActivityStatus::poorUpToDate;
    }
    return pendingCount > 0 ? OfflineActivityStatus::syncing : OfflineActivityStatus::hidden;
}

quint32 accentFor(OfflineActivityStatus status) {
    switch (status) {
    case OfflineActivityStatus::noInternet:
        return theme::AppColors::destructive;
    case OfflineActivityStatus::poorPending:
        return theme::AppColors::warningMark;
    case OfflineActivityStatus::syncing:
        return theme::AppColors::accentBlueVivid;
    case OfflineActivityStatus::hidden:
    // Both have nothing waiting and share the success colour below.
    case OfflineActivityStatus::poorUpToDate:
        break;
    }
    return theme::AppColors::successAccent;
}

QString statusKey(OfflineActivityStatus status) {
    // Indexed by the enum's numeric value, so order and length must follow its declaration. The
    // strings also end text keys; renaming one breaks the lookup.
    static const char *keys[] = {"hidden", "noInternet", "poorUpToDate", "poorPending", "syncing"};
    return QLatin1String(keys[static_cast<int>(status)]);
}

QString connectionLabel(const OfflineActivityEnvironment::Connection &connection, const AppLocalizations &texts) {
    // Tested first so that offline mode is named as such, although statusFor() treats it like a
    // missing connection.
    if (connection.offlineMode) {
        return texts.text(QStringLiteral("offlineActivityConnectionOfflineMode"));
    }
    if (connection.online && connection.restricted) {
        return texts.text(QStringLiteral("offlineActivityConnectionPoor"));
    }
    if (connection.online) {
        return texts.text(QStringLiteral("offlineActivityConnectionOnline"));
    }
    return texts.text(QStringLiteral("offlineActivityConnectionNone"));
}

} // namespace offline_activity

OfflineQueueDetailsSheetState::OfflineQueueDetailsSheetState(OfflineActivityEnvironment &environment,
                                                             const AppLocalizations &texts, QObject *parent)
    : QObject(parent), _environment(environment), _texts(texts) {
    _stopListening = _environment.listen([this] { refreshLogged(); });
    // Fills the sheet at once instead of after the first timer interval.
    refreshLogged();
    _timer = startTimer(kRefreshMs);
}

OfflineQueueDetailsSheetState::~OfflineQueueDetailsSheetState() {
    if (_stopListening) {
        // The listener captures this object, but its connection belongs to the connectivity
        // service, which would go on calling it after destruction.
        _stopListening();
    }
}

void OfflineQueueDetailsSheetState::timerEvent(QTimerEvent *event) {
    if (event->timerId() == _timer) {
        refreshLogged();
    }
}

void OfflineQueueDetailsSheetState::refreshLogged() {
    fireAndForget(refresh(), kSheetStateTag, QStringLiteral("refresh"));
}

OfflineActivityStatus OfflineQueueDetailsSheetState::status() const {
    // The connection is read live, the count is from the last refresh.
    return offline_activity::statusFor(_environment.connection(), _pendingCount);
}

QCoro::Task<void> OfflineQueueDetailsSheetState::refresh() {
    const auto alive = _lifetime.token();
    OfflineQueueService &queue = _environment.queue();
    // Keeps the language part of the locale name: pt_BR becomes pt.
    const QString language = _texts.localeName().left(2);
    auto readingPending = guarded(alive, queue.getPendingForDisplay());
    const std::vector<QueuedOperation> pending = co_await readingPending;
    auto readingDead = guarded(alive, queue.getDeadLettersForDisplay());
    const std::vector<QueuedOperation> dead = co_await readingDead;
    // The entries are built with this sheet's texts: nothing more once it is gone.
    std::vector<QueuedOperation> all = pending;
    // Each entry is built with both lists at hand, so it can be related to operations from either.
    all.insert(all.end(), dead.begin(), dead.end());
    std::vector<OfflineQueueEntry> queued;
    std::vector<OfflineQueueEntry> attention;
    qint64 total = 0;
    for (const QueuedOperation &operation : pending) {
        queued.push_back(offline_queue_entry::build(operation, all, language, _texts));
        total += queued.back().estimatedBytes;
    }
    for (const QueuedOperation &operation : dead) {
        attention.push_back(offline_queue_entry::build(operation, all, language, _texts));
        total += attention.back().estimatedBytes;
    }
    auto counting = guarded(alive, queue.pendingCount());
    // The last wait. From here to the signal nothing suspends, so overlapping refreshes cannot mix
    // their results; the one that finishes last stays.
    const int count = co_await counting;
    _pendingCount = count;
    _queued = std::move(queued);
    _attention = std::move(attention);
    _totalBytes = total;
    _loading = false;
    emit changed();
}

void OfflineQueueDetailsSheetState::setBusy(const QString &id, bool busy) {
    if (busy) {
        // A set, not a counter: marking an id twice still needs only one removal.
        _busy.insert(id);
    } else {
        _busy.remove(id);
    }
    emit changed();
}

QCoro::Task<void> OfflineQueueDetailsSheetState::changeEntry(QString operationId, EntryChange change) {
    const auto alive = _lifetime.token();
    // Set before the first wait, so the buttons are off before the change begins. The closure is a
    // parameter by value and lives in this frame, which keeps its captures valid while its
    // coroutine runs.
    setBusy(operationId, true);
    std::exception_ptr failure;
    try {
        auto changing = change(alive);
        co_await changing;
        if (alive) {
            auto refreshing = refresh();
            co_await refreshing;
        }
    } catch (...) {
        // Kept until the busy mark is cleared, so a failed change leaves the entry usable again
        // and the caller still gets the exception.
        failure = std::current_exception();
    }
    if (alive) {
        setBusy(operationId, false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> OfflineQueueDetailsSheetState::retryOperation(QString operationId) {
    // The retry and its send go on when the sheet closes meanwhile: they belong to the outbox.
    OfflineActivityEnvironment &environment = _environment;
    auto changing = changeEntry(operationId, [&environment, operationId](LifetimeGuard::Token) -> QCoro::Task<void> {
        auto retrying = environment.queue().retryDeadLetter(operationId);
        co_await retrying;
        // Runs only once the entry is back in the queue; if the retry throws, no send is started.
        auto draining = environment.processNow();
        co_await draining;
    });
    co_await changing;
}

QCoro::Task<std::optional<QString>> OfflineQueueDetailsSheetState::discardOperation(OfflineQueueEntry entry) {
    // Lives in this coroutine's frame, which waits for changeEntry() to finish, so the closure may
    // fill it by reference.
    std::optional<QString> notice;
    // A discarded draft's files go also when the sheet closes meanwhile: nothing else removes them.
    OfflineActivityEnvironment &environment = _environment;
    const AppLocalizations &texts = _texts;
    auto changing = changeEntry(
        entry.operationId, [&environment, &texts, &notice, entry](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            // Any other operation is just taken out of the queue, without a notice.
            if (!entry.localGameDraftDiscardable) {
                auto removing = environment.queue().removeById(entry.operationId);
                co_await removing;
                co_return;
            }
            auto discarding = environment.localDatabase().games().discardRejectedLocalGameDraft(
                entry.aggregateId, entry.organizationId, entry.viewerId);
            const std::optional<QStringList> files = co_await discarding;
            // No value means the draft was not discarded, so its files are left alone. An empty
            // list is a success with nothing to delete.
            if (!files) {
                // The texts belong to the sheet's surroundings and are read only while the state
                // still exists.
                if (alive) {
                    notice = texts.text(QStringLiteral("offlineActivityMessageDecision"));
                }
                co_return;
            }
            const OutboxMediaFolders &folders = environment.mediaFolders();
            for (const QString &path : *files) {
                // Only a file of the media folders: a payload's path may name anything on the
                // disk. A file that cannot be checked or deleted stays behind.
                if (folders.contains(path) && QFile::exists(path)) {
                    QFile::remove(path);
                }
            }
        });
    co_await changing;
    co_return notice;
}

} // namespace quorvel
