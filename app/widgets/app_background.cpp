/*
 * Keeps the user's choice of application background and paints it behind the content. A stored id
 * is turned into a variant through a table; the service holds the selected variant and emits
 * changed, on which AppBackground::refresh drops its cached picture and the next paint builds a
 * new one. The pictures are drawn from the variant's accent colour, with a line pattern that
 * ModernHeaderPattern also paints as a widget of its own. The service instance and the banner
 * factory are process-wide and are looked up when an AppBackground is constructed, so they must be
 * set before that. App icons are resolved from a stored id by the same lookup.
 */
#include "widgets/app_background.h"

#include "platform/preferences_store.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/styled_box.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace quorvel::widgets {

namespace {

// The variant stored under id in infos, or fallback for no id or an unknown one.
template <typename Infos, typename Variant>
Variant backgroundVariantWithId(const Infos &infos, const std::optional<QString> &id, Variant fallback) {
    if (id) {
        for (const auto &info : infos) {
            if (info.id == *id) {
                return info.variant;
            }
        }
    }
    return fallback;
}

} // namespace

using theme::AppColors::brand;

// backgroundInfo uses the enum value as an index, so the entries must stand in the enum's order,
// one for each variant. The ids are what setBackground stores: renaming one makes earlier choices
// fall back to standard. The list is built once, so references into it stay valid.
const QList<AppBackgroundInfo> &appBackgroundVariants() {
    static const QList<AppBackgroundInfo> variants{
        {AppBackgroundVariant::standard, QStringLiteral("standard"), QString(), theme::AppColors::brand,
         QStringLiteral("Standard"), QStringLiteral("Standard")},
        {AppBackgroundVariant::common, QStringLiteral("common"),
         QStringLiteral("assets/background/app_background_common.png"), theme::AppColors::disabledBrandFill,
         QStringLiteral("Light blue"), QStringLiteral("Hellblau")},
        {AppBackgroundVariant::blue, QStringLiteral("blue"),
         QStringLiteral("assets/background/app_background_blue.png"), theme::AppColors::focusRing,
         QStringLiteral("Blue"), QStringLiteral("Blau")},
        {AppBackgroundVariant::green, QStringLiteral("green"),
         QStringLiteral("assets/background/app_background_green.png"), theme::AppColors::successMark,
         QStringLiteral("Green"), QStringLiteral("Grün")},
        {AppBackgroundVariant::yellow, QStringLiteral("yellow"),
         QStringLiteral("assets/background/app_background_yellow.png"), theme::AppColors::backdropYellow,
         QStringLiteral("Yellow"), QStringLiteral("Gelb")},
        {AppBackgroundVariant::red, QStringLiteral("red"), QStringLiteral("assets/background/app_background_red.png"),
         theme::AppColors::dangerAction, QStringLiteral("Red"), QStringLiteral("Rot")},
        {AppBackgroundVariant::magenta, QStringLiteral("magenta"),
         QStringLiteral("assets/background/app_background_magenta.png"), theme::AppColors::backdropMagenta,
         QStringLiteral("Magenta"), QStringLiteral("Magenta")},
    };
    return variants;
}

const AppBackgroundInfo &backgroundInfo(AppBackgroundVariant variant) {
    return appBackgroundVariants().at(static_cast<int>(variant));
}

AppBackgroundVariant backgroundById(const std::optional<QString> &id) {
    return backgroundVariantWithId(appBackgroundVariants(), id, AppBackgroundVariant::standard);
}

// Standard, common and blue share the brand colour, although common and blue have accents of their
// own in the table; those serve the picture only.
QColor listAccentFor(AppBackgroundVariant variant) {
    switch (variant) {
    case AppBackgroundVariant::green:
    case AppBackgroundVariant::yellow:
    case AppBackgroundVariant::red:
    case AppBackgroundVariant::magenta:
        return QColor::fromRgba(backgroundInfo(variant).accent);
    default:
        return QColor::fromRgba(brand);
    }
}

AppBackgroundService::AppBackgroundService(PreferencesStore &prefs, QObject *parent) : QObject(parent), _prefs(prefs) {}

namespace {
// A plain pointer without ownership. It is null until setInstance is called, and AppBackground
// accepts that by showing standard.
AppBackgroundService *g_backgroundInstance = nullptr;
}

AppBackgroundService *AppBackgroundService::current() {
    return g_backgroundInstance;
}

void AppBackgroundService::setInstance(AppBackgroundService *instance) {
    g_backgroundInstance = instance;
}

// The first call reads the store and emits changed; later ones return the remembered variant.
// There is no co_await inside, so with QCoro's eagerly started tasks the signal is sent before the
// caller gets the task back.
QCoro::Task<AppBackgroundVariant> AppBackgroundService::getCurrentBackground() {
    if (_loaded) {
        co_return _selected;
    }
    std::optional<QString> stored;
    try {
        stored = _prefs.getString(prefsKey);
    } catch (...) {
        stored.reset(); // a value of another type counts as none
    }
    _selected = backgroundById(stored);
    // Set before the signal, so that a slot which calls getCurrentBackground again gets the
    // variant at once instead of reading the store and emitting once more.
    _loaded = true;
    emit changed();
    co_return _selected;
}

