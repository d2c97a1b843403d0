#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace quorvel::test {

// The entries of a ZIP archive in archive order, names as UTF-8; empty when it does not open.
QList<std::pair<QString, QByteArray>> readZipEntries(const QByteArray &archive);

} // namespace quorvel::test
