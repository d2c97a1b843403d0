#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace supabase {

// Wire bodies keep their key order, as the application's stored payloads do.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) {
    return s.toStdString();
}
inline QString fromStd(const std::string &s) {
    return QString::fromStdString(s);
}

// The text of a JSON string, or of any other value printed compactly; empty for null/absent.
QString jsonText(const Json &value);
// The string member key of object, or fallback when it is missing, null or not a string.
QString jsonString(const Json &object, const char *key, const QString &fallback = {});

} // namespace supabase
