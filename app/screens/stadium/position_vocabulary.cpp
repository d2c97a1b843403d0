/*
 * Converts a position's stored tag text to a PositionTag, and the tag to its text, label or
 * colour, and supplies the colours used for positions. Label lookups from a position or raw text
 * go through positionTagFromValue first, so unknown text gets the same label as "both". Nothing
 * here keeps changing state; the one static is the colour list.
 */
#include "screens/stadium/position_vocabulary.h"

#include "theme/app_colors.h"
#include "widgets/kit_environment.h"

namespace quorvel::stadium {

PositionTag positionTagFromValue(const QString &value) {
    if (value == QLatin1String("home")) {
        return PositionTag::home;
    }
    if (value == QLatin1String("away")) {
        return PositionTag::away;
    }
    return PositionTag::both;
}

QString positionTagValue(PositionTag tag) {
    switch (tag) {
    case PositionTag::home:
        return QStringLiteral("home");
    case PositionTag::away:
        return QStringLiteral("away");
    // This case leaves the switch and shares the final return, so every path yields a value.
    case PositionTag::both:
        break;
    }
    return QStringLiteral("both");
}

QString positionTagLabel(PositionTag tag) {
    switch (tag) {
    case PositionTag::home:
        return widgets::kitText("stadiumTagHome");
    case PositionTag::away:
        return widgets::kitText("stadiumTagAway");
    case PositionTag::both:
        break;
    }
    return widgets::kitText("stadiumTagBoth");
}

QString getPositionTagLabelFromValue(const QString &value) {
    return positionTagLabel(positionTagFromValue(value));
}

QString getPositionTagLabel(const StadiumLocation &position) {
    return getPositionTagLabelFromValue(position.positionTag);
}

QColor positionTagColor(PositionTag tag) {
    switch (tag) {
    case PositionTag::home:
        return QColor(theme::AppColors::focusRing);
    case PositionTag::away:
        return QColor(theme::AppColors::queued);
    case PositionTag::both:
        break;
    }
    return QColor(theme::AppColors::successMark);
}

const QList<QColor> &positionColors() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        // The colours a member can give a position: stored on the position as its data.
        for (const QRgb rgb :
             {0x1976D2u, 0xD32F2Fu, 0x388E3Cu, 0xF57C00u, 0x7B1FA2u, 0x0097A7u, 0xFBC02Du, 0xE91E63u, 0x5D4037u,
              0x455A64u, 0x00897Bu, 0xFF6F00u, 0x4A148Cu, 0xC62828u, 0x1B5E20u, 0x01579Bu, 0x263238u, 0x757575u}) {
            // fromRgb ignores the top byte and makes the colour opaque. These values have a zero
            // top byte, which fromRgba would read as fully transparent.
            list.append(QColor::fromRgb(rgb));
        }
        return list;
    }();
    return colors;
}

QColor positionStartColor() {
    return QColor(theme::AppColors::brand);
}

QString colorToHex(const QColor &color) {
    // The mask removes the alpha and the width of 6 keeps leading zeros: 0xFF0097A7 becomes
    // 0x0097A7 and then "#0097A7", not "#97A7".
    return QLatin1Char('#') + QStringLiteral("%1").arg(color.rgba() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QColor positionColor(const StadiumLocation &position) {
    return QColor::fromRgba(position.getColorFromHex());
}

QList<StadiumLocation> positionsForHomeMap(const QList<StadiumLocation> &positions) {
    QList<StadiumLocation> shown;
    for (const StadiumLocation &position : positions) {
        // Compares the stored text itself, so an empty or unknown tag stays on the home map, as
        // "both" does. The order is kept.
        if (position.positionTag != QLatin1String("away")) {
            shown.append(position);
        }
    }
    return shown;
}

} // namespace quorvel::stadium
