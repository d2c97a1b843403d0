#pragma once

#include <QSet>
#include <QString>

namespace quorvel::test {

// The catalogue keys whose German text is also their English one: words both languages share,
// formats, names, and the texts written into a game's protocol, which stays German.
const QSet<QString> &keysSameInBothLanguages();

} // namespace quorvel::test
