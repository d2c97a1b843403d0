#pragma once
// The one message format of the host's channels: a method call in the standard method codec,
// as the host sends it and the application reads it. Only what the channels carry is supported:
// a method name and one text argument (or none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

struct MethodCall {
    std::string method;
    std::optional<std::string> argument; // none when the call carries a null argument
    bool operator==(const MethodCall &) const = default;
};

// Method name as a string value, then the argument as a string value.
std::vector<std::uint8_t> encodeMethodCall(std::string_view method, std::string_view argument);

// None for anything that is not a method call with a text or null argument.
std::optional<MethodCall> decodeMethodCall(const std::uint8_t *data, std::size_t size);
inline std::optional<MethodCall> decodeMethodCall(const std::vector<std::uint8_t> &message) {
    return decodeMethodCall(message.data(), message.size());
}

} // namespace quorvel::host
