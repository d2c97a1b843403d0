#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// One line of the application's debug output, such as "[main] Supabase initialized successfully".
// Lines go to the current sink; by default they are printed. The debug log service installs
// its own sink once it is ready, and tests install one to read what was logged.
void appLog(const QString &line);

using AppLogSink = std::function<void(const QString &line)>;
// Installs sink (an empty function restores printing) and returns the previous one.
AppLogSink setAppLogSink(AppLogSink sink);

} // namespace quorvel
