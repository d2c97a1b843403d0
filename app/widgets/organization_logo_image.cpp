/*
 * Shows the logo that the branding cache holds for one organisation key, or a fallback widget in
 * its place. setSource() first shows what the cache has and then starts a load; the cache's
 * changed signal leads back to refresh(), which swaps the image and toggles the fallback. The
 * scaled pixmap is built on painting and dropped when the image or the size changes.
 */
#include "widgets/organization_logo_image.h"

#include "services/branding/organization_branding_cache.h"
#include "utils/fire_and_forget.h"

#include <QPainter>

namespace quorvel::widgets {

OrganizationLogoImage::OrganizationLogoImage(OrganizationBrandingCache *cache, QSize size, int margin,
                                             QWidget *fallback, QWidget *parent)
    : QWidget(parent), _cache(cache), _margin(margin), _fallback(fallback) {
    setObjectName(QStringLiteral("organizationLogoImage"));
    setFixedSize(size);
    if (_fallback) {
        _fallback->setParent(this);
        _fallback->setGeometry(rect());
    }
    if (_cache) {
        // _key is stored as it was given, so it is normalised here before being compared with the
        // signal's key; changes to other organisations are ignored.
        connect(_cache, &OrganizationBrandingCache::changed, this, [this](const QString &key) {
            if (key == OrganizationBrandingCache::normalizeKey(_key)) {
                refresh();
            }
        });
    }
}

void OrganizationLogoImage::setSource(const QString &organizationKey, const std::optional<QString> &logoReference) {
    // _sourceSet lets the first call through even if its arguments equal the members' initial
    // values; otherwise neither refresh() nor the load would run.
    if (_sourceSet && organizationKey == _key && logoReference == _reference) {
        return;
    }
    _sourceSet = true;
    _key = organizationKey;
    _reference = logoReference;
    refresh();
    if (_cache) {
        fireAndForget(_cache->ensureLoaded(_key, _reference), QStringLiteral("OrganizationLogoImage"),
                      QStringLiteral("logo load"));
    }
}

void OrganizationLogoImage::refresh() {
    const std::optional<QImage> image = _cache ? _cache->providerFor(_key) : std::nullopt;
    // The old image stays until the new one is there, so a change never blanks the box.
    if (image) {
        // Copies of a QImage that share their data have the same cache key, so an unchanged
        // picture keeps its scaled pixmap.
        if (image->cacheKey() != _image.cacheKey()) {
            _image = *image;
            _scaled = QPixmap();
        }
    } else {
        _image = QImage();
        _scaled = QPixmap();
    }
    if (_fallback) {
        _fallback->setVisible(_image.isNull());
    }
    update();
}

void OrganizationLogoImage::resizeEvent(QResizeEvent *) {
    if (_fallback) {
        _fallback->setGeometry(rect());
    }
    _scaled = QPixmap();
}

void OrganizationLogoImage::paintEvent(QPaintEvent *) {
    if (_image.isNull()) {
        return;
    }
    const QRect box = rect().adjusted(_margin, _margin, -_margin, -_margin);
    if (box.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (_scaled.isNull()) {
        // Scaled in device pixels to stay sharp. A 48-pixel box with margin 4 leaves 40; at ratio
        // 2 a 200x100 image becomes 80x40, is shown as 40x20 and starts at y = 4 + (40 - 20) / 2 =
        // 14.
        const QSize fitted = _image.size().scaled(box.size() * ratio, Qt::KeepAspectRatio);
        _scaled = QPixmap::fromImage(_image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _scaled.setDevicePixelRatio(ratio);
    }
    const QSizeF shown = QSizeF(_scaled.size()) / ratio;
    const QPointF topLeft(box.x() + (box.width() - shown.width()) / 2.0,
                          box.y() + (box.height() - shown.height()) / 2.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(topLeft, _scaled);
}

} // namespace quorvel::widgets