void AppBackgroundService::setBackground(AppBackgroundVariant variant) {
    // Stored first: if that fails, the exception leaves the selection as it was and no signal is
    // sent.
    if (!_prefs.setString(prefsKey, backgroundInfo(variant).id)) {
        throw AppException("selected_app_background could not be stored");
    }
    // Before the first load _selected says nothing about the store, so even an equal variant must
    // mark the service as loaded and be announced. After that, choosing the same variant again
    // emits nothing.
    if (variant != _selected || !_loaded) {
        _selected = variant;
        _loaded = true;
        emit changed();
    }
}

// Returns a null image for standard, which paintEvent draws itself, and for an empty size.
// Otherwise the layers go from back to front: white, a diagonal wash, three discs and the line
// pattern.
QImage backgroundPicture(AppBackgroundVariant variant, const QSize &size) {
    if (variant == AppBackgroundVariant::standard || size.isEmpty()) {
        return {};
    }
    const QColor accent = QColor::fromRgba(backgroundInfo(variant).accent);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the layers that follow are translucent, so they
    // need an opaque ground.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient wash(0, 0, w, h);
    wash.setColorAt(0, theme::withOpacity(accent, 0.55));
    wash.setColorAt(1, theme::withOpacity(accent.lighter(150), 0.25));
    p.fillRect(image.rect(), wash);
    // Large soft discs give the picture depth without competing with the content.
    const struct {
        // x and y are fractions of the width and height, r of the longer side, and opacity is that
        // of the centre. At 400 by 800 the first disc is centred on (340, 40) with radius 520.
        qreal x, y, r, opacity;
    } discs[] = {{0.85, 0.05, 0.65, 0.55}, {0.05, 0.45, 0.55, 0.35}, {0.7, 0.85, 0.6, 0.45}};
    for (const auto &d : discs) {
        QRadialGradient glow(QPointF(d.x * w, d.y * h), d.r * std::max(w, h));
        glow.setColorAt(0, theme::withOpacity(accent, d.opacity));
        // Fades to the same accent at opacity 0, so the disc has no visible rim and the area
        // beyond the radius stays unchanged.
        glow.setColorAt(1, theme::withOpacity(accent, 0));
        p.fillRect(image.rect(), glow);
    }
    ModernHeaderPattern::paintPattern(p, QRectF(0, 0, w, h), Qt::white);
    return image;
}

namespace {
// Empty until setBannerRegionFactory is called. A function-local static is created on first use,
// so it does not depend on the order in which other statics are initialised.
AppBackground::BannerRegionFactory &bannerFactory() {
    static AppBackground::BannerRegionFactory factory;
    return factory;
}
} // namespace

// Affects only content wrapped from now on; backgrounds that already exist keep the region they
// were built with.
void AppBackground::setBannerRegionFactory(BannerRegionFactory factory) {
    bannerFactory() = std::move(factory);
}

// Without a factory, or for null content, the argument comes back unchanged.
QWidget *AppBackground::wrapInStatusBanners(QWidget *content) {
    const auto &factory = bannerFactory();
    return factory && content ? factory(content) : content;
}

AppBackground::AppBackground(QWidget *content, QWidget *parent, AppBackgroundService *service)
    : QWidget(parent), _service(service ? service : AppBackgroundService::current()), _content(content) {
    setObjectName(QStringLiteral("app_background"));
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    QWidget *region = content;
    if (const auto &factory = bannerFactory(); factory && content) {
        // The factory's widget takes the place of content in the layout.
        region = factory(content);
    }
    if (region) {
        layout->addWidget(region);
    }
    // Without the application's background service (a widget on its own) the standard one shows.
    if (_service) {
        // Connected before the load starts, so that the changed signal sent by the load reaches
        // refresh.
        connect(_service, &AppBackgroundService::changed, this, &AppBackground::refresh);
        if (!_service->isLoaded()) {
            // Shows standard until the stored choice has been read, then switches.
            fireAndForget(_service->getCurrentBackground(), QStringLiteral("AppBackground"),
                          QStringLiteral("stored background"));
        }
    }
    // Needed even without a signal: a service that has already loaded does not emit changed again.
    refresh();
}

void AppBackground::refresh() {
    const AppBackgroundVariant selected = _service ? _service->selected() : AppBackgroundVariant::standard;
    if (_shown != selected) {
        // paintEvent compares only the size of the cached picture, so after a change of variant
        // the old one would go on showing if it were kept.
        _cache = QImage();
    }
    _shown = selected;
    update();
}

