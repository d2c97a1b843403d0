/*
 * Turns a link into a tagged byte record and back, and wraps that record in a length-prefixed
 * frame for byte streams. A sender builds the record and then frames it; a reader parses the frame
 * first and passes the resulting tag and data to readHandOverRecord. Numbers and text units are
 * split into bytes by shifting, so the layout does not depend on the machine's byte order.
 */
#include "hand_over.h"

#include "host_constants.h"

namespace quorvel::host {

namespace {

void putU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t getU32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

HandOverRecord makeHandOverRecord(std::u16string_view link) {
    HandOverRecord record;
    record.tag = kHandOverTag;
    record.data.reserve((link.size() + 1) * 2);
    for (char16_t unit : link) {
        record.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        record.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    record.data.push_back(0);
    record.data.push_back(0);
    return record;
}

std::optional<std::u16string> readHandOverRecord(std::uint32_t tag, const void *data, std::size_t byteCount) {
    if (tag != kHandOverTag || !data || byteCount == 0)
        return std::nullopt;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::u16string text;
    // With 5 bytes the loop reads the pairs at 0 and 2 and leaves byte 4 alone.
    for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

std::vector<std::uint8_t> frameHandOverRecord(const HandOverRecord &record) {
    std::vector<std::uint8_t> out;
    out.reserve(kHandOverHeaderSize + record.data.size());
    putU32(out, record.tag);
    putU32(out, static_cast<std::uint32_t>(record.data.size()));
    out.insert(out.end(), record.data.begin(), record.data.end());
    return out;
}

std::optional<FramedRecord> parseFramedHandOverRecord(const std::uint8_t *buffer, std::size_t size, bool *malformed) {
    if (malformed)
        *malformed = false;
    if (size < kHandOverHeaderSize)
        return std::nullopt;
    const std::uint32_t count = getU32(buffer + 4);
    // Checked before the wait for data, so an oversized count is reported from the header alone
    // instead of asking for more bytes.
    if (count > kHandOverMaxData) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    if (size < kHandOverHeaderSize + count)
        return std::nullopt;
    FramedRecord framed;
    // The tag is copied unchecked here; readHandOverRecord is what rejects a foreign one.
    framed.record.tag = getU32(buffer);
    framed.record.data.assign(buffer + kHandOverHeaderSize, buffer + kHandOverHeaderSize + count);
    // A 10-unit link has 22 data bytes, so consumed is 30.
    framed.consumed = kHandOverHeaderSize + count;
    return framed;
}

} // namespace quorvel::host
