// The phone-number check of the Windows build, which has no phone-number library: the form only.

#include "services/accounts/phone_numbers.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct PhoneFormCase {
    const char *callingCode;
    const char *typed;
    const char *expected; // nullptr: refused
};

TEST(PhoneNumberOfValidForm, TakesTheCallingCodeDropsTheTrunkZeroAndRefusesWhatIsNoNumber) {
    const PhoneFormCase cases[] = {
        {"+49", "0171 2345678", "+491712345678"},
        {"+49", "(0171) 234-56/78", "+491712345678"},
        {"+49", "+43 664 1234567", "+436641234567"},  // its own "+" wins over the chosen country
        {"+49", "0043 664 1234567", "+436641234567"}, // "00" is the same as "+"
        {"+39", "06 1234 5678", "+390612345678"},     // Italy keeps the leading 0
        {"+", "+44 20 7946 0958", "+442079460958"},
        {"+", "020 7946 0958", nullptr}, // no calling code anywhere
        {"+49", "", nullptr},
        {"+49", "   ", nullptr},
        {"+49", "0171 23a4567", nullptr},
        {"+49", "0123", nullptr},                   // too short for a national number
        {"+49", "+49 1234", nullptr},               // fewer than 8 digits in all
        {"+49", "+49 1234 5678 9012 345", nullptr}, // more than 15
        {"+49", "+0171 2345678", nullptr},          // no calling code starts with 0
        {"+49", "+49 171 2345678\n", "+491712345678"},
        {"+49", "+49 171 ٢٣٤٥٦٧٨", nullptr}, // digits of another script are not the plan's
    };
    for (const PhoneFormCase &c : cases) {
        const std::optional<QString> got =
            phoneNumberOfValidForm(QString::fromUtf8(c.callingCode), QString::fromUtf8(c.typed));
        if (c.expected) {
            EXPECT_EQ(got, std::optional<QString>(QString::fromUtf8(c.expected))) << c.callingCode << " " << c.typed;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.callingCode << " " << c.typed;
        }
    }
}

} // namespace
