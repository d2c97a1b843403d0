/*
 * Plants club rows through the harness's superuser SQL and returns the ids the database generates
 * as text, so one call's result feeds the next. An organization id goes into roles, members,
 * seasons and games, role ids into members, and a season id into games. The class keeps nothing
 * but the harness reference, so what was planted lives in the database until reset() empties the
 * tables.
 */
#include "domain_seed.h"

#include <QDateTime>

namespace quorvel::test {

namespace {
// No row, no column and NULL all give an empty string, so an insert that returned nothing raises
// no error here and passes an empty id on.
std::string first(const SqlRows &rows) {
    return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string() : *rows[0][0];
}
} // namespace

// public.permissions is not in the list: role() looks its keys up there and does not plant them.
void DomainSeed::reset() {
    _b.emptyTables("public.organizations, public.members, public.roles, public.role_permissions, "
                   "public.member_roles, public.member_role_game_scopes, public.game_seasons, public.competitions, "
                   "public.units, public.games, public.stadium_locations, public.radio_partner_layouts, auth.users, "
                   "quorvel.applied_mutations");
}

// clubNumber fills the organization_id column, but the other methods take the returned row id, not
// this number. The abbreviation is the first three characters of the name, so "Rovers" gives
// "Rov".
std::string DomainSeed::organization(const std::string &name, const std::string &clubNumber) {
    return first(_b.sql("INSERT INTO public.organizations (organization_id, name, abbreviation, responsible_person) "
                        "VALUES ($1, $2, left($2, 3), 'Vorstand') RETURNING id",
                        {clubNumber, name}));
}

std::string DomainSeed::role(const std::string &organizationId, const std::string &name,
                             const std::vector<std::string> &permissionKeys) {
    auto id = first(_b.sql("INSERT INTO public.roles (organization_id, name) VALUES ($1, $2) RETURNING id",
                           {organizationId, name}));
    // The permission's id is selected by key, so a key that matches no row inserts nothing and
    // raises no error; the role then simply lacks it.
    for (const auto &key : permissionKeys) {
        _b.sql("INSERT INTO public.role_permissions (role_id, permission_id) "
               "SELECT $1, id FROM public.permissions WHERE key = $2",
               {id, key});
    }
    return id;
}

SeededMember DomainSeed::member(const std::string &organizationId, const std::string &memberNumber,
                                const std::vector<std::string> &roleIds, const std::string &firstName,
                                const std::string &lastName) {
    SeededMember m;
    m.email = memberNumber + "@club.test";
    m.password = "pass-" + memberNumber;
    // Cost 4 is the lowest bcrypt accepts and keeps seeding many members fast.
    m.userId = first(_b.sql("INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, "
                            "raw_app_meta_data) VALUES ($1, extensions.crypt($2, extensions.gen_salt('bf', 4)), "
                            "now(), '{\"provider\":\"email\",\"providers\":[\"email\"]}') RETURNING id",
                            {m.email, m.password}));
    m.memberId = first(_b.sql("INSERT INTO public.members (organization_id, member_number, first_name, last_name, "
                              "email, auth_user_id) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                              {organizationId, memberNumber, firstName, lastName, m.email, m.userId}));
    for (const auto &roleId : roleIds) {
        _b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {m.memberId, roleId});
    }
    // The token is signed here without a sign-in request, so a test can act as the member at once.
    m.accessToken = tokenFor(m.userId, m.email);
    return m;
}

std::string DomainSeed::season(const std::string &organizationId, const std::string &season) {
    return first(_b.sql("INSERT INTO public.game_seasons (organization_id, season) VALUES ($1, $2) RETURNING id",
                        {organizationId, season}));
}

std::string DomainSeed::game(const std::string &organizationId, const std::string &seasonId,
                             const std::string &homeTeam, const std::string &guestTeam) {
    return first(_b.sql("INSERT INTO public.games (organization_id, season_id, home_team, guest_team, game_date) "
                        "VALUES ($1, $2, $3, $4, current_date) RETURNING id",
                        {organizationId, seasonId, homeTeam, guestTeam}));
}

void DomainSeed::removeGame(const std::string &gameId) {
    _b.sql("UPDATE public.games SET sync_deleted_at = now() WHERE id = $1", {gameId});
}

void DomainSeed::removeMember(const std::string &memberId) {
    _b.sql("UPDATE public.members SET sync_deleted_at = now() WHERE id = $1", {memberId});
}

void DomainSeed::scopeToGames(const std::string &memberId, const std::vector<std::string> &gameIds) {
    std::string array = "{";
    for (const std::string &id : gameIds) {
        // The opening brace makes the size 1, so the first id gets no comma: ids a and b end as
        // "{a,b}", and an empty list as "{}", an empty array.
        array += (array.size() > 1 ? "," : "") + id;
    }
    _b.sql("INSERT INTO public.member_role_game_scopes (member_id, scope_mode, game_ids) "
           "VALUES ($1, 'selected', $2::uuid[])",
           {memberId, array + "}"});
}

// The user id is not looked up. Times are in seconds, so a token issued at 1000 expires at 4600.
QByteArray DomainSeed::tokenFor(const std::string &userId, const std::string &email) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    BackendJson claims = {
        {"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"}, {"iat", now}, {"exp", now + 3600}};
    if (!email.empty()) {
        claims["email"] = email;
    }
    return _b.signToken(claims);
}

} // namespace quorvel::test
