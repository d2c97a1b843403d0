#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace quorvel::widgets {

// The kit's line icons, drawn with the painter so that they are crisp at every scale and take
// any colour. Outlined, round caps, in the style of the rest of the kit.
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
    Trophy,
    Gear,
    Share, // three joined dots
    Eye,
    Send,         // a paper plane
    SupportAgent, // a head with a headset
};

// Paints icon into box (a square works best) with strokes in color.
void paintKitIcon(QPainter &painter, KitIcon icon, const QRectF &box, const QColor &color);

QPixmap kitIconPixmap(KitIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon kitIconSet(KitIcon icon, const QColor &color, int size = 24);

} // namespace quorvel::widgets
