/*
 * Queues notices about the local database and shows them one at a time over the current host
 * window. A notice enters through the database's listener, waits in _waiting, and showEach() takes
 * it out once there is a host with localized texts. _showing keeps a single loop running, and both
 * receive() and showOver() may start it. The dialogs suspend for as long as the user likes, so the
 * code checks a lifetime token before it touches members again. For a damaged file the user's
 * consent leads to recovery of queued operations.
 */
#include "startup/local_database_notices.h"

#include "generated_l10n/app_localizations.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>

namespace quorvel {

LocalDatabaseNotices::LocalDatabaseNotices(LocalDatabaseService &database) : _database(database) {
    _database.setNoticeListener([this](const LocalDatabaseNotice &notice) { receive(notice); });
}

LocalDatabaseNotices::~LocalDatabaseNotices() {
    // The listener captures this, so it is taken back before the object goes.
    _database.setNoticeListener({});
}

void LocalDatabaseNotices::showOver(QWidget *host) {
    _host = host;
    showWaiting();
}

void LocalDatabaseNotices::receive(LocalDatabaseNotice notice) {
    _waiting.push_back(std::move(notice));
    showWaiting();
}

void LocalDatabaseNotices::showWaiting() {
    if (!_host || _showing || _waiting.empty()) {
        return;
    }
    // Set before the timer fires, not inside it: a second notice arriving in between only joins
    // the queue instead of starting a second loop.
    _showing = true;
    // From the event loop: the window that calls showOver is still being built and has no texts yet.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = _lifetime.token()] {
        // The timer's context is the application, which outlives this object, so the token has to
        // tell whether this may still be used.
        if (!alive) {
            return;
        }
        fireAndForget(showEach(), QStringLiteral("LocalDatabase"), QStringLiteral("local database notice"));
    });
}

QCoro::Task<void> LocalDatabaseNotices::showEach() {
    const LifetimeGuard::Token alive = _lifetime.token();
    while (_host && !_waiting.empty()) {
        try {
            AppLocalizations::of(_host);
        } catch (const std::logic_error &) {
            // Leaves the notice at the front of the queue and falls through to the reset of
            // _showing, so the next showOver() or receive() tries again.
            break; // no texts yet: the notice waits for the next window
        }
        LocalDatabaseNotice notice = std::move(_waiting.front());
        // Removed before it is shown, so a notice whose dialog throws is logged once and not
        // repeated.
        _waiting.pop_front();
        auto showing = show(std::move(notice));
        try {
            co_await showing;
        } catch (...) {
            if (!alive) {
                co_return;
            }
            appLog(QStringLiteral("[LocalDatabase] Notice failed: ") + errorText(std::current_exception()));
        }
        // The object may have been destroyed while the dialog was open; from here even the loop
        // condition would read dead members.
        if (!alive) {
            co_return;
        }
    }
    _showing = false;
}

QCoro::Task<void> LocalDatabaseNotices::show(LocalDatabaseNotice notice) {
    const LifetimeGuard::Token alive = _lifetime.token();
    QPointer<QWidget> host = _host;
    // Looked up at each use: the language may change while a dialog is open.
    auto text = [host](const char *key) { return AppLocalizations::of(host).text(QLatin1String(key)); };
    if (notice.kind == LocalDatabaseNotice::Kind::newerSchema) {
        widgets::InfoOptions options;
        options.icon = QStringLiteral("warning_amber");
        options.message = text("localDatabaseNewerMessage");
        options.closeLabel = text("localDatabaseNewerClose");
        widgets::DialogOverlay *overlay = widgets::AppInfoDialog::open(host, text("localDatabaseNewerTitle"), options);
        overlay->setObjectName(QStringLiteral("localDatabaseNewerDialog"));
        auto completion = overlay->completion();
        co_await Completion<QVariant>::wait(completion);
        co_return;
    }
    widgets::ConfirmOptions options;
    options.destructive = false;
    options.cancelLabel = text("localDatabaseSkipRecovery");
    options.confirmLabel = text("localDatabaseRecover");
    widgets::DialogOverlay *overlay = widgets::AppConfirmDialog::open(host, text("localDatabaseDamagedTitle"),
                                                                      text("localDatabaseDamagedMessage"), options);
    overlay->setObjectName(QStringLiteral("localDatabaseDamagedDialog"));
    auto completion = overlay->completion();
    const QVariant answer = co_await Completion<QVariant>::wait(completion);
    // An invalid answer counts as declining, the same as false; recovery runs only on an explicit
    // yes.
    if (!alive || !answer.isValid() || !answer.toBool()) {
        co_return;
    }
    qint64 copied = 0;
    auto recovering = _database.recoverQueuedOperations(notice);
    try {
        copied = co_await recovering;
    } catch (...) {
        if (alive && host) {
            widgets::CustomSnackBar::showError(host, text("localDatabaseRecoveryFailed"));
        }
        // Rethrown after the user is told, so that showEach() also logs the cause.
        throw;
    }
    if (!alive || !host) {
        co_return;
    }
    // The count selects the message: 3 copied operations put 3 into the success text, while 0 is
    // reported as information, not as an error.
    if (copied > 0) {
        widgets::CustomSnackBar::showSuccess(host, text("localDatabaseRecovered").arg(copied));
    } else {
        widgets::CustomSnackBar::showInfo(host, text("localDatabaseNothingRecovered"));
    }
}

} // namespace quorvel