void AppBackground::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (_shown == AppBackgroundVariant::standard) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, theme::withOpacity(QColor::fromRgba(brand), 0.05));
        gradient.setColorAt(1, Qt::white);
        p.fillRect(rect(), gradient);
        return;
    }
    // Drawing the picture is costly next to copying it, so it is rebuilt only after a resize or
    // after refresh has cleared it.
    if (_cache.size() != size()) {
        _cache = backgroundPicture(_shown, size());
    }
    p.drawImage(0, 0, _cache);
    // A white veil keeps text readable over the picture.
    QLinearGradient veil(0, 0, 0, height());
    // Turns an opacity into an alpha value: 0.58 gives 147.9, rounded to 148. The veil grows
    // denser toward the bottom.
    const auto whiteAt = [](double opacity) {
        QColor veilColour(theme::AppColors::surface);
        veilColour.setAlpha(qRound(255 * opacity));
        return veilColour;
    };
    veil.setColorAt(0, whiteAt(0.58));
    veil.setColorAt(0.45, whiteAt(0.62));
    veil.setColorAt(1, whiteAt(0.70));
    p.fillRect(rect(), veil);
}

ModernHeaderPattern::ModernHeaderPattern(QColor lineColor, QWidget *parent) : QWidget(parent), _lineColor(lineColor) {
    // Mouse events pass through to the widgets below, as the pattern is mere decoration.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The painter belongs to the caller, so its clip, pen and render hints are saved here and restored
// at the end.
void ModernHeaderPattern::paintPattern(QPainter &p, const QRectF &area, const QColor &lineColor) {
    p.save();
    // The long strokes begin above the area and end below it; without the clip they would run into
    // whatever surrounds it.
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = area.width();
    const qreal h = area.height();
    // Maps fractions to points in the area, and values outside 0 to 1 lie beyond its edges: in an
    // area of 200 by 100 at the origin, (0.65, -0.1) becomes (130, -10).
    const auto at = [&](qreal fx, qreal fy) { return QPointF(area.left() + fx * w, area.top() + fy * h); };
    const auto line = [&](qreal width, double opacity, QPointF a, QPointF b) {
        p.setPen(QPen(theme::withOpacity(lineColor, opacity), width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
    };
    line(1.4, 0.08, at(0.65, -0.1), at(0.15, 1.1));
    line(0.8, 0.10, at(0.1, -0.2), at(0.55, 1.2));
    line(0.8, 0.10, at(0.85, -0.15), at(0.45, 1.15));
    line(0.6, 0.065, at(0.72, 0.08), at(0.88, 0.35));
    line(0.6, 0.065, at(0.05, 0.3), at(0.22, 0.65));
    line(0.6, 0.065, at(0.4, 0.15), at(0.52, 0.55));
    line(0.6, 0.065, at(0.78, 0.55), at(0.95, 0.9));
    line(0.6, 0.065, at(0.12, 0.7), at(0.3, 1.0));
    // Moving by 12 / √2, about 8.49, in both x and y gives a distance of 12, so each diagonal dash
    // is 24 long whatever the size of the area.
    const qreal half = 12 / std::sqrt(2.0);
    for (const QPointF centre : {at(0.25, 0.2), at(0.7, 0.7), at(0.9, 0.15), at(0.15, 0.85)}) {
        line(1.0, 0.09, centre - QPointF(half, half), centre + QPointF(half, half));
    }
    p.restore();
}

void ModernHeaderPattern::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintPattern(p, rect(), _lineColor);
}

// The ids are matched against the stored preference, so changing one makes an earlier choice fall
// back to normal.
const QList<AppIconInfo> &appIconVariants() {
    static const QList<AppIconInfo> variants{
        {AppIconVariant::normal, QStringLiteral("normal"), QString(), QStringLiteral("assets/logo/logo_normal.png")},
        {AppIconVariant::design, QStringLiteral("design"), QStringLiteral("AppIconDesign"),
         QStringLiteral("assets/logo/logo_design.png")},
        {AppIconVariant::blackWhite, QStringLiteral("black_white"), QStringLiteral("AppIconBlackWhite"),
         QStringLiteral("assets/logo/logo_black_white.png")},
        {AppIconVariant::whiteBlack, QStringLiteral("white_black"), QStringLiteral("AppIconWhiteBlack"),
         QStringLiteral("assets/logo/logo_white_black.png")},
    };
    return variants;
}

// The background lookup fits here because it needs only an id and a variant in each entry.
AppIconVariant appIconById(const std::optional<QString> &id) {
    return backgroundVariantWithId(appIconVariants(), id, AppIconVariant::normal);
}

// Nothing is remembered between calls: each one reads the preference anew, and a value that cannot
// be read counts as none, which gives the normal icon.
QCoro::Task<AppIconVariant> AppIconService::getCurrentIcon(PreferencesStore &prefs) {
    std::optional<QString> stored;
    try {
        stored = prefs.getString(prefsKey);
    } catch (...) {
        stored.reset();
    }
    co_return appIconById(stored);
}

} // namespace quorvel::widgets
