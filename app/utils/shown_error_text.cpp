/*
 * Turns a caught failure into the text a screen shows: the exception is rethrown to find out its
 * type, and whatever text that yields passes once through the prefix removal.
 */
#include "utils/shown_error_text.h"

#include "utils/errors.h"

namespace quorvel {

QString withoutExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    return at < 0 ? text : text.remove(at, prefix.size());
}

QString shownErrorText(std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = errorText(error);
    }
    return withoutExceptionPrefix(text);
}

} // namespace quorvel
