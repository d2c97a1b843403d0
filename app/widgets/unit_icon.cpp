/*
 * Gives a unit a widget that shows its uploaded image or, without one, a built-in glyph. The
 * helper's factories create a UnitIconView, which begins with the glyph and starts a coroutine
 * when the unit's address yields a bucket path and a cache is installed. Once the bytes decode,
 * the image takes the glyph's place at the next paint; otherwise the glyph stays. Views look for
 * the process-wide cache when they are constructed and do not try again, so it has to be installed
 * before them.
 */
#include "widgets/unit_icon.h"

#include "services/repositories/unit_catalogue_icon_cache.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace quorvel::widgets {

namespace {

// Not owned: nothing here deletes it, so whoever installs it keeps it alive while views use it.
// Null means that new views show glyphs only.
UnitIconCache *gUnitIconCache = nullptr;

} // namespace

const QStringList &UnitIconHelper::availableIcons() {
    static const QStringList names{QStringLiteral("sports_soccer"),
                                   QStringLiteral("local_fire_department"),
                                   QStringLiteral("security"),
                                   QStringLiteral("local_police"),
                                   QStringLiteral("local_hospital"),
                                   QStringLiteral("medical_services"),
                                   QStringLiteral("restaurant"),
                                   QStringLiteral("cleaning_services"),
                                   QStringLiteral("construction"),
                                   QStringLiteral("support_agent"),
                                   QStringLiteral("directions_car"),
                                   QStringLiteral("camera_alt"),
                                   QStringLiteral("mic"),
                                   QStringLiteral("campaign"),
                                   QStringLiteral("tv"),
                                   QStringLiteral("people"),
                                   QStringLiteral("home"),
                                   QStringLiteral("group"),
                                   QStringLiteral("sports"),
                                   QStringLiteral("emoji_events"),
                                   QStringLiteral("celebration")};
    return names;
}

// The comparison is exact and case-sensitive: "mic" stays "mic", while "Mic" or an empty name
// becomes "help_outline".
QString UnitIconHelper::getIconData(const QString &iconName) {
    return availableIcons().contains(iconName) ? iconName : kFallbackIcon;
}

void UnitIconHelper::installCache(UnitIconCache *cache) {
    gUnitIconCache = cache;
}

UnitIconCache *UnitIconHelper::cache() {
    return gUnitIconCache;
}

QWidget *UnitIconHelper::buildUnitIcon(const Unit &unit, int size, const QColor &colour, QWidget *parent) {
    return new UnitIconView(unit, size, colour, parent);
}

QWidget *UnitIconHelper::buildUnitIconContainer(const Unit &unit, int size, std::optional<QColor> background,
                                                std::optional<QColor> iconColour, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("unit_icon_container"));
    box->setFixedSize(size, size);
    box->setAttribute(Qt::WA_StyledBackground);
    if (background) {
        // The caller's fill (a unit's own colour, say); the sheet draws the default tint and the corners.
        box->setStyleSheet(QStringLiteral("#unit_icon_container { background: rgba(%1, %2, %3, %4); }")
                               .arg(background->red())
                               .arg(background->green())
                               .arg(background->blue())
                               .arg(background->alpha()));
    }
    auto *line = widgets::newLayout<QHBoxLayout>(box, {0, 0, 0, 0});
    const QColor glyph = iconColour.value_or(box->palette().color(QPalette::WindowText));
    // The cast drops the fraction: a box of 40 holds an icon of 24, one of 36 an icon of 21 (from
    // 21.6).
    line->addWidget(buildUnitIcon(unit, int(size * 0.6), glyph, box), 0, Qt::AlignCenter);
    return box;
}

// The extension is passed without its dot: id "a7", "png" and 1000 give "unit_a7_1000.png".
QString UnitIconHelper::generateIconFileName(const QString &unitId, const QString &extension, qint64 nowMillis) {
    return QStringLiteral("unit_") + unitId + QLatin1Char('_') + QString::number(nowMillis) + QLatin1Char('.') +
           extension;
}

// Copies what painting needs, so the unit may go away after the call. Without a usable path or a
// cache, _settled keeps its initial true, and loadSettled() reports a finished load from the
// start.
UnitIconView::UnitIconView(const Unit &unit, int size, const QColor &colour, QWidget *parent)
    : QWidget(parent), _glyph(UnitIconHelper::getIconData(unit.icon)), _colour(colour) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString address = unit.iconUrl.value_or(QString());
    const std::optional<QString> path = UnitIconCache::normalizeToImagesBucketPath(address);
    if (!path) {
        // A unit without an address is the normal case and is not logged; only an address that is
        // present but refused is.
        if (!address.trimmed().isEmpty()) {
            appLog(QStringLiteral("[units][icon] non-images icon url skipped unitId=%1 url=%2").arg(unit.id, address));
        }
        return;
    }
    if (UnitIconHelper::cache()) {
        // Cleared before the start: a QCoro task runs at once up to its first suspension, so a
        // load that finishes immediately would otherwise have its true overwritten.
        _settled = false;
        fireAndForget(loadImage(*path, unit.organizationId), QStringLiteral("units"), QStringLiteral("unit icon"));
    }
}

// The texts are taken by value because the coroutine's frame outlives the constructor's local
// variables.
QCoro::Task<void> UnitIconView::loadImage(QString path, QString organizationId) {
    UnitIconCache *cache = UnitIconHelper::cache();
    // The view can be deleted while the bytes are on their way, so the wait is tied to its
    // lifetime token before any member is touched again.
    auto alive = _lifetime.token();
    auto loading = guarded(alive, cache->loadIconBytes(path, organizationId));
    const std::optional<QByteArray> bytes = co_await loading;
    // Set whatever came back, so missing or undecodable bytes also count as settled.
    _settled = true;
    if (bytes && !bytes->isEmpty()) {
        QImage image;
        if (image.loadFromData(*bytes)) {
            // Scales in device pixels to cover the square, then cuts out the middle. At size 40
            // and ratio 2 the target is 80 x 80; an image of 200 x 100 becomes 160 x 80 and is
            // copied from x = 40. Setting the ratio on the pixmap afterwards makes it count as 40
            // x 40 again, still sharp.
            const qreal ratio = devicePixelRatioF();
            const QSize target = size() * ratio;
            QImage covered = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            covered = covered.copy((covered.width() - target.width()) / 2, (covered.height() - target.height()) / 2,
                                   target.width(), target.height());
            _image = QPixmap::fromImage(covered);
            _image.setDevicePixelRatio(ratio);
        }
    }
    update();
}

void UnitIconView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The image replaces the glyph entirely, so the two are not painted over each other where an
    // image is transparent.
    if (!_image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        painter.setClipPath(clip);
        painter.drawPixmap(rect(), _image);
        return;
    }
    paintIcon(painter, _glyph, QRectF(rect()), _colour);
}

} // namespace quorvel::widgets
