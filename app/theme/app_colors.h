#pragma once

#include <QColor>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <optional>

// The product's colours, each named once, in one place. A colour is X(name, 0xAARRGGBB); code uses
// it as AppColors::name, a style sheet (app/theme/sheets) as @name, or @name/0.06 for the colour at
// that opacity. Screens take their colours from here, never as literals of their own. Colours that
// come from data (a club's accent, a unit's colour) are not listed: they are the data's.

// The kit's own roles.
#define QUORVEL_COLOURS_CORE(X)                                                                                        \
    X(brand, 0xFF001A4D)           /* primary, dialogs' accent, info notices, page frame */                            \
    X(brandHover, 0xFF0A2A66)                                                                                         \
    X(brandPressed, 0xFF00123A)                                                                                       \
    X(secondary, 0xFF0033A0)                                                                                          \
    X(error, 0xFFB00020)                                                                                              \
    X(destructive, 0xFFC0392B)     /* accent of destructive confirmations */                                           \
    X(errorNotice, 0xFFB91C1C)     /* error notices, input error */                                                    \
    X(successNotice, 0xFF15803D)                                                                                      \
    X(inputFill, 0xFFF5F5F5)                                                                                          \
    X(inputBorder, 0xFFE0E0E0)                                                                                        \
    X(mutedText, 0xFF666666)                                                                                          \
    X(placeholderText, 0xFF5F6570) /* lighter than text, still 4.5:1 on the input fill */                              \
    X(darkText, 0xFF1A1F2B)                                                                                           \
    X(divider, 0xFFE6E8EE)                                                                                            \
    X(disabledText, 0xFFA0A4AC)                                                                                       \
    X(disabledFill, 0xFFC9CFDA)                                                                                       \
    X(disabledOnFill, 0xFFF4F6FA)                                                                                     \
    X(selectedFill, 0xFFEEF1F7)                                                                                       \
    X(white, 0xFFFFFFFF)                                                                                              \
    X(black, 0xFF000000)

