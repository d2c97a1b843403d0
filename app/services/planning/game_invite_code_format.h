#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The form of game invite codes: two groups of four characters joined by "-", drawn from an
// alphabet without the look-alikes I, O, l, 0 and 1; and typed input brought into that form.
class AccessCodeUtils {
public:
    static inline const QString kAlphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    static constexpr int kGroupLength = 4;
    static constexpr int kGameInviteGroups = 2;
    static constexpr QChar kSeparator = QLatin1Char('-');

    AccessCodeUtils() = delete;

    static QString generateGameInviteCode();
    // Each character at a position drawn uniformly from the alphabet by the system's secure source.
    static QString generateGrouped(int groups);
    // The same with another source of positions in [0, bound), for tests.
    static QString generateGrouped(int groups, const std::function<quint32(quint32 bound)> &draw);

    // Trimmed, en dash, em dash and minus sign turned into "-", every white space removed; the
    // letter case stays.
    static QString normalizeTyped(const QString &typed);
    static QString compact(const QString &typed);
    // The compact form cut into groups, or none when its length is not groupLength * groups.
    static std::optional<QString> groupedFromCompact(const QString &typed, int groupLength, int groups);
};

} // namespace quorvel
