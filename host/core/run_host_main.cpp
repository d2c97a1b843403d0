/*
 * Runs one start from console set-up to exit code. It reads the command line, offers the start to
 * a running instance, and only if none takes it registers the URL scheme, creates the window and
 * runs the message loop.
 */
#include "host_constants.h"
#include "host_platform.h"

namespace quorvel::host {

int RunHostMain(HostPlatform &platform) {
    platform.setUpConsole();
    platform.initializeUiThread();

    EngineProject project = makeEngineProject(platform.executableDirectory());
    const CommandLine commandLine = platform.commandLine();
    std::vector<std::string> arguments = CommandLineArgumentsUtf8(commandLine);
    const std::u16string link = FindDeepLinkArgument(commandLine);

    // Success here ends the start before the scheme is registered or a window is created.
    const bool handedOver = link.empty() ? platform.activateRunningInstance()
                                         : platform.handOverToRunningInstance(makeHandOverRecord(link));
    if (handedOver) {
        platform.uninitializeUiThread();
        return kExitOk;
    }

    // No running instance took the link: it stays among the arguments for the application.
    platform.registerUrlScheme();
    project.entryPointArguments = std::move(arguments);
    if (!platform.createWindow(std::move(project))) {
        // Also called when createWindow failed, so an implementation must accept a window or
        // engine that was never completed.
        platform.destroyWindow();
        platform.uninitializeUiThread();
        return kExitWindowFailed;
    }
    platform.runMessageLoop();
    platform.uninitializeUiThread();
    platform.destroyWindow();
    return kExitOk;
}

} // namespace quorvel::host
