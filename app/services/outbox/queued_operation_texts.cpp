#include "services/outbox/queued_operation_texts.h"

namespace quorvel {

namespace {

// Keys are the table's prefix, "_" and the value, so the lookup is exact: a value with another
// spelling simply has no key. A value with characters outside identifiers never names a key.
std::optional<QString> lookup(const AppLocalizations &texts, const QString &prefix, const QString &value) {
    if (value.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : value) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) {
            return std::nullopt;
        }
    }
    const QString key = prefix + u'_' + value;
    const QString text = texts.text(key);
    if (text == key) {
        return std::nullopt;
    }
    return text;
}

} // namespace

QString offlineQueueOperationTitle(const AppLocalizations &texts, const QString &operationType) {
    return lookup(texts, QStringLiteral("offlineQueueOperationTitle"), operationType)
        .value_or(texts.text(QStringLiteral("offlineQueueOperationTitleFallback")));
}

QString offlineQueueEntityLabel(const AppLocalizations &texts, const QString &entityKind) {
    return lookup(texts, QStringLiteral("offlineQueueEntityLabel"), entityKind)
        .value_or(texts.text(QStringLiteral("offlineQueueEntityLabelFallback")));
}

QString offlineQueueFieldLabel(const AppLocalizations &texts, const QString &payloadKey) {
    return lookup(texts, QStringLiteral("offlineQueueFieldLabel"), payloadKey).value_or(payloadKey);
}

QString betaNotificationUnlockedBody(const AppLocalizations &texts, const QString &featureName) {
    // Replaced by hand so that a "%1" inside the feature's name is kept as written.
    QString body = texts.text(QStringLiteral("betaNotificationUnlockedBody"));
    return body.replace(QStringLiteral("%1"), featureName);
}

} // namespace quorvel
