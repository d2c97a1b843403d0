#pragma once

#include "utils/timestamp.h"

namespace quorvel::widgets {

// The same local calendar day as moment, at hour:minute local time (seconds and fractions
// zero), as a UTC moment. Keeps the local date, not the UTC date.
Timestamp replaceLocalTime(const Timestamp &moment, int hour, int minute);

} // namespace quorvel::widgets
