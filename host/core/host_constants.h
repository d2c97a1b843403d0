#pragma once
// Names and numbers shared by every host process, on each platform.

#include <cstdint>
#include <string_view>

namespace quorvel::host {

inline constexpr std::u16string_view kDeepLinkPrefix = u"qorv://";

// Tag of the hand-over record; a record with any other tag is not a deep link.
inline constexpr std::uint32_t kHandOverTag = 0x802A;

// Identity of the running instance's window.
inline constexpr std::u16string_view kWindowClassName = u"APP_HOST_WIN32_WINDOW";
inline constexpr std::u16string_view kWindowTitle = u"quorvel";

// The channel on which the application receives links while it runs.
inline constexpr std::string_view kDeepLinkChannel = "qorv/deep_link";
inline constexpr std::string_view kDeepLinkMethod = "deepLink";

// Process exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitWindowFailed = 1;

} // namespace quorvel::host
