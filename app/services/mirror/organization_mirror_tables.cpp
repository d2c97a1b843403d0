/*
 * Holds the fixed list of backend tables that a mirror run copies, together with lookups over
 * scopes and table names. Each row says how a table is narrowed to one organisation, and the ids
 * that narrow a later table come from an earlier one, as providedScope tells. The two lists
 * therefore have to agree: a scope other than organization or global needs a provider placed
 * before its first reader. All of it is constant data that a run only reads.
 */
#include "services/mirror/organization_mirror_tables.h"

namespace quorvel {

using S = OrganizationMirrorScope;

// Position matters: game_chat_read_status is read by message ids, so it stands after
// game_chat_messages, which in turn stands after games. A row moved above its provider would have
// no ids to be read by when its turn comes. The array length is kMirroredTableCount, so adding a
// row without raising that constant does not compile, while removing one without lowering it
// leaves a last entry with null names.
const std::array<OrganizationMirrorTable, kMirroredTableCount> mirroredTables{{
    // The club's password hash is not readable, so its columns are named.
    {"organizations", S::organization, "id", "id", false,
     "id,organization_id,name,abbreviation,responsible_person,email,primary_color,secondary_color,logo_url,"
     "stadium_name,org_number,dashboard_code,privacy_policy_accepted_at,license_agreement_accepted_at,"
     "dpa_accepted_at,terms_accepted_at,tom_accepted_at,created_at,updated_at,sync_updated_at,sync_revision,"
     "sync_deleted_at"},
    {"members", S::organization, "organization_id", "id", false},
    {"roles", S::organization, "organization_id", "id", false},
    {"permissions", S::global, "organization_id", "id", false},
    {"legal_document_versions", S::global, "organization_id", "id", false},
    {"club_brand_publications", S::global, "organization_id", "club_key", true},
    {"member_roles", S::member, "member_id", "member_id", false},
    {"role_permissions", S::role, "role_id", "role_id", false},
    {"game_seasons", S::organization, "organization_id", "id", false},
    {"org_beta_features", S::organization, "organization_id", "id", true},
    {"competitions", S::organization, "organization_id", "id", false},
    {"game_ties", S::organization, "organization_id", "id", true},
    {"games", S::organization, "organization_id", "id", false},
    {"units", S::organization, "organization_id", "id", false},
    {"game_units", S::game, "game_id", "id", false},
    {"game_unit_layouts", S::game, "game_id", "id", false},
    {"game_todos", S::game, "game_id", "id", false},
    {"game_logs", S::game, "game_id", "id", false},
    {"game_chat_messages", S::game, "game_id", "id", false},
    {"game_chat_read_status", S::chatMessage, "message_id", "id", false},
    {"game_invite_codes", S::game, "game_id", "id", false},
    {"game_guest_access", S::game, "game_id", "id", false},
    {"game_member_invitations", S::organization, "organization_id", "id", false},
    {"radio_roles", S::organization, "organization_id", "id", true},
    {"radio_partner_layouts", S::organization, "organization_id", "id", false},
    {"radio_partner_layout_units", S::radioLayout, "layout_id", "id", false},
    {"stadium_locations", S::organization, "organization_id", "id", false},
    {"stadium_maps", S::organization, "organization_id", "id", false},
    {"geo_stadium_maps", S::organization, "organization_id", "organization_id", true},
    {"position_coordinates", S::position, "position_id", "id", false},
    {"position_checkins", S::game, "game_id", "id", false},
    {"position_checkin_logs", S::game, "game_id", "id", false},
    {"game_stadium_maps", S::organization, "organization_id", "id", false},
    {"game_stadium_map_positions", S::stadiumMap, "game_stadium_map_id", "id", false},
    {"member_live_locations", S::organization, "organization_id", "id", false},
    {"member_notifications", S::organization, "organization_id", "id", false},
    {"organization_legal_document_acceptances", S::organization, "organization_id", "id", false},
    {"organization_legal_consent_log", S::organization, "organization_id", "id", true},
    {"member_legal_document_acceptances", S::member, "member_id", "member_id", false},
    {"member_legal_document_consent_log", S::member, "member_id", "member_id", true},
    {"game_files", S::game, "game_id", "id", false},
    {"game_log_audio", S::gameLog, "game_log_id", "id", false},
    {"dashboard_dismissed_games", S::organization, "organization_id", "id", false},
}};

QString toString(OrganizationMirrorScope scope) {
    // The scope's numeric value is the index, so this order must follow the enum exactly: gameLog
    // is value 6 and names[6] is "gameLog". A scope appended to the enum without a name here would
    // be read past the end of the array.
    static const char *const names[] = {"organization", "game",    "role",        "member",      "stadiumMap",
                                        "position",     "gameLog", "chatMessage", "radioLayout", "global"};
    return QStringLiteral("OrganizationMirrorScope.") + QString::fromLatin1(names[static_cast<int>(scope)]);
}

// Matches the exact table name: "games" gives game, the scope by which game_units is read, whereas
// "units" scopes no other table and gives nullopt.
std::optional<OrganizationMirrorScope> providedScope(const QString &table) {
    // stadiumMap has two providers, and both stand before game_stadium_map_positions, the one
    // table read by that scope.
    static const std::pair<const char *, S> providers[] = {
        {"games", S::game},
        {"roles", S::role},
        {"members", S::member},
        {"stadium_maps", S::stadiumMap},
        {"game_stadium_maps", S::stadiumMap},
        {"stadium_locations", S::position},
        {"game_logs", S::gameLog},
        {"game_chat_messages", S::chatMessage},
        {"radio_partner_layouts", S::radioLayout},
    };
    for (const auto &[name, scope] : providers) {
        if (table == QLatin1String(name)) {
            return scope;
        }
    }
    return std::nullopt;
}

// Being in the mirrored list is the whole test, so a table added there counts as softly deleted at
// once. Any other name, even one differing only in case, gives false.
bool deletesSoftly(const QString &table) {
    for (const OrganizationMirrorTable &mirrored : mirroredTables) {
        if (table == QLatin1String(mirrored.table)) {
            return true;
        }
    }
    return false;
}

} // namespace quorvel
