#pragma once

#include "startup/startup_steps.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

// Runs the start-up: each step under its own time limit (a limit stops the waiting, not the
// work), failures only logged, background services started without waiting, and the root
// component shown last. Never throws.
QCoro::Task<void> runStartupSequence(StartupSteps steps, StartupState *state);

// Debug printers: lines are printed only outside production; the logging printer also keeps
// them in the debug log. Each installs itself as the application's log sink.
void installQuietPrinter(StartupSteps steps);
void installLoggingPrinter(StartupSteps steps);

// Registers this device with the backend after a short pause; always completes normally.
QCoro::Task<void> registerDeviceInBackground(StartupSteps steps);
// Refreshes the organisation mirror for the stored organisation; always completes normally.
QCoro::Task<void> refreshOrganizationMirror(StartupSteps steps);

// "[main] Supabase target=... override=... release=... host=..."
QString supabaseTargetLine(const SupabaseEnvironmentConfig &config, bool releaseBuild);

} // namespace quorvel
