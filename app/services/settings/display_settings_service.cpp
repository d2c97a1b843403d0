/*
 * Holds the animation choice in memory in front of the preferences store and combines it with the
 * platform's reduced-motion state. The first initialize reads the store, and setAnimationsEnabled
 * writes it before memory changes. Listeners learn of either input through changed. The two
 * platform hooks at the end do nothing.
 */
#include "services/settings/display_settings_service.h"

#include "utils/errors.h"
#include "utils/required_instance.h"

#include <QTimer>

namespace quorvel {

DisplaySettingsService::DisplaySettingsService(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), _prefs(preferences) {}

namespace {
DisplaySettingsService *g_serviceInstance = nullptr;
}

DisplaySettingsService &DisplaySettingsService::instance() {
    return requireInstance<AppException>(g_serviceInstance,
                                         QStringLiteral("The application's display settings is not built."));
}

void DisplaySettingsService::setInstance(DisplaySettingsService *instance) {
    // Only the pointer is kept; ownership stays with the caller.
    g_serviceInstance = instance;
}

QCoro::Task<void> DisplaySettingsService::initialize() {
    if (_loaded) {
        co_return;
    }
    // If this read throws, _loaded is still false, so the next call tries again.
    const std::optional<bool> stored = _prefs.getBool(animationsPreferenceKey);
    _animationsEnabled = stored.value_or(true);
    _loaded = true;
}

QCoro::Task<bool> DisplaySettingsService::getAnimationsEnabled() {
    co_await initialize();
    co_return _animationsEnabled;
}

QCoro::Task<void> DisplaySettingsService::setAnimationsEnabled(bool enabled) {
    if (!_prefs.setBool(animationsPreferenceKey, enabled)) {
        throw AppException(QStringLiteral("could not store %1").arg(animationsPreferenceKey));
    }
    // A stored choice counts as loaded, so a later initialize does not read the store again.
    _loaded = true;
    if (enabled != _animationsEnabled) {
        _animationsEnabled = enabled;
        emit changed();
    }
    co_return;
}

void DisplaySettingsService::setSystemAnimationsDisabled(bool disabled) {
    if (disabled == _systemAnimationsDisabled) {
        return;
    }
    _systemAnimationsDisabled = disabled;
    // With this as the timer's context, the notice is dropped if the service is destroyed first.
    QTimer::singleShot(0, this, [this] { emit changed(); });
}

QCoro::Task<void> AppBadgeService::setBadgeCount(int) {
    co_return;
}

void WebSessionStateService::saveRoute(const QString &) {}

} // namespace quorvel
