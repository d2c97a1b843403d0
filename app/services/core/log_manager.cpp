#include "services/core/log_manager.h"

#include "utils/errors.h"

#include <QDateTime>

namespace quorvel {

LogManager::LogManager(PreferencesStore &preferences, Clock *clock)
    : _prefs(preferences), _clock(clock ? clock : &Clock::system()) {}

QCoro::Task<void> LogManager::initialize() {
    if (_loaded) {
        co_return;
    }
    _lines = _prefs.getStringList(logsPreferenceKey).value_or(QStringList{});
    _loaded = true;
}

QString LogManager::formatLine(const Timestamp &moment, const QString &message) {
    const QTime time = moment.toQDateTime().toLocalTime().time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("[%1:%2:%3] %4").arg(two(time.hour()), two(time.minute()), two(time.second()), message);
}

void LogManager::addLog(const QString &message) {
    _lines.push_back(formatLine(_clock->now(), message));
    while (_lines.size() > maxLines) {
        _lines.removeFirst();
    }
    _saveLogs();
}

void LogManager::_saveLogs() {
    // A failed write logs a line, which comes back here through the logging printer.
    if (!_loaded || _saving) {
        return;
    }
    _saving = true;
    try {
        _prefs.setStringList(logsPreferenceKey, _lines);
    } catch (...) {
        // The debug log never fails whoever wrote the line.
    }
    _saving = false;
}

} // namespace quorvel
