#pragma once
// The record a second host process hands to the running one: the tag 0x802A and the link as
// UTF-16 (little-endian) text with its terminating NUL, so its byte count is (units + 1) * 2.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

struct HandOverRecord {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> data;
};

HandOverRecord makeHandOverRecord(std::u16string_view link);

// The link of a received record: none when the tag is not ours or there is no data; otherwise
// the text up to its first NUL, never read beyond byteCount (a trailing odd byte is ignored).
std::optional<std::u16string> readHandOverRecord(std::uint32_t tag, const void *data, std::size_t byteCount);

// Stream framing of the same record for hosts that hand over through a local socket:
// tag (4 bytes, little-endian), byte count (4 bytes, little-endian), then the data.
inline constexpr std::size_t kHandOverHeaderSize = 8;
// A link is a command-line argument; anything larger is not one of ours.
inline constexpr std::size_t kHandOverMaxData = 64 * 1024;

std::vector<std::uint8_t> frameHandOverRecord(const HandOverRecord &record);

// Parses one framed record from the front of buffer. Returns none while more bytes are needed;
// consumed tells how many bytes the record took. A frame that is too large sets malformed.
struct FramedRecord {
    HandOverRecord record;
    std::size_t consumed = 0;
};
std::optional<FramedRecord> parseFramedHandOverRecord(const std::uint8_t *buffer, std::size_t size, bool *malformed);

} // namespace quorvel::host
