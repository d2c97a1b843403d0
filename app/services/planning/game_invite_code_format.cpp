/*
 * Makes random invite codes and brings typed text into the same grouped form. Drawing goes through
 * one overload that takes the source of positions, so grouping is the same for every source. Typed
 * text is normalised, stripped of separators and then cut into groups again.
 */
#include "services/planning/game_invite_code_format.h"

#include <QRandomGenerator>
#include <QStringList>

namespace quorvel {

QString AccessCodeUtils::generateGameInviteCode() {
    return generateGrouped(kGameInviteGroups);
}

QString AccessCodeUtils::generateGrouped(int groups) {
    // The codes admit to a game: they must not be predictable from earlier ones.
    return generateGrouped(groups, [](quint32 bound) { return QRandomGenerator::system()->bounded(bound); });
}

QString AccessCodeUtils::generateGrouped(int groups, const std::function<quint32(quint32)> &draw) {
    QStringList parts;
    const auto size = static_cast<quint32>(kAlphabet.size());
    for (int g = 0; g < groups; ++g) {
        QString part;
        for (int i = 0; i < kGroupLength; ++i) {
            // The remainder keeps the index inside the alphabet even when draw returns a value at
            // or above its bound.
            part.append(kAlphabet.at(static_cast<qsizetype>(draw(size) % size)));
        }
        parts.append(part);
    }
    return parts.join(kSeparator);
}

QString AccessCodeUtils::normalizeTyped(const QString &typed) {
    QString out;
    const QString trimmed = typed.trimmed();
    out.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c == QChar(0x2013) || c == QChar(0x2014) || c == QChar(0x2212)) {
            out.append(kSeparator);
        } else if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

QString AccessCodeUtils::compact(const QString &typed) {
    QString out = normalizeTyped(typed);
    out.remove(kSeparator);
    return out;
}

std::optional<QString> AccessCodeUtils::groupedFromCompact(const QString &typed, int groupLength, int groups) {
    const QString compacted = compact(typed);
    // Widened before multiplying so that large group counts do not overflow int. With 4 and 2, "ab
    // cd-efgh" compacts to the eight characters "abcdefgh" and becomes "abcd-efgh"; seven or nine
    // characters give none.
    if (groupLength <= 0 || groups <= 0 || compacted.size() != qsizetype(groupLength) * groups) {
        return std::nullopt;
    }
    QStringList parts;
    for (int i = 0; i < groups; ++i) {
        parts.append(compacted.mid(qsizetype(i) * groupLength, groupLength));
    }
    return parts.join(kSeparator);
}

} // namespace quorvel
