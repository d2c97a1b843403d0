/*
 * Turns two macro tables into compile-time colour constants and adds small helpers for luminance,
 * contrast and opacity. The first table pairs step names with ARGB values and becomes a constexpr
 * array; the second pairs roles with step names, and a consteval lookup resolves them against that
 * array, so the finished constants are plain numbers and a misspelt step stops the build. The
 * array has to precede the lookup, and the lookup the roles. A separate runtime function maps a
 * role name found in a style sheet to its value. The helpers take QColor, keep no state and do not
 * use the tables.
 */
#pragma once

#include <QColor>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

// The product's colours, in one place. The scale is a small ramp per hue family (50 lightest ..
// 900 darkest, by L*); a colour in use that was within sight of a step became that step. Kept exact
// beside the ramps: the brand and status colours, club presets and registration defaults (they are
// stored as data), flag colours and colours the code compares. A role is a purpose (text, fill,
// line or mark) and names a step; several roles may share one. Code uses a colour as
// AppColors::role, a style sheet (app/theme/sheets) as @role, or @role/0.06 for the colour at that
// opacity. Only this file names a scale step: code and sheets name roles, and tools/colour_roles.py
// rewrites a use of a step or of a former role to its role. Screens take their colours from here,
// never as literals of their own. Colours that come from data (a club's accent, a unit's colour) are
// not listed: they are the data's.

#define QUORVEL_COLOUR_SCALE(X)                                                                                        \
    X(white, 0xFFFFFFFF)                                                                                               \
    X(black, 0xFF000000)                                                                                               \
    X(gray50, 0xFFF5F5F5)                                                                                              \
    X(gray100, 0xFFF1F5F9)                                                                                             \
    X(gray200, 0xFFE0E0E0)                                                                                             \
    X(gray300, 0xFFC0C0C0)                                                                                             \
    X(gray400, 0xFF888888)                                                                                             \
    X(gray600, 0xFF666666)                                                                                             \
    X(gray800, 0xFF333333)                                                                                             \
    X(gray900, 0xFF1C1C1C)                                                                                             \
    X(slate50, 0xFFEFF6FF)                                                                                             \
    X(slate100, 0xFFEEF2FF)                                                                                            \
    X(slate150, 0xFFE3F2FD)                                                                                            \
    X(slate200, 0xFFE2E8F0)                                                                                            \
    X(slate250, 0xFFCBD5E1)                                                                                            \
    X(slate300, 0xFFC9CFDA)                                                                                            \
    X(slate350, 0xFFA0A4AC)                                                                                            \
    X(slate400, 0xFF94A3B8)                                                                                            \
    X(slate450, 0xFF64748B)                                                                                            \
    X(slate500, 0xFF6B7280)                                                                                            \
    X(slate550, 0xFF546E7A)                                                                                            \
    X(slate600, 0xFF5E6B7F)                                                                                            \
    X(slate650, 0xFF5F6570)                                                                                            \
    X(slate700, 0xFF475569)                                                                                            \
    X(slate750, 0xFF334155)                                                                                            \
    X(slate900, 0xFF0F172A)                                                                                            \
    X(navy200, 0xFF1E408A)                                                                                             \
    X(navy300, 0xFF003D99)                                                                                             \
    X(navy400, 0xFF1E3A8A)                                                                                             \
    X(navy500, 0xFF0033A0)                                                                                             \
    X(navy600, 0xFF0A2A66)                                                                                             \
    X(navy700, 0xFF012169)                                                                                             \
    X(navy800, 0xFF001A4D)                                                                                             \
    X(navy900, 0xFF00123A)                                                                                             \
    X(blue100, 0xFFC9DAF8)                                                                                             \
    X(blue150, 0xFFBFDBFE)                                                                                             \
    X(blue300, 0xFF7EA6D6)                                                                                             \
    X(blue350, 0xFF03A9F4)                                                                                             \
    X(blue400, 0xFF1F5EFF)                                                                                             \
    X(blue450, 0xFF2563EB)                                                                                             \
    X(blue500, 0xFF1267D7)                                                                                             \
    X(blue550, 0xFF0B62D6)                                                                                             \
    X(blue600, 0xFF005CA9)                                                                                             \
    X(blue650, 0xFF3949AB)                                                                                             \
    X(blue700, 0xFF004F9F)                                                                                             \
    X(blue750, 0xFF334E7A)                                                                                             \
    X(cyan300, 0xFF00BCD4)                                                                                             \
    X(cyan400, 0xFF0091A3)                                                                                             \
    X(cyan500, 0xFF0E7490)                                                                                             \
    X(green50, 0xFFFEF9C3)                                                                                             \
    X(green100, 0xFFDCFCE7)                                                                                            \
    X(green300, 0xFF4CAF50)                                                                                            \
    X(green350, 0xFF16A34A)                                                                                            \
    X(green400, 0xFF009640)                                                                                            \
    X(green450, 0xFF198754)                                                                                            \
    X(green500, 0xFF1E8449)                                                                                            \
    X(green550, 0xFF1E7F4F)                                                                                            \
    X(green600, 0xFF15803D)                                                                                            \
    X(green650, 0xFF2E7D32)                                                                                            \
    X(green700, 0xFF0F766E)                                                                                            \
    X(green750, 0xFF166534)                                                                                            \
    X(amber50, 0xFFFFF7ED)                                                                                             \
    X(amber100, 0xFFFEF3C7)                                                                                            \
    X(amber150, 0xFFFFD700)                                                                                            \
    X(amber200, 0xFFFFD500)                                                                                            \
    X(amber250, 0xFFFCD34D)                                                                                            \
    X(amber300, 0xFFFFCE00)                                                                                            \
    X(amber350, 0xFFFDBA74)                                                                                            \
    X(amber400, 0xFFF59E0B)                                                                                            \
    X(amber450, 0xFFFF7F00)                                                                                            \
    X(amber500, 0xFFD68910)                                                                                            \
    X(amber550, 0xFFE67E22)                                                                                            \
    X(amber600, 0xFF9A6300)                                                                                            \
    X(amber650, 0xFFC2410C)                                                                                            \
    X(amber700, 0xFF8B4513)                                                                                            \
    X(amber750, 0xFF6B4E00)                                                                                            \
    X(red50, 0xFFFDECEA)                                                                                               \
    X(red250, 0xFFEF9A9A)                                                                                              \
    X(red300, 0xFFF44336)                                                                                              \
    X(red350, 0xFFDC2626)                                                                                              \
    X(red400, 0xFFE30613)                                                                                              \
    X(red450, 0xFFD32F2F)                                                                                              \
    X(red500, 0xFFD62828)                                                                                              \
    X(red550, 0xFFDD0000)                                                                                              \
    X(red600, 0xFFC0392B)                                                                                              \
    X(red650, 0xFFC62828)                                                                                              \
    X(red700, 0xFFC8102E)                                                                                              \
    X(red750, 0xFFB91C1C)                                                                                              \
    X(red800, 0xFFB00020)                                                                                              \
    X(red850, 0xFF991B1B)                                                                                              \
    X(pink50, 0xFFFEF2F2)                                                                                              \
    X(pink600, 0xFFC2185B)                                                                                             \
    X(pink700, 0xFF7A003C)                                                                                             \
    X(violet100, 0xFFE3D2FF)                                                                                           \
    X(violet500, 0xFF8E44AD)                                                                                           \
    X(violet600, 0xFF6D28D9)                                                                                           \
    X(violet700, 0xFF6A0DAD)

