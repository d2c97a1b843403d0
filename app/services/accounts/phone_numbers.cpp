#include "services/accounts/phone_numbers.h"

#include <phonenumbers/phonenumberutil.h>

namespace quorvel {

std::optional<QString> validInternationalPhoneNumber(const QString &callingCode, const QString &typed) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The region of the calling code; "ZZ" (unknown) makes the library require the number's own "+".
    std::string region = "ZZ";
    QString number = text;
    bool ok = false;
    const int code = callingCode.startsWith(u'+') ? callingCode.mid(1).toInt(&ok) : 0;
    if (ok && code > 0) {
        util->GetRegionCodeForCountryCode(code, &region);
    } else if (!number.startsWith(u'+')) {
        number.prepend(u'+');
    }
    PhoneNumber parsed;
    if (util->Parse(number.toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util->IsValidNumber(parsed)) {
        return std::nullopt;
    }
    std::string formatted;
    util->Format(parsed, PhoneNumberUtil::E164, &formatted);
    return QString::fromStdString(formatted);
}

} // namespace quorvel
