#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// A typed phone number in international form ("+", country calling code, national number, no
// blanks) when it is a valid number by the phone-number library's rules for its country, else
// none. callingCode ("+49") names the country of a national number; "+" alone means the typed
// text carries its own calling code. A typed number with its own "+" or "00" prefix keeps it.
std::optional<QString> validInternationalPhoneNumber(const QString &callingCode, const QString &typed);

} // namespace quorvel
