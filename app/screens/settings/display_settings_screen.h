#pragma once

#include "utils/lifetime_guard.h"
#include "widgets/app_background.h"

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

class DisplaySettingsService;
class PreferencesStore;

namespace settings_cards {
class SwitchRow;
}

// What the device's own settings screens work with: the preferences store and the navigation
// drawer of the page they were opened from.
class DeviceSettingsEnvironment {
public:
    virtual ~DeviceSettingsEnvironment() = default;
    virtual PreferencesStore &preferences() = 0;
    virtual DisplaySettingsService &display() = 0;
    virtual widgets::AppBackgroundService *background() = 0;
    virtual bool offersDrawer() const { return false; }
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) {
        (void)host;
        (void)organizationId;
        (void)memberId;
    }
    // Shows the settings hub in place of host, for a page opened with nothing to go back to.
    virtual void replaceWithSettings(QWidget *host, QString organizationId, std::optional<QString> memberId) {
        (void)host;
        (void)organizationId;
        (void)memberId;
    }
};

// Keys of the display choices other screens read when they load.
inline const QString kUseUnitDescriptionKey = QStringLiteral("use_unit_description");
inline const QString kShowTodoInfoKey = QStringLiteral("show_todo_info");

// Three device switches: animations, the unit description in the radio partner grid, and the
// to-do status on the home screen and in the game-day menu.
class DisplaySettingsScreen : public QWidget {
    Q_OBJECT

public:
    enum class Switch { animations, unitDescription, todoInfo };

    DisplaySettingsScreen(DeviceSettingsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                          QWidget *parent = nullptr);

    bool value(Switch which) const;
    bool busy(Switch which) const { return _busy[int(which)]; }
    QCoro::Task<void> save(Switch which, bool value);

private:
    void loadSettings();
    void rebuild();

    DeviceSettingsEnvironment &_env;
    QString _organizationId;
    bool _loading = true;
    bool _values[3] = {true, false, true};
    bool _busy[3] = {false, false, false};
    QWidget *_body = nullptr;
    LifetimeGuard _lifetime;
};

// The choice of one of the page backgrounds; stored only by its save button.
class AppBackgroundSelectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit AppBackgroundSelectionScreen(DeviceSettingsEnvironment &env, QWidget *parent = nullptr);

    static QString backgroundTitleFor(widgets::AppBackgroundVariant variant);

    widgets::AppBackgroundVariant selected() const { return _selected; }
    void select(widgets::AppBackgroundVariant variant);
    QCoro::Task<void> save();
    bool saving() const { return _saving; }

signals:
    void savedVariant(widgets::AppBackgroundVariant variant);

private:
    void refresh();

    DeviceSettingsEnvironment &_env;
    widgets::AppBackgroundVariant _selected = widgets::AppBackgroundVariant::standard;
    bool _saving = false;
    QLabel *_preview = nullptr;
    QList<QPushButton *> _tiles;
    QPushButton *_saveButton = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
