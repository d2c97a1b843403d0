#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace quorvel::widgets {

// The family of the bundled Material Icons font, registered on first use; empty when it could
// not be loaded.
QString materialIconFamily();

// The glyph of a Material icon by its name ("privacy_tip", "gavel"), drawn through the font's
// ligatures; a null pixmap when the font is missing.
QPixmap materialIconPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 2.0);

} // namespace quorvel::widgets
