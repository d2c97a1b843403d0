// Keeps the support library non-empty; the helpers are header-only.
#include "support/coro_test.h"
