#pragma once

#include "models/notification.h"
#include "services/notifications/notification_settings_selection.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

class AccountSession;
class PreferencesStore;

// What the notification settings read and write: the member's stored switches, the account
// type, the member's rights and the device's auto-delete settings.
class NotificationSettingsEnvironment {
public:
    virtual ~NotificationSettingsEnvironment() = default;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
    // None when there is no row or no verified connection.
    virtual QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId) = 0;
    // Stores the nine flags and the global switch's negation; fails without a verified connection.
    virtual QCoro::Task<NotificationPreference>
    savePreferences(QString memberId, NotificationSettingsSelection selection, bool allNotificationsDisabled) = 0;
    virtual QCoro::Task<std::optional<QString>> getMemberAccountType(QString memberId) = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
    virtual bool getAutoDeleteEnabled() = 0;
    virtual int getAutoDeleteDays() = 0;
    virtual void setAutoDeleteSettings(int days, bool enabled) = 0;
    virtual bool offersDrawer() const { return false; }
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) {
        (void)host;
        (void)organizationId;
        (void)memberId;
    }
};

// The member's notification switches and the device's auto-delete settings.
class NotificationSettingsState : public QObject {
    Q_OBJECT

public:
    NotificationSettingsState(NotificationSettingsEnvironment &env, std::optional<QString> memberId,
                              QObject *parent = nullptr);

    static QString globalEnabledKey(const QString &memberId);

    QCoro::Task<void> loadPreferences();
    QCoro::Task<void> toggleAll(bool enabled);
    QCoro::Task<void> toggleSingle(QString key, bool value);
    QCoro::Task<void> savePreferences();
    void saveAutoDeleteSettings(bool enabled, std::optional<int> days = std::nullopt);

    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    const std::optional<QString> &memberId() const { return _memberId; }
    bool globalEnabled() const { return _globalEnabled; }
    bool maySeeGameday() const { return _maySeeGameday; }
    bool maySeeProtocol() const { return _maySeeProtocol; }
    bool maySeeChat() const { return _maySeeChat; }
    bool mayManageMembers() const { return _mayManageMembers; }
    const NotificationSettingsSelection &selection() const { return _selection; }
    bool autoDeleteEnabled() const { return _autoDeleteEnabled; }
    int autoDeleteDays() const { return _autoDeleteDays; }
    // The column keys of the game-day switches shown now, in their order.
    QStringList visibleGamedayKeys() const;

signals:
    void changed();
    void saved();
    // A message for the user (already in the active language).
    void errorShown(const QString &text);

private:
    NotificationSettingsEnvironment &_env;
    std::optional<QString> _inputMemberId;
    bool _loading = true;
    bool _saving = false;
    std::optional<QString> _memberId;
    bool _globalEnabled = true;
    bool _maySeeGameday = false;
    bool _maySeeProtocol = false;
    bool _maySeeChat = false;
    bool _mayManageMembers = false;
    NotificationSettingsSelection _selection;
    bool _autoDeleteEnabled = false;
    int _autoDeleteDays = 7;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
