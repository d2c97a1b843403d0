#pragma once

namespace quorvel {

// Has the C library read the system's time zone once instead of at every local-time conversion.
// Without TZ set, glibc looks at /etc/localtime again on each mktime/localtime call (a file
// check each time: about 18 µs against 4 µs per conversion), and every game row's local date
// and time goes through one. A TZ the user set is kept; the zone is then the one the process
// started with. Once per process, before the first threads start.
void readLocalZoneOnce();

} // namespace quorvel
