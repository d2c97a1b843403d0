#pragma once
// Text conversions between the platforms' command-line forms and the UTF-8 the application reads.

#include <string>
#include <string_view>

namespace quorvel::host {

// Strict UTF-16 to UTF-8: empty for no input, an empty input, or any unpaired surrogate.
std::string Utf16ToUtf8(const char16_t *text);
std::string Utf16ToUtf8(std::u16string_view text);

// A POSIX argument is bytes. Valid UTF-8 becomes its UTF-16 form; every byte that is not part
// of a valid sequence becomes the lone surrogate U+DC80 + byte, so such an argument keeps its
// place and length, never equals a well-formed link and fails the strict UTF-8 conversion the
// same way an unpaired surrogate does on Windows.
std::u16string nativeArgumentToUtf16(std::string_view bytes);

} // namespace quorvel::host
