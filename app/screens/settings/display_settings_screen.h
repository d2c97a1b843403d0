#pragma once

#include "screens/settings/display_settings_state.h"

#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

class QPushButton;
class QLabel;

namespace quorvel {

namespace settings_cards {
class SwitchRow;
}

// Three device switches: animations, the unit description in the radio partner grid, and the
// to-do status on the home screen and in the game-day menu.
class DisplaySettingsScreen : public QWidget {
    Q_OBJECT

public:
    using Switch = DisplaySettingsState::Switch;

    DisplaySettingsScreen(DeviceSettingsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                          QWidget *parent = nullptr);

    DisplaySettingsState &state() { return *_state; }

private:
    void rebuild();

    DeviceSettingsEnvironment &_env;
    QString _organizationId;
    DisplaySettingsState *_state;
    QWidget *_body = nullptr;
};

// The choice of one of the page backgrounds; stored only by its save button.
class AppBackgroundSelectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit AppBackgroundSelectionScreen(DeviceSettingsEnvironment &env, QWidget *parent = nullptr);

    static QString backgroundTitleFor(widgets::AppBackgroundVariant variant);

    AppBackgroundSelectionState &state() { return *_state; }

signals:
    void savedVariant(widgets::AppBackgroundVariant variant);

private:
    void refresh();

    DeviceSettingsEnvironment &_env;
    AppBackgroundSelectionState *_state;
    QLabel *_preview = nullptr;
    QList<QPushButton *> _tiles;
    QPushButton *_saveButton = nullptr;
};

} // namespace quorvel
