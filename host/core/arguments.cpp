/*
 * Both functions walk the split command line from index 1 and treat a missing one as having no
 * arguments.
 */
#include "arguments.h"

#include "host_constants.h"
#include "text.h"

namespace quorvel::host {

std::u16string FindDeepLinkArgument(const CommandLine &commandLine) {
    if (!commandLine)
        return {};
    for (std::size_t i = 1; i < commandLine->size(); ++i) {
        const std::u16string &argument = (*commandLine)[i];
        if (argument.size() >= kDeepLinkPrefix.size() &&
            argument.compare(0, kDeepLinkPrefix.size(), kDeepLinkPrefix) == 0)
            return argument;
    }
    return {};
}

std::vector<std::string> CommandLineArgumentsUtf8(const CommandLine &commandLine) {
    std::vector<std::string> result;
    if (!commandLine)
        return result;
    for (std::size_t i = 1; i < commandLine->size(); ++i)
        result.push_back(Utf16ToUtf8(std::u16string_view((*commandLine)[i])));
    return result;
}

} // namespace quorvel::host
