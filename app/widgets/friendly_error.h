#pragma once

#include <QString>

#include <exception>

namespace quorvel::widgets {

// Every run of white space becomes one blank; both ends trimmed.
QString normalizeWhitespace(const QString &text);

// The text an error notice shows for a raw error or backend message: one of the friendly
// sentences of the catalogue when a rule matches, else the cleaned-up raw text when it is short
// and readable, else the neutral sentence. English for languageCode "en", German for everything else.
QString friendlyErrorText(const QString &rawMessage, const QString &languageCode);

// The same for a caught error, decided by its type and code before its words: a transport failure
// or time-out, a backend refusal by its code (42501, 23505, PGRST116, P0001, the auth codes …),
// an error of our own by its code's catalogue text.
QString friendlyErrorText(std::exception_ptr error, const QString &languageCode);

} // namespace quorvel::widgets
