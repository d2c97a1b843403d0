#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// A typed phone number in international form ("+", country calling code, national number, no
// blanks) when it is a valid number by the phone-number library's rules for its country, else
// none. callingCode ("+49") names the country of a national number; "+" alone means the typed
// text carries its own calling code. A typed number with its own "+" or "00" prefix keeps it.
std::optional<QString> validInternationalPhoneNumber(const QString &callingCode, const QString &typed);

// The check of a build without the phone-number library: the form only, digits after
// the calling code, the national trunk "0" dropped (Italy keeps it), 8 to 15 digits in all as the
// international numbering plan allows. It cannot tell a number no network assigns.
std::optional<QString> phoneNumberOfValidForm(const QString &callingCode, const QString &typed);

// The countries the phone fields offer, Germany first; "+" leaves the calling code to the typed
// number.
struct PhoneCountry {
    const char *iso;
    const char *callingCode;
};
inline constexpr PhoneCountry kPhoneCountries[] = {{"DE", "+49"}, {"AT", "+43"},  {"CH", "+41"}, {"NL", "+31"},
                                                   {"BE", "+32"}, {"LU", "+352"}, {"FR", "+33"}, {"PL", "+48"},
                                                   {"DK", "+45"}, {"CZ", "+420"}, {"IT", "+39"}, {"ES", "+34"},
                                                   {"GB", "+44"}, {"US", "+1"},   {"", "+"}};

} // namespace quorvel
