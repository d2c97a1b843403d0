#include "services/permissions/rulebook.h"

#include "services/permissions/game_subject.h"

#include <QHash>

#include <algorithm>

namespace quorvel::rights {

namespace {

// The keys that grant one kind of work, as the backend's key helpers list them.
constexpr std::string_view kTime = "gameday_settings can_configure_gametime can_start_gameday";
constexpr std::string_view kLogEvents = "can_log_events gameday_protocol_edit";
constexpr std::string_view kEventTime =
    "gameday_settings can_configure_gametime can_start_gameday gameday_protocol_edit can_edit_protocol";
constexpr std::string_view kProtocolWrite = "gameday_protocol_edit game_manage_protocol";
constexpr std::string_view kProtocolRead = "gameday_protocol_view gameday_protocol_edit game_manage_protocol "
                                           "can_read_protocol can_edit_protocol can_export_protocol_pdf";
constexpr std::string_view kTodoWrite = "can_make_todo can_edit_todo gameday_todos game_manage_todos game_assign_todos";
constexpr std::string_view kTodoDelete = "can_edit_todo gameday_todos game_manage_todos";
constexpr std::string_view kTodoRead =
    "can_read_todo can_make_todo can_edit_todo gameday_todos game_manage_todos game_assign_todos";
constexpr std::string_view kChatRemove = "game_manage_data gameday_settings";
constexpr std::string_view kChatRead = "gameday_chat game_manage_data gameday_settings";
constexpr std::string_view kRadio = "game_manage_radio settings_manage_radio";
constexpr std::string_view kCheckIn = "gameday_stadium_editor";
constexpr std::string_view kGameMap = "gameday_stadium_editor stadium_manage";
constexpr std::string_view kGameData = "game_manage_data";
constexpr std::string_view kGuests = "game_manage_settings game_manage_data";
constexpr std::string_view kUnits = "settings_manage_radio";
constexpr std::string_view kStadium = "stadium_manage";
constexpr std::string_view kCompetitions = "settings_manage_competitions";
constexpr std::string_view kMembers = "settings_manage_members";
constexpr std::string_view kRoles = "settings_manage_roles";
constexpr std::string_view kMemberRoles = "settings_manage_members settings_manage_roles";
constexpr std::string_view kOrganization = "settings_manage_organization_data";
constexpr std::string_view kAudit = "game_audit_view";
constexpr std::string_view kGameOverview =
    "game_manage_data game_manage_protocol game_manage_todos game_manage_radio game_manage_settings "
    "can_see_games_in_menu can_see_game_data can_edit_game_data can_add_game can_read_protocol can_edit_protocol "
    "can_export_protocol_pdf can_read_todo can_make_todo can_edit_todo gameday_todos";
constexpr std::string_view kBeta = "settings_manage_beta settings_manage_organization_data";
constexpr std::string_view kGameDayAccess =
    "can_access_gameday gameday_stadium_view gameday_stadium_editor gameday_location_view gameday_location_share "
    "gameday_chat gameday_protocol_view gameday_protocol_edit gameday_settings gameday_todos can_configure_gametime "
    "can_log_events can_read_todo can_make_todo can_edit_todo can_read_protocol can_edit_protocol";
constexpr std::string_view kGameManagement =
    "game_manage_data game_manage_protocol game_manage_todos game_manage_radio game_manage_settings";

// Guest keys; "*" stands for any key the guest's code grants.
constexpr std::string_view kGuestAny = "*";
constexpr std::string_view kGuestProtocolRead = "protocol_view protocol_edit";
constexpr std::string_view kGuestProtocolWrite = "protocol_edit";
constexpr std::string_view kGuestChat = "chat";
constexpr std::string_view kGuestTodoRead = "todos_view todos_create todos_edit";
constexpr std::string_view kGuestTodoWrite = "todos_create todos_edit";
constexpr std::string_view kGuestTodoDelete = "todos_edit";
constexpr std::string_view kGuestCheckInRead = "stadium_view stadium_edit location_view position_qr_checkin";
constexpr std::string_view kGuestCheckIn = "stadium_edit";
constexpr std::string_view kGuestStadiumView = "stadium_view stadium_edit";
// A guest controls its game day's clock, phases and time with "game_control", and changes the
// games row with its data or settings group.
constexpr std::string_view kGuestControl = "game_control";
constexpr std::string_view kGuestGameData = "game_data_edit settings_manage";

using enum ActionKind;

constexpr Rule kRules[] = {
    // Match state and live events.
    {"fullGameReset", outbox, kTime, kGuestControl, keysOnly, true},
    // The phase steps and the score as older queues stored them: each writes the games row itself,
    // which the server decides as it decides updateGame (the match day's own steps are
    // applyPhaseMutation and applyGoalMutation).
    {"setPreparation", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"startFirstHalf", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"endFirstHalf", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"startSecondHalf", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"endFullTime", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"resetToScheduled", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"revertToHalftime", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"updateGameScore", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"applyGoalMutation", outbox, kLogEvents, "", keysOnly, true},
    {"applyPhaseMutation", outbox, kTime, kGuestControl, keysOnly, true},
    // A cup game's phase step (the procedure transition_cup_game_phase applies it): game time
    // control, and the game's data or protocol as the procedure always took it.
    {"transitionCupGamePhase", outbox,
     "gameday_settings can_configure_gametime can_start_gameday game_manage_data "
     "gameday_protocol_edit",
     kGuestControl, keysOnly, true},
    {"updateStructuredEventTime", outbox, kEventTime, kGuestControl, keysOnly, true},
    {"applyScoreCorrection", outbox, kLogEvents, "", keysOnly, true},
    {"updatePenaltyScore", outbox, kLogEvents, "", keysOnly, true},
    {"setGameTimeSetup", outbox, kTime, kGuestControl, keysOnly, true},
    // Games.
    {"createGame", outbox, kGameData, "", keysOnly, true},
    {"updateGame", outbox, kGameData, kGuestGameData, keysOnly, true},
    {"deleteGame", outbox, kGameData, "", keysOnly, true},
    {"createTwoLegGameTie", outbox, kGameData, "", keysOnly, true},
    {"dismissGame", outbox, "", "", everyMember, true},
    {"undismissGame", outbox, "", "", everyMember, true},
    // The protocol and its media: a guest adds entries and corrects its own; removing entries is
    // the club's.
    {"createGameLog", outbox, kProtocolWrite, kGuestProtocolWrite, keysOnly, true},
    {"updateGameLog", outbox, kProtocolWrite, kGuestProtocolWrite, keysOnly, true},
    {"deleteGameLog", outbox, kProtocolWrite, "", keysOnly, true},
    {"clearGameLogs", outbox, kProtocolWrite, "", keysOnly, true},
    {"uploadAudio", outbox, kProtocolWrite, kGuestProtocolWrite, keysOnly, true},
    {"retranscribeAudio", outbox, kProtocolWrite, kGuestProtocolWrite, keysOnly, true},
    {"uploadGameFile", outbox, kProtocolWrite, kGuestProtocolWrite, keysOnly, true},
    {"deleteGameLogAudio", outbox, kProtocolWrite, "", keysOnly, true},
    {"deleteGameFile", outbox, kProtocolWrite, "", keysOnly, true},
    // Tasks and chat.
    {"upsertGameTodo", outbox, kTodoWrite, kGuestTodoWrite, keysOnly, true},
    {"deleteGameTodo", outbox, kTodoDelete, kGuestTodoDelete, keysOnly, true},
    {"clearGameTodos", outbox, kTodoDelete, kGuestTodoDelete, keysOnly, true},
    {"createGameChatMessage", outbox, "gameday_chat", kGuestChat, keysOnly, true},
    {"updateGameChatMessage", outbox, "", "", selfOnly, true},
    {"deleteGameChatMessage", outbox, kChatRemove, "", selfOnly, true},
    {"clearGameChatMessages", outbox, kChatRemove, "", keysOnly, true},
    // Units, check-ins and the game's stadium map.
    {"assignGameUnits", outbox, kRadio, "", keysOnly, true},
    {"saveGameUnitLayout", outbox, kRadio, "", keysOnly, true},
    {"togglePositionCheckin", outbox, kCheckIn, kGuestCheckIn, keysOnly, true},
    {"clearPositionCheckinLogs", outbox, kCheckIn, kGuestCheckIn, keysOnly, true},
    {"resetPositionCheckinsForGame", outbox, kCheckIn, kGuestCheckIn, keysOnly, true},
    {"saveStadiumCoordinate", outbox, kGameMap, "", keysOnly, true},
    {"deleteStadiumCoordinate", outbox, kGameMap, "", keysOnly, true},
    // The member's own presence on a game's match day: any member, or any guest of the game.
    {"write:member_gameday_presence", write, "", kGuestAny, everyMember, true},
    // The member's own live position in a game (the row is always the caller's own).
    {"write:member_live_locations", write, "gameday_location_share", "location_share", keysOnly, true},
    // Others' live positions in a game; stale ones are cleared by the server's own run only.
    {"read:live_locations", read, "gameday_location_view", "location_view", keysOnly, false},
    {"procedure:cleanup_stale_live_locations", procedure, "", "", keysOnly, true},
    // The club's catalogue.
    {"createUnit", outbox, kUnits, "", keysOnly, true},
    {"updateUnit", outbox, kUnits, "", keysOnly, true},
    {"deleteUnit", outbox, kUnits, "", keysOnly, true},
    {"write:radio_partner_layouts", write, kUnits, "", keysOnly, true},
    {"procedure:replace_radio_partner_layout_units", procedure, kUnits, "", keysOnly, true},
    {"write:units_icons", write, kUnits, "", keysOnly, true},
    {"createStadiumLocation", outbox, kStadium, "", keysOnly, true},
    {"updateStadiumLocation", outbox, kStadium, "", keysOnly, true},
    {"deleteStadiumLocation", outbox, kStadium, "", keysOnly, true},
    {"createCompetition", outbox, kCompetitions, "", keysOnly, true},
    {"updateCompetition", outbox, kCompetitions, "", keysOnly, true},
    {"deleteCompetition", outbox, kCompetitions, "", keysOnly, true},
    {"createGameSeason", outbox, kCompetitions, "", keysOnly, true},
    {"updateGameSeason", outbox, kCompetitions, "", keysOnly, true},
    {"deleteGameSeason", outbox, kCompetitions, "", keysOnly, true},
    {"setCurrentGameSeason", outbox, kCompetitions, "", keysOnly, true},
    // The organisation, its members and roles.
    {"updateMember", outbox, kMembers, "", selfOnly | systemAdmin, true},
    {"deleteMember", outbox, kMembers, "", systemAdmin, true},
    {"updateOrganization", outbox, kOrganization, "", systemAdmin, true},
    // The club's rows written directly: its member rows and accounts, its organisation row and
    // legal acceptances.
    {"write:members", write, kMembers, "", keysOnly, true},
    {"write:organizations", write, kOrganization, "", keysOnly, true},
    // The club's logo object in the images bucket, uploaded and removed beside its address.
    {"write:organization_logo", write, kOrganization, "", keysOnly, true},
    {"createRole", outbox, kRoles, "", keysOnly, true},
    {"updateRole", outbox, kRoles, "", keysOnly, true},
    {"deleteRole", outbox, kRoles, "", keysOnly, true},
    {"assignRoleToMember", outbox, kMemberRoles, "", keysOnly, true},
    {"removeRoleFromMember", outbox, kMemberRoles, "", keysOnly, true},
    // A member's, or a guest's, own notices of a game.
    {"markGameNotificationsRead", outbox, "", kGuestAny, everyMember, true},

    // Direct writes and procedures the screens call outside the outbox.
    {"write:game_invite_codes", write, kGuests, "", keysOnly, true},
    {"procedure:revoke_game_guest_access", procedure, kGuests, "", keysOnly, true},
    {"procedure:send_game_member_invitation", procedure, kGuests, "", keysOnly, true},
    {"procedure:resolve_private_game_invite_target", procedure, kGuests, "", keysOnly, true},
    {"procedure:set_member_role_and_game_scope", procedure, kMemberRoles, "", keysOnly, true},
    {"procedure:create_role_with_permissions", procedure, kRoles, "", keysOnly, true},
    {"procedure:update_role_with_permissions", procedure, kRoles, "", keysOnly, true},
    {"procedure:delete_member", procedure, kMembers, "", systemAdmin, true},
    // A one-time sign-in code of a member, shown as a QR code.
    {"procedure:create_login_qr_code", procedure, kMemberRoles, "", keysOnly, true},
    {"procedure:redeem_beta_code", procedure, kBeta, "", keysOnly, true},
    {"write:beta_codes", write, "", "", systemAdmin, true},
    // The administration console's reads across every club.
    {"read:admin_console", read, "", "", systemAdmin, false},
    // The console's maintenance switch, its pushes, legal document versions and releases.
    {"procedure:admin_set_maintenance_state", procedure, "", "", systemAdmin, true},
    {"push:admin_direct", procedure, "", "", systemAdmin, true},
    {"push:admin_broadcast", procedure, "", "", systemAdmin, true},
    {"procedure:admin_publish_legal_document_version", procedure, "", "", systemAdmin, true},
    {"procedure:admin_delete_legal_document_version", procedure, "", "", systemAdmin, true},
    {"write:app_releases", write, "", "", systemAdmin, true},
    {"procedure:sync_store_release_status", procedure, "", "", systemAdmin, true},
    // A stadium position's instruction PDF: stored and removed by the stadium managers.
    {"write:instruction_pdf", write, kStadium, "", keysOnly, true},
    // The home map's row and image, set up and removed by the stadium managers; a game's away map,
    // its image and its game-specific instruction PDFs also by the game's stadium editors.
    {"write:stadium_maps", write, kStadium, "", keysOnly, true},
    {"write:game_stadium_maps", write, kGameMap, "", keysOnly, true},
    // Legal consents: the club's by the key that gives them, the member's own by any member.
    {"procedure:accept_organization_legal_consent", procedure, "settings_legal_documents", "", keysOnly, true},
    {"procedure:revoke_organization_legal_consent", procedure, "settings_legal_documents", "", keysOnly, true},
    {"procedure:accept_member_legal_consent", procedure, "", "", everyMember, true},
    {"procedure:revoke_member_legal_consent", procedure, "", "", everyMember, true},
    // A support request: any signed-in member, the sender taken from the session.
    {"procedure:send_contact_support_request", procedure, "", "", everyMember, true},
    // Pushes by kind.
    // A guest announces what its keys let it do in its game: the game's state with game control,
    // the finished game day with game control, data or settings, its entries and its messages;
    // goals and check-ins stay the club's, as their writes do.
    {"push:gameday_goal", procedure, kLogEvents, "", keysOnly, true},
    {"push:gameday_state", procedure, kTime, kGuestControl, keysOnly, true},
    {"push:gameday_finish", procedure, "gameday_settings can_configure_gametime can_start_gameday game_manage_data",
     "game_control game_data_edit settings_manage", keysOnly, true},
    {"push:gameday_checkin", procedure, kCheckIn, "", keysOnly, true},
    {"push:gameday_protocol_entry", procedure, kLogEvents, kGuestProtocolWrite, keysOnly, true},
    {"push:gameday_chat", procedure, "gameday_chat", kGuestChat, keysOnly, true},
    // An invitation is announced by whoever may invite; an added or removed member by a member
    // manager.
    {"push:game_invitation", procedure, kGuests, "", keysOnly, true},
    {"push:member_removed", procedure, kMembers, "", keysOnly, true},
    {"push:member_added", procedure, kMembers, "", keysOnly, true},
    // A beta feature unlocked or switched in the club.
    {"push:beta_event", procedure, kBeta, "", systemAdmin, true},
    // A member's own inbox and notification switches: the rows of the member in the session.
    {"write:member_notifications", write, "", "", everyMember, true},
    {"write:notification_preferences", write, "", "", everyMember, true},
    {"read:member_notifications", read, "", "", everyMember, false},
    // The radio log: any member records (its own sessions and segments) and corrects entries; the
    // radio names and voice profiles are kept by the radio managers; a session is deleted by its
    // recorder or by them.
    {"write:radio_protocol_sessions", write, "", "", everyMember, true},
    {"write:radio_protocol_segments", write, "", "", everyMember, true},
    {"write:radio_protocol_entries", write, "", "", everyMember, true},
    {"write:radio_protocol_aliases", write, kUnits, "", keysOnly, true},
    {"write:radio_protocol_voice_profiles", write, kUnits, "", keysOnly, true},
    {"procedure:delete_radio_protocol", procedure, kUnits, "", selfOnly, true},
    {"read:radio_protocol", read, "", "", everyMember, false},

    // Reads. A game's rows are read within the member's game scope.
    {"read:games", read, "", kGuestAny, everyMember, false},
    // The drawer's game overview entry: the keys that show the club's games in the menu.
    {"read:game_overview", read, kGameOverview, "", keysOnly, false},
    {"read:protocol", read, kProtocolRead, kGuestProtocolRead, keysOnly, false},
    // The PDF of the protocol is made on the device from what it reads.
    {"read:protocol_pdf", read, "can_export_protocol_pdf", "", keysOnly, false},
    {"read:photos", read, kProtocolRead, kGuestProtocolRead, keysOnly, false},
    {"read:audio", read, kProtocolRead, kGuestProtocolRead, keysOnly, false},
    {"read:chat", read, kChatRead, kGuestChat, keysOnly, false},
    // Private tasks stay with their creator and assignee besides these keys.
    {"read:tasks", read, kTodoRead, kGuestTodoRead, selfOnly, false},
    {"read:units", read, "", kGuestAny, everyMember, false},
    {"read:checkins", read, "", kGuestCheckInRead, everyMember, false},
    {"read:audit", read, kAudit, "", keysOnly, false},
    {"read:invite_codes", read, kGuests, "", keysOnly, false},
    // Guests read their own access and invitations.
    {"read:guest_access", read, kGuests, "", selfOnly, false},
    {"read:member_invitations", read, kGuests, "", selfOnly, false},
    {"read:roles", read, "", "", everyMember, false},
    {"read:instruction_pdf", read, "", "", everyMember, false},
    // Members of a club read its member rows; a private account reads only its own.
    {"read:members", read, "", "", everyMember | selfOnly, false},

    // What the screens offer besides the rows above: who opens a game day (and its entry on the
    // home), sees the stadium map and the live positions, reads a game's data, gives tasks to
    // others, changes a game's settings and competition, manages games from the home, and which
    // kinds of notification a member may switch.
    {"read:gameday", read, kGameDayAccess, kGuestAny, keysOnly, false},
    {"read:stadium_map", read, "gameday_stadium_view gameday_stadium_editor stadium_manage", kGuestStadiumView,
     keysOnly, false},
    {"read:game_data", read, "can_see_game_data game_manage_data", kGuestAny, keysOnly, false},
    {"write:game_todo_assignee", write, "game_assign_todos", "", keysOnly, true},
    {"write:game_settings", write, "game_manage_settings", "settings_manage", keysOnly, true},
    {"write:game_competition", write, "can_edit_competition", "", keysOnly, true},
    {"read:game_management", read, kGameManagement, "", keysOnly, false},
    {"read:gameday_notifications", read,
     "gameday_stadium_view gameday_protocol_view gameday_protocol_edit gameday_settings gameday_chat gameday_todos", "",
     keysOnly, false},
    {"read:protocol_notifications", read, "gameday_protocol_view gameday_protocol_edit game_manage_protocol", "",
     keysOnly, false},
    {"read:chat_notifications", read, "gameday_chat", "", keysOnly, false},
    {"read:member_event_notifications", read, kMembers, "", keysOnly, false},
};

QStringList split(std::string_view text) {
    QStringList out;
    const QString all = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (const QString &part : all.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out.append(part);
    }
    return out;
}

const QHash<QString, const Rule *> &byAction() {
    static const QHash<QString, const Rule *> table = [] {
        QHash<QString, const Rule *> map;
        for (const Rule &rule : kRules) {
            map.insert(QString::fromLatin1(rule.action.data(), qsizetype(rule.action.size())), &rule);
        }
        return map;
    }();
    return table;
}

// The keys a reading key translates into one level, as the backend's translations have them.
const QHash<QString, QStringList> &readingTranslations() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("can_see_games_in_menu"), {QStringLiteral("game_manage_data")}},
        {QStringLiteral("can_see_game_data"), {QStringLiteral("game_manage_data")}},
        {QStringLiteral("can_read_protocol"), {QStringLiteral("game_manage_protocol")}},
        {QStringLiteral("can_export_protocol_pdf"), {QStringLiteral("game_manage_protocol")}},
        {QStringLiteral("can_read_todo"), {QStringLiteral("game_manage_todos")}},
    };
    return table;
}

} // namespace

