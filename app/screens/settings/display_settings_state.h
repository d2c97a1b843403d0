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

namespace quorvel {

class DisplaySettingsService;
class PreferencesStore;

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

// The three device switches (animations, the unit description in the radio partner grid, the
// to-do status), read from the device at the start and stored one at a time.
class DisplaySettingsState : public QObject {
    Q_OBJECT

public:
    enum class Switch { animations, unitDescription, todoInfo };

    explicit DisplaySettingsState(DeviceSettingsEnvironment &env, QObject *parent = nullptr);
    ~DisplaySettingsState() override;

    // Reads the stored values; a value of another type keeps the first values.
    void load();
    bool loading() const { return _loading; }
    bool value(Switch which) const { return _values[int(which)]; }
    bool busy(Switch which) const { return _busy[int(which)]; }
    QCoro::Task<void> save(Switch which, bool value);

signals:
    void changed();
    // A switch was stored with its new value.
    void stored(quorvel::DisplaySettingsState::Switch which, bool value);

private:
    DeviceSettingsEnvironment &_env;
    bool _loading = true;
    bool _values[3] = {true, false, true};
    bool _busy[3] = {false, false, false};
    LifetimeGuard _lifetime;
};

// The chosen page background, stored only by the save.
class AppBackgroundSelectionState : public QObject {
    Q_OBJECT

public:
    explicit AppBackgroundSelectionState(DeviceSettingsEnvironment &env, QObject *parent = nullptr);
    ~AppBackgroundSelectionState() override;

    // Selects the stored background once it is read.
    QCoro::Task<void> load();
    widgets::AppBackgroundVariant selected() const { return _selected; }
    bool saving() const { return _saving; }
    void select(widgets::AppBackgroundVariant variant);
    void save();

signals:
    void changed();
    void saved(widgets::AppBackgroundVariant variant);

private:
    DeviceSettingsEnvironment &_env;
    widgets::AppBackgroundVariant _selected = widgets::AppBackgroundVariant::standard;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