// What each colour is for.
#define QUORVEL_COLOUR_ROLES(X)                                                                                        \
    X(brand, navy800) /* primary, dialogs' accent, info notices, page frame */                                         \
    X(brandHover, navy600)                                                                                             \
    X(brandPressed, navy900)                                                                                           \
    X(secondary, navy500)                                                                                              \
    X(error, red800)                                                                                                   \
    X(destructive, red600) /* accent of destructive confirmations */                                                   \
    X(errorNotice, red750) /* error notices, input error */                                                            \
    X(successNotice, green600)                                                                                         \
    X(inputFill, gray50)                                                                                               \
    X(inputBorder, gray200)                                                                                            \
    X(mutedText, gray600)                                                                                              \
    X(placeholderText, slate650) /* lighter than text, still 4.5:1 on the input fill */                                \
    X(disabledText, slate350)                                                                                          \
    X(disabledFill, slate300)                                                                                          \
    X(textPrimary, slate900)                                                                                           \
    X(textSecondary, slate750)                                                                                         \
    X(textBody, slate700)                                                                                              \
    X(textMuted, slate450)                                                                                             \
    X(textFaint, slate400)                                                                                             \
    X(border, slate250)                                                                                                \
    X(borderSubtle, slate200)                                                                                          \
    X(surfaceMuted, gray100)                                                                                           \
    X(focus, blue450)                                                                                                  \
    X(focusRing, blue500)                                                                                              \
    X(teamGuest, red500)                                                                                               \
    X(danger, red350)                                                                                                  \
    X(dangerStrong, red650)                                                                                            \
    X(dangerSurface, pink50)                                                                                           \
    X(success, green350)                                                                                               \
    X(successSurface, green100)                                                                                        \
    X(successText, green750)                                                                                           \
    X(warning, amber400)                                                                                               \
    X(warningSurface, amber100)                                                                                        \
    X(warningBorder, amber250)                                                                                         \
    X(warningStrong, amber650)                                                                                         \
    X(infoSurface, slate50)                                                                                            \
    X(infoBorder, blue150)                                                                                             \
    X(infoText, navy400)                                                                                               \
    X(noticeText, amber650)                                                                                            \
    X(onAccent, white)                                                                                                 \
    X(presetWhite, white)                                                                                              \
    X(surface, white)                                                                                                  \
    X(ink, black)                                                                                                      \
    X(presetBlack, black)                                                                                              \
    X(shade, black)                                                                                                    \
    X(closingSurface, white)                                                                                           \
    X(surfaceEmpty, gray200)                                                                                           \
    X(presetSilver, gray300)                                                                                           \
    X(iconDisabled, gray300)                                                                                           \
    X(accentGrey, gray400)                                                                                             \
    X(textHint, gray400)                                                                                               \
    X(iconMuted, gray600)                                                                                              \
    X(textNeutral, gray800)                                                                                            \
    X(textHeading, gray900)                                                                                            \
    X(presetCharcoal, gray900)                                                                                         \
    X(selectedSurface, slate100)                                                                                       \
    X(hoverSurface, slate150)                                                                                          \
    X(infoTint, slate200)                                                                                              \
    X(textOnBrandSoft, slate200)                                                                                       \
    X(grip, slate300)                                                                                                  \
    X(iconEmpty, slate350)                                                                                             \
    X(statusUnknown, slate400)                                                                                         \
    X(fieldHint, slate550)                                                                                             \
    X(neutralStatus, slate500)                                                                                         \
    X(textLabel, slate500)                                                                                             \
    X(accentBlueGrey, slate550)                                                                                        \
    X(textCaption, slate600)                                                                                           \
    X(surfaceDark, slate750)                                                                                           \
    X(textMessage, navy200)                                                                                            \
    X(actionRetry, navy200)                                                                                            \
    X(pickerHint, navy300)                                                                                             \
    X(heroSurface, navy400)                                                                                            \
    X(gradientEnd, navy200)                                                                                            \
    X(brandDisabled, navy700)                                                                                          \
    X(flagBritishBlue, navy700)                                                                                        \
    X(titleInk, navy900)                                                                                               \
    X(brandPanel, navy900)                                                                                             \
    X(accentVioletBorder, blue100)                                                                                     \
    X(focusOnDark, blue150)                                                                                            \
    X(focusOnFill, blue150)                                                                                            \
    X(disabledBrandFill, blue300)                                                                                      \
    X(focusSoft, blue300)                                                                                              \
    X(accentBlue, blue350)                                                                                             \
    X(accentBlueVivid, blue400)                                                                                        \
    X(textInkMuted, blue750)                                                                                           \
    X(teamHomeText, blue550)                                                                                           \
    X(chartData, blue550)                                                                                              \
    X(presetBlue, blue600)                                                                                             \
    X(accentIndigo, blue650)                                                                                           \
    X(defaultPrimary, blue700)                                                                                         \
    X(sendDisabled, blue750)                                                                                           \
    X(accentCyan, cyan300)                                                                                             \
    X(accentCyanText, cyan400)                                                                                         \
    X(accentCyanDeep, cyan500)                                                                                         \
    X(accentTeal, green700)                                                                                            \
    X(hintSurface, green50)                                                                                            \
    X(accentGreen, green300)                                                                                           \
    X(presetGreen, green400)                                                                                           \
    X(conclude, green400)                                                                                              \
    X(accentGreenDeep, green450)                                                                                       \
    X(successAccent, green500)                                                                                         \
    X(successStrong, green550)                                                                                         \
    X(successMark, green650)                                                                                           \
    X(cautionSurface, amber50)                                                                                         \
    X(presetYellow, amber150)                                                                                          \
    X(defaultSecondary, amber200)                                                                                      \
    X(flagGermanGold, amber300)                                                                                        \
    X(accentAmber, amber300)                                                                                           \
    X(cautionBorder, amber350)                                                                                         \
    X(backdropYellow, amber300)                                                                                        \
    X(warningMark, amber500)                                                                                           \
    X(attentionBorder, amber400)                                                                                       \
    X(accentAmberDeep, amber450)                                                                                       \
    X(pendingText, amber600)                                                                                           \
    X(warningText, amber750)                                                                                           \
    X(queuedSurface, amber350)                                                                                         \
    X(presetOrange, amber450)                                                                                          \
    X(pendingBorder, amber550)                                                                                         \
    X(queued, amber550)                                                                                                \
    X(presetBrown, amber700)                                                                                           \
    X(readOnlyText, amber700)                                                                                          \
    X(errorSurface, red50)                                                                                             \
    X(errorBorder, red250)                                                                                             \
    X(dangerDisabled, red250)                                                                                          \
    X(dangerFillDisabled, red250)                                                                                      \
    X(accentRed, red300)                                                                                               \
    X(errorOutline, red300)                                                                                            \
    X(presetRed, red400)                                                                                               \
    X(dangerAction, red450)                                                                                            \
    X(flagGermanRed, red550)                                                                                           \
    X(flagBritishRed, red700)                                                                                          \
    X(errorText, red850)                                                                                               \
    X(destructivePressed, red850)                                                                                      \
    X(accentPink, pink600)                                                                                             \
    X(backdropMagenta, pink600)                                                                                        \
    X(presetBurgundy, pink700)                                                                                         \
    X(accentVioletTint, violet100)                                                                                     \
    X(accentPurple, violet500)                                                                                         \
    X(accentViolet, violet600)                                                                                         \
    X(accentPurpleDeep, violet700)                                                                                     \
    X(presetPurple, violet700)

