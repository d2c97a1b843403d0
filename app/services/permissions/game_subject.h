#pragma once

#include "services/permissions/rulebook.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::rights {

// Who asks about one game: the member's keys as the server's snapshot has them and the guest keys
// the game's guest map grants (a key set to false grants nothing).
Subject gameSubject(const QStringList &roleKeys, const std::optional<QMap<QString, bool>> &guest);

} // namespace quorvel::rights
