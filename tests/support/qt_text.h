#pragma once

// The backend tests seed and read with std::string; the services they drive take QString.

#include <QString>
#include <QUuid>

#include <string>

namespace quorvel::test {

inline QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// A fresh row id in the form the application gives its rows.
inline QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace quorvel::test
