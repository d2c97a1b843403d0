#pragma once

#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QString>

#include <exception>

namespace quorvel::widgets {

// A failure as the user reads it: the catalogue text of prefixKey, then the cause in the app's
// language.
inline QString failureText(const char *prefixKey, std::exception_ptr error) {
    return kitText(prefixKey) + friendlyErrorText(error, KitEnvironment::languageCode());
}

} // namespace quorvel::widgets
