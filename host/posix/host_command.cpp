/*
 * Decides from the raw arguments alone whether to print help, install the desktop entry or start
 * normally, and builds the help text.
 */
#include "host_command.h"

namespace quorvel::host {

HostCommand parseHostCommand(const std::vector<std::string> &arguments) {
    // Index 0 is the program, so the search starts at 1; help wins wherever it stands.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h")
            return HostCommand::help;
    }
    // Counts only as the sole argument: with another one beside it the program starts normally.
    if (arguments.size() == 2 && arguments[1] == "--install-desktop-entry")
        return HostCommand::installDesktopEntry;
    return HostCommand::run;
}

std::string hostUsage(const std::string &program) {
    return "Usage: " + program +
           " [qorv://link]\n"
           "       " +
           program +
           " --install-desktop-entry\n"
           "\n"
           "Starts Quorvel, or brings the running window to the front. A qorv:// link (a game or a\n"
           "password reset) goes to the running window when there is one.\n"
           "\n"
           "  --install-desktop-entry  make this program the handler of qorv:// links for this user\n"
           "  -h, --help               show this text\n";
}

} // namespace quorvel::host
