/*
 * Turns a failure into one sentence fit for the user. A caught exception is first reduced to its
 * root cause and judged by type, then by its code; when neither settles it, its message goes to
 * the text overload. That one looks for telling words, then tries the cleaned raw text, and ends
 * with the neutral sentence. The rules only return catalogue keys, or null for "no rule", and the
 * two public functions look the text up in the chosen language.
 */
#include "widgets/friendly_error.h"

#include "generated_l10n/app_localizations.h"
#include "utils/errors.h"

#include <supabase/errors.h>

#include <QRegularExpression>

#include <initializer_list>

namespace quorvel::widgets {

QString normalizeWhitespace(const QString &text) {
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(runs, QStringLiteral(" "));
    return out.trimmed();
}

namespace {

// The text arrives in lower case and is compared as it is, so a needle with a capital letter would
// not match.
bool containsAny(const QString &lower, std::initializer_list<const char *> needles) {
    for (const char *needle : needles) {
        if (lower.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

// Strips the technical parts from a message: "Error: status=400, Name too long" loses its prefix,
// then "status=400, ", and leaves "Name too long". The prefix pattern is anchored at the start, so
// it has to run before the others. Only an innermost pair of braces can match; an outer one stays
// behind, and readableOrNeutral then rejects the text because of its brace.
QString cleaned(const QString &normalized) {
    static const QRegularExpression leading(QStringLiteral("^(Exception:|Error:)\\s*"));
    static const QRegularExpression statusCode(QStringLiteral("(status|code)\\s*[:=]\\s*[A-Z0-9_ -]+[,;]?\\s*"));
    static const QRegularExpression restCode(QStringLiteral("\\bPGRST\\d+\\b"));
    static const QRegularExpression braceGroup(QStringLiteral("\\{[^{}]*(message|details|hint|code)[^{}]*\\}"));
    QString text = normalized;
    text.remove(leading);
    text.remove(statusCode);
    text.remove(restCode);
    text.remove(braceGroup);
    return normalizeWhitespace(text);
}

// The catalogue keys of the friendly sentences.
namespace key {
constexpr const char *neutral = "friendlyErrorNeutral";
constexpr const char *credentials = "friendlyErrorCredentials";
constexpr const char *exists = "friendlyErrorAlreadyExists";
constexpr const char *session = "friendlyErrorSessionExpired";
constexpr const char *permission = "friendlyErrorNoPermission";
constexpr const char *network = "friendlyErrorNetwork";
constexpr const char *timeout = "friendlyErrorTimeout";
constexpr const char *fileNotFound = "friendlyErrorFileNotFound";
constexpr const char *recordNotFound = "friendlyErrorRecordNotFound";
constexpr const char *notSaved = "friendlyErrorNotSaved";
} // namespace key

const AppLocalizations &textsFor(const QString &languageCode) {
    // Only the exact code "en" chooses English; "en_US" would give German.
    return lookupAppLocalizations(
        AppLocale{languageCode == QStringLiteral("en") ? QStringLiteral("en") : QStringLiteral("de"), {}});
}

// The key of the word rule that matches, or null.
const char *ruleForWords(const QString &lower) {
    // The first rule that matches wins, so the narrow ones have to stand before the broad ones.
    // "duplicate key value violates unique constraint" must reach the rule for existing entries
    // before "violates" sends it to the one for unsaved data, and a row-level security refusal
    // that also says "violates" must first be seen as a missing permission. "connection timed out"
    // counts as a network failure for the same reason.
    if (containsAny(lower, {"invalid login credentials", "invalid credentials", "anmeldedaten"})) {
        return key::credentials;
    }
    if (containsAny(lower, {"email already", "user already registered", "duplicate key", "unique constraint"})) {
        return key::exists;
    }
    if (containsAny(lower, {"jwt", "session", "refresh token", "not authenticated"})) {
        return key::session;
    }
    if (containsAny(lower, {"permission denied", "row-level security", "rls", "forbidden"})) {
        return key::permission;
    }
    if (containsAny(lower, {"network", "connection", "socket", "failed host lookup"})) {
        return key::network;
    }
    if (containsAny(lower, {"timeout", "timed out"})) {
        return key::timeout;
    }
    // Has to come before the general "not found" below, which would otherwise report a missing
    // file as a missing record.
    if (lower.contains(QLatin1String("storage")) && lower.contains(QLatin1String("not found"))) {
        return key::fileNotFound;
    }
    if (containsAny(lower, {"not found", "pgrst116"})) {
        return key::recordNotFound;
    }
    if (containsAny(lower, {"violates", "constraint", "sqlstate", "postgres"})) {
        return key::notSaved;
    }
    return nullptr;
}

// The cleaned raw text when it is short and readable, else the neutral sentence.
QString readableOrNeutral(const QString &normalized, const AppLocalizations &texts) {
    const QString text = cleaned(normalized);
    // The length is measured after cleaning. Up to 120 characters are shown whole, 121 to 180 are
    // cut to 117 plus three dots, which makes 120 again, and anything longer gives the neutral
    // sentence. A brace left over means that structured data is still in the text.
    if (text.isEmpty() || text.size() > 180 || text.contains(QLatin1Char('{'))) {
        return texts.text(QLatin1String(key::neutral));
    }
    return text.size() <= 120 ? text : text.left(117) + QStringLiteral("...");
}

// The sentence for a backend refusal's code; null when the code names none.
const char *ruleForBackendCode(const supabase::BackendException &error) {
    // The source is looked at first, because the same code may mean different things to different
    // services. The auth and storage branches return null for a code they do not know instead of
    // running on into the database codes; the caller then goes on to the message.
    const QString code = error.code();
    if (error.source() == supabase::ErrorSource::Auth) {
        static const QStringList credentials{QStringLiteral("invalid_credentials")};
        static const QStringList exists{QStringLiteral("user_already_exists"), QStringLiteral("email_exists"),
                                        QStringLiteral("phone_exists")};
        static const QStringList session{QStringLiteral("session_missing"),
                                         QStringLiteral("session_not_found"),
                                         QStringLiteral("session_expired"),
                                         QStringLiteral("refresh_token_not_found"),
                                         QStringLiteral("refresh_token_already_used"),
                                         QStringLiteral("bad_jwt"),
                                         QStringLiteral("no_authorization")};
        if (credentials.contains(code)) {
            return key::credentials;
        }
        if (exists.contains(code)) {
            return key::exists;
        }
        if (session.contains(code)) {
            return key::session;
        }
        return nullptr;
    }
    if (error.source() == supabase::ErrorSource::Storage) {
        const int status = error.effectiveStatus();
        if (status == 404 || code == QLatin1String("NoSuchKey") || code == QLatin1String("not_found")) {
            return key::fileNotFound;
        }
        if (status == 403) {
            return key::permission;
        }
        return nullptr;
    }
    if (code == QLatin1String("42501")) {
        return key::permission;
    }
    if (code == QLatin1String("23505")) {
        return key::exists;
    }
    if (code == QLatin1String("PGRST116")) {
        return key::recordNotFound;
    }
    if (code == QLatin1String("PGRST301") || code == QLatin1String("PGRST302") || code == QLatin1String("PGRST303")) {
        return key::session;
    }
    if (code == QLatin1String("57014")) {
        return key::timeout;
    }
    // The prefixes cover whole groups of codes, so this has to stay below the exact check for
    // 23505, which would otherwise be reported as not saved.
    if (code.startsWith(QLatin1String("23")) || code.startsWith(QLatin1String("22"))) {
        return key::notSaved;
    }
    return nullptr;
}

} // namespace

// Lower case is used only for matching; a raw text that ends up being shown keeps its own
// capitals.
QString friendlyErrorText(const QString &rawMessage, const QString &languageCode) {
    const AppLocalizations &texts = textsFor(languageCode);
    const QString normalized = normalizeWhitespace(rawMessage);
    if (normalized.isEmpty()) {
        return texts.text(QLatin1String(key::neutral));
    }
    if (const char *rule = ruleForWords(normalized.toLower())) {
        return texts.text(QLatin1String(rule));
    }
    return readableOrNeutral(normalized, texts);
}

QString friendlyErrorText(std::exception_ptr error, const QString &languageCode) {
    const AppLocalizations &texts = textsFor(languageCode);
    // Unwrapping comes first, so that the types below are compared with the real cause and not
    // with a wrapper. The null check after it is required: std::rethrow_exception must not be
    // given a null pointer.
    error = rootCause(error);
    if (!error) {
        return texts.text(QLatin1String(key::neutral));
    }
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. C++ takes the first
        // handler that fits, so std::exception and the catch-all have to stay last.
        std::rethrow_exception(error);
    } catch (const supabase::TimeoutException &) {
        return texts.text(QLatin1String(key::timeout));
    } catch (const supabase::TransportException &) {
        return texts.text(QLatin1String(key::network));
    } catch (const supabase::BackendException &e) {
        if (const char *rule = ruleForBackendCode(e)) {
            return texts.text(QLatin1String(rule));
        }
        // A procedure's own refusal is its sentence for the user, whatever words it uses.
        if (e.code() == QLatin1String("P0001")) {
            // This skips the word rules on purpose: a refusal such as "This session is full" would
            // otherwise be shown as an expired login. Length and braces are still checked.
            const QString normalized = normalizeWhitespace(e.message());
            return normalized.isEmpty() ? texts.text(QLatin1String(key::neutral))
                                        : readableOrNeutral(normalized, texts);
        }
        return friendlyErrorText(e.message(), languageCode);
    } catch (const AppException &e) {
        if (!e.code().isEmpty()) {
            const QString codeKey = QStringLiteral("errorCode_") + e.code();
            const QString text = texts.text(codeKey);
            // Getting the key back is taken to mean that the catalogue has no text for this code;
            // the message then decides instead.
            if (text != codeKey) {
                return text;
            }
        }
        return friendlyErrorText(e.message(), languageCode);
    } catch (const std::exception &e) {
        return friendlyErrorText(QString::fromUtf8(e.what()), languageCode);
    } catch (...) {
        return texts.text(QLatin1String(key::neutral));
    }
}

} // namespace quorvel::widgets