// Settings, planning, members, tasks, account, start-up, live location, maintenance, notifications.
#define QUORVEL_COLOURS_SETTINGS(X)                                                                                    \
    X(settingsInk, 0xFF0F172A) /* text on the office's cards */                                                        \
    X(settingsInkSoft, 0xFF1E293B)                                                                                     \
    X(settingsSlate, 0xFF334155)                                                                                       \
    X(settingsBody, 0xFF475569)   /* body text and captions */                                                         \
    X(settingsMuted, 0xFF64748B)  /* hints, secondary lines, muted icons */                                            \
    X(settingsFaint, 0xFF94A3B8)  /* inactive and disabled text */                                                     \
    X(settingsBorder, 0xFFCBD5E1) /* field and chip borders */                                                         \
    X(settingsLine, 0xFFE2E8F0)   /* card borders and dividers */                                                      \
    X(settingsTile, 0xFFF1F5F9)   /* tinted boxes inside cards */                                                      \
    X(settingsField, 0xFFF8FAFC)                                                                                       \
    X(settingsPage, 0xFFF4F6FA)     /* page behind the account and maintenance screens */                              \
    X(settingsBlue, 0xFF1267D7)     /* focus rings, offline and club-notice icons */                                   \
    X(settingsAlertRed, 0xFFC62828) /* away games, code errors */                                                      \
    X(settingsSwitchInactiveText, 0xFFA8B3C4)                                                                          \
    X(settingsInfoFill, 0xFFEAF2FF)                                                                                    \
    X(settingsInfoBorder, 0xFFC9DAF8)                                                                                  \
    X(settingsInfoIcon, 0xFF1D4ED8)                                                                                    \
    X(settingsWarningFill, 0xFFFFF7E6)                                                                                 \
    X(settingsWarningBorder, 0xFFF5C26B)                                                                               \
    X(settingsWarningText, 0xFF7A4B00)                                                                                 \
    X(displayHeroEnd, 0xFF0B3A8C) /* end of the display hero's gradient */                                             \
    X(displayHeroText, 0xFFDCE6FA)                                                                                     \
    X(displayThumbTop, 0xFFF5F8FF) /* background thumbnail without a picture */                                        \
    X(displayThumbBottom, 0xFFDCE6F7)                                                                                  \
    X(displayTileChecked, 0xFFEEF3FC)                                                                                  \
    X(betaRequestPending, 0xFF9A6300)                                                                                  \
    X(legalMissingRed, 0xFFE57373) /* a consent still missing */                                                       \
    X(notificationChipBorder, 0xFFC5D3EA)                                                                              \
    X(offlineClearRed, 0xFFDC2626)                                                                                     \
    X(offlineClearDisabled, 0xFFFCA5A5)                                                                                \
    X(orgLogoButtonFocus, 0xFF93C5FD)                                                                                  \
    X(orgPresetRed, 0xFFE30613) /* the club colour picker's presets */                                                 \
    X(orgPresetBlue, 0xFF005CA9)                                                                                       \
    X(orgPresetGreen, 0xFF009640)                                                                                      \
    X(orgPresetGold, 0xFFFFD700)                                                                                       \
    X(orgPresetMaroon, 0xFF7A003C)                                                                                     \
    X(orgPresetOrange, 0xFFFF7F00)                                                                                     \
    X(orgPresetCharcoal, 0xFF1C1C1C)                                                                                   \
    X(orgPresetPurple, 0xFF6A0DAD)                                                                                     \
    X(orgPresetBrown, 0xFF8B4513)                                                                                      \
    X(orgPresetSilver, 0xFFC0C0C0)                                                                                     \
    X(rolesDeleteRed, 0xFFE53935)                                                                                      \
    X(rolesWarningText, 0xFF92400E)                                                                                    \
    X(accountTabText, 0xFF5B6475)                                                                                      \
    X(accountUnverified, 0xFFB45309)                                                                                   \
    X(membersMenuHover, 0xFFEEF2F7)                                                                                    \
    X(tasksChipFill, 0xFFE8EEF9)                                                                                       \
    X(inboxReadCardFill, 0xFFF1F2F5)                                                                                   \
    X(liveShareBannerFill, 0xFF3A4657)                                                                                 \
    X(liveShareSwitchOn, 0xFF00897B)                                                                                   \
    X(liveShareNoticeText, 0xFF9A3412)                                                                                 \
    X(liveShareNoticeFill, 0xFFFFEDD5)                                                                                 \
    X(maintenanceMessageText, 0xFF3A4660)                                                                              \
    X(maintenanceBadgeFill, 0xFFDDE5F3)                                                                                \
    X(startupSplashMark, 0xFFEAE8E1)     /* the splash's drawn mark and name */                                        \
    X(startupFlagGermanyRed, 0xFFDD0000) /* the language choice's flags */                                             \
    X(startupFlagGermanyGold, 0xFFFFCE00)                                                                              \
    X(startupFlagUkBlue, 0xFF012169)                                                                                   \
    X(startupFlagUkRed, 0xFFC8102E)                                                                                    \
    X(planningCompetitionsGear, 0xFFEA580C)                                                                            \
    X(planningNoticeFill, 0xFFFFF7ED)                                                                                  \
    X(planningNoticeText, 0xFFC2410C)                                                                                  \
    X(planningNoticeBorder, 0xFFFDBA74)                                                                                \
    X(planningInfoFill, 0xFFEFF6FF)                                                                                    \
    X(planningInfoBorder, 0xFFBFDBFE)                                                                                  \
    X(planningInfoText, 0xFF1E3A8A)                                                                                    \
    X(inviteAccepted, 0xFF1E7F4F) /* an invitation's or code's status */                                               \
    X(inviteExpired, 0xFFB8860B)                                                                                       \
    X(inviteRevoked, 0xFF6B7688)                                                                                       \
    X(guestRefreshBorder, 0xFFF3C677)                                                                                  \
    X(guestRefreshText, 0xFF5C4300)

// The game day, the game workspace, the protocol and its export.
#define QUORVEL_COLOURS_GAMEDAY(X)

// Help and tutorials, stadium maps, units, check-ins, beta.
#define QUORVEL_COLOURS_STADIUM(X)

// Sign-in, the administration console, media, the home, activity, stand-ins, the shared widgets.
#define QUORVEL_COLOURS_SHELL(X)

#define QUORVEL_ALL_COLOURS(X)                                                                                         \
    QUORVEL_COLOURS_CORE(X)                                                                                            \
    QUORVEL_COLOURS_SETTINGS(X)                                                                                        \
    QUORVEL_COLOURS_GAMEDAY(X)                                                                                         \
    QUORVEL_COLOURS_STADIUM(X)                                                                                         \
    QUORVEL_COLOURS_SHELL(X)

namespace quorvel::theme {

namespace AppColors {
#define QUORVEL_COLOUR_CONSTANT(name, rgb) inline constexpr QRgb name = rgb;
QUORVEL_ALL_COLOURS(QUORVEL_COLOUR_CONSTANT)
#undef QUORVEL_COLOUR_CONSTANT

// The colour a style sheet names, or none for a name that is not listed above.
std::optional<QRgb> named(QStringView name);
} // namespace AppColors

// WCAG 2 relative luminance of an opaque colour (0 black .. 1 white).
inline double relativeLuminance(const QColor &c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21; text needs at least 4.5.
inline double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// c with its alpha replaced by opacity (0..1).
inline QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

} // namespace quorvel::theme
