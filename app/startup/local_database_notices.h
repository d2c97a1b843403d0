#pragma once

#include "services/local_db/local_database_service.h"
#include "utils/lifetime_guard.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <deque>

namespace quorvel {

// Tells the user what became of an account's local file: a damaged file, with the offer to take
// its unsent changes over into the new file, and a file of a newer version that this one leaves
// alone. Notices wait while no window is there and while another one is open, and are shown one
// after the other.
class LocalDatabaseNotices {
public:
    explicit LocalDatabaseNotices(LocalDatabaseService &database);
    ~LocalDatabaseNotices();
    LocalDatabaseNotices(const LocalDatabaseNotices &) = delete;
    LocalDatabaseNotices &operator=(const LocalDatabaseNotices &) = delete;

    // Shows the notices over host's window from now on, the waiting ones first; null holds them.
    void showOver(QWidget *host);

private:
    void receive(LocalDatabaseNotice notice);
    void showWaiting();
    QCoro::Task<void> showEach();
    QCoro::Task<void> show(LocalDatabaseNotice notice);

    LocalDatabaseService &_database;
    QPointer<QWidget> _host;
    std::deque<LocalDatabaseNotice> _waiting;
    bool _showing = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
