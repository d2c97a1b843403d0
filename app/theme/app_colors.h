#pragma once

#include <QColor>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

// The product's colours, in one place. The scale holds each value once, named by its hue family and
// its darkness: the number is ten times (100 - L*), so slate920 is darker than slate100. Steps whose
// difference cannot be seen (CIEDE2000 below 2 for greys and pale tints) are one step. The roles say
// what a colour is for and name a step; several roles may share one. Code uses a colour as
// AppColors::role, a style sheet (app/theme/sheets) as @role, or @role/0.06 for the colour at that
// opacity. Only this file names a scale step: code and sheets name roles, and tools/colour_roles.py
// rewrites a use of a step to its role. Screens take their colours from here, never as literals of
// their own. Colours that come from data (a club's accent, a unit's colour) are not listed: they
// are the data's.

#define QUORVEL_COLOUR_SCALE(X)                                                                                        \
    X(white, 0xFFFFFFFF)                                                                                               \
    X(black, 0xFF000000)                                                                                               \
    X(gray10, 0xFFFFFAFA)                                                                                              \
    X(gray35, 0xFFF5F5F5)                                                                                              \
    X(gray40, 0xFFF1F5F9)                                                                                              \
    X(gray75, 0xFFEAE8E1)                                                                                              \
    X(gray85, 0xFFE5E7EB)                                                                                              \
    X(gray110, 0xFFE0E0E0)                                                                                             \
    X(gray130, 0xFFD5D9E0)                                                                                             \
    X(gray140, 0xFFCFD8DC)                                                                                             \
    X(gray220, 0xFFC0C0C0)                                                                                             \
    X(gray230, 0xFFBDBDBD)                                                                                             \
    X(gray350, 0xFF9E9E9E)                                                                                             \
    X(gray430, 0xFF888888)                                                                                             \
    X(gray510, 0xFF757575)                                                                                             \
    X(gray570, 0xFF666666)                                                                                             \
    X(gray640, 0xFF555555)                                                                                             \
    X(gray720, 0xFF424242)                                                                                             \
    X(gray790, 0xFF333333)                                                                                             \
    X(gray870, 0xFF212121)                                                                                             \
    X(gray900, 0xFF1C1C1C)                                                                                             \
    X(slate30, 0xFFEFF6FF)                                                                                             \
    X(slate35, 0xFFF5F3FF)                                                                                             \
    X(slate40, 0xFFEEF2FF)                                                                                             \
    X(slate50, 0xFFE3F2FD)                                                                                             \
    X(slate75, 0xFFE0E7FF)                                                                                             \
    X(slate80, 0xFFE2E8F0)                                                                                             \
    X(slate90, 0xFFDCE6F7)                                                                                             \
    X(slate150, 0xFFCBD5E1)                                                                                            \
    X(slate160, 0xFFC5D3EA)                                                                                            \
    X(slate170, 0xFFC9CFDA)                                                                                            \
    X(slate240, 0xFFB0BEC5)                                                                                            \
    X(slate270, 0xFFA8B3C4)                                                                                            \
    X(slate335, 0xFFA0A4AC)                                                                                            \
    X(slate340, 0xFF94A3B8)                                                                                            \
    X(slate345, 0xFF90A4AE)                                                                                            \
    X(slate410, 0xFF8A8F99)                                                                                            \
    X(slate470, 0xFF7A7F89)                                                                                            \
    X(slate490, 0xFF607D8B)                                                                                            \
    X(slate510, 0xFF6B7688)                                                                                            \
    X(slate520, 0xFF64748B)                                                                                            \
    X(slate525, 0xFF6B7280)                                                                                            \
    X(slate550, 0xFF546E7A)                                                                                            \
    X(slate555, 0xFF5E6B7F)                                                                                            \
    X(slate570, 0xFF5F6570)                                                                                            \
    X(slate580, 0xFF5B6475)                                                                                            \
    X(slate630, 0xFF455A64)                                                                                            \
    X(slate640, 0xFF475569)                                                                                            \
    X(slate710, 0xFF37474F)                                                                                            \
    X(slate715, 0xFF3A4657)                                                                                            \
    X(slate730, 0xFF334155)                                                                                            \
    X(slate800, 0xFF263238)                                                                                            \
    X(slate840, 0xFF1F2937)                                                                                            \
    X(slate845, 0xFF1E293B)                                                                                            \
    X(slate880, 0xFF1A1F2B)                                                                                            \
    X(slate915, 0xFF101820)                                                                                            \
    X(slate920, 0xFF0F172A)                                                                                            \
    X(slate925, 0xFF111827)                                                                                            \
    X(navy700, 0xFF3A4660)                                                                                             \
    X(navy710, 0xFF1E408A)                                                                                             \
    X(navy720, 0xFF003D99)                                                                                             \
    X(navy730, 0xFF1E3A8A)                                                                                             \
    X(navy735, 0xFF0B3A8C)                                                                                             \
    X(navy740, 0xFF0033A0)                                                                                             \
    X(navy745, 0xFF003D7A)                                                                                             \
    X(navy790, 0xFF002B7F)                                                                                             \
    X(navy810, 0xFF0A2A66)                                                                                             \
    X(navy840, 0xFF012169)                                                                                             \
    X(navy880, 0xFF10203A)                                                                                             \
    X(navy890, 0xFF001A4D)                                                                                             \
    X(navy910, 0xFF001743)                                                                                             \
    X(navy935, 0xFF00123A)                                                                                             \
    X(navy940, 0xFF001033)                                                                                             \
    X(navy970, 0xFF000A28)                                                                                             \
    X(blue130, 0xFFDDD6FE)                                                                                             \
    X(blue135, 0xFFC9DAF8)                                                                                             \
    X(blue140, 0xFFBFDBFE)                                                                                             \
    X(blue190, 0xFF7DD3FC)                                                                                             \
    X(blue220, 0xFF93C5FD)                                                                                             \
    X(blue270, 0xFF9DB4DC)                                                                                             \
    X(blue280, 0xFF38BDF8)                                                                                             \
    X(blue320, 0xFF9AA5C4)                                                                                             \
    X(blue330, 0xFF60A5FA)                                                                                             \
    X(blue335, 0xFF7EA6D6)                                                                                             \
    X(blue340, 0xFF03A9F4)                                                                                             \
    X(blue390, 0xFF6E93E0)                                                                                             \
    X(blue400, 0xFF2196F3)                                                                                             \
    X(blue440, 0xFF1E88E5)                                                                                             \
    X(blue445, 0xFF3B82F6)                                                                                             \
    X(blue510, 0xFF1976D2)                                                                                             \
    X(blue520, 0xFF326AE4)                                                                                             \
    X(blue540, 0xFF2563EB)                                                                                             \
    X(blue545, 0xFF1F5EFF)                                                                                             \
    X(blue550, 0xFF5A6B85)                                                                                             \
    X(blue555, 0xFF1267D7)                                                                                             \
    X(blue560, 0xFF0B62D6)                                                                                             \
    X(blue570, 0xFF1565C0)                                                                                             \
    X(blue600, 0xFF1E56C8)                                                                                             \
    X(blue610, 0xFF1D4ED8)                                                                                             \
    X(blue615, 0xFF005CA9)                                                                                             \
    X(blue620, 0xFF3F51B5)                                                                                             \
    X(blue650, 0xFF3949AB)                                                                                             \
    X(blue655, 0xFF4338CA)                                                                                             \
    X(blue660, 0xFF004F9F)                                                                                             \
    X(blue670, 0xFF334E7A)                                                                                             \
    X(cyan230, 0xFF4DD0E1)                                                                                             \
    X(cyan300, 0xFF00BCD4)                                                                                             \
    X(cyan450, 0xFF0091A3)                                                                                             \
    X(cyan550, 0xFF0E7490)                                                                                             \
    X(teal440, 0xFF009688)                                                                                             \
    X(teal490, 0xFF00897B)                                                                                             \
    X(teal560, 0xFF0F766E)                                                                                             \
    X(green30, 0xFFFEF9C3)                                                                                             \
    X(green40, 0xFFDCFCE7)                                                                                             \
    X(green60, 0xFFE2F1E9)                                                                                             \
    X(green250, 0xFF23D365)                                                                                            \
    X(green260, 0xFF81C784)                                                                                            \
    X(green360, 0xFF4CAF50)                                                                                            \
    X(green410, 0xFF16A34A)                                                                                            \
    X(green415, 0xFF43A047)                                                                                            \
    X(green430, 0xFF1E9E4A)                                                                                            \
    X(green460, 0xFF009640)                                                                                            \
    X(green480, 0xFF388E3C)                                                                                            \
    X(green500, 0xFF198754)                                                                                            \
    X(green510, 0xFF1E8449)                                                                                            \
    X(green530, 0xFF1E7F4F)                                                                                            \
    X(green535, 0xFF15803D)                                                                                            \
    X(green540, 0xFF2E7D32)                                                                                            \
    X(green580, 0xFF13733A)                                                                                            \
    X(green630, 0xFF166534)                                                                                            \
    X(green650, 0xFF1B5E20)                                                                                            \
    X(yellow20, 0xFFFFF7ED)                                                                                            \
    X(yellow30, 0xFFFFF7E6)                                                                                            \
    X(yellow40, 0xFFFEF3C7)                                                                                            \
    X(yellow50, 0xFFFFEDD5)                                                                                            \
    X(yellow60, 0xFFF6ECD5)                                                                                            \
    X(yellow130, 0xFFFFD700)                                                                                           \
    X(yellow140, 0xFFFCD34D)                                                                                           \
    X(yellow145, 0xFFFFD500)                                                                                           \
    X(yellow150, 0xFFFFCE00)                                                                                           \
    X(yellow180, 0xFFFFC107)                                                                                           \
    X(yellow185, 0xFFF3C677)                                                                                           \
    X(yellow190, 0xFFFBC02D)                                                                                           \
    X(yellow195, 0xFFF5C26B)                                                                                           \
    X(yellow410, 0xFFB8860B)                                                                                           \
    X(yellow650, 0xFF6B4E00)                                                                                           \
    X(yellow700, 0xFF5C4300)                                                                                           \
    X(amber200, 0xFFFDBA74)                                                                                            \
    X(amber250, 0xFFFFA726)                                                                                            \
    X(amber255, 0xFFF9A825)                                                                                            \
    X(amber280, 0xFFF59E0B)                                                                                            \
    X(amber285, 0xFFFF9800)                                                                                            \
    X(amber300, 0xFFFF8F00)                                                                                            \
    X(amber320, 0xFFE29400)                                                                                            \
    X(amber360, 0xFFD68910)                                                                                            \
    X(amber440, 0xFFB77900)                                                                                            \
    X(amber530, 0xFF9A6300)                                                                                            \
    X(amber640, 0xFF7A4B00)                                                                                            \
    X(amber680, 0xFF713F12)                                                                                            \
    X(orange180, 0xFFFFBE9C)                                                                                           \
    X(orange330, 0xFFFF7F00)                                                                                           \
    X(orange350, 0xFFF57C00)                                                                                           \
    X(orange370, 0xFFE67E22)                                                                                           \
    X(orange390, 0xFFEF6C00)                                                                                           \
    X(orange410, 0xFFE56A00)                                                                                           \
    X(orange430, 0xFFEA580C)                                                                                           \
    X(orange450, 0xFFE65100)                                                                                           \
    X(orange530, 0xFFB45309)                                                                                           \
    X(orange540, 0xFFC2410C)                                                                                           \
    X(orange625, 0xFF8B4513)                                                                                           \
    X(orange630, 0xFF9A3412)                                                                                           \
    X(orange635, 0xFF92400E)                                                                                           \
    X(orange650, 0xFF8A3B00)                                                                                           \
    X(orange690, 0xFF78350F)                                                                                           \
    X(red50, 0xFFFDECEA)                                                                                               \
    X(red80, 0xFFFEE2E2)                                                                                               \
    X(red90, 0xFFF6E1DE)                                                                                               \
    X(red170, 0xFFF5C2C0)                                                                                              \
    X(red240, 0xFFFCA5A5)                                                                                              \
    X(red260, 0xFFFF9898)                                                                                              \
    X(red280, 0xFFEF9A9A)                                                                                              \
    X(red330, 0xFFFF7B7B)                                                                                              \
    X(red360, 0xFFF87171)                                                                                              \
    X(red380, 0xFFE57373)                                                                                              \
    X(red400, 0xFFFF5722)                                                                                              \
    X(red440, 0xFFF44336)                                                                                              \
    X(red450, 0xFFEF4444)                                                                                              \
    X(red480, 0xFFE53935)                                                                                              \
    X(red520, 0xFFDC2626)                                                                                              \
    X(red525, 0xFFE30613)                                                                                              \
    X(red530, 0xFFD32F2F)                                                                                              \
    X(red535, 0xFFD62828)                                                                                              \
    X(red540, 0xFFDD0000)                                                                                              \
    X(red550, 0xFFC0392B)                                                                                              \
    X(red560, 0xFFC62828)                                                                                              \
    X(red570, 0xFFC8102E)                                                                                              \
    X(red600, 0xFFB91C1C)                                                                                              \
    X(red610, 0xFFA73225)                                                                                              \
    X(red630, 0xFFB00020)                                                                                              \
    X(red670, 0xFF991B1B)                                                                                              \
    X(red675, 0xFF8E2A20)                                                                                              \
    X(pink40, 0xFFFEF2F2)                                                                                              \
    X(pink50, 0xFFFFEBEE)                                                                                              \
    X(pink490, 0xFFE91E63)                                                                                             \
    X(pink570, 0xFFC2185B)                                                                                             \
    X(pink750, 0xFF7A003C)                                                                                             \
    X(violet130, 0xFFE3D2FF)                                                                                           \
    X(violet570, 0xFF7C3AED)                                                                                           \
    X(violet575, 0xFF8E44AD)                                                                                           \
    X(violet590, 0xFF9C27B0)                                                                                           \
    X(violet620, 0xFF7E22CE)                                                                                           \
    X(violet630, 0xFF6D28D9)                                                                                           \
    X(violet660, 0xFF7B1FA2)                                                                                           \
    X(violet700, 0xFF6A0DAD)

