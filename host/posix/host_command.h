#pragma once
// What the `quorvel` command line asks for before any window exists.

#include <string>
#include <vector>

namespace quorvel::host {

enum class HostCommand { run, help, installDesktopEntry };

// arguments: argv as started (the program first). Options the host does not know stay for Qt
// and the application, so they never turn a start into an error.
HostCommand parseHostCommand(const std::vector<std::string> &arguments);

std::string hostUsage(const std::string &program);

} // namespace quorvel::host
