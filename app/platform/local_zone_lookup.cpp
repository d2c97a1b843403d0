#include "platform/local_zone_lookup.h"

#include <QtGlobal>

#include <ctime>

namespace quorvel {

void readLocalZoneOnce() {
#if defined(__GLIBC__)
    // ":/etc/localtime" is glibc's own default, read once; Qt takes it for the system zone too.
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
#endif
}

} // namespace quorvel
