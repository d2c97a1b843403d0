#include "support/catalogue_exceptions.h"

namespace quorvel::test {

const QSet<QString> &keysSameInBothLanguages() {
    static const QSet<QString> keys{
        // Words English shares with German.
        "betaBadge", "betaAdminCodes", "chatTitleLoading", "guestStatusLine", "guestCodeLine", "homeDashOk",
        "homeDashShortcutsSection", "homeDashShortcutSlot1", "homeDashShortcutSlot2", "homeFrameTitle",
        "drawerDashboard", "drawerVersion", "drawerCopyright", "offlineActivityConnectionOnline", "wsUnitInfoButton",
        "resetPasswordOptional", "resetPasswordOk", "editLogSyncBadge", "editLogAudio", "pdfConfigColInformation",
        "pdfConfigColPosition", "offlineQueueFieldLabel_name", "offlineQueueFieldLabel_status",
        "offlineQueueFieldLabel_logoUrl", "regEmailLabel", "regChannelSms", "rolesName", "stadiumDashTab", "wsEditName",
        "wsSettingsStart", "wsProtoSystem", "wsOverviewTimeFormat", "gameAuditSubjectChat", "gameAuditSubjectAudio",
        "gameAuditSubjectCheckin", "permissionName_admin", "permissionName_default", "supportNameLabel",
        "settingsHubTutorials", "legalDocVersion", "orgSettingsName", "orgSettingsNoLocalData", "offlineModeCountTodos",
        "offlineModeCountChat", "offlineModeVideos", "stadiumNameLabel", "adminSettingsVersion", "checkinsLegendStatus",
        "checkinsLogs", "checkinsLogsTitle", "checkinsOffline", "checkinsLogCheckIn", "checkinsLogCheckOut",
        "checkinsSourceWebsite", "checkinsSourceApp",
        // Formats and placeholders.
        "homeMemberLine", "homeStatusChip", "homeVersus", "homeNoTime", "homeDateTime", "regCodeHint", "rolesMoreChips",
        "workspaceVs", "workspaceSummaryVs", "wsEditDateHint", "wsSettingsCheckinHint",
        // Names.
        "appTitle", "drawerMaker", "accountLanguageGerman", "accountLanguageEnglish",
        // The game day's tile labels, the same in both languages.
        "rpTileStadium", "rpTileChat",
        // The radio partner pages' formats and the words they keep in German.
        "unitEditNameLabel", "layoutsSetDefault", "unitEditFormats", "unitEditPhoneHint", "wizardSummaryName",
        "unitsChip", "unitEditAbbreviationCount", "wizardUnitsCounter",
        // Texts the app writes into a game's protocol, which is kept in German.
        "matchLogRegularTimeEnd", "matchLogPenaltyStart", "matchLogExtraKickoff", "matchLogExtraHalftime",
        "matchLogExtraSecondKickoff", "matchLogExtraEnd", "matchLogFulltimeAfterExtra", "matchLogPenaltyEnd",
        "scoreCorrectionAdded", "wsScoreAddedMessage",
        // The member card's e-mail prefix and its dialog's "OK" are the same words in both languages.
        "membersEmailPrefix", "membersOk",
        // The popup's fallback title is German in every language.
        "inAppCardNewNotification",
        // Notification texts that are only their values, and the check-in words both languages use.
        "notificationBetaBody", "notificationChatBody", "notificationCheckinBody", "notificationCheckinTitle",
        "notificationCheckoutTitle", "notificationFinishBody", "notificationGoalBody", "notificationInvitationBody",
        "notificationMemberBody", "notificationProtocolEntryBody", "notificationTodoBody",
        // The console's words both languages share, and its formats.
        "betaAdminTabCodes", "adminGamesChat", "adminKitAudio", "adminKitVideos", "adminOrgsCompliance",
        "adminOrgsName", "adminStatisticsCheckins", "adminMembersPhoneDetail", "adminMembersPhoneLine",
        // The console's update notice texts and the release form's validation texts are German in every
        // language; the platform names, "Status", "Link (optional)" and the version format are the same in both.
        "adminMaintenanceStatus", "adminPushLinkLabel", "adminPushUpdateLatest", "adminPushUpdateLoading",
        "adminPushUpdateNone", "adminPushUpdateReload", "adminPushUpdateMissing", "adminLegalVersionNumber",
        "adminReleaseVersionInvalid", "adminReleaseMinimumInvalid", "adminReleasePlatformMissing",
        "adminReleaseAndroidCodeMissing", "adminPlatformAndroid", "adminPlatformIos", "adminPlatformWeb",
        "adminPlatformWindows", "adminReleaseBuild", "adminReleaseWhatsNewEn",
        // The radio names' "Person" field is the same word in both languages.
        "radioLogPersonField"};
    return keys;
}

} // namespace quorvel::test
