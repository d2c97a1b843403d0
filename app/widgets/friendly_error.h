#pragma once

#include <QString>

namespace quorvel::widgets {

// Every run of white space becomes one blank; both ends trimmed.
QString normalizeWhitespace(const QString &text);

// The text an error notice shows for a raw error or backend message: one of the friendly
// sentences when a rule matches, else the cleaned-up raw text when it is short and readable,
// else the neutral sentence. English for languageCode "en", German for everything else.
QString friendlyErrorText(const QString &rawMessage, const QString &languageCode);

} // namespace quorvel::widgets
