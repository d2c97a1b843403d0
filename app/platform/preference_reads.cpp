/*
 * Wraps the store's typed reads and catches what they throw, so callers see a missing and a
 * wrong-typed value alike as none; readText builds on readString and trimmedOrEmpty to treat blank
 * text the same way.
 */
#include "platform/preference_reads.h"

namespace quorvel::preference {

std::optional<QString> readString(PreferencesStore &prefs, const QString &key) {
    try {
        return prefs.getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> readBool(PreferencesStore &prefs, const QString &key) {
    try {
        return prefs.getBool(key);
    } catch (...) {
        return std::nullopt;
    }
}

QString trimmedOrEmpty(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}

std::optional<QString> readText(PreferencesStore &prefs, const QString &key) {
    const QString text = trimmedOrEmpty(readString(prefs, key));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace quorvel::preference
