#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The text trimmed, or none when it is missing or blank: stored ids, session user ids and typed-in
// texts hold "" or padding where they mean none, and every reader of them has to agree on that.
inline std::optional<QString> trimmedOrNone(const std::optional<QString> &text) {
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace quorvel
