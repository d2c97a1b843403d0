#pragma once

#include <QString>

#include <exception>

namespace quorvel::beta {

// A beta catalogue text in the active language.
QString betaText(const char *key);
// A failure as the screens show it: the connection's or the rules' own text, else the failure's.
QString betaErrorText(std::exception_ptr error);

} // namespace quorvel::beta