std::span<const Rule> rulebook() {
    return kRules;
}

const Rule *ruleFor(const QString &action) {
    return byAction().value(action, nullptr);
}

const Rule *ruleFor(std::string_view action) {
    return ruleFor(QString::fromLatin1(action.data(), qsizetype(action.size())));
}

QStringList roleKeysOf(const Rule &rule) {
    return split(rule.roleKeys);
}

QStringList guestKeysOf(const Rule &rule) {
    return split(rule.guestKeys);
}

QStringList roleKeysOf(const QString &action) {
    const Rule *rule = ruleFor(action);
    return rule ? roleKeysOf(*rule) : QStringList{};
}

const QSet<QString> &readingKeys() {
    static const QSet<QString> keys = [] {
        QSet<QString> set;
        for (auto it = readingTranslations().cbegin(); it != readingTranslations().cend(); ++it) {
            set.insert(it.key());
        }
        return set;
    }();
    return keys;
}

PermissionSet writingKeys(const PermissionSet &effective) {
    if (effective.contains(QStringLiteral("admin")) || effective.contains(QStringLiteral("org_admin"))) {
        return effective;
    }
    // Without the reading keys and what they translated into; what the rest gives, one level down,
    // comes back (a key that writes may grant the same newer key).
    PermissionSet fromReading;
    for (const QString &key : readingKeys()) {
        if (effective.contains(key)) {
            for (const QString &target : readingTranslations().value(key)) {
                fromReading.insert(target);
            }
        }
    }
    QStringList rest;
    for (const QString &key : effective) {
        if (!readingKeys().contains(key) && !fromReading.contains(key)) {
            rest.append(key);
        }
    }
    // As the server expanded the set, one level down: a translation of a translation is no right.
    PermissionSet out(rest.cbegin(), rest.cend());
    for (const QString &key : expandPermissions(rest)) {
        if (effective.contains(key)) {
            out.insert(key);
        }
    }
    return out;
}

