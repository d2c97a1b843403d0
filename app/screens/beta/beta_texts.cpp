/*
 * Looks up the beta texts and turns a failure's root cause into one line for the user.
 */
#include "screens/beta/beta_texts.h"

#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

#include <QLatin1String>

namespace quorvel::beta {

QString betaText(const char *key) {
    return widgets::kitText(key);
}

QString betaErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(rootCause(error));
    } catch (const supabase::TransportException &) {
        // Time-outs included: they are transport failures too.
        return betaText("betaNetworkError");
    } catch (const supabase::BackendException &backend) {
        // 42501 is PostgreSQL's code for insufficient privilege; the user reads a text of ours
        // instead of the server's wording.
        if (backend.code() == QLatin1String("42501")) {
            return betaText("betaNotAllowed");
        }
        return backend.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

} // namespace quorvel::beta
