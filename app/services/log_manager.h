#pragma once

#include "platform/preferences_store.h"
#include "utils/clock.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

// The newest debug lines of this device, kept in the preferences so that they survive a
// restart. Only fed outside the production environment (the start-up's logging printer).
class LogManager {
public:
    static inline const QString logsPreferenceKey = QStringLiteral("app_debug_logs");
    static constexpr int maxLines = 200;

    using PreferencesOpener = std::function<PreferencesStore &()>;

    explicit LogManager(PreferencesOpener opener = {}, Clock *clock = nullptr);

    // Once: opens the store and replaces the lines in memory by the stored ones.
    QCoro::Task<void> initialize();
    // Appends "[HH:MM:SS] message" (local time), drops the oldest beyond maxLines and saves.
    void addLog(const QString &message);

    const QStringList &lines() const { return _lines; }
    bool isLoaded() const { return _loaded; }

    // "[HH:MM:SS] message" for the given moment, in local time.
    static QString formatLine(const Timestamp &moment, const QString &message);

private:
    void _saveLogs();

    PreferencesOpener _opener;
    Clock *_clock;
    PreferencesStore *_prefs = nullptr;
    QStringList _lines;
    bool _loaded = false;
    bool _saving = false;
};

} // namespace quorvel
