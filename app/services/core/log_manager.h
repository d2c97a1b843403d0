#pragma once

#include "platform/preferences_store.h"
#include "utils/clock.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quorvel {

// The newest debug lines of this device, kept in the preferences so that they survive a
// restart. Only fed outside the production environment (the start-up's logging printer).
class LogManager {
public:
    static inline const QString logsPreferenceKey = QStringLiteral("app_debug_logs");
    static constexpr int maxLines = 200;

    explicit LogManager(PreferencesStore &preferences, Clock *clock = nullptr);

    // Once: replaces the lines in memory by the stored ones; lines are saved from then on.
    QCoro::Task<void> initialize();
    // Appends "[HH:MM:SS] message" (local time), drops the oldest beyond maxLines and saves.
    void addLog(const QString &message);

    const QStringList &lines() const { return _lines; }
    bool isLoaded() const { return _loaded; }

    // "[HH:MM:SS] message" for the given moment, in local time.
    static QString formatLine(const Timestamp &moment, const QString &message);

private:
    void _saveLogs();

    PreferencesStore &_prefs;
    Clock *_clock;
    QStringList _lines;
    bool _loaded = false;
    bool _saving = false;
};

} // namespace quorvel
