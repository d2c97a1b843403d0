#pragma once

#include "models/stadium_location.h"

#include <QColor>
#include <QList>
#include <QString>

namespace quorvel::stadium {

// In which games a position is used; any stored text other than "home" and "away" reads as both.
enum class PositionTag { home, away, both };

PositionTag positionTagFromValue(const QString &value);
QString positionTagValue(PositionTag tag);
// The tag's label in the active language.
QString positionTagLabel(PositionTag tag);
QString getPositionTagLabelFromValue(const QString &value);
QString getPositionTagLabel(const StadiumLocation &position);
// The colour of the tag's chip.
QColor positionTagColor(PositionTag tag);

// The colours a position can be given, in the order the pages offer them.
const QList<QColor> &positionColors();
// A new position starts in the brand navy, which is not one of the offered colours.
QColor positionStartColor();

// The stored form of a colour: "#" and six upper-case hexadecimal digits; the alpha is dropped.
QString colorToHex(const QColor &color);
// A position's stored colour as a colour (opaque for six digits).
QColor positionColor(const StadiumLocation &position);

// The home map shows the positions not tagged "away".
QList<StadiumLocation> positionsForHomeMap(const QList<StadiumLocation> &positions);

} // namespace quorvel::stadium
