/*
 * Keeps the stored animation preference and the system's own switch in memory and emits changed()
 * when either changes. The preference is read once, on first use. The badge and web-session
 * methods at the end do nothing.
 */
#include "services/display_settings_service.h"

#include "utils/errors.h"

#include <QTimer>

namespace quorvel {

DisplaySettingsService::DisplaySettingsService(PreferencesOpener opener, QObject *parent)
    : QObject(parent), _opener(std::move(opener)) {
    if (!_opener) {
        _opener = []() -> PreferencesStore & { return PreferencesStore::instance(); };
    }
}

namespace {
DisplaySettingsService *g_serviceInstance = nullptr;
}

DisplaySettingsService &DisplaySettingsService::instance() {
    if (!g_serviceInstance) {
        throw AppException(QStringLiteral("The application's display settings is not built."));
    }
    return *g_serviceInstance;
}

// Keeps a plain pointer without owning it; null makes instance() throw again.
void DisplaySettingsService::setInstance(DisplaySettingsService *instance) {
    g_serviceInstance = instance;
}

QCoro::Task<void> DisplaySettingsService::initialize() {
    if (_loaded) {
        co_return;
    }
    PreferencesStore &store = _opener();
    const std::optional<bool> stored = store.getBool(animationsPreferenceKey);
    _animationsEnabled = stored.value_or(true);
    _loaded = true;
}

QCoro::Task<bool> DisplaySettingsService::getAnimationsEnabled() {
    co_await initialize();
    co_return _animationsEnabled;
}

QCoro::Task<void> DisplaySettingsService::setAnimationsEnabled(bool enabled) {
    PreferencesStore &store = _opener();
    // Written before memory changes, so a refused write leaves the old value and emits nothing.
    if (!store.setBool(animationsPreferenceKey, enabled)) {
        throw AppException(QStringLiteral("could not store %1").arg(animationsPreferenceKey));
    }
    // Keeps a later initialize() from reading the store again.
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
    // Emitted from the event loop, after the caller has returned; dropped if the service is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { emit changed(); });
}

QCoro::Task<void> AppBadgeService::setBadgeCount(int) {
    co_return;
}

void WebSessionStateService::saveRoute(const QString &) {}

} // namespace quorvel
