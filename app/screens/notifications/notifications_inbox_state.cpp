/*
 * Holds the inbox data of one member and keeps it fresh. All refreshes end in load(): the first
 * one, the poll, realtime events, the return to the app and the reload after marking or deleting.
 * Its results reach the view through changed(), and the outcome of user actions through notice().
 * Work that outlasts a call carries a lifetime token, which the destructor invalidates first, so
 * that late callbacks do not touch a destroyed object.
 */
#include "screens/notifications/notifications_inbox_state.h"

#include "services/gameday/screen_presence_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

namespace {

const QString kInboxStateTag = QStringLiteral("NotificationsInbox");

QString inboxStateText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

// Answers with an empty list without waiting and does not look at the organization id.
QCoro::Task<std::vector<Unit>> NotificationsInboxEnvironment::unitsOf(QString) {
    co_return std::vector<Unit>{};
}

NotificationsInboxState::NotificationsInboxState(NotificationsInboxEnvironment &env, std::optional<QString> memberId,
                                                 NotificationsInboxPrompts *prompts, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts) {
    // An id of blanks counts as no id, and " 42 " is stored as "42". Without an id, loading ends
    // at once and the marking and deleting of whole lists do nothing.
    if (memberId && !memberId->trimmed().isEmpty()) {
        _memberId = memberId->trimmed();
    }
}

NotificationsInboxState::~NotificationsInboxState() {
    // Comes first so that any callback still waiting sees a dead token during the rest of the
    // teardown.
    _lifetime.invalidate();
    if (_debounce) {
        _env.clock().cancelTimer(_debounce);
    }
    _poll.reset();
    if (_channel) {
        // The channel is passed as a parameter and not captured, because the coroutine's frame
        // then owns it until the removal has finished, even though this object and the lambda are
        // gone by then.
        auto removing = [](std::unique_ptr<RealtimeChannelSource::Channel> channel) -> QCoro::Task<void> {
            try {
                // A failed removal is swallowed, as the object that could have reported it no
                // longer exists.
                co_await channel->remove();
            } catch (...) {
            }
        };
        fireAndForget(removing(std::move(_channel)), kInboxStateTag, QStringLiteral("channel removal"));
    }
    if (ScreenPresenceService *presence = _env.presence()) {
        presence->leave(_presenceToken);
    }
}

// Registers presence, opens the realtime channel, starts the poll and runs the first load. The
// online check happens once, here: a start without a connection gets neither channel nor poll, but
// still tries to load.
void NotificationsInboxState::start() {
    if (ScreenPresenceService *presence = _env.presence()) {
        _presenceToken = presence->enterNotificationsInbox();
    }
    if (_env.online()) {
        if (_memberId && _env.realtime()) {
            // A channel that cannot be opened is only logged, since the poll and the first load
            // below still bring in the data.
            try {
                auto alive = _lifetime.token();
                _channel = _env.realtime()->open(
                    QStringLiteral("notifications_inbox_") + *_memberId,
                    {{QStringLiteral("member_notifications"), QStringLiteral("member_id"), *_memberId}},
                    [this, alive](const QString &) {
                        if (alive) {
                            queueReloadFromRealtime();
                        }
                    },
                    [](RealtimeChannelSource::Status) {});
            } catch (...) {
                appLog(QStringLiteral("[NotificationsInbox] realtime error: ") + errorText(std::current_exception()));
            }
        }
        auto alive = _lifetime.token();
        _poll = std::make_unique<RepeatingTick>(_env.clock(), kPollInterval, [this, alive] {
            if (alive) {
                fireAndForget(load(), kInboxStateTag, QStringLiteral("poll"));
            }
        });
    }
    fireAndForget(load(), kInboxStateTag, QStringLiteral("first load"));
}

// Gathers a burst of events into one reload. Each event cancels the waiting timer and starts a new
// one, so three events in quick succession lead to a single load, kDebounce after the third.
void NotificationsInboxState::queueReloadFromRealtime() {
    if (_debounce) {
        _env.clock().cancelTimer(_debounce);
    }
    auto alive = _lifetime.token();
    _debounce = _env.clock().startTimer(kDebounce, [this, alive] {
        if (!alive) {
            return;
        }
        // Zero means that no timer is waiting. It is reset before the load so that neither a later
        // event nor the destructor cancels a timer that has already fired.
        _debounce = 0;
        fireAndForget(load(), kInboxStateTag, QStringLiteral("realtime reload"));
    });
}

void NotificationsInboxState::lifecycleChanged(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
        fireAndForget(load(), kInboxStateTag, QStringLiteral("resume reload"));
    }
}

