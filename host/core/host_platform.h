#pragma once
// What the host's start needs of the operating system. One implementation per platform; the
// start itself (RunHostMain) is the same everywhere.

#include "arguments.h"
#include "engine.h"
#include "hand_over.h"

#include <filesystem>

namespace quorvel::host {

class HostPlatform {
public:
    virtual ~HostPlatform() = default;

    // Standard output and error for a host started from a console or by a debugger.
    virtual void setUpConsole() = 0;
    // Per-thread set-up of the UI thread, and its release.
    virtual void initializeUiThread() = 0;
    virtual void uninitializeUiThread() = 0;

    virtual CommandLine commandLine() = 0;
    // The folder of the running executable; empty when it cannot be found.
    virtual std::filesystem::path executableDirectory() = 0;

    // Hands the record to the running instance and brings it to the front. False when there is
    // no running instance or it did not take the record in time.
    virtual bool handOverToRunningInstance(const HandOverRecord &record) = 0;

    // A start without a link: true when a running instance was brought to the front instead, so
    // this start ends. Where instances are independent windows this is false.
    virtual bool activateRunningInstance() { return false; }

    virtual void registerUrlScheme() = 0;

    // Creates the window with the engine for the project, at the initial geometry scaled for
    // its monitor. False when the window or the engine could not be created.
    virtual bool createWindow(EngineProject project) = 0;
    // Runs until the window is closed.
    virtual void runMessageLoop() = 0;
    virtual void destroyWindow() = 0;
};

// The whole start: hand a link over to a running instance, or run the application.
// Returns the process exit code.
int RunHostMain(HostPlatform &platform);

} // namespace quorvel::host
