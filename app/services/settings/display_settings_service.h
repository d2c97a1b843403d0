#pragma once

#include "platform/preferences_store.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Whether the interface animates: the user's choice (stored on the device) combined with the
// platform's request for reduced motion. Every animated transition checks
// effectiveAnimationsEnabled() and takes no time while it is false.
class DisplaySettingsService : public QObject {
    Q_OBJECT

public:
    static inline const QString animationsPreferenceKey = QStringLiteral("display_animations_enabled");

    explicit DisplaySettingsService(PreferencesStore &preferences, QObject *parent = nullptr);

    static DisplaySettingsService &instance();

    static void setInstance(DisplaySettingsService *instance);

    // Reads the stored setting on the first call; later calls return at once. A store failure
    // propagates and leaves the animations on.
    QCoro::Task<void> initialize();
    QCoro::Task<bool> getAnimationsEnabled();
    // Stores the value (a failed write propagates), then takes it over and notifies when it changed.
    QCoro::Task<void> setAnimationsEnabled(bool enabled);
    // Called while pages are built, so the notice is posted to run after the current step.
    void setSystemAnimationsDisabled(bool disabled);

    bool animationsEnabled() const { return _animationsEnabled; }
    bool systemAnimationsDisabled() const { return _systemAnimationsDisabled; }
    bool isLoaded() const { return _loaded; }
    bool effectiveAnimationsEnabled() const { return _animationsEnabled && !_systemAnimationsDisabled; }

signals:
    void changed();

private:
    PreferencesStore &_prefs;
    bool _animationsEnabled = true;
    bool _systemAnimationsDisabled = false;
    bool _loaded = false;
};

// Platform hooks that have nothing to do on the desktop.
class AppBadgeService {
public:
    QCoro::Task<void> setBadgeCount(int count);
};

class WebSessionStateService {
public:
    static void saveRoute(const QString &route);
};

struct AppReleaseVersion {
    static inline const QString version = QStringLiteral("1.4.9");
    static inline const QString fullVersion = QStringLiteral("1.4.9+9");
};

} // namespace quorvel
