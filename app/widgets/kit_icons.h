#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace quorvel::widgets {

// The kit's common icons under short names; each is a glyph of the icon font (material_icons.h).
// New code names the glyph itself with icon(name, colour, size).
enum class KitIcon {
    CheckCircle,
    InfoCircle,
    ErrorCircle,
    Warning,
    Lock,
    Close,
    Palette,
    Search,
    ArrowBack,
    MoreVertical,
    Menu,
    ChevronRight,
    Plus,
    Logout,
    Folder,
    Calendar,
    Person,
    Shield,
    Refresh,   // a circular arrow
    Delete,    // a bin
    SyncAlt,   // two opposite arrows
    CloudDone, // a cloud with a check
    Microphone,
    PhotoCamera,
    Document,
    Radio,
    Football,
    Timer,
    PlayCircle,
    OutlinedFlag,
    Scoreboard,
    Phone,
    Trophy,
    Gear,
    Share, // three joined dots
    Eye,
    Send,         // a paper plane
    SupportAgent, // a head with a headset
    QrCode,
    Location, // a map pin
};

// The font's glyph name of icon.
QString kitIconName(KitIcon icon);

// Paints icon into box (a square works best) in color.
void paintKitIcon(QPainter &painter, KitIcon icon, const QRectF &box, const QColor &color);

QPixmap kitIconPixmap(KitIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon kitIconSet(KitIcon icon, const QColor &color, int size = 24);

} // namespace quorvel::widgets
