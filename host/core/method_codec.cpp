/*
 * Writes a method call as two string values back to back, each made of a type byte, a size and the
 * text bytes, and reads that layout again. Decoding moves one Reader across the message, each read
 * continuing where the previous one stopped. A failed read ends the decoding with no result, so a
 * caller does not see half a call.
 */
#include "method_codec.h"

namespace quorvel::host {

namespace {

constexpr std::uint8_t kTypeNull = 0;
constexpr std::uint8_t kTypeString = 7;

void writeSize(std::vector<std::uint8_t> &out, std::size_t size) {
    // Sizes below 254 are their own single byte; 254 and 255 announce two or four little-endian
    // bytes. For example, 300 is written as 254, 44, 1.
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(254);
        out.push_back(static_cast<std::uint8_t>(size));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
    } else {
        out.push_back(255);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
}

void writeString(std::vector<std::uint8_t> &out, std::string_view text) {
    out.push_back(kTypeString);
    writeSize(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

struct Reader {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos = 0;

    bool readSize(std::size_t &size_) {
        if (pos >= size)
            return false;
        const std::uint8_t first = data[pos++];
        if (first < 254) {
            size_ = first;
            return true;
        }
        const std::size_t bytes = first == 254 ? 2 : 4;
        // pos is never past size here, so the subtraction cannot wrap, and comparing the bytes
        // left avoids an overflowing addition.
        if (size - pos < bytes)
            return false;
        size_ = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            size_ |= std::size_t(data[pos + i]) << (8 * i);
        pos += bytes;
        return true;
    }

    // A string value, or none for a null value when allowNull is set; false on anything else.
    bool readString(std::optional<std::string> &out, bool allowNull) {
        if (pos >= size)
            return false;
        const std::uint8_t type = data[pos++];
        if (type == kTypeNull && allowNull) {
            out.reset();
            return true;
        }
        std::size_t length = 0;
        // The order matters: the size is read only once the type is known to be a string, and
        // length is compared only after that read succeeded.
        if (type != kTypeString || !readSize(length) || size - pos < length)
            return false;
        out.emplace(reinterpret_cast<const char *>(data + pos), length);
        pos += length;
        return true;
    }
};

} // namespace

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, std::string_view argument) {
    std::vector<std::uint8_t> out;
    // The 8 extra bytes cover two type bytes and two sizes of up to three bytes each.
    out.reserve(method.size() + argument.size() + 8);
    writeString(out, method);
    writeString(out, argument);
    return out;
}

std::optional<MethodCall> decodeMethodCall(const std::uint8_t *data, std::size_t size) {
    if (!data)
        return std::nullopt;
    Reader reader{data, size};
    std::optional<std::string> method;
    MethodCall call;
    // The method may not be null, which is why it can be dereferenced below. Bytes left over after
    // the argument reject the whole message.
    if (!reader.readString(method, false) || !reader.readString(call.argument, true) || reader.pos != size)
        return std::nullopt;
    call.method = std::move(*method);
    return call;
}

} // namespace quorvel::host
