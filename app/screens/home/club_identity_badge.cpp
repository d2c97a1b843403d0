/*
 * Chooses the colours and text of a round club badge, paints it, and wraps it in widgets.
 * paintClubBadge does the drawing on a painter it is given, and ClubIdentityBadge calls it from
 * paintEvent with its own members. A badge built without a brand reads the club branding service
 * at once and again on its changed signal, until setBrand cuts that connection. The base colour
 * comes from the directory's hex text or else the accent, and the text colour follows from it by
 * contrast.
 */
#include "screens/home/club_identity_badge.h"

#include "services/branding/club_branding_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel::home {

namespace {

// Undoes the sRGB curve so that channels can be weighted as light: 0 gives 0, 255 gives 1, and 128
// gives about 0.22 rather than 0.5.
double linearChannel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black comes out as 0 and white as 1, the range the contrast ratios
// in readableClubTextColor build on.
double relativeLuminance(const QColor &colour) {
    return 0.2126 * linearChannel(colour.red()) + 0.7152 * linearChannel(colour.green()) +
           0.0722 * linearChannel(colour.blue());
}

} // namespace

std::optional<QColor> parseClubHexColor(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    // Dropping the "#" leaves the hex digits: "#1A2B3C" becomes red 26, green 43, blue 60.
    return QColor::fromRgb(text.mid(1).toUInt(nullptr, 16) | 0xFF000000u);
}

QColor readableClubTextColor(const QColor &colour) {
    const double l = relativeLuminance(colour);
    // Contrast is the lighter luminance plus 0.05 over the darker plus 0.05, with black as 0 and
    // white as 1. At luminance 0.5 that is 11 against black and about 1.9 against white, so the
    // text is dark; the two meet near 0.18.
    const double againstBlack = (l + 0.05) / 0.05;
    const double againstWhite = 1.05 / (l + 0.05);
    return againstBlack >= againstWhite ? QColor(theme::AppColors::textPrimary) : QColor(Qt::white);
}

QString clubBadgeFallbackText(const QString &abbreviation) {
    const QString trimmed = abbreviation.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("\u2013") : trimmed;
}

std::optional<ClubBrand> publishedClubBrand(const QString &clubName) {
    ClubBrandingService *clubs = ClubBrandingService::instance();
    if (!clubs) {
        return std::nullopt;
    }
    ClubBrand brand;
    // The logo is asked for only with a publication, while the directory's colour is looked up
    // either way. A club can therefore have a colour and no published name, which still counts as
    // a brand below.
    if (const std::optional<ClubBrandPublication> publication = clubs->resolve(clubName)) {
        brand.displayName = publication->displayName;
        brand.logo = clubs->logoImageFor(clubName);
    }
    brand.directoryColorHex = clubs->primaryColorHexFor(clubName);
    if (brand.displayName || brand.directoryColorHex) {
        return brand;
    }
    return std::nullopt;
}

QColor clubBadgeBaseColor(const std::optional<ClubBrand> &brand, const QColor &accent) {
    if (brand && brand->directoryColorHex) {
        // Text that does not parse falls through to the accent, just like a missing colour.
        if (const std::optional<QColor> parsed = parseClubHexColor(*brand->directoryColorHex)) {
            return *parsed;
        }
    }
    return accent;
}

