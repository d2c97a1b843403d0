/*
 * Turns icon names into painted glyphs of the bundled font. A name goes through
 * materialIconCodepoint(), which consults the table parsed from the codepoints resource, and
 * glyphText(), which falls back to the help icon; paintIcon() then draws the character with
 * materialIconFont(). iconPixmap() puts that into a buffer and keeps the result in a cache guarded
 * by a mutex, and icon() pairs two such pixmaps. The table and the font family are loaded on first
 * use and kept for the rest of the run.
 */
#include "widgets/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>

#include <mutex>

namespace quorvel::widgets {

namespace {

const QString kFontResource = QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf");
const QString kCodepointsResource = QStringLiteral(":/assets/fonts/MaterialIcons-Regular.codepoints");
const QString kUnknownIcon = QStringLiteral("help_outline");

// Names newer than the bundled font, drawn with the closest glyph it has.
const QHash<QString, QString> &newerNames() {
    static const QHash<QString, QString> aliases{
        {QStringLiteral("edit_document"), QStringLiteral("drive_file_rename_outline")},
    };
    return aliases;
}

const QHash<QString, char32_t> &bundledCodepoints() {
    // If the resource cannot be opened, the table stays empty for the whole run: every lookup
    // gives 0 and paintIcon() draws nothing.
    static const QHash<QString, char32_t> table = [] {
        QFile file(kCodepointsResource);
        return file.open(QIODevice::ReadOnly) ? parseMaterialCodepoints(file.readAll()) : QHash<QString, char32_t>();
    }();
    return table;
}

QString iconFontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(kFontResource);
        // A failed registration gives id -1 and an empty list, so the family falls back to a font
        // of that name installed on the system.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

QString glyphText(const QString &name) {
    char32_t code = materialIconCodepoint(name);
    if (code == 0) {
        code = materialIconCodepoint(kUnknownIcon);
    }
    // fromUcs4 also handles code points above 0xFFFF, which need two UTF-16 units and would not
    // fit one QChar.
    return code == 0 ? QString() : QString::fromUcs4(&code, 1);
}

} // namespace

QHash<QString, char32_t> parseMaterialCodepoints(QByteArrayView text) {
    QHash<QString, char32_t> table;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype space = trimmed.indexOf(' ');
        // Skips blank lines and lines without a space, where indexOf gives -1. A line "home e88a"
        // has its space at 4 and yields "home" with 0xE88A; a repeated name keeps its last code.
        if (space <= 0) {
            continue;
        }
        bool ok = false;
        const uint code = trimmed.mid(space + 1).trimmed().toUInt(&ok, 16);
        // Only the private-use planes hold icon glyphs; anything else is not a table line.
        if (ok && code >= 0xE000 && code <= 0x10FFFD) {
            table.insert(QString::fromLatin1(trimmed.left(space)), static_cast<char32_t>(code));
        }
    }
    return table;
}

char32_t materialIconCodepoint(const QString &name) {
    const auto &table = bundledCodepoints();
    if (const auto found = table.constFind(name); found != table.cend()) {
        return found.value();
    }
    // The exact name has already missed, so a table entry that itself ends in a style suffix wins
    // over its base name. At most one suffix is dropped.
    QString base = name;
    for (const QLatin1StringView suffix :
         {QLatin1StringView("_outlined"), QLatin1StringView("_rounded"), QLatin1StringView("_sharp")}) {
        if (base.endsWith(suffix)) {
            base.chop(suffix.size());
            break;
        }
    }
    // "edit_document_rounded" becomes "edit_document", then the alias "drive_file_rename_outline",
    // whose code is returned. A base without an alias is looked up as it is.
    return table.value(newerNames().value(base, base), 0);
}

QFont materialIconFont(qreal pixelSize) {
    QFont font(iconFontFamily());
    // Qt accepts only pixel sizes above zero; a box side of 0.3 would round to 0.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void paintIcon(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour) {
    const QString glyph = glyphText(name);
    if (glyph.isEmpty()) {
        return;
    }
    // A 40 x 24 box gives a 24 x 24 square that starts 8 from the box's left edge.
    const qreal side = std::min(box.width(), box.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(box.center());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(side));
    painter.setPen(colour);
    painter.drawText(square, Qt::AlignCenter, glyph);
    painter.restore();
}

QPixmap iconPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio) {
    static std::mutex guard;
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(colour.rgba()).arg(size).arg(devicePixelRatio);
    {
        const std::lock_guard lock(guard);
        if (const auto found = cache.constFind(key); found != cache.cend()) {
            return found.value();
        }
    }
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is shared with the cache and the
        // caller.
        QPainter painter(&pixmap);
        paintIcon(painter, name, QRectF(0, 0, size, size), colour);
    }
    // The lock is not held while painting, so two threads may both render the same key; the later
    // insert replaces an equal picture.
    const std::lock_guard lock(guard);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon icon(const QString &name, const QColor &colour, int size) {
    QIcon set;
    set.addPixmap(iconPixmap(name, colour, size), QIcon::Normal);
    QColor disabled = colour;
    // Sets the alpha outright, whatever alpha the given colour had.
    disabled.setAlphaF(0.38f);
    set.addPixmap(iconPixmap(name, disabled, size), QIcon::Disabled);
    return set;
}

} // namespace quorvel::widgets
