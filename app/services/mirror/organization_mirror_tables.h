#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

// Which rows of a mirrored table belong to an organisation: those whose filter column is the
// organisation id, every row the backend returns (global), or those whose filter column is one
// of the ids an earlier table of the same run produced.
enum class OrganizationMirrorScope {
    organization,
    game,
    role,
    member,
    stadiumMap,
    position,
    gameLog,
    chatMessage,
    radioLayout,
    global,
};

// "OrganizationMirrorScope." followed by the value's name.
QString toString(OrganizationMirrorScope scope);

struct OrganizationMirrorTable {
    const char *table;
    OrganizationMirrorScope scope;
    const char *filterColumn;
    const char *orderColumn;
    bool optional;
    // What the copy selects: every column, except where the backend grants only named ones.
    const char *columns = "*";

    QString name() const { return QString::fromLatin1(table); }
    QString selectColumns() const { return QString::fromLatin1(columns); }
};

inline constexpr int kMirroredTableCount = 43;

// In mirror order: every table that depends on another table's ids comes after it.
extern const std::array<OrganizationMirrorTable, kMirroredTableCount> mirroredTables;

// The scope whose ids a table's rows provide, if any.
std::optional<OrganizationMirrorScope> providedScope(const QString &table);

// Whether the backend deletes the table's rows softly: every mirrored table keeps tombstones
// (sync_deleted_at set), so a live read leaves them out.
bool deletesSoftly(const QString &table);

} // namespace quorvel
