#include "widgets/kit_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quorvel::widgets {

void paintKitIcon(QPainter &p, KitIcon icon, const QRectF &box, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Icons are designed on a 24 grid.
    const qreal s = std::min(box.width(), box.height()) / 24.0;
    p.translate(box.center().x() - 12 * s, box.center().y() - 12 * s);
    p.scale(s, s);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(3, 3, 18, 18);
    switch (icon) {
    case KitIcon::CheckCircle:
        p.drawEllipse(circle);
        p.drawPolyline(QPolygonF({QPointF(8, 12.2), QPointF(10.8, 15), QPointF(16.2, 9.4)}));
        break;
    case KitIcon::InfoCircle:
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 7.8), 1.25, 1.25);
        break;
    case KitIcon::ErrorCircle:
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 16.3), 1.25, 1.25);
        break;
    case KitIcon::Warning: {
        QPainterPath tri;
        tri.moveTo(12, 3.5);
        tri.lineTo(21.5, 20);
        tri.lineTo(2.5, 20);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        break;
    }
    case KitIcon::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2.5, 2.5);
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        p.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
        break;
    case KitIcon::Close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case KitIcon::Palette: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.cubicTo(6.5, 3, 3, 7, 3, 12);
        path.cubicTo(3, 17, 7, 21, 12, 21);
        path.cubicTo(13.5, 21, 14, 20, 13.5, 18.8);
        path.cubicTo(12.8, 17.2, 13.8, 15.8, 15.5, 15.8);
        path.lineTo(17.5, 15.8);
        path.cubicTo(19.7, 15.8, 21, 14.2, 21, 12);
        path.cubicTo(21, 7, 17, 3, 12, 3);
        p.drawPath(path);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (const QPointF &dot : {QPointF(7.5, 11), QPointF(10, 7.3), QPointF(14.5, 7.3), QPointF(17, 10.8)}) {
            p.drawEllipse(dot, 1.3, 1.3);
        }
        break;
    }
    case KitIcon::Search:
        p.drawEllipse(QRectF(4, 4, 13, 13));
        p.drawLine(QPointF(15.2, 15.2), QPointF(20, 20));
        break;
    case KitIcon::ArrowBack:
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case KitIcon::MoreVertical:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (qreal y : {5.5, 12.0, 18.5}) {
            p.drawEllipse(QPointF(12, y), 1.8, 1.8);
        }
        break;
    case KitIcon::Menu:
        for (qreal y : {6.5, 12.0, 17.5}) {
            p.drawLine(QPointF(4, y), QPointF(20, y));
        }
        break;
    case KitIcon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case KitIcon::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case KitIcon::Logout:
        p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(5, 4), QPointF(5, 20), QPointF(10, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case KitIcon::Folder: {
        QPainterPath path;
        path.moveTo(3, 7);
        path.lineTo(3, 18.5);
        path.quadTo(3, 20, 4.5, 20);
        path.lineTo(19.5, 20);
        path.quadTo(21, 20, 21, 18.5);
        path.lineTo(21, 9.5);
        path.quadTo(21, 8, 19.5, 8);
        path.lineTo(12, 8);
        path.lineTo(10, 5);
        path.lineTo(4.5, 5);
        path.quadTo(3, 5, 3, 7);
        p.drawPath(path);
        break;
    }
    case KitIcon::Calendar:
        p.drawRoundedRect(QRectF(4, 5.5, 16, 15), 2.5, 2.5);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
        p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
        break;
    case KitIcon::Person:
        p.drawEllipse(QRectF(8, 3.5, 8, 8));
        p.drawArc(QRectF(4.5, 13.5, 15, 13), 0, 180 * 16);
        break;
    case KitIcon::Shield: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(19.5, 6);
        path.lineTo(19.5, 11.5);
        path.cubicTo(19.5, 16, 16.3, 19.5, 12, 21);
        path.cubicTo(7.7, 19.5, 4.5, 16, 4.5, 11.5);
        path.lineTo(4.5, 6);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case KitIcon::Refresh:
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15.2, 2.8), QPointF(16.1, 6.3), QPointF(12.6, 7.4)}));
        break;
    case KitIcon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.8), QPointF(14.5, 3.8), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    case KitIcon::SyncAlt:
        p.drawLine(QPointF(4, 8.5), QPointF(19, 8.5));
        p.drawPolyline(QPolygonF({QPointF(15.5, 5), QPointF(19, 8.5), QPointF(15.5, 12)}));
        p.drawLine(QPointF(20, 15.5), QPointF(5, 15.5));
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(5, 15.5), QPointF(8.5, 19)}));
        break;
    case KitIcon::CloudDone: {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(3.5, 19, 2.5, 14, 6, 12.8);
        cloud.cubicTo(6.3, 8, 12.5, 6, 15, 10);
        cloud.cubicTo(19.5, 9.3, 22, 14, 19.5, 17.2);
        cloud.cubicTo(18.8, 18.4, 18, 19, 17, 19);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawPolyline(QPolygonF({QPointF(9, 14.8), QPointF(11.2, 17), QPointF(15.2, 13)}));
        break;
    }
    case KitIcon::Microphone:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.drawArc(QRectF(5.5, 6.5, 13, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17.5), QPointF(12, 21));
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
        break;
    case KitIcon::PhotoCamera:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(9.5, 4.5), QPointF(14.5, 4.5), QPointF(16, 7)}));
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        break;
    case KitIcon::Document: {
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
        p.drawLine(QPointF(9, 16.5), QPointF(16, 16.5));
        break;
    }
    case KitIcon::Radio:
        p.drawRoundedRect(QRectF(7, 8, 10, 13.5), 2, 2);
        p.drawLine(QPointF(14.5, 8), QPointF(14.5, 2.5));
        p.drawLine(QPointF(9.5, 12), QPointF(14.5, 12));
        p.drawEllipse(QPointF(12, 17), 1.8, 1.8);
        break;
    case KitIcon::Football: {
        p.drawEllipse(circle);
        QPolygonF patch;
        for (int i = 0; i < 5; ++i) {
            const qreal angle = (-90 + i * 72) * std::numbers::pi / 180.0;
            patch << QPointF(12 + 3.6 * std::cos(angle), 12 + 3.6 * std::sin(angle));
        }
        p.drawPolygon(patch);
        for (const QPointF &corner : patch) {
            p.drawLine(corner, QPointF(12, 12) + (corner - QPointF(12, 12)) * 2.45);
        }
        break;
    }
    case KitIcon::Trophy:
        p.drawPolyline(QPolygonF({QPointF(7, 4), QPointF(17, 4), QPointF(17, 9)}));
        p.drawArc(QRectF(7, 4, 10, 11), 180 * 16, 180 * 16);
        p.drawLine(QPointF(7, 4), QPointF(7, 9.5));
        p.drawArc(QRectF(3.5, 5, 4.5, 5), 90 * 16, 180 * 16);
        p.drawArc(QRectF(16, 5, 4.5, 5), 270 * 16, 180 * 16);
        p.drawLine(QPointF(12, 15), QPointF(12, 18.5));
        p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        break;
    case KitIcon::Gear: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPolygonF teeth;
        for (int i = 0; i < 16; ++i) {
            const qreal angle = (i * 22.5) * std::numbers::pi / 180.0;
            const qreal radius = (i % 2 == 0) ? 8.8 : 6.6;
            teeth << QPointF(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        }
        p.drawPolygon(teeth);
        break;
    }
    case KitIcon::Share:
        p.drawEllipse(QPointF(17.5, 5.5), 2.5, 2.5);
        p.drawEllipse(QPointF(6.5, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(17.5, 18.5), 2.5, 2.5);
        p.drawLine(QPointF(8.7, 10.7), QPointF(15.3, 6.8));
        p.drawLine(QPointF(8.7, 13.3), QPointF(15.3, 17.2));
        break;
    case KitIcon::Eye: {
        QPainterPath lid;
        lid.moveTo(2.5, 12);
        lid.quadTo(12, 2.5, 21.5, 12);
        lid.quadTo(12, 21.5, 2.5, 12);
        p.drawPath(lid);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case KitIcon::Send: {
        QPainterPath plane;
        plane.moveTo(3, 4);
        plane.lineTo(21, 12);
        plane.lineTo(3, 20);
        plane.lineTo(5.5, 12);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(5.5, 12), QPointF(12, 12));
        break;
    }
    case KitIcon::SupportAgent:
        p.drawEllipse(QPointF(12, 11), 4.5, 4.5);
        p.drawArc(QRectF(4.5, 3, 15, 15), 20 * 16, 140 * 16);
        p.drawRoundedRect(QRectF(3.5, 9.5, 2.5, 5), 1, 1);
        p.drawRoundedRect(QRectF(18, 9.5, 2.5, 5), 1, 1);
        p.drawLine(QPointF(19.25, 14.5), QPointF(15.5, 17.5));
        p.drawArc(QRectF(5, 16.5, 14, 9), 20 * 16, 140 * 16);
        break;
    }
    p.restore();
}

QPixmap kitIconPixmap(KitIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintKitIcon(painter, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

QIcon kitIconSet(KitIcon icon, const QColor &color, int size) {
    QIcon set;
    set.addPixmap(kitIconPixmap(icon, color, size), QIcon::Normal);
    QColor disabled = color;
    disabled.setAlphaF(0.38f);
    set.addPixmap(kitIconPixmap(icon, disabled, size), QIcon::Disabled);
    return set;
}

} // namespace quorvel::widgets