namespace quorvel::theme {

namespace AppColors {
namespace detail {
// A row of the scale in a form the compiler can search. Both members are literal types, which lets
// an array of rows be constexpr and be read from a consteval function; a member that keeps
// allocated memory, such as a filled std::string of any length, could not be relied on there. It
// is an aggregate filled by position, so reordering or adding members means changing the row macro
// below too. The row for gray50 becomes {"gray50", 0xFFF5F5F5}.
struct Step {
    // Views the string literal that the row macro makes from the step's identifier. Literals live
    // for the whole program, so the view cannot dangle and nothing is copied. It holds the bare
    // identifier exactly as spelt in the table, with no @ and no change of case, because the
    // lookup compares it with a spelling made the same way from the role table.
    std::string_view name;
    // Packed as 0xAARRGGBB, so 0xFF0A2A66 is alpha 255, red 10, green 42, blue 102. The rows carry
    // FF in the top byte, meaning fully opaque; a new row has to keep it, since a value typed as
    // 0x000A2A66 would mean alpha 0. That slip is easy to miss: QColor's constructor from a QRgb
    // ignores the alpha byte and gives a solid colour, while QColor::fromRgba honours it, so the
    // same constant would look right in one place and vanish in another.
    QRgb rgb;
};
// Row macro for the scale table. The # operator turns the identifier itself into text, so a step's
// name is typed once and cannot drift from its string. The comma at the end separates the rows,
// and the one left after the last row is allowed in a braced list. Braces also reject narrowing: a
// hex literal such as 0xFF001A4D does not fit a 32-bit int, so it has type unsigned int, which is
// what QRgb is, and is accepted. The macro is undefined straight after use to keep it out of
// including files.
#define QUORVEL_COLOUR_STEP(name, rgb) Step{#name, rgb},
// Expands the whole scale into one array in table order; its length follows from the number of
// rows, so adding a step needs no count to be updated. constexpr is what lets the lookup below
// read it while compiling, and inline makes it a single object shared by the source files that
// include the header. Step names exist here only as strings, not as C++ identifiers, so two rows
// with the same name would still compile, unlike two roles with the same name, which would be a
// redefinition.
inline constexpr Step kScale[] = {QUORVEL_COLOUR_SCALE(QUORVEL_COLOUR_STEP)};
#undef QUORVEL_COLOUR_STEP

// The value of a step, at compile time: the steps have no names in code, so a use can only be a role.
consteval QRgb step(std::string_view name) {
    // Plain linear search in table order, which needs no sorting of the rows. Its cost falls on
    // the build alone: a consteval function runs only in the compiler, so no search is left in the
    // program however long the table grows. The first match wins, so if a name were ever listed
    // twice the later value would be ignored without a message. Keep step names unique for that
    // reason.
    for (const Step &entry : kScale) {
        // Compares length and characters, so the whole name has to match, case included. That
        // matters because some names begin with others: looking up "red50" passes over red500 and
        // red550 and stops at red50 alone, where a prefix test would depend on the order of the
        // rows.
        if (entry.name == name) {
            // Hands back the stored value unchanged, alpha byte included. For the role focus the
            // argument is "blue450", the loop runs past the rows before it, and the result is
            // 0xFF2563EB, which the compiler then writes into the constant.
            return entry.rgb;
        }
    }
    // Reached only when no row matched. A throw cannot be evaluated in a constant expression, so
    // the compiler rejects the call and points at the role whose step is wrong; no exception is
    // ever raised at run time. The text serves as an explanation in the compiler's message.
    // Without this line the function would run off its end, and returning some default instead
    // would let a typing mistake such as "navy850" through as a wrong colour.
    throw "not a step of the colour scale";
}
} // namespace detail

// Row macro for the role table. The role is pasted in as an identifier and the step as text, so
// X(brand, navy800) becomes inline constexpr QRgb brand = detail::step("navy800"); with the value
// 0xFF001A4D. A role therefore has to be a valid C++ name, not a keyword, and must not match a
// preprocessor macro defined before this point, which would be replaced in the declaration. The
// qualified detail::step resolves because the constants are declared inside AppColors, after the
// detail namespace has closed.
#define QUORVEL_COLOUR_CONSTANT(name, scaleStep) inline constexpr QRgb name = detail::step(#scaleStep);
QUORVEL_COLOUR_ROLES(QUORVEL_COLOUR_CONSTANT)
#undef QUORVEL_COLOUR_CONSTANT

// The colour a style sheet names by its role, or none for any other name (a scale step included).
std::optional<QRgb> named(QStringView name);
} // namespace AppColors

// WCAG 2 relative luminance of an opaque colour (0 black .. 1 white).
inline double relativeLuminance(const QColor &c) {
    // Undoes the sRGB transfer curve, turning a stored channel value (0..1) into linear light,
    // since only linear values may be weighted and added. Dark values use a straight line and the
    // rest a power curve. With 8-bit colours the switch falls between 10 and 11: 10/255 is 0.0392,
    // below the limit, and gives 0.0392 / 12.92 = 0.0030, while 11/255 is 0.0431 and gives about
    // 0.0033 through the power. The two branches nearly meet there, so there is no visible jump.
    // The end points stay fixed: 0 gives 0 and 1 gives 1.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights reflect how strongly the eye responds to each primary, green most and blue
    // least, and they add up to 1, so white gives 1 and an equal grey gives its own linear value:
    // #888888 is 0.533 per channel and comes out at about 0.246. A pure red such as #DD0000 has
    // only the first term, 0.2126 * 0.723, or about 0.154. Alpha is not read, so a translucent
    // colour is measured as if it were solid; blend it over its background first if the visible
    // result is what matters.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21; text needs at least 4.5.
inline double contrastRatio(const QColor &a, const QColor &b) {
    // Both luminances are kept in locals because each is needed twice, once to find the lighter
    // colour and once to find the darker, and each costs up to three calls to std::pow. No order
    // is expected of the arguments: a may be the text and b the background or the other way round.
    const double la = relativeLuminance(a);
    // Measured by the same function as the first colour, so the two values share one scale and can
    // be compared directly. As alpha is ignored there, black at 6% opacity still counts as full
    // black here and would score 21 against white, although on screen it is a very pale grey.
    const double lb = relativeLuminance(b);
    // Putting the lighter value on top makes the result symmetric and never below 1; equal colours
    // give exactly 1. The 0.05 on both sides stands for ambient light reflected by the screen and
    // also keeps the divisor above zero for black, so black on white is 1.05 / 0.05 = 21. In the
    // palette, mutedText (#666666) on white gives 1.05 / 0.183, about 5.7, and passes for text,
    // while textHint (#888888) on white gives about 3.5 and does not. The result is not rounded,
    // so compare it with 4.5 directly.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// c with its alpha replaced by opacity (0..1).
inline QColor withOpacity(QColor c, double opacity) {
    // Sets the alpha and does not multiply it: a colour that is already half transparent and is
    // given 0.5 ends at 0.5, not 0.25. Red, green and blue stay as they were. An opacity of 0.06
    // is 0.06 * 255 = 15.3, so about 15 when read back as an 8-bit alpha. The cast spells out the
    // narrowing from double to the float that Qt 6 takes here, which avoids a conversion warning.
    // The value is passed on without a range check of its own, so callers should keep it within 0
    // to 1.
    c.setAlphaF(static_cast<float>(opacity));
    // The parameter was taken by value, so this returns the function's own changed copy and the
    // caller's colour keeps its alpha. The same base colour can therefore be used for several
    // opacities in a row, and dropping the return value means the call has had no effect.
    return c;
}

} // namespace quorvel::theme
