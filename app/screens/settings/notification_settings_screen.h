/*
 * Lists a member's notification switches and the auto-delete choice, and leaves loading, saving
 * and their rules to NotificationSettingsState.
 */
#pragma once

#include "screens/settings/notification_settings_state.h"

#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

class QAbstractButton;
class QCheckBox;
class QVBoxLayout;

namespace quorvel {

class NotificationSettingsScreen : public QWidget {
    Q_OBJECT

public:
    NotificationSettingsScreen(NotificationSettingsEnvironment &env, QString organizationId,
                               std::optional<QString> memberId, QWidget *parent = nullptr);

    NotificationSettingsState &state() { return *_state; }

private:
    void rebuild();
    QWidget *toggleRow(const QString &key, const char *iconName, const char *titleKey, const char *textKey, bool last);

    NotificationSettingsEnvironment &_env;
    QString _organizationId;
    NotificationSettingsState *_state;
    // Layout of _body; rebuild() empties and refills it, so pointers to its rows must not be kept
    // from one change to the next.
    QVBoxLayout *_column = nullptr;
    QWidget *_body = nullptr;
};

} // namespace quorvel
