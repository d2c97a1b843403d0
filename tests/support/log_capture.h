/*
 * Swaps in an application log sink that keeps each line in memory, so a test can search what was
 * logged during a scope.
 */
#pragma once

#include "utils/app_log.h"

#include <QStringList>

namespace quorvel::test {

// Collects application log lines while it lives, then restores the previous sink.
class LogCapture {
public:
    LogCapture() {
        _previous = setAppLogSink([this](const QString &line) { _lines.push_back(line); });
    }
    ~LogCapture() { setAppLogSink(std::move(_previous)); }
    // The installed sink holds this object's address, so a copy would restore the previous sink a
    // second time.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return _lines; }
    bool contains(const QString &fragment) const {
        for (const auto &line : _lines) {
            if (line.contains(fragment)) {
                return true;
            }
        }
        return false;
    }

private:
    QStringList _lines;
    AppLogSink _previous;
};

} // namespace quorvel::test
