#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace quorvel::widgets {

// The icons are the glyphs of the Material Icons font bundled in the resources, chosen by their
// names ("check_circle", "sports_soccer"). The font carries one style: a name with a style suffix
// ("tune_outlined", "lock_rounded") draws the glyph of its base name.

// The name -> code point table of a codepoints file: one "name hex" pair a line.
QHash<QString, char32_t> parseMaterialCodepoints(QByteArrayView text);

// The code point of name (a style suffix dropped when only the base name is known); 0 when the
// font has no such icon.
char32_t materialIconCodepoint(const QString &name);

// The bundled icon font at the given pixel size; it never falls back to another font.
QFont materialIconFont(qreal pixelSize);

// Paints the glyph of name centred into box (its shorter side is the glyph's size). An unknown
// name draws the "help_outline" glyph, so that a typo shows instead of leaving a gap.
void paintIcon(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour);

// The glyph as a pixmap of size x size logical pixels; cached per name, colour, size and ratio.
QPixmap iconPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio = 2.0);

// The glyph as an icon for buttons and actions, with a faded disabled state.
QIcon icon(const QString &name, const QColor &colour, int size = 24);

} // namespace quorvel::widgets
