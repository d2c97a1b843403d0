/*
 * Turns a typed phone number into "+" and digits, or none. One form check cleans the text, settles
 * the calling code and then tests length and digits. A build with QUORVEL_WITHOUT_PHONENUMBER uses
 * that check alone; otherwise the phone-number library parses, validates and formats the number.
 */
#include "services/accounts/phone_numbers.h"

#ifndef QUORVEL_WITHOUT_PHONENUMBER
#include <phonenumbers/phonenumberutil.h>
#endif

namespace quorvel {

std::optional<QString> phoneNumberOfValidForm(const QString &callingCode, const QString &typed) {
    QString text;
    for (const QChar c : typed.trimmed()) {
        if (c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')' || c == u'.') {
            continue;
        }
        text.append(c);
    }
    // This must come before the trunk zero is dropped, or "0049171..." would lose one zero and get
    // the calling code a second time.
    if (text.startsWith(QStringLiteral("00"))) {
        text = u'+' + text.mid(2);
    }
    QString digits;
    if (text.startsWith(u'+')) {
        digits = text.mid(1);
    } else {
        bool ok = false;
        const int code = callingCode.startsWith(u'+') ? callingCode.mid(1).toInt(&ok) : 0;
        if (!ok || code <= 0) {
            return std::nullopt;
        }
        QString national = text;
        // With "+49", "0171 2345678" becomes "1712345678" here and leaves the function as
        // "+491712345678".
        if (code != 39 && national.startsWith(u'0')) {
            national = national.mid(1);
        }
        if (national.size() < 4) {
            return std::nullopt;
        }
        digits = QString::number(code) + national;
    }
    if (digits.size() < 8 || digits.size() > 15 || digits.startsWith(u'0')) {
        return std::nullopt;
    }
    // The plain range test also rejects letters, a second "+" and digits of other scripts.
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    return u'+' + digits;
}
#ifdef QUORVEL_WITHOUT_PHONENUMBER
std::optional<QString> validInternationalPhoneNumber(const QString &callingCode, const QString &typed) {
    return phoneNumberOfValidForm(callingCode, typed);
}
#else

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
        // Overwrites "ZZ" with the region of the code, which lets the library read a number typed
        // in national form.
        util->GetRegionCodeForCountryCode(code, &region);
    } else if (!number.startsWith(u'+')) {
        // Without a usable calling code, "49171..." is read as "+49171...".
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

#endif

} // namespace quorvel
