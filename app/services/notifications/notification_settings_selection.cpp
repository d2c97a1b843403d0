/*
 * Turns a stored notification preference into nine switches, reads or changes one of them by its
 * column key, and hands the set back for saving. The key-to-field mapping lives in flag alone:
 * value looks its key up there, and save passes the whole struct on without any key.
 */
#include "services/notifications/notification_settings_selection.h"

#include "services/sync/notification_push_service.h"

namespace quorvel {

NotificationSettingsSelection
NotificationSettingsSelection::fromPreference(const std::optional<NotificationPreference> &preference) {
    NotificationSettingsSelection selection;
    // Without a stored preference the member initialisers decide, so a member who has saved
    // nothing starts with the nine switches on.
    if (!preference) {
        return selection;
    }
    selection.gamedayStart = preference->gamedayStart;
    selection.gamedayProtocolEntry = preference->gamedayProtocolEntry;
    selection.gamedayChatMessage = preference->gamedayChatMessage;
    selection.gamedayGoal = preference->gamedayGoal;
    selection.gamedayCheckin = preference->gamedayCheckin;
    selection.gamedayTodoAssignment = preference->gamedayTodoAssignment;
    selection.gamedayAccessAssignment = preference->gamedayAccessAssignment;
    selection.settingsMemberAdded = preference->settingsMemberAdded;
    selection.settingsMemberRemoved = preference->settingsMemberRemoved;
    return selection;
}

// The pointer leads into this object, so writing through it changes the selection and it is valid
// no longer than the selection is. Keys compare exactly, case included; test for null before use.
bool *NotificationSettingsSelection::flag(const QString &key) {
    if (key == u"gameday_start")
        return &gamedayStart;
    if (key == u"gameday_protocol_entry")
        return &gamedayProtocolEntry;
    if (key == u"gameday_chat_message")
        return &gamedayChatMessage;
    if (key == u"gameday_goal")
        return &gamedayGoal;
    if (key == u"gameday_checkin")
        return &gamedayCheckin;
    if (key == u"gameday_todo_assignment")
        return &gamedayTodoAssignment;
    if (key == u"gameday_access_assignment")
        return &gamedayAccessAssignment;
    if (key == u"settings_member_added")
        return &settingsMemberAdded;
    if (key == u"settings_member_removed")
        return &settingsMemberRemoved;
    return nullptr;
}

bool NotificationSettingsSelection::value(const QString &key) const {
    // flag is not const because it hands out a writable pointer, so the look-up runs on a copy. An
    // unknown key reads as false, although the flags themselves default to true.
    NotificationSettingsSelection copy = *this;
    const bool *found = copy.flag(key);
    return found && *found;
}

QCoro::Task<NotificationPreference> NotificationSettingsSelection::save(NotificationPushService &push, QString memberId,
                                                                        bool globalEnabled) const {
    auto saving = push.savePreferences(memberId, *this, !globalEnabled);
    co_return co_await saving;
}

} // namespace quorvel
