#pragma once
// The command line as the host reads it: index 0 is the program path, the rest its arguments.

#include <optional>
#include <string>
#include <vector>

namespace quorvel::host {

// None when the platform could not split its command line.
using CommandLine = std::optional<std::vector<std::u16string>>;

// The first argument after the program path that begins with "qorv://" (case-sensitive),
// whole; later arguments are not examined. Empty when there is none.
std::u16string FindDeepLinkArgument(const CommandLine &commandLine);

// Every argument after the program path as UTF-8, in order; one that does not convert stays in
// its place as an empty string.
std::vector<std::string> CommandLineArgumentsUtf8(const CommandLine &commandLine);

} // namespace quorvel::host
