#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace quorvel::test {

// Pins the process's local time zone (a TZ value such as "Pacific/Honolulu") for one scope and
// puts back the one before.
class LocalZone {
public:
    explicit LocalZone(const char *tz) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalZone() {
        if (_had) {
            qputenv("TZ", _old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray _old;
    bool _had;
};

} // namespace quorvel::test