void paintClubBadge(QPainter &p, QPointF origin, int diameter, const QColor &accent,
                    const std::optional<ClubBrand> &brand, const QString &abbreviation) {
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The ring's pen is 2 wide and centred on this edge, so the inset of 1 keeps it within the
    // diameter: at 34 the disc runs from 1 to 33 and the ring from 0 to 34.
    const QRectF disc(origin.x() + 1, origin.y() + 1, diameter - 2, diameter - 2);
    const bool branded = brand && brand->displayName;
    const QColor base = clubBadgeBaseColor(brand, accent);
    QPainterPath circle;
    circle.addEllipse(disc);
    p.fillPath(circle, branded ? QColor(theme::AppColors::surfaceMuted) : base);
    // This second save holds the clip, font and text pen; its restore drops the clip before the
    // ring is drawn, or the ring would lose its outer half.
    p.save();
    p.setClipPath(circle);
    if (branded && brand->logo && !brand->logo->isNull()) {
        const double padding = 0.12 * diameter;
        const QRectF inner = disc.adjusted(padding, padding, -padding, -padding);
        // Fits the whole logo without distortion: at diameter 34 the inner square is 23.84 wide,
        // so a 200 by 100 logo is drawn 23.84 by 11.92, centred.
        const QSizeF fitted = QSizeF(brand->logo->size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.drawImage(target, *brand->logo);
    } else {
        // A published club whose logo is absent or null had the light disc filled above, so its
        // colour goes over it before the abbreviation.
        if (branded) {
            p.fillPath(circle, base);
        }
        QFont font = theme::AppTheme::baseFont();
        font.setPixelSize(std::max(1, qRound(0.27 * diameter)));
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
        const QString text = clubBadgeFallbackText(abbreviation);
        const double room = diameter - 2 * 0.13 * diameter;
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        // Scaled down to fit, never up.
        if (width > room && width > 0) {
            // Pixel sizes are whole numbers, so the scaled size is set in points, 0.75 to a pixel
            // at 96 dpi. At diameter 34 the font is 9 px and the room 25.16; a text twice that
            // wide gets 3.375 points.
            font.setPointSizeF(std::max(1.0, font.pixelSize() * room / width * 0.75));
        }
        p.setFont(font);
        p.setPen(readableClubTextColor(base));
        p.drawText(disc, Qt::AlignCenter, text);
    }
    p.restore();
    QColor ring = branded ? accent : base;
    ring.setAlphaF(0.45);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
    p.restore();
}

ClubIdentityBadge::ClubIdentityBadge(QString clubName, QString abbreviation, int diameter, QColor accent,
                                     std::optional<ClubBrand> brand, QWidget *parent)
    : QWidget(parent), _clubName(std::move(clubName)), _abbreviation(std::move(abbreviation)), _diameter(diameter),
      _accent(accent), _brand(std::move(brand)) {
    setFixedSize(diameter, diameter);
    // Only a badge built without a brand connects to the service; one given by the caller is not
    // overwritten by later publications.
    if (!_brand) {
        followPublishedBrand();
    }
    updateName();
}

// Passing no brand does not resume following the service: the badge then stays on its abbreviation
// and accent.
void ClubIdentityBadge::setBrand(std::optional<ClubBrand> brand) {
    // A brand given by the caller wins over the published one.
    if (_branding) {
        disconnect(_branding);
    }
    _brand = std::move(brand);
    updateName();
    update();
}

void ClubIdentityBadge::followPublishedBrand() {
    ClubBrandingService *clubs = ClubBrandingService::instance();
    if (!clubs) {
        return;
    }
    // Connected before the first look-up, because that look-up can start the logo's load and
    // changed is what brings the badge back for it. With this as context, the connection ends with
    // the badge.
    _branding = connect(clubs, &ClubBrandingService::changed, this, [this] { applyPublishedBrand(); });
    applyPublishedBrand();
}

void ClubIdentityBadge::applyPublishedBrand() {
    // With the service gone, the last brand shown is kept; without this check publishedClubBrand
    // would return none and clear it.
    if (!ClubBrandingService::instance()) {
        return;
    }
    _brand = publishedClubBrand(_clubName);
    updateName();
    update();
}

void ClubIdentityBadge::updateName() {
    // German in both languages, as the club directory names them.
    if (_brand && _brand->displayName) {
        setAccessibleName(widgets::kitText("homeFrameClubLogo").arg(*_brand->displayName));
    } else {
        setAccessibleName(widgets::kitText("homeFrameClubAbbreviation").arg(_clubName, _abbreviation));
    }
}

QColor ClubIdentityBadge::baseColor() const {
    return clubBadgeBaseColor(_brand, _accent);
}

bool ClubIdentityBadge::showsLogo() const {
    // Has to stay the same test as the logo branch in paintClubBadge, or it would report something
    // other than what is drawn.
    return _brand && _brand->displayName && _brand->logo && !_brand->logo->isNull();
}

void ClubIdentityBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintClubBadge(p, QPointF(0, 0), _diameter, _accent, _brand, _abbreviation);
}

ClubMatchBadges::ClubMatchBadges(const QString &homeName, const QString &homeAbbreviation, const QString &guestName,
                                 const QString &guestAbbreviation, int diameter, QWidget *parent)
    : QWidget(parent) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 6);
    _home = new ClubIdentityBadge(homeName, homeAbbreviation, diameter, QColor::fromRgba(clubHomeAccent));
    _home->setObjectName(QStringLiteral("home-club-badge"));
    _guest = new ClubIdentityBadge(guestName, guestAbbreviation, diameter, QColor::fromRgba(clubGuestAccent));
    _guest->setObjectName(QStringLiteral("guest-club-badge"));
    column->addWidget(_home);
    column->addWidget(_guest);
    // Two badges and the layout's spacing of 6: a diameter of 34 gives a height of 74.
    setFixedSize(diameter, 2 * diameter + 6);
}

} // namespace quorvel::home
