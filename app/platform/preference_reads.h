#pragma once

#include "platform/preferences_store.h"

#include <QString>

#include <optional>

// Preference reads that never throw: a wrong-typed value reads as none.
namespace quorvel::preference {

std::optional<QString> readString(PreferencesStore &prefs, const QString &key);
std::optional<bool> readBool(PreferencesStore &prefs, const QString &key);
QString trimmedOrEmpty(const std::optional<QString> &value);
// The trimmed text of key; none when it is missing, blank or of another type.
std::optional<QString> readText(PreferencesStore &prefs, const QString &key);

} // namespace quorvel::preference