// What each colour is for.
#define QUORVEL_COLOUR_ROLES(X)                                                                                        \
    X(brand, navy890) /* primary, dialogs' accent, info notices, page frame */                                         \
    X(brandHover, navy810)                                                                                             \
    X(brandPressed, navy935)                                                                                           \
    X(secondary, navy740)                                                                                              \
    X(error, red630)                                                                                                   \
    X(destructive, red550) /* accent of destructive confirmations */                                                   \
    X(errorNotice, red600) /* error notices, input error */                                                            \
    X(successNotice, green535)                                                                                         \
    X(inputFill, gray35)                                                                                               \
    X(inputBorder, gray110)                                                                                            \
    X(mutedText, gray570)                                                                                              \
    X(placeholderText, slate570) /* lighter than text, still 4.5:1 on the input fill */                                \
    X(darkText, slate880)                                                                                              \
    X(divider, slate80)                                                                                                \
    X(disabledText, slate335)                                                                                          \
    X(disabledFill, slate170)                                                                                          \
    X(disabledOnFill, gray40)                                                                                          \
    X(selectedFill, gray40)                                                                                            \
    X(textPrimary, slate920)                                                                                           \
    X(textSecondary, slate730)                                                                                         \
    X(textBody, slate640)                                                                                              \
    X(textMuted, slate520)                                                                                             \
    X(textFaint, slate340)                                                                                             \
    X(border, slate150)                                                                                                \
    X(borderSubtle, slate80)                                                                                           \
    X(surfaceMuted, gray40)                                                                                            \
    X(surfaceSubtle, gray40)                                                                                           \
    X(page, gray40)                                                                                                    \
    X(focus, blue540)                                                                                                  \
    X(focusRing, blue555)                                                                                              \
    X(teamHome, blue555)                                                                                               \
    X(teamGuest, red535)                                                                                               \
    X(danger, red520)                                                                                                  \
    X(dangerStrong, red560)                                                                                            \
    X(dangerSurface, pink40)                                                                                           \
    X(success, green410)                                                                                               \
    X(successSurface, green40)                                                                                         \
    X(successText, green630)                                                                                           \
    X(warning, amber280)                                                                                               \
    X(warningSurface, yellow40)                                                                                        \
    X(warningBorder, yellow140)                                                                                        \
    X(warningStrong, orange530)                                                                                        \
    X(infoSurface, slate30)                                                                                            \
    X(infoBorder, blue140)                                                                                             \
    X(infoText, navy730)                                                                                               \
    X(noticeSurface, yellow20)                                                                                         \
    X(noticeBorder, amber200)                                                                                          \
    X(noticeText, orange540)                                                                                           \
    X(onAccent, white)                                                                                                 \
    X(presetWhite, white)                                                                                              \
    X(surface, white)                                                                                                  \
    X(ink, black)                                                                                                      \
    X(presetBlack, black)                                                                                              \
    X(shade, black)                                                                                                    \
    X(closingSurface, gray10)                                                                                          \
    X(surfaceNeutral, gray35)                                                                                          \
    X(lineOnDark, gray75)                                                                                              \
    X(surfaceEmpty, gray85)                                                                                            \
    X(dragHandle, gray130)                                                                                             \
    X(borderDisabled, gray140)                                                                                         \
    X(presetSilver, gray220)                                                                                           \
    X(iconDisabled, gray230)                                                                                           \
    X(accentGrey, gray350)                                                                                             \
    X(textHint, gray430)                                                                                               \
    X(textSubtle, gray510)                                                                                             \
    X(iconMuted, gray640)                                                                                              \
    X(textNeutral, gray720)                                                                                            \
    X(textDeep, gray790)                                                                                               \
    X(textHeading, gray870)                                                                                            \
    X(presetCharcoal, gray900)                                                                                         \
    X(accentVioletSurface, slate35)                                                                                    \
    X(selectedSurface, slate40)                                                                                        \
    X(hoverSurface, slate50)                                                                                           \
    X(badgeSurface, slate75)                                                                                           \
    X(tintSurface, slate80)                                                                                            \
    X(infoTint, slate90)                                                                                               \
    X(textOnBrandSoft, slate90)                                                                                        \
    X(chipBorder, slate160)                                                                                            \
    X(grip, slate170)                                                                                                  \
    X(disabledFillStrong, slate240)                                                                                    \
    X(textInactive, slate270)                                                                                          \
    X(iconEmpty, slate335)                                                                                             \
    X(statusUnknown, slate345)                                                                                         \
    X(iconSubtle, slate410)                                                                                            \
    X(iconSecondary, slate470)                                                                                         \
    X(fieldHint, slate490)                                                                                             \
    X(neutralStatus, slate510)                                                                                         \
    X(textLabel, slate525)                                                                                             \
    X(accentBlueGrey, slate550)                                                                                        \
    X(textCaption, slate555)                                                                                           \
    X(tabText, slate580)                                                                                               \
    X(textStatus, slate630)                                                                                            \
    X(textNote, slate710)                                                                                              \
    X(surfaceDark, slate715)                                                                                           \
    X(textStrong, slate800)                                                                                            \
    X(textTitle, slate840)                                                                                             \
    X(textInk, slate845)                                                                                               \
    X(textOnLight, slate915)                                                                                           \
    X(textOnTile, slate925)                                                                                            \
    X(textMessage, navy700)                                                                                            \
    X(actionRetry, navy710)                                                                                            \
    X(pickerHint, navy720)                                                                                             \
    X(heroSurface, navy735)                                                                                            \
    X(gradientEnd, navy745)                                                                                            \
    X(brandDisabled, navy790)                                                                                          \
    X(flagBritishBlue, navy840)                                                                                        \
    X(titleInk, navy880)                                                                                               \
    X(brandHoverDeep, navy910)                                                                                         \
    X(brandPanel, navy940)                                                                                             \
    X(shadow, navy970)                                                                                                 \
    X(accentVioletBorder, blue130)                                                                                     \
    X(infoBorderSoft, blue135)                                                                                         \
    X(focusOnDark, blue190)                                                                                            \
    X(focusOnFill, blue220)                                                                                            \
    X(iconEmptyState, blue270)                                                                                         \
    X(focusBright, blue280)                                                                                            \
    X(disabledBrandFill, blue320)                                                                                      \
    X(focusSoft, blue330)                                                                                              \
    X(backdropCommon, blue335)                                                                                         \
    X(accentLightBlue, blue340)                                                                                        \
    X(chartAudio, blue390)                                                                                             \
    X(accentBlue, blue400)                                                                                             \
    X(infoAccent, blue440)                                                                                             \
    X(tabSelected, blue445)                                                                                            \
    X(documentAccent, blue510)                                                                                         \
    X(retryDisabled, blue520)                                                                                          \
    X(accentBlueVivid, blue545)                                                                                        \
    X(textInkMuted, blue550)                                                                                           \
    X(teamHomeText, blue560)                                                                                           \
    X(infoDeep, blue570)                                                                                               \
    X(chartData, blue600)                                                                                              \
    X(accentEdit, blue610)                                                                                             \
    X(presetBlue, blue615)                                                                                             \
    X(accentIndigo, blue620)                                                                                           \
    X(accentIndigoDeep, blue650)                                                                                       \
    X(iconAction, blue655)                                                                                             \
    X(defaultPrimary, blue660)                                                                                         \
    X(sendDisabled, blue670)                                                                                           \
    X(accentCyanLight, cyan230)                                                                                        \
    X(accentCyan, cyan300)                                                                                             \
    X(accentCyanText, cyan450)                                                                                         \
    X(accentCyanDeep, cyan550)                                                                                         \
    X(accentTeal, teal440)                                                                                             \
    X(locationSharing, teal490)                                                                                        \
    X(accentTealDeep, teal560)                                                                                         \
    X(hintSurface, green30)                                                                                            \
    X(successTint, green60)                                                                                            \
    X(successDisabled, green250)                                                                                       \
    X(successSoft, green260)                                                                                           \
    X(accentGreen, green360)                                                                                           \
    X(checkedIn, green415)                                                                                             \
    X(successIcon, green430)                                                                                           \
    X(presetGreen, green460)                                                                                           \
    X(conclude, green480)                                                                                              \
    X(accentGreenDeep, green500)                                                                                       \
    X(successAccent, green510)                                                                                         \
    X(successStrong, green530)                                                                                         \
    X(successMark, green540)                                                                                           \
    X(clockRunning, green580)                                                                                          \
    X(successInk, green650)                                                                                            \
    X(cautionSurface, yellow30)                                                                                        \
    X(noticeTint, yellow50)                                                                                            \
    X(warningTint, yellow60)                                                                                           \
    X(presetYellow, yellow130)                                                                                         \
    X(defaultSecondary, yellow145)                                                                                     \
    X(flagGermanGold, yellow150)                                                                                       \
    X(accentAmber, yellow180)                                                                                          \
    X(cautionBorder, yellow185)                                                                                        \
    X(backdropYellow, yellow190)                                                                                       \
    X(cautionBorderWarm, yellow195)                                                                                    \
    X(warningMark, yellow410)                                                                                          \
    X(warningInk, yellow650)                                                                                           \
    X(cautionText, yellow700)                                                                                          \
    X(attentionBorder, amber250)                                                                                       \
    X(attention, amber255)                                                                                             \
    X(accentOrange, amber285)                                                                                          \
    X(accentAmberDeep, amber300)                                                                                       \
    X(pending, amber320)                                                                                               \
    X(accentOrangeDeep, amber360)                                                                                      \
    X(conflict, amber440)                                                                                              \
    X(pendingText, amber530)                                                                                           \
    X(warningText, amber640)                                                                                           \
    X(hintText, amber680)                                                                                              \
    X(queuedSurface, orange180)                                                                                        \
    X(presetOrange, orange330)                                                                                         \
    X(connectionWarning, orange350)                                                                                    \
    X(accentCarrot, orange370)                                                                                         \
    X(pendingStrong, orange390)                                                                                        \
    X(pendingBorder, orange410)                                                                                        \
    X(queued, orange430)                                                                                               \
    X(warningDeep, orange450)                                                                                          \
    X(presetBrown, orange625)                                                                                          \
    X(noticeInk, orange630)                                                                                            \
    X(cautionInk, orange635)                                                                                           \
    X(clockText, orange650)                                                                                            \
    X(readOnlyText, orange690)                                                                                         \
    X(errorSurface, red50)                                                                                             \
    X(dangerTint, red80)                                                                                               \
    X(dangerBadge, red90)                                                                                              \
    X(errorBorder, red170)                                                                                             \
    X(dangerDisabled, red240)                                                                                          \
    X(dangerFillDisabled, red260)                                                                                      \
    X(accentRedSoft, red280)                                                                                           \
    X(exitDisabled, red330)                                                                                            \
    X(dangerSoft, red360)                                                                                              \
    X(missing, red380)                                                                                                 \
    X(accentDeepOrange, red400)                                                                                        \
    X(accentRed, red440)                                                                                               \
    X(errorOutline, red450)                                                                                            \
    X(deleteIcon, red480)                                                                                              \
    X(presetRed, red525)                                                                                               \
    X(dangerAction, red530)                                                                                            \
    X(flagGermanRed, red540)                                                                                           \
    X(flagBritishRed, red570)                                                                                          \
    X(destructiveHover, red610)                                                                                        \
    X(errorText, red670)                                                                                               \
    X(destructivePressed, red675)                                                                                      \
    X(recordingSurface, pink50)                                                                                        \
    X(accentPink, pink490)                                                                                             \
    X(backdropMagenta, pink570)                                                                                        \
    X(presetBurgundy, pink750)                                                                                         \
    X(accentVioletTint, violet130)                                                                                     \
    X(accentVioletBright, violet570)                                                                                   \
    X(accentPlum, violet575)                                                                                           \
    X(accentPurple, violet590)                                                                                         \
    X(accentGrape, violet620)                                                                                          \
    X(accentViolet, violet630)                                                                                         \
    X(accentPurpleDeep, violet660)                                                                                     \
    X(presetPurple, violet700)

namespace quorvel::theme {

namespace AppColors {
namespace detail {
struct Step {
    std::string_view name;
    QRgb rgb;
};
#define QUORVEL_COLOUR_STEP(name, rgb) Step{#name, rgb},
inline constexpr Step kScale[] = {QUORVEL_COLOUR_SCALE(QUORVEL_COLOUR_STEP)};
#undef QUORVEL_COLOUR_STEP

// The value of a step, at compile time: the steps have no names in code, so a use can only be a role.
consteval QRgb step(std::string_view name) {
    for (const Step &entry : kScale) {
        if (entry.name == name) {
            return entry.rgb;
        }
    }
    throw "not a step of the colour scale";
}
} // namespace detail

#define QUORVEL_COLOUR_CONSTANT(name, scaleStep) inline constexpr QRgb name = detail::step(#scaleStep);
QUORVEL_COLOUR_ROLES(QUORVEL_COLOUR_CONSTANT)
#undef QUORVEL_COLOUR_CONSTANT

// The colour a style sheet names by its role, or none for any other name (a scale step included).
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
