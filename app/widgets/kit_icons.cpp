/*
 * Turns the kit's icon enumerators into glyph names and hands those to the icon functions that
 * paint, make a pixmap or build a QIcon. kitIconName is the one place here where an enumerator
 * meets its glyph, and the three drawing functions go through it, so changing a name there changes
 * the icon in each form. Nothing is stored; colour, size and pixel ratio are passed on unchanged.
 */
#include "widgets/kit_icons.h"

#include "widgets/material_icons.h"

namespace quorvel::widgets {

QString kitIconName(KitIcon icon) {
    // There is no default label, so a compiler with switch warnings on reports an enumerator added
    // without a glyph; a default would silence that. The strings must be names the font knows, and
    // several differ from their enumerators: Trophy gives "emoji_events", Gear gives "settings".
    switch (icon) {
    case KitIcon::CheckCircle:
        return QStringLiteral("check_circle_outline");
    case KitIcon::InfoCircle:
        return QStringLiteral("info_outline");
    case KitIcon::ErrorCircle:
        return QStringLiteral("error_outline");
    case KitIcon::Warning:
        return QStringLiteral("warning_amber");
    case KitIcon::Lock:
        return QStringLiteral("lock_outline");
    case KitIcon::Close:
        return QStringLiteral("close");
    case KitIcon::Palette:
        return QStringLiteral("palette");
    case KitIcon::Search:
        return QStringLiteral("search");
    case KitIcon::ArrowBack:
        return QStringLiteral("arrow_back");
    case KitIcon::MoreVertical:
        return QStringLiteral("more_vert");
    case KitIcon::Menu:
        return QStringLiteral("menu");
    case KitIcon::ChevronRight:
        return QStringLiteral("chevron_right");
    case KitIcon::Plus:
        return QStringLiteral("add");
    case KitIcon::Logout:
        return QStringLiteral("logout");
    case KitIcon::Folder:
        return QStringLiteral("folder_open");
    case KitIcon::Calendar:
        return QStringLiteral("calendar_today");
    case KitIcon::Person:
        return QStringLiteral("person_outline");
    case KitIcon::Shield:
        return QStringLiteral("shield");
    case KitIcon::Refresh:
        return QStringLiteral("refresh");
    case KitIcon::Delete:
        return QStringLiteral("delete_outline");
    case KitIcon::SyncAlt:
        return QStringLiteral("sync_alt");
    case KitIcon::CloudDone:
        return QStringLiteral("cloud_done");
    case KitIcon::Microphone:
        return QStringLiteral("mic_none");
    case KitIcon::PhotoCamera:
        return QStringLiteral("photo_camera");
    case KitIcon::Document:
        return QStringLiteral("description");
    case KitIcon::Radio:
        return QStringLiteral("radio");
    case KitIcon::Football:
        return QStringLiteral("sports_soccer");
    case KitIcon::Timer:
        return QStringLiteral("timer");
    case KitIcon::PlayCircle:
        return QStringLiteral("play_circle_outline");
    case KitIcon::OutlinedFlag:
        return QStringLiteral("outlined_flag");
    case KitIcon::Scoreboard:
        return QStringLiteral("scoreboard");
    case KitIcon::Phone:
        return QStringLiteral("phone");
    case KitIcon::Trophy:
        return QStringLiteral("emoji_events");
    case KitIcon::Gear:
        return QStringLiteral("settings");
    case KitIcon::Share:
        return QStringLiteral("share");
    case KitIcon::Eye:
        return QStringLiteral("visibility");
    case KitIcon::Send:
        return QStringLiteral("send");
    case KitIcon::SupportAgent:
        return QStringLiteral("support_agent");
    case KitIcon::QrCode:
        return QStringLiteral("qr_code");
    case KitIcon::Location:
        return QStringLiteral("location_on");
    }
    // Reached only by a value outside the enumerators, such as an integer cast to KitIcon; the
    // caller then gets a help glyph's name, not an empty string.
    return QStringLiteral("help_outline");
}

void paintKitIcon(QPainter &painter, KitIcon icon, const QRectF &box, const QColor &color) {
    paintIcon(painter, kitIconName(icon), box, color);
}

QPixmap kitIconPixmap(KitIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
    return iconPixmap(kitIconName(icon), color, size, devicePixelRatio);
}

QIcon kitIconSet(KitIcon icon, const QColor &color, int size) {
    // The parameter icon hides the function of the same name, so the call needs the widgets::
    // qualifier; without it the line would try to call the enumerator and not compile.
    return widgets::icon(kitIconName(icon), color, size);
}

} // namespace quorvel::widgets
