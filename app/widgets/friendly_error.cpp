#include "widgets/friendly_error.h"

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

bool containsAny(const QString &lower, std::initializer_list<const char *> needles) {
    for (const char *needle : needles) {
        if (lower.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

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

} // namespace

QString friendlyErrorText(const QString &rawMessage, const QString &languageCode) {
    const bool en = languageCode == QStringLiteral("en");
    const auto pick = [en](const char *english, const char *german) {
        return en ? QString::fromUtf8(english) : QString::fromUtf8(german);
    };
    const QString neutral = pick("The action could not be completed.", "Die Aktion konnte nicht abgeschlossen werden.");

    const QString normalized = normalizeWhitespace(rawMessage);
    if (normalized.isEmpty()) {
        return neutral;
    }
    const QString lower = normalized.toLower();
    if (containsAny(lower, {"invalid login credentials", "invalid credentials", "anmeldedaten"})) {
        return pick("Email or password is incorrect.", "E-Mail oder Passwort ist nicht korrekt.");
    }
    if (containsAny(lower, {"email already", "user already registered", "duplicate key", "unique constraint"})) {
        return pick("This entry already exists.", "Dieser Eintrag existiert bereits.");
    }
    if (containsAny(lower, {"jwt", "session", "refresh token", "not authenticated"})) {
        return pick("Your session has expired. Please sign in again.",
                    "Deine Sitzung ist abgelaufen. Bitte melde dich erneut an.");
    }
    if (containsAny(lower, {"permission denied", "row-level security", "rls", "forbidden"})) {
        return pick("You do not have permission for this action.", "Du hast für diese Aktion keine Berechtigung.");
    }
    if (containsAny(lower, {"network", "connection", "socket", "failed host lookup"})) {
        return pick("Network error. Please check your connection.", "Netzwerkfehler. Bitte prüfe deine Verbindung.");
    }
    if (containsAny(lower, {"timeout", "timed out"})) {
        return pick("The request took too long. Please try again.",
                    "Die Anfrage hat zu lange gedauert. Bitte versuche es erneut.");
    }
    if (lower.contains(QLatin1String("storage")) && lower.contains(QLatin1String("not found"))) {
        return pick("The file was not found.", "Die Datei wurde nicht gefunden.");
    }
    if (containsAny(lower, {"not found", "pgrst116"})) {
        return pick("The record was not found.", "Der Datensatz wurde nicht gefunden.");
    }
    if (containsAny(lower, {"violates", "constraint", "sqlstate", "postgres"})) {
        return pick("The data could not be saved. Please check your input.",
                    "Die Daten konnten nicht gespeichert werden. Bitte prüfe deine Eingaben.");
    }

    const QString text = cleaned(normalized);
    if (text.isEmpty() || text.size() > 180 || text.contains(QLatin1Char('{'))) {
        return neutral;
    }
    return text.size() <= 120 ? text : text.left(117) + QStringLiteral("...");
}

} // namespace quorvel::widgets
