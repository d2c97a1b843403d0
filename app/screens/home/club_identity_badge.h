#pragma once

#include "theme/app_colors.h"
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace quorvel::home {

// "#RRGGBB" as an opaque colour; anything else (three or eight digits, no "#") is none.
std::optional<QColor> parseClubHexColor(const QString &text);
// Near-black (slate915) or white, whichever contrasts more with the colour (black on a tie).
QColor readableClubTextColor(const QColor &colour);
// The abbreviation trimmed, or an en dash when nothing is left.
QString clubBadgeFallbackText(const QString &abbreviation);

// What the club branding knows of a club: its published brand (display name and logo) and the
// club directory's colour.
struct ClubBrand {
    std::optional<QString> displayName; // set when a brand was published
    std::optional<QImage> logo;
    std::optional<QString> directoryColorHex;
};

// What the club branding publishes for a club's name (its logo only once it is loaded: asking
// starts the load), none when it knows nothing of the club.
std::optional<ClubBrand> publishedClubBrand(const QString &clubName);
// The badge's colour: the directory's colour when it is one, else the accent.
QColor clubBadgeBaseColor(const std::optional<ClubBrand> &brand, const QColor &accent);
// Draws a badge of diameter with its top left at origin, as ClubIdentityBadge shows it; lists that
// paint their rows draw their badges with it.
void paintClubBadge(QPainter &p, QPointF origin, int diameter, const QColor &accent,
                    const std::optional<ClubBrand> &brand, const QString &abbreviation);

inline constexpr QRgb clubHomeAccent = theme::AppColors::focusRing;
inline constexpr QRgb clubGuestAccent = theme::AppColors::teamGuest;

// A club as a small round badge: its published logo on a light disc, or its abbreviation on its
// colour (the directory's, else the accent). A logo that cannot be drawn switches the badge to
// the abbreviation once.
class ClubIdentityBadge : public QWidget {
    Q_OBJECT

public:
    ClubIdentityBadge(QString clubName, QString abbreviation, int diameter, QColor accent,
                      std::optional<ClubBrand> brand = std::nullopt, QWidget *parent = nullptr);

    void setBrand(std::optional<ClubBrand> brand);
    QColor baseColor() const;
    QColor textColor() const { return readableClubTextColor(baseColor()); }
    QString fallbackText() const { return clubBadgeFallbackText(_abbreviation); }
    bool showsLogo() const;
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void updateName();
    // Without a brand of its own, the badge shows what the club branding publishes for its name.
    void followPublishedBrand();
    void applyPublishedBrand();

    QMetaObject::Connection _branding;
    QString _clubName;
    QString _abbreviation;
    int _diameter;
    QColor _accent;
    std::optional<ClubBrand> _brand;
};

// The home club above the guest club, 6 apart.
class ClubMatchBadges : public QWidget {
    Q_OBJECT

public:
    ClubMatchBadges(const QString &homeName, const QString &homeAbbreviation, const QString &guestName,
                    const QString &guestAbbreviation, int diameter, QWidget *parent = nullptr);
    ClubIdentityBadge *home() const { return _home; }
    ClubIdentityBadge *guest() const { return _guest; }

private:
    ClubIdentityBadge *_home;
    ClubIdentityBadge *_guest;
};

} // namespace quorvel::home
