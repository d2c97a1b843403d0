#pragma once

#include "backend_harness.h"

#include <QString>

namespace quorvel::test {

// Runs a seed file (the demo club, say) as one script on the suite's database.
void runSeedFile(BackendHarness &b, const QString &path);

} // namespace quorvel::test
