/*
 * Draws Material icons by name: the font is registered with Qt once and its family kept, and the
 * icon's name is drawn as text, which the font's ligatures turn into one glyph.
 */
#include "widgets/material_icon.h"

#include <QFontDatabase>
#include <QPainter>

namespace quorvel::widgets {

QString materialIconFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        // A failed load sticks as well: the static is set once, so later calls get the empty
        // family without a retry.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QPixmap materialIconPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    const QString family = materialIconFamily();
    if (family.isEmpty()) {
        return {};
    }
    // Size 24 at ratio 2 gives a 48 x 48 pixel buffer, still painted in 0..24 coordinates.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    return pixmap;
}

} // namespace quorvel::widgets
