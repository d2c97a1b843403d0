/*
 * Holds the state behind two device settings pages: three switches kept in parallel arrays, and
 * one chosen page background. Both objects report through changed(), which carries no value, so a
 * listener reads the getters again. Awaited work is tied to a lifetime guard that the destructors
 * invalidate.
 */
#include "screens/settings/display_settings_state.h"

#include "platform/preferences_store.h"
#include "services/settings/display_settings_service.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"

namespace quorvel {

DisplaySettingsState::DisplaySettingsState(DeviceSettingsEnvironment &env, QObject *parent)
    : QObject(parent), _env(env) {}

DisplaySettingsState::~DisplaySettingsState() {
    _lifetime.invalidate();
}

void DisplaySettingsState::load() {
    // The reads run in order, so a throw at the second can come after index 0 already holds a
    // stored false; the catch therefore sets all three.
    try {
        PreferencesStore &prefs = _env.preferences();
        _values[0] = prefs.getBool(DisplaySettingsService::animationsPreferenceKey).value_or(true);
        _values[1] = prefs.getBool(kUseUnitDescriptionKey).value_or(false);
        _values[2] = prefs.getBool(kShowTodoInfoKey).value_or(true);
    } catch (...) {
        // A value of another type: the switches keep their first values.
        _values[0] = true;
        _values[1] = false;
        _values[2] = true;
    }
    _loading = false;
    emit changed();
}

QCoro::Task<void> DisplaySettingsState::save(Switch which, bool value) {
    const int index = int(which);
    // A second save of the same switch is dropped while the first is pending; the other switches
    // have their own flags.
    if (_busy[index]) {
        co_return;
    }
    auto alive = _lifetime.token();
    _busy[index] = true;
    emit changed();
    try {
        if (which == Switch::animations) {
            auto storing = guarded(alive, _env.display().setAnimationsEnabled(value));
            co_await storing;
        } else if (!_env.preferences().setBool(
                       which == Switch::unitDescription ? kUseUnitDescriptionKey : kShowTodoInfoKey, value)) {
            throw AppException(QStringLiteral("the preference could not be written"));
        }
        // The value changes only after the store succeeded, so after a failure changed() leads a
        // listener back to the old one.
        _values[index] = value;
        _busy[index] = false;
        emit changed();
        emit stored(which, value);
    } catch (const CancelledException &) {
        // Passed on without touching a member, because cancellation can mean this object is gone.
        throw;
    } catch (...) {
        _busy[index] = false;
        emit changed();
    }
}

AppBackgroundSelectionState::AppBackgroundSelectionState(DeviceSettingsEnvironment &env, QObject *parent)
    : QObject(parent), _env(env) {}

AppBackgroundSelectionState::~AppBackgroundSelectionState() {
    _lifetime.invalidate();
}

QCoro::Task<void> AppBackgroundSelectionState::load() {
    widgets::AppBackgroundService *service = _env.background();
    if (!service) {
        co_return;
    }
    auto reading = guarded(_lifetime.token(), service->getCurrentBackground());
    const widgets::AppBackgroundVariant stored = co_await reading;
    select(stored);
}

void AppBackgroundSelectionState::select(widgets::AppBackgroundVariant variant) {
    _selected = variant;
    emit changed();
}

void AppBackgroundSelectionState::save() {
    if (_saving) {
        return;
    }
    _saving = true;
    emit changed();
    try {
        if (widgets::AppBackgroundService *service = _env.background()) {
            service->setBackground(_selected);
        }
    } catch (...) {
        // Clearing the flag lets the same selection be saved again after a failure.
        _saving = false;
        emit changed();
        return;
    }
    emit saved(_selected);
}

} // namespace quorvel