// Decides whether the banner is shown. Unknown preferences count as "not off", so a failed or
// skipped read does not claim that notifications are disabled. Otherwise the general switch wins,
// and without it a single active category, such as gamedayGoal alone, is enough for false.
bool NotificationsInboxState::allCategoriesOffFor(const std::optional<NotificationPreference> &p) {
    if (!p) {
        return false;
    }
    if (p->allNotificationsDisabled) {
        return true;
    }
    return !(p->gamedayStart || p->gamedayProtocolEntry || p->gamedayChatMessage || p->gamedayGoal ||
             p->gamedayCheckin || p->gamedayTodoAssignment || p->gamedayAccessAssignment || p->settingsMemberAdded ||
             p->settingsMemberRemoved);
}

// Reads everything the view needs and ends with one changed(). Only one load runs at a time: a
// second call returns at once, without waiting for the first and without queueing another. The
// flag is set before the first co_await, as other calls can come in at each suspension.
QCoro::Task<void> NotificationsInboxState::load() {
    if (_inFlight) {
        co_return;
    }
    _inFlight = true;
    ++_loadCount;
    auto alive = _lifetime.token();
    if (!_memberId) {
        _allOff = false;
        _loading = false;
        _inFlight = false;
        emit changed();
        co_return;
    }
    const QString member = *_memberId;
    try {
        const bool interactive = _env.allowsInteractiveReads();
        // The cleanup runs before the fetch, so the list does not contain entries that it has just
        // removed. If it throws, the fetch is skipped too and the previous list stays.
        if (_env.allowsBulkTransfers()) {
            auto cleaning = guarded(alive, _env.inbox().cleanupOldNotificationsIfEnabled(member));
            co_await cleaning;
        }
        auto fetching = guarded(alive, _env.inbox().fetchAll(member, interactive));
        std::vector<MemberNotification> list = co_await fetching;
        std::optional<NotificationPreference> preferences;
        // Preferences are optional: when they are not read, or the read fails, the value stays
        // empty and the banner is hidden, while the list is still shown.
        if (interactive) {
            try {
                auto reading = guarded(alive, _env.getPreferences(member));
                preferences = co_await reading;
            } catch (const CancelledException &) {
                // A cancellation has to leave the coroutine. The catch-all below would swallow it
                // and let the code go on to use members.
                throw;
            } catch (...) {
                preferences.reset();
            }
        }
        if (!_organizationId.isEmpty()) {
            try {
                auto reading = guarded(alive, _env.unitsOf(_organizationId));
                _units = co_await reading;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                // The icons stay those of the units read before.
                appLog(QStringLiteral("[NotificationsInbox] units not read: ") + errorText(std::current_exception()));
            }
        }
        // The list and the flag are set together after the last wait, so the view cannot draw a
        // new list with an old banner.
        _notifications = std::move(list);
        _allOff = allCategoriesOffFor(preferences);
        _loading = false;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[NotificationsInbox] load error: ") + errorText(std::current_exception()));
        // The previous notifications are kept on an error; only the progress display ends.
        _loading = false;
    }
    // Cleared before the signal, so that a receiver which calls load() in response is not turned
    // away.
    _inFlight = false;
    emit changed();
}

std::vector<MemberNotification> NotificationsInboxState::unread() const {
    std::vector<MemberNotification> list;
    // Copies in the order in which the notifications were fetched; the view does not sort them
    // again.
    std::copy_if(_notifications.begin(), _notifications.end(), std::back_inserter(list),
                 [](const MemberNotification &n) { return !n.isRead; });
    return list;
}

std::vector<MemberNotification> NotificationsInboxState::read() const {
    std::vector<MemberNotification> list;
    std::copy_if(_notifications.begin(), _notifications.end(), std::back_inserter(list),
                 [](const MemberNotification &n) { return n.isRead; });
    return list;
}

void NotificationsInboxState::toggleReadExpanded() {
    _readExpanded = !_readExpanded;
    emit changed();
}

