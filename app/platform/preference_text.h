#pragma once

#include "platform/preferences_store.h"
#include "utils/trimmed_text.h"

namespace quorvel {

// The trimmed string under key; none when it is missing, blank or of another type. For the ids the
// session keeps in the preferences, which a reader treats as not known rather than fail on.
inline std::optional<QString> storedTrimmedString(const PreferencesStore &prefs, const QString &key) {
    try {
        return trimmedOrNone(prefs.getString(key));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel
