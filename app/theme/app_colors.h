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
#define QUORVEL_COLOURS_GAMEDAY(X)                                                                                     \
    X(gamedayInk, 0xFF0F172A)                                                                                          \
    X(gamedayInkSoft, 0xFF334155)                                                                                      \
    X(gamedayMuted, 0xFF475569)                                                                                        \
    X(gamedayHint, 0xFF64748B)                                                                                         \
    X(gamedayFaint, 0xFF94A3B8)                                                                                        \
    X(gamedayBorder, 0xFFCBD5E1)                                                                                       \
    X(gamedayLine, 0xFFE2E8F0)                                                                                         \
    X(gamedayPage, 0xFFF1F5F9)                                                                                         \
    X(gamedayPanel, 0xFFF8FAFC)                                                                                        \
    X(gamedayNavyLight, 0xFF0B3A8C)                                                                                    \
    X(gamedayAlert, 0xFFDC2626)                                                                                        \
    X(gamedayLockedOnDark, 0xFFF87171)                                                                                 \
    X(gamedayGood, 0xFF16A34A)                                                                                         \
    X(gamedayAmber, 0xFFF59E0B)                                                                                        \
    X(gamedayAmberFill, 0xFFFEF3C7)                                                                                    \
    X(gamedayAmberInk, 0xFF78350F)                                                                                     \
    X(gamedayAmberDeep, 0xFFB45309)                                                                                    \
    X(gamedayIndigoTint, 0xFFEEF2FF)                                                                                   \
    X(gamedayBrandHover, 0xFF001743)                                                                                   \
    X(gamedayBrandPressed, 0xFF001339)                                                                                 \
    X(gamedayChatSendDisabled, 0xFF334E7A)                                                                             \
    X(gamedayAmberBorder, 0xFFFCD34D)                                                                                  \
    X(protocolPhotoBlue, 0xFF1D4ED8)                                                                                   \
    X(protocolAudioPurple, 0xFF7C3AED)                                                                                 \
    X(protocolGameTimeGreen, 0xFF15803D)                                                                               \
    X(gamedayOrange, 0xFFEA580C)                                                                                       \
    X(protocolQueuedPhotoFill, 0xFFFFF7ED)                                                                             \
    X(protocolPhotoAddFill, 0xFFEFF6FF)                                                                                \
    X(protocolAudioFill, 0xFFF5F3FF)                                                                                   \
    X(protocolAudioBorder, 0xFFDDD6FE)                                                                                 \
    X(protocolQueuedPlayFill, 0xFFFFBE9C)                                                                              \
    X(protocolAudioPlayFill, 0xFFE3D2FF)                                                                               \
    X(protocolClockFill, 0xFFFFF4E8)                                                                                   \
    X(protocolPendingOrange, 0xFFE56A00)                                                                               \
    X(protocolClockText, 0xFF8A3B00)                                                                                   \
    X(protocolMatchFill, 0xFFEAF6EC)                                                                                   \
    X(protocolMatchBorder, 0xFF2E7D32)                                                                                 \
    X(protocolMatchText, 0xFF1B5E20)                                                                                   \
    X(protocolGoalGreen, 0xFF18864B)                                                                                   \
    X(protocolHalftimeAmber, 0xFFE29400)                                                                               \
    X(protocolEndRed, 0xFFC62828)                                                                                      \
    X(protocolPendingBorder, 0xFFEF6C00)                                                                               \
    X(protocolEndFill, 0xFFFFFAFA)                                                                                     \
    X(protocolAudioMark, 0xFF7B1FA2)                                                                                   \
    X(protocolThumbnailFill, 0xFFE3F0FD)                                                                               \
    X(protocolThumbnailSign, 0xFF1E88E5)                                                                               \
    X(protocolFocusRing, 0xFF1267D7)                                                                                   \
    X(protocolPendingFill, 0xFFFFF3E0)                                                                                 \
    X(workspaceHomeAccent, 0xFF0B62D6)                                                                                 \
    X(workspaceGuestAccent, 0xFFC62828)                                                                                \
    X(workspaceHomeBadge, 0xFF1267D7)                                                                                  \
    X(workspaceGuestBadge, 0xFFD62828)                                                                                 \
    X(workspaceConcludeGreen, 0xFF388E3C)                                                                              \
    X(workspaceDisabledGrey, 0xFF9CA3AF)                                                                               \
    X(workspaceGreyFill, 0xFFF3F4F6)                                                                                   \
    X(workspaceGreyTint, 0xFFEEF2F7)                                                                                   \
    X(workspaceGoodInk, 0xFF166534)                                                                                    \
    X(workspaceGoodFill, 0xFFDCFCE7)                                                                                   \
    X(workspaceNavyTint, 0xFFE8EEF8)                                                                                   \
    X(workspaceNavyDeep, 0xFF0B2A66)                                                                                   \
    X(workspaceDeepBlue, 0xFF1E3A8A)                                                                                   \
    X(workspaceBlueFill, 0xFFDBEAFE)                                                                                   \
    X(workspaceBlueBright, 0xFF3B82F6)                                                                                 \
    X(workspaceSlate, 0xFF5E6B7F)                                                                                      \
    X(workspaceSecurityYellow, 0xFF6B4E00)                                                                             \
    X(workspaceSecurityNone, 0xFF6B7280)                                                                               \
    X(workspaceNavyTintAlt, 0xFFE8EEF9)                                                                                \
    X(workspaceNavyWash, 0xFFE6ECF6)                                                                                   \
    X(workspaceBlue, 0xFF2563EB)                                                                                       \
    X(workspaceBlueSoft, 0xFF93C5FD)                                                                                   \
    X(workspaceOrangeFill, 0xFFFFEDD5)                                                                                 \
    X(workspaceOrangeInk, 0xFF9A3412)                                                                                  \
    X(workspaceOrangeIcon, 0xFFC2410C)

// Help and tutorials, stadium maps, units, check-ins, beta.
#define QUORVEL_COLOURS_STADIUM(X)                                                                                     \
    X(stadiumSlate900, 0xFF0F172A) /* headings, strong text */                                                         \
    X(stadiumSlate800, 0xFF1E293B)                                                                                     \
    X(stadiumSlate700, 0xFF334155)                                                                                     \
    X(stadiumSlate600, 0xFF475569) /* body text */                                                                     \
    X(stadiumSlate500, 0xFF64748B) /* secondary text */                                                                \
    X(stadiumSlate400, 0xFF94A3B8)                                                                                     \
    X(stadiumSlate300, 0xFFCBD5E1)                                                                                     \
    X(stadiumSlate200, 0xFFE2E8F0) /* card borders */                                                                  \
    X(stadiumSlate100, 0xFFF1F5F9) /* page ground */                                                                   \
    X(stadiumSlate50, 0xFFF8FAFC)                                                                                      \
    X(stadiumGray900, 0xFF111827)                                                                                      \
    X(stadiumGray800, 0xFF1F2937)                                                                                      \
    X(stadiumGray400, 0xFF9CA3AF)                                                                                      \
    X(stadiumGray300, 0xFFD1D5DB)                                                                                      \
    X(stadiumGray200, 0xFFE5E7EB)                                                                                      \
    X(stadiumGrey900, 0xFF212121)                                                                                      \
    X(stadiumGrey800, 0xFF424242)                                                                                      \
    X(stadiumGrey700, 0xFF616161)                                                                                      \
    X(stadiumGrey600, 0xFF757575)                                                                                      \
    X(stadiumGrey500, 0xFF9E9E9E)                                                                                      \
    X(stadiumGrey400, 0xFFBDBDBD)                                                                                      \
    X(stadiumGrey300, 0xFFE0E0E0)                                                                                      \
    X(stadiumGrey200, 0xFFEEEEEE)                                                                                      \
    X(stadiumGrey100, 0xFFF5F5F5)                                                                                      \
    X(stadiumGrey50, 0xFFFAFAFA)                                                                                       \
    X(stadiumBlueGrey900, 0xFF263238)                                                                                  \
    X(stadiumBlueGrey800, 0xFF37474F)                                                                                  \
    X(stadiumBlueGrey600, 0xFF546E7A)                                                                                  \
    X(stadiumBlueGrey500, 0xFF607D8B)                                                                                  \
    X(stadiumBlueGrey300, 0xFF90A4AE)                                                                                  \
    X(stadiumBlueGrey200, 0xFFB0BEC5)                                                                                  \
    X(stadiumBlueGrey100, 0xFFCFD8DC)                                                                                  \
    X(stadiumBlueGrey50, 0xFFECEFF1)                                                                                   \
    X(stadiumGreen300, 0xFF81C784)                                                                                     \
    X(stadiumGreen500, 0xFF4CAF50) /* checked in */                                                                    \
    X(stadiumGreen600, 0xFF43A047)                                                                                     \
    X(stadiumGreen800, 0xFF2E7D32)                                                                                     \
    X(stadiumRed200, 0xFFEF9A9A)                                                                                       \
    X(stadiumRed50, 0xFFFFEBEE)                                                                                        \
    X(stadiumRed500, 0xFFF44336) /* not checked in */                                                                  \
    X(stadiumRed600, 0xFFE53935)                                                                                       \
    X(stadiumRed700, 0xFFD32F2F)                                                                                       \
    X(stadiumRed800, 0xFFC62828)                                                                                       \
    X(stadiumRed900, 0xFFB71C1C)                                                                                       \
    X(stadiumBlue50, 0xFFE3F2FD)                                                                                       \
    X(stadiumBlue700, 0xFF1976D2)                                                                                      \
    X(stadiumBlue800, 0xFF1565C0)                                                                                      \
    X(stadiumIndigo600, 0xFF3949AB)                                                                                    \
    X(stadiumOrange800, 0xFFEF6C00)                                                                                    \
    X(stadiumOrange900, 0xFFE65100)                                                                                    \
    X(stadiumCheckOutGrey, 0xFF6B7688)                                                                                 \
    X(stadiumAlertRed, 0xFFDC2626)                                                                                     \
    X(stadiumAlertRedPale, 0xFFFEE2E2)                                                                                 \
    X(stadiumFocusBlue, 0xFF2563EB)                                                                                    \
    X(stadiumDeepBlue, 0xFF1E3A8A)                                                                                     \
    X(stadiumIndigoPale, 0xFFE0E7FF)                                                                                   \
    X(stadiumIndigoPaler, 0xFFEEF2FF)                                                                                  \
    X(stadiumAmber, 0xFFF59E0B) /* focus ring on the map */                                                            \
    X(stadiumAmberPale, 0xFFFEF3C7)                                                                                    \
    X(stadiumAmberDark, 0xFFB45309)                                                                                    \
    X(stadiumAmberDarker, 0xFF92400E)                                                                                  \
    X(stadiumGreenPale, 0xFFDCFCE7)                                                                                    \
    X(stadiumGreenStrong, 0xFF16A34A)                                                                                  \
    X(stadiumGreenDark, 0xFF166534)                                                                                    \
    X(stadiumOrangeStrong, 0xFFEA580C)                                                                                 \
    X(stadiumOrangePale, 0xFFFFEDD5)                                                                                   \
    X(stadiumSky400, 0xFF38BDF8)                                                                                       \
    X(stadiumSky300, 0xFF7DD3FC)                                                                                       \
    X(stadiumMockBorder, 0xFFD9DEE7)                                                                                   \
    X(stadiumPaleGround, 0xFFF5F7FA)                                                                                   \
    X(tutorialPurple, 0xFF9C27B0)                                                                                      \
    X(tutorialAmber, 0xFFFFC107)                                                                                       \
    X(tutorialDarkAmber, 0xFFFF8F00)                                                                                   \
    X(tutorialBlue, 0xFF2196F3)                                                                                        \
    X(tutorialCyan, 0xFF00BCD4)                                                                                        \
    X(tutorialCyan300, 0xFF4DD0E1)                                                                                     \
    X(tutorialCyanDark, 0xFF0091A3) /* the cyan a step's text on a cyan tint is written in */                          \
    X(tutorialRed, 0xFFF44336)                                                                                         \
    X(tutorialIndigo, 0xFF3F51B5)                                                                                      \
    X(tutorialGreen, 0xFF4CAF50)                                                                                       \
    X(tutorialTeal, 0xFF009688)                                                                                        \
    X(tutorialOrange, 0xFFFF9800)                                                                                      \
    X(tutorialLightBlue, 0xFF03A9F4)                                                                                   \
    X(tutorialPink, 0xFFE91E63)                                                                                        \
    X(tutorialDeepOrange, 0xFFFF5722)

// Sign-in, the administration console, media, the home, activity, stand-ins, the shared widgets.
#define QUORVEL_COLOURS_SHELL(X)                                                                                       \
    X(signInInk, 0xFF0F172A)   /* headings of the sign-in screens */                                                   \
    X(signInLabel, 0xFF1F2937) /* field titles */                                                                      \
    X(signInBody, 0xFF334155)                                                                                          \
    X(signInMuted, 0xFF475569)                                                                                         \
    X(signInHint, 0xFF64748B) /* hints, field icons */                                                                 \
    X(signInDisabled, 0xFF94A3B8)                                                                                      \
    X(signInFieldBorder, 0xFFCBD5E1)                                                                                   \
    X(signInCardBorder, 0xFFE2E8F0)                                                                                    \
    X(signInBrandDisabled, 0xFF002B7F) /* the brand, lighter, on a disabled filled button */                           \
    X(signInSuccessDisabled, 0xFF23D365)                                                                               \
    X(signInRetryBlue, 0xFF1E408A)                                                                                     \
    X(signInRetryDisabled, 0xFF326AE4)                                                                                 \
    X(signInDangerRed, 0xFFDC2626)                                                                                     \
    X(signInDangerDisabled, 0xFFFF9898)                                                                                \
    X(signInErrorText, 0xFF991B1B) /* error text on its pale fill */                                                   \
    X(signInErrorFill, 0xFFFEF2F2)                                                                                     \
    X(signInErrorBorder, 0xFFEF4444)                                                                                   \
    X(signInPage, 0xFFF4F6FA) /* the sign-in pages' background */                                                      \
    X(signInAvatarFill, 0xFFEEF2F8)                                                                                    \
    X(signInSignOutRed, 0xFFC62828) /* signing out, forgetting an account */                                           \
    X(signInSignOutDisabled, 0xFFFF7B7B)                                                                               \
    X(savedAccountWarnFrame, 0xFFFFA726) /* an account that needs a new sign-in */                                     \
    X(savedAccountUnknownFrame, 0xFF90A4AE)                                                                            \
    X(savedAccountStatusText, 0xFF455A64)                                                                              \
    X(savedAccountReloginText, 0xFFEF6C00)                                                                             \
    X(savedAccountGoneText, 0xFFE65100)                                                                                \
    X(signInBlue, 0xFF1E3A8A) /* the e-mail and password screens' blue */                                              \
    X(verificationGreen, 0xFF2E7D32)                                                                                   \
    X(verificationText, 0xFF333333)                                                                                    \
    X(verificationTrack, 0xFFE8EAF0)                                                                                   \
    X(welcomePanel, 0xFF001033) /* the welcome's header panel */                                                       \
    X(welcomeWordmark, 0xFFEAE8E1)                                                                                     \
    X(signInBlueDisabled, 0xFF9AA5C4)                                                                                  \
    X(resetEyeIcon, 0xFF555555)                                                                                        \
    X(resetOpenRequirement, 0xFFBDBDBD)                                                                                \
    X(resetErrorFill, 0xFFFDECEA)                                                                                      \
    X(resetErrorBorder, 0xFFF5C2C0)                                                                                    \
    X(resetErrorText, 0xFFB71C1C)                                                                                      \
    X(resetOptionalNote, 0xFF888888)                                                                                   \
    X(resetUnmetText, 0xFF9E9E9E)                                                                                      \
    X(registrationHeaderFill, 0xFFEEF2F8)                                                                              \
    X(registrationDone, 0xFF1E9E4A)                                                                                    \
    X(registrationConsentIdle, 0xFFFAFAFA)                                                                             \
    X(registrationCodeInfoFill, 0xFFF5F7FB)                                                                            \
    X(registrationCodeInfoBorder, 0xFFE0E4EC)                                                                          \
    X(clubDefaultPrimary, 0xFF004F9F)                                                                                  \
    X(clubDefaultSecondary, 0xFFFFD500)                                                                                \
    X(clubPresetRed, 0xFFE30613)                                                                                       \
    X(clubPresetBlue, 0xFF005CA9)                                                                                      \
    X(clubPresetGreen, 0xFF009640)                                                                                     \
    X(clubPresetGold, 0xFFFFD700)                                                                                      \
    X(clubPresetWine, 0xFF7A003C)                                                                                      \
    X(clubPresetOrange, 0xFFFF7F00)                                                                                    \
    X(clubPresetCharcoal, 0xFF1C1C1C)                                                                                  \
    X(clubPresetPurple, 0xFF6A0DAD)                                                                                    \
    X(clubPresetBrown, 0xFF8B4513)                                                                                     \
    X(clubPresetSilver, 0xFFC0C0C0)                                                                                    \
    X(registrationHeaderEnd, 0xFF003D7A)                                                                               \
    X(registrationSuccessFill, 0xFFDCFCE7)                                                                             \
    X(registrationClubTint, 0xFF1D4ED8)                                                                                \
    X(registrationAbbreviationTint, 0xFF7E22CE)                                                                        \
    X(registrationClubIdTint, 0xFFC2410C)                                                                              \
    X(registrationEmailTint, 0xFF0F766E)                                                                               \
    X(registrationCopyTint, 0xFF4338CA)                                                                                \
    X(registrationHintFill, 0xFFFEF9C3)                                                                                \
    X(registrationHintText, 0xFF713F12)                                                                                \
    X(activityAudio, 0xFF8E44AD)                                                                                       \
    X(activityFile, 0xFFE67E22)                                                                                        \
    X(activityBlue, 0xFF1F5EFF)                                                                                        \
    X(activityUnit, 0xFF0E7490)                                                                                        \
    X(activityGame, 0xFF198754)                                                                                        \
    X(activityPeople, 0xFF6D28D9)                                                                                      \
    X(activitySlate, 0xFF334155)                                                                                       \
    X(activityRed, 0xFFC0392B)                                                                                         \
    X(activityGreen, 0xFF1E8449)                                                                                       \
    X(activityOrange, 0xFFD68910)                                                                                      \
    X(activitySheetFill, 0xFFF4F6FA)                                                                                   \
    X(activityHandle, 0xFFC5CAD3)                                                                                      \
    X(drawerDestructive, 0xFFD32F2F)                                                                                   \
    X(drawerDisabled, 0xFFBDBDBD)                                                                                      \
    X(drawerDestructiveTint, 0xFFF44336)                                                                               \
    X(drawerDivider, 0xFFE5E7EB)                                                                                       \
    X(drawerMuted, 0xFF6B7280)                                                                                         \
    X(drawerFaint, 0xFF9CA3AF)                                                                                         \
    X(badgeHomeAccent, 0xFF1267D7)                                                                                     \
    X(badgeGuestAccent, 0xFFD62828)                                                                                    \
    X(clubBadgeInk, 0xFF101820)                                                                                        \
    X(clubBadgeBrandedFill, 0xFFF7F8FA)                                                                                \
    X(homeClockGreen, 0xFF13733A)                                                                                      \
    X(homeInfoFill, 0xFFF1F6FF)                                                                                        \
    X(homeDownloadFill, 0xFFEFF6FF)                                                                                    \
    X(homeDownloadBorder, 0xFFBFDBFE)                                                                                  \
    X(homeDownloadTrack, 0xFFDBEAFE)                                                                                   \
    X(homeDownloadChunk, 0xFF2563EB)                                                                                   \
    X(stadiumDashEditing, 0xFFEA580C)                                                                                  \
    X(stadiumDashLocked, 0xFF16A34A)                                                                                   \
    X(homeActiveGreen, 0xFF16A34A)                                                                                     \
    X(homeGuestBadge, 0xFF64748B)                                                                                      \
    X(homeStatusChipFill, 0xFFDCFCE7)                                                                                  \
    X(homeStatusChipText, 0xFF166534)                                                                                  \
    X(homeFocusLight, 0xFF60A5FA)                                                                                      \
    X(homeFocus, 0xFF2563EB)                                                                                           \
    X(todoBadgeFill, 0xFFE0E7FF)                                                                                       \
    X(tutorialFocusRing, 0xFF7DD3FC)                                                                                   \
    X(carouselDot, 0xFFBDBDBD)                                                                                         \
    X(carouselAlert, 0xFFDC2626)                                                                                       \
    X(carouselIdleFill, 0xFFFAFAFA)                                                                                    \
    X(carouselIdleBorder, 0xFFE0E0E0)                                                                                  \
    X(carouselFocus, 0xFF2563EB)                                                                                       \
    X(carouselUnitText, 0xFF111827)                                                                                    \
    X(carouselNavigatorFill, 0xFFF8FAFC)                                                                               \
    X(carouselUndoOff, 0xFFEEEEEE)                                                                                     \
    X(backgroundStandard, 0xFF001A4D)                                                                                  \
    X(backgroundCommon, 0xFF7EA6D6)                                                                                    \
    X(backgroundBlue, 0xFF1565C0)                                                                                      \
    X(backgroundGreen, 0xFF2E7D32)                                                                                     \
    X(backgroundYellow, 0xFFFBC02D)                                                                                    \
    X(backgroundRed, 0xFFD32F2F)                                                                                       \
    X(backgroundMagenta, 0xFFC2185B)                                                                                   \
    X(popupBrandHover, 0xFF001743)                                                                                     \
    X(popupBrandPressed, 0xFF001339)                                                                                   \
    X(popupDestructiveHover, 0xFFA73225)                                                                               \
    X(popupDestructivePressed, 0xFF8E2A20)                                                                             \
    X(listSearchIcon, 0xFF8A8F99)                                                                                      \
    X(listCardPressed, 0xFFF1F3F8)                                                                                     \
    X(listCardHover, 0xFFFAFBFD)                                                                                       \
    X(listEmptyIcon, 0xFFA3A8B3)                                                                                       \
    X(sheetHandle, 0xFFD5D9E0)                                                                                         \
    X(sheetCloseIcon, 0xFF7A7F89)                                                                                      \
    X(sheetShadow, 0xFF000A28)                                                                                         \
    X(connectivityOffline, 0xFFD32F2F)                                                                                 \
    X(connectivityPoor, 0xFF43A047)                                                                                    \
    X(connectivityPending, 0xFFF57C00)                                                                                 \
    X(connectivitySyncing, 0xFF1E88E5)                                                                                 \
    X(conflictDeniedBorder, 0xFFC62828)                                                                                \
    X(conflictDeniedFill, 0xFFFFF3F1)                                                                                  \
    X(conflictBorder, 0xFFB77900)                                                                                      \
    X(conflictFill, 0xFFFFF8E7)                                                                                        \
    X(conflictTitle, 0xFF1F1F1F)                                                                                       \
    X(unitIconDefaultTint, 0xFF2196F3)                                                                                 \
    X(tileMapBackdrop, 0xFF1F2937)                                                                                     \
    X(switchTrackOff, 0xFFCBD5E1)                                                                                      \
    X(colorPickerHint, 0xFF003D99)                                                                                     \
    X(mediaPage, 0xFFF1F5F9)                                                                                           \
    X(mediaBanner, 0xFFDBEAFE)                                                                                         \
    X(adminPage, 0xFFF6F8FC) /* the administration console: a light blue-grey page, white bordered cards */            \
    X(adminCardBorder, 0xFFE2E8F2)                                                                                     \
    X(adminPaleBlue, 0xFFDCE6F7)                                                                                       \
    X(adminSlate, 0xFF5A6B85)                                                                                          \
    X(adminInk, 0xFF10203A)                                                                                            \
    X(adminInfoFill, 0xFFDCE6F7)                                                                                       \
    X(adminSuccessFill, 0xFFE2F1E9)                                                                                    \
    X(adminSuccess, 0xFF1E7F4F)                                                                                        \
    X(adminWarningFill, 0xFFF6ECD5)                                                                                    \
    X(adminWarning, 0xFFB8860B)                                                                                        \
    X(adminDangerFill, 0xFFF6E1DE)                                                                                     \
    X(adminNeutralFill, 0xFFEDEFF4)                                                                                    \
    X(adminEmptyIcon, 0xFF9DB4DC)                                                                                      \
    X(adminDisabledSubmit, 0xFF5A6B85)                                                                                 \
    X(adminStorageData, 0xFF1E56C8)                                                                                    \
    X(adminStorageAudio, 0xFF6E93E0)                                                                                   \
    X(adminStorageTrack, 0xFFEEF3FB)                                                                                   \
    X(adminCodeOk, 0xFF2E7D32)                                                                                         \
    X(adminCodeMissing, 0xFFF9A825)                                                                                    \
    X(adminOrganizationFallback, 0xFF9E9E9E)                                                                           \
    X(adminReleasePending, 0xFFEF6C00)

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