Subject gameSubject(const QStringList &roleKeys, const std::optional<QMap<QString, bool>> &guest) {
    Subject subject;
    // The server's set as it came: it was expanded there, once.
    for (const QString &key : roleKeys) {
        if (!key.trimmed().isEmpty()) {
            subject.keys.insert(key.trimmed());
        }
    }
    subject.member = !subject.keys.isEmpty();
    if (guest) {
        for (auto it = guest->cbegin(); it != guest->cend(); ++it) {
            if (it.value()) {
                subject.guestKeys.insert(it.key());
            }
        }
    }
    return subject;
}

Subject guestPart(const Subject &subject) {
    Subject guest;
    guest.guestKeys = subject.guestKeys;
    return guest;
}

bool holdsEveryRight(const Subject &subject) {
    return subject.member &&
           (subject.keys.contains(QStringLiteral("admin")) || subject.keys.contains(QStringLiteral("org_admin")));
}

bool allows(const Rule &rule, const Subject &subject) {
    if ((rule.holders & systemAdmin) != 0 && subject.systemAdministrator) {
        return true;
    }
    if ((rule.holders & everyMember) != 0 && subject.member && subject.inGameScope) {
        return true;
    }
    if ((rule.holders & selfOnly) != 0 && subject.ownRow) {
        return true;
    }
    const QStringList guest = guestKeysOf(rule);
    for (const QString &key : guest) {
        if (key == QLatin1String("*") ? !subject.guestKeys.isEmpty() : subject.guestKeys.contains(key)) {
            return true;
        }
    }
    if (!subject.member || !subject.inGameScope || ((rule.holders & ownerOnly) != 0 && !subject.owner)) {
        return false;
    }
    const PermissionSet keys = rule.writes ? writingKeys(subject.keys) : subject.keys;
    const QStringList wanted = roleKeysOf(rule);
    return std::any_of(wanted.cbegin(), wanted.cend(),
                       [&](const QString &key) { return isGrantedByPermissionPolicy(keys, key, subject.owner); });
}

bool allows(const QString &action, const Subject &subject) {
    const Rule *rule = ruleFor(action);
    return rule != nullptr && allows(*rule, subject);
}

} // namespace quorvel::rights
