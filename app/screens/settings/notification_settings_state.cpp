/*
 * Holds the notification choices of one member and passes them between the screen and
 * NotificationSettingsEnvironment. loadPreferences() settles which member is meant and fills the
 * fields; the toggles change a field at once, emit changed() and then let savePreferences() store
 * the whole set. Without a member id a load ends early and a save only reports an error.
 * Auto-delete goes its own way, without a coroutine or a member.
 */
#include "screens/settings/notification_settings_state.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

namespace quorvel {

NotificationSettingsState::NotificationSettingsState(NotificationSettingsEnvironment &env,
                                                     std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _inputMemberId(std::move(memberId)) {}

// One key for each member, so several members on a device keep separate values: "m1" gives
// "notifications_global_enabled_m1".
QString NotificationSettingsState::globalEnabledKey(const QString &memberId) {
    return QStringLiteral("notifications_global_enabled_") + memberId;
}

QStringList NotificationSettingsState::visibleGamedayKeys() const {
    QStringList keys;
    if (_maySeeGameday)
        keys << QStringLiteral("gameday_start");
    if (_maySeeProtocol)
        keys << QStringLiteral("gameday_protocol_entry");
    if (_maySeeChat)
        keys << QStringLiteral("gameday_chat_message");
    if (_maySeeGameday)
        keys << QStringLiteral("gameday_goal") << QStringLiteral("gameday_checkin");
    // A member can be given a task or a game whatever their rights.
    keys << QStringLiteral("gameday_todo_assignment") << QStringLiteral("gameday_access_assignment");
    return keys;
}

QCoro::Task<void> NotificationSettingsState::loadPreferences() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    QString member = _inputMemberId.value_or(QString()).trimmed();
    if (member.isEmpty()) {
        // Without an id from the caller the account's own member is asked for; an exception there
        // counts as no member and leads to the early end below.
        try {
            member = _env.account().member().memberId();
        } catch (...) {
            member.clear();
        }
    }
    if (member.isEmpty()) {
        _memberId.reset();
        _loading = false;
        emit changed();
        co_return;
    }
    try {
        auto reading = guarded(alive, _env.getPreferences(member));
        const std::optional<NotificationPreference> stored = co_await reading;
        const bool autoDelete = _env.getAutoDeleteEnabled();
        const int days = _env.getAutoDeleteDays();
        auto typing = guarded(alive, _env.getMemberAccountType(member));
        const std::optional<QString> accountType = co_await typing;
        const bool isPrivate = accountType && *accountType == u"private";

        auto gameday = guarded(alive, _env.mayDo(member, QStringLiteral("read:gameday_notifications")));
        // co_await binds tighter than ||, so the right is asked even for a private account, whose
        // type then grants it anyway. Managing members gets no such exception.
        const bool maySeeGameday = co_await gameday || isPrivate;
        auto protocol = guarded(alive, _env.mayDo(member, QStringLiteral("read:protocol_notifications")));
        const bool maySeeProtocol = co_await protocol || isPrivate;
        auto chat = guarded(alive, _env.mayDo(member, QStringLiteral("read:chat_notifications")));
        const bool maySeeChat = co_await chat || isPrivate;
        auto members = guarded(alive, _env.mayDo(member, QStringLiteral("read:member_event_notifications")));
        const bool mayManageMembers = co_await members;

        bool globalEnabled = true;
        // A stored preference decides, with its flag inverted. Otherwise the value toggleAll()
        // kept in the preferences store counts, and with neither notifications are on.
        if (stored) {
            globalEnabled = !stored->allNotificationsDisabled;
        } else {
            try {
                globalEnabled = _env.preferences().getBool(globalEnabledKey(member)).value_or(true);
            } catch (...) {
                globalEnabled = true;
            }
        }
        // Assigned only after the last wait, so a load that fails part way leaves the earlier
        // values whole instead of mixing two.
        _memberId = member;
        _globalEnabled = globalEnabled;
        _maySeeGameday = maySeeGameday;
        _maySeeProtocol = maySeeProtocol;
        _maySeeChat = maySeeChat;
        _mayManageMembers = mayManageMembers;
        _selection = NotificationSettingsSelection::fromPreference(stored);
        _autoDeleteEnabled = autoDelete;
        _autoDeleteDays = days;
        _loading = false;
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _loading = false;
        emit changed();
        emit errorShown(widgets::kitText("notifLoadError").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<void> NotificationSettingsState::toggleAll(bool enabled) {
    if (_memberId) {
        _env.preferences().setBool(globalEnabledKey(*_memberId), enabled);
    }
    _globalEnabled = enabled;
    emit changed();
    auto saving = savePreferences();
    co_await saving;
}

QCoro::Task<void> NotificationSettingsState::toggleSingle(QString key, bool value) {
    // An unknown key yields a null flag and ends here, with nothing emitted or saved.
    bool *flag = _selection.flag(key);
    if (!flag) {
        co_return;
    }
    *flag = value;
    emit changed();
    auto saving = savePreferences();
    co_await saving;
}

QCoro::Task<void> NotificationSettingsState::savePreferences() {
    if (!_memberId || _memberId->isEmpty()) {
        emit errorShown(widgets::kitText("notifNoMemberAvailable"));
        co_return;
    }
    auto alive = _lifetime.token();
    _saving = true;
    emit changed();
    try {
        // The stored preference has the opposite sense, all notifications disabled, hence the
        // negation; the load turns it back.
        auto storing = guarded(alive, _env.savePreferences(*_memberId, _selection, !_globalEnabled));
        co_await storing;
        emit saved();
    } catch (const CancelledException &) {
        throw;
    } catch (const AppException &error) {
        // The switches keep what was chosen; only the message says it did not stick.
        const QString reason = error.code() == u"no_verified_connection" ? widgets::kitText("notifNoConnection")
                                                                         : errorText(std::current_exception());
        emit errorShown(widgets::kitText("notifSaveError").arg(reason));
    } catch (...) {
        emit errorShown(widgets::kitText("notifSaveError").arg(errorText(std::current_exception())));
    }
    // Reached after success and after a reported error, so the switches open again in both cases;
    // a cancellation leaves earlier.
    _saving = false;
    emit changed();
}

void NotificationSettingsState::saveAutoDeleteSettings(bool enabled, std::optional<int> days) {
    const int chosen = days.value_or(_autoDeleteDays);
    _env.setAutoDeleteSettings(chosen, enabled);
    _autoDeleteEnabled = enabled;
    // Only 3, 5 and 7 have a chip, so any other number ends as 7 here: 4 gives 7. Without days the
    // present number is taken.
    _autoDeleteDays = chosen == 3 || chosen == 5 ? chosen : 7;
    emit changed();
}

} // namespace quorvel
