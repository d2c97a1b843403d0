#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// text without the "Exception: " that the application's own errors print before their message
// (its first occurrence only: a message that quotes another failure keeps that one's).
QString withoutExceptionPrefix(QString text);

// A failure's own text as a screen shows it: the message of a standard exception, else the text
// of errorText, without the "Exception: " prefix.
QString shownErrorText(std::exception_ptr error);

} // namespace quorvel
