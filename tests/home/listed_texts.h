#pragma once

// One text of each item, in the list's order, so a test compares what a list shows or keeps
// (the games' ids, the members' numbers) as one QStringList.

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::test {

// field: a QString member pointer (&Game::id) or a callable that gives the item's text.
template <typename Items, typename Field> QStringList listedTexts(const Items &items, Field field) {
    QStringList out;
    for (const auto &item : items) {
        out << std::invoke(field, item);
    }
    return out;
}

// The items' ids (games, members, tasks), in the list's order.
template <typename Items> QStringList listedIds(const Items &items) {
    return listedTexts(items, [](const auto &item) { return item.id; });
}

} // namespace quorvel::test
