#pragma once

#include "models/unit.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace quorvel {

class UnitIconCache;

namespace widgets {

// A unit's icon: its uploaded image when it has one (through the process's unit icon cache,
// which the composition root installs), else its built-in glyph of the Material Icons font.
class UnitIconHelper {
public:
    // The 21 built-in icons in the order the editor offers them; "icon" stores the name.
    static const QStringList &availableIcons();
    // The glyph's name for a unit's "icon": a built-in name as it is, anything else the fallback
    // (a question mark in a circle).
    static QString getIconData(const QString &iconName);
    static inline const QString kFallbackIcon = QStringLiteral("help_outline");

    static void installCache(UnitIconCache *cache);
    static UnitIconCache *cache();

    static QWidget *buildUnitIcon(const Unit &unit, int size, const QColor &colour, QWidget *parent = nullptr);
    // A rounded square of size with the icon at 0.6 x size; a light blue background by default.
    static QWidget *buildUnitIconContainer(const Unit &unit, int size, std::optional<QColor> background = std::nullopt,
                                           std::optional<QColor> iconColour = std::nullopt, QWidget *parent = nullptr);
    // "unit_<id>_<ms since the epoch>.<extension>" for a new upload.
    static QString generateIconFileName(const QString &unitId, const QString &extension, qint64 nowMillis);
};

// Paints a unit's glyph, and its uploaded image once the cache has it.
class UnitIconView final : public QWidget {
    Q_OBJECT

public:
    UnitIconView(const Unit &unit, int size, const QColor &colour, QWidget *parent = nullptr);
    bool showsImage() const { return !_image.isNull(); }
    // Whether the last load has finished (with or without an image).
    bool loadSettled() const { return _settled; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> loadImage(QString path, QString organizationId);

    QString _glyph;
    QColor _colour;
    QPixmap _image;
    bool _settled = true;
    LifetimeGuard _lifetime;
};

} // namespace widgets
} // namespace quorvel
