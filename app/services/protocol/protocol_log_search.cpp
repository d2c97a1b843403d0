/*
 * Filters protocol entries by free text and compares two loaded states of a protocol. An entry's
 * texts and times are joined into one string, and that string and the query go through the same
 * folding before a plain substring test. protocolLogMatchesNormalizedQuery expects a query that is
 * already folded: a raw "Tor" would find nothing, because the entry's text is lower case by then.
 */
#include "services/protocol/protocol_log_search.h"

#include "models/game_time_calculator.h"

namespace quorvel {

QString protocolClockTime(const Timestamp &time) {
    const QTime local = time.toQDateTime().toLocalTime().time();
    return QStringLiteral("%1:%2")
        .arg(local.hour(), 2, 10, QLatin1Char('0'))
        .arg(local.minute(), 2, 10, QLatin1Char('0'));
}

QString normalizeProtocolSearchText(const QString &text) {
    QString result = text.trimmed().toLower();
    // Single letters first, then the pairs, so pairs that the first steps made fold as well.
    result.replace(QChar(0x00E4), QLatin1Char('a'));
    result.replace(QChar(0x00F6), QLatin1Char('o'));
    result.replace(QChar(0x00FC), QLatin1Char('u'));
    result.replace(QChar(0x00DF), QLatin1String("ss"));
    // The pairs fold in words without an umlaut too: "Bauer" becomes "baur". That does no harm to
    // the match as long as the query takes the same path.
    result.replace(QLatin1String("ae"), QLatin1String("a"));
    result.replace(QLatin1String("oe"), QLatin1String("o"));
    result.replace(QLatin1String("ue"), QLatin1String("u"));
    return result;
}

QString protocolSearchText(const QString &message, const std::optional<QString> &unitName,
                           const std::optional<QString> &reporterName, const QString &clockTime,
                           const std::optional<QString> &matchTime) {
    const QChar blank(QLatin1Char(' '));
    // A missing part still leaves its blanks: "Tor" without unit and reporter at 14:05 gives
    // "Tor", three blanks, then "14:05".
    return message + blank + unitName.value_or(QString()) + blank + reporterName.value_or(QString()) + blank +
           clockTime + blank + matchTime.value_or(QString());
}

bool protocolLogMatchesNormalizedQuery(const Game &game, const GameLog &entry,
                                       const std::optional<QString> &reporterName, const QString &normalizedQuery,
                                       const std::optional<QString> &unitName) {
    // A query of blanks only is trimmed to nothing and ends here too, before any time is worked
    // out.
    if (normalizedQuery.isEmpty()) {
        return true;
    }
    const std::optional<qint64> seconds = GameTimeCalculator::resolveForDisplay(game, entry);
    const std::optional<QString> matchTime =
        seconds ? std::optional<QString>(GameTimeCalculator::format(seconds)) : std::nullopt;
    const QString text =
        protocolSearchText(entry.message, unitName, reporterName, protocolClockTime(entry.occurredAt), matchTime);
    return normalizeProtocolSearchText(text).contains(normalizedQuery);
}

bool protocolLogMatchesSearch(const Game &game, const GameLog &entry, const std::optional<QString> &reporterName,
                              const QString &query, const std::optional<QString> &unitName) {
    return protocolLogMatchesNormalizedQuery(game, entry, reporterName, normalizeProtocolSearchText(query), unitName);
}

bool GameLogSnapshotEquality::logs(const std::vector<GameLog> &a, const std::vector<GameLog> &b) {
    if (&a == &b) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    // GameLog's comparison covers every field; Timestamp's compares the instant and the UTC flag.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

bool GameLogSnapshotEquality::mediaCounts(const ProtocolMediaCounts &a, const ProtocolMediaCounts &b) {
    if (&a == &b) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    // With equal sizes and one value per key, finding each key of a in b with an equal value
    // proves both hashes equal, whatever their iteration order.
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !(other.value() == it.value())) {
            return false;
        }
    }
    return true;
}

} // namespace quorvel