// Marks on the service and then reloads instead of changing the local entries. A failure to mark
// is thrown to the caller, and runMenuAction() turns it into a notice.
QCoro::Task<void> NotificationsInboxState::markAllRead() {
    if (!_memberId) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto marking = guarded(alive, _env.inbox().markAllAsRead(*_memberId));
    co_await marking;
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> NotificationsInboxState::markRead(QString notificationId) {
    auto alive = _lifetime.token();
    auto marking = guarded(alive, _env.inbox().markAsRead(notificationId));
    co_await marking;
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<std::optional<int>> NotificationsInboxState::deleteRead() {
    return deleteThenReload(&NotificationInbox::deleteReadNotifications);
}

QCoro::Task<std::optional<int>> NotificationsInboxState::deleteAll() {
    return deleteThenReload(&NotificationInbox::deleteAllNotifications);
}

// Shared body of both deletions, with the service method passed as a member pointer. An empty
// result means that there is no member, whereas 0 means that the service found nothing to delete.
// The count is taken before the reload, which handles its own read errors and so does not hide a
// successful deletion.
QCoro::Task<std::optional<int>>
NotificationsInboxState::deleteThenReload(QCoro::Task<int> (NotificationInbox::*remove)(QString)) {
    if (!_memberId) {
        co_return std::nullopt;
    }
    auto alive = _lifetime.token();
    auto deleting = guarded(alive, (_env.inbox().*remove)(*_memberId));
    const int count = co_await deleting;
    auto loading = guarded(alive, load());
    co_await loading;
    co_return count;
}

// Runs the entry chosen in the menu and reports the result as a notice. Marking runs without a
// question, while both deletions ask first.
QCoro::Task<void> NotificationsInboxState::runMenuAction(QString value) {
    auto alive = _lifetime.token();
    if (!_memberId) {
        co_return;
    }
    const QString language = widgets::KitEnvironment::languageCode();
    if (value == QStringLiteral("mark_all_read")) {
        auto marking = guardedFailure(alive, markAllRead());
        if (const std::exception_ptr failure = co_await marking) {
            emit notice(Notice::error,
                        inboxStateText("inboxMarkFailed").arg(widgets::friendlyErrorText(failure, language)));
        }
        co_return;
    }
    // "delete_read" gives true and "delete_all" gives false but passes the next check; any other
    // value fails both tests and is ignored.
    const bool readOnly = value == QStringLiteral("delete_read");
    if ((!readOnly && value != QStringLiteral("delete_all")) || !_prompts) {
        co_return;
    }
    auto asking = guarded(alive, _prompts->confirmDeletion(readOnly));
    if (!co_await asking) {
        co_return;
    }
    try {
        auto deleting = guarded(alive, readOnly ? deleteRead() : deleteAll());
        const std::optional<int> count = co_await deleting;
        if (!count) {
            co_return;
        }
        // A count of 0 gives a neutral message instead of a success, while 3 puts the number 3
        // into the success text.
        if (*count < 1) {
            emit notice(Notice::info, inboxStateText(readOnly ? "inboxNoReadToDelete" : "inboxEmpty"));
        } else {
            emit notice(Notice::success, inboxStateText(readOnly ? "inboxDeletedRead" : "inboxDeletedAll").arg(*count));
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit notice(
            Notice::error,
            inboxStateText("inboxDeleteFailed").arg(widgets::friendlyErrorText(std::current_exception(), language)));
    }
}

// Marks first and opens afterwards; an entry already read goes straight to opening. The
// notification is taken by value, because the coroutine can still need it after the caller's copy
// is gone.
QCoro::Task<void> NotificationsInboxState::openNotification(MemberNotification notification) {
    auto alive = _lifetime.token();
    if (!notification.isRead) {
        auto marking = guardedFailure(alive, _env.inbox().markAsRead(notification.id));
        if (const std::exception_ptr failure = co_await marking) {
            // A refused mark is said, and the notification is not opened.
            emit notice(Notice::error,
                        inboxStateText("inboxMarkFailed")
                            .arg(widgets::friendlyErrorText(failure, widgets::KitEnvironment::languageCode())));
            co_return;
        }
    }
    if (!_prompts) {
        co_return;
    }
    auto opening = guarded(alive, _prompts->openTarget(std::move(notification)));
    co_await opening;
}

// Marks one entry without opening it. The reload inside markRead() then moves the card to the read
// section; a failure leaves it in place and is shown as a notice.
QCoro::Task<void> NotificationsInboxState::markReadFromCard(QString notificationId) {
    auto alive = _lifetime.token();
    auto marking = guardedFailure(alive, markRead(std::move(notificationId)));
    if (const std::exception_ptr failure = co_await marking) {
        emit notice(Notice::error,
                    inboxStateText("inboxMarkFailed")
                        .arg(widgets::friendlyErrorText(failure, widgets::KitEnvironment::languageCode())));
    }
}

} // namespace quorvel
