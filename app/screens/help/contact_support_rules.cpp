/*
 * Turns the outcome of form checks and failed sends into catalogue texts for the user. Both
 * functions keep no state and return their result, leaving it to the caller to show it.
 */
#include "screens/help/contact_support_rules.h"

#include "services/help/support_request.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

namespace quorvel {

// The fields are checked independently, so one pass can report several errors. Name and message
// are trimmed for the test: three spaces count as missing.
ContactSupportFieldErrors validateContactSupportForm(const QString &name, const QString &email,
                                                     const QString &message) {
    ContactSupportFieldErrors errors;
    if (name.trimmed().isEmpty()) {
        errors.name = widgets::kitText("supportNameMissing");
    }
    switch (checkSupportEmail(email)) {
    case SupportEmailCheck::missing:
        errors.email = widgets::kitText("supportEmailMissing");
        break;
    case SupportEmailCheck::invalid:
        errors.email = widgets::kitText("supportEmailInvalid");
        break;
    case SupportEmailCheck::ok:
        break;
    }
    if (message.trimmed().isEmpty()) {
        errors.message = widgets::kitText("supportMessageMissing");
    }
    return errors;
}

// Rethrows the root cause so that the catch clauses can sort it by type. A 403 reads as signed out
// and a 413 as invalid, while a 500 or an exception of another type gets the server text.
QString contactSupportSendFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(rootCause(error));
    } catch (const supabase::TransportException &) {
        return widgets::kitText("supportErrorNetwork");
    } catch (const supabase::BackendException &backend) {
        switch (backend.httpStatus()) {
        case 401:
        case 403:
            return widgets::kitText("supportErrorSignedOut");
        case 429:
            return widgets::kitText("supportErrorTooMany");
        case 400:
        case 413:
            return widgets::kitText("supportErrorInvalid");
        default:
            return widgets::kitText("supportErrorServer");
        }
    } catch (...) {
        return widgets::kitText("supportErrorServer");
    }
}

} // namespace quorvel
