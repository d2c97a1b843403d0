#pragma once
// One deep-link message as it travels on "qorv/deep_link": the host's encoder must produce these
// bytes and the application's decoder must read them. Shared by the Linux and Windows tests.

#include <cstdint>
#include <vector>

namespace quorvel::host::fixture {

inline constexpr char16_t kDeepLinkUtf16[] = u"qorv://game/42?tab=log&\u00e4";
inline constexpr char kDeepLinkUtf8[] = "qorv://game/42?tab=log&\xc3\xa4";

// String value "deepLink", then string value with the link's UTF-8 bytes.
inline const std::vector<std::uint8_t> kDeepLinkMessage = {0x07, 0x08, 'd', 'e', 'e', 'p', 'L', 'i', 'n', 'k', //
                                                           0x07, 0x19, 'q', 'o', 'r', 'v', ':', '/', '/', 'g',  'a',
                                                           'm',  'e',  '/', '4', '2', //
                                                           '?',  't',  'a', 'b', '=', 'l', 'o', 'g', '&', 0xc3, 0xa4};

} // namespace quorvel::host::fixture
