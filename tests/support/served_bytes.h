#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::test {

// What a fake download answers for url from its table, with url recorded among the asked ones;
// none for a url the table lacks.
inline std::optional<QByteArray> servedBytes(const QHash<QString, QByteArray> &table, const QString &url,
                                             QStringList &asked) {
    asked << url;
    if (!table.contains(url)) {
        return std::nullopt;
    }
    return table.value(url);
}

} // namespace quorvel::test
