/*
 * Reads and writes organisations and members through the gateway, and calls server functions to
 * change a sign-in email and to delete a member. Organisation lookups ask the gateway's memory
 * cache first and fill it with what they find. The public write methods hand
 * writeWithOutboxFallback a payload and a matching direct coroutine; the Direct methods do the
 * work and report failure by throwing. A reference to an organisation may be its UUID or its text
 * id, and several methods choose the column or a second attempt by that form.
 */
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/postgrest_answer.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"
#include "utils/time_limit.h"

#include <QRandomGenerator>

namespace quorvel {

namespace {

// PostgreSQL's invalid_text_representation: a text id is no value of a UUID column.
bool isInvalidUuidError(const std::exception_ptr &failure) {
    // An exception_ptr shows its type only when rethrown. It must not be null here, so callers
    // test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const supabase::BackendException &error) {
        return error.source() == supabase::ErrorSource::Rest && error.code() == QLatin1String("22P02");
    } catch (...) {
        return false;
    }
}

const QString kMemberOpsTag = QStringLiteral("[SupabaseService] ");

// Treats empty text like absent text, so that value_or can supply a default. Blanks are not
// trimmed and count as content.
std::optional<QString> nonEmpty(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QString memberTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

// The organisation of a row found by a lookup, kept in the gateway's memory cache; no row is
// the lookup's "not found" failure, named by notFound.
Organization foundOrganization(SupabaseService &gateway, const std::optional<Json> &row, const QString &notFound) {
    // Callers pass a row that may be missing because the read ran out of time, so this failure
    // does not prove that the organisation is absent.
    if (!row) {
        throw AppException(notFound, QStringLiteral("organization_not_found"));
    }
    const Organization organization = Organization::fromJson(*row);
    gateway.cacheOrganizationInMemory(organization);
    return organization;
}

} // namespace

SupabaseOrganizationMemberService::SupabaseOrganizationMemberService(PreferencesStore &preferences,
                                                                     const AccountSession &session, Clock &clock,
                                                                     Dependencies deps)
    : _gateway(*deps.gateway), _preferences(preferences), _session(session), _clock(clock),
      _invokeFunction(std::move(deps.invokeFunction)), _notifyMemberEvent(std::move(deps.notifyMemberEvent)) {
    // Without an injected function, calls go through a facade built here. The lambda holds its own
    // shared pointer, so the facade lives as long as any copy of the function. deps.gateway has no
    // such default: it is dereferenced above and must be set.
    if (!_invokeFunction) {
        _facade = std::make_shared<SupabaseAuthFacadeService>(
            _gateway, SupabaseAuthFacadeService::MarkIntentionalSignOut{}, &_clock);
        auto facade = _facade;
        _invokeFunction = [facade](QString name, Json body, SessionScopePtr scope) {
            return facade->invokeEdgeFunction(name, body, scope);
        };
    }
}

// One organisation row by column, at most 4 s; running out of time counts as no row.
QCoro::Task<std::optional<Json>> SupabaseOrganizationMemberService::readOrganizationRow(QString column, QString value) {
    auto query = liveRow(_gateway.rest(), QStringLiteral("organizations"), kOrganizationColumns, column, value);
    auto limited = withTimeLimit<supabase::PostgrestResponse>(query.execute(), organizationReadLimit, _clock,
                                                              QStringLiteral("getOrganization"));
    std::optional<supabase::PostgrestResponse> response;
    // Just the timeout becomes "no row". Backend errors pass through, because getOrganization has
    // to tell a refused UUID from other failures.
    try {
        response = co_await limited;
    } catch (const TimeoutException &) {
        co_return std::nullopt;
    }
    if (!response->data.is_object()) {
        co_return std::nullopt;
    }
    co_return response->data;
}

// Offers what the last sign-in left in the preferences when the backend gave no organisation. A
// complete cached organisation comes first, matched by UUID or text id; after that a minimal one
// is put together from single entries. Either result also goes into the memory cache, so later
// lookups may be answered by it without asking the backend.
std::optional<Organization> SupabaseOrganizationMemberService::loginCacheFallback(const QString &reference) {
    const QString trimmed = reference.trimmed();
    try {
        const auto cached = _preferences.getString(QStringLiteral("cached_organization"));
        if (cached && !cached->isEmpty()) {
            const Organization organization = Organization::fromJson(json::parse(cached->toUtf8()));
            if (organization.id == trimmed || organization.organizationId == trimmed) {
                _gateway.cacheOrganizationInMemory(organization);
                return organization;
            }
        }
        const auto name = _preferences.getString(QStringLiteral("organization_name"));
        const SignedInMember signedIn = _session.member();
        const auto textId = signedIn.storedOrganizationId();
        const auto uuid = signedIn.storedOrganizationUuid();
        // The single entries carry no id of their own. The ids stored with the session are
        // therefore compared with the request, so that one club's name and colours are not handed
        // out for another.
        if (name && !name->trimmed().isEmpty() && activeOrganizationCacheMatchesRequest(textId, uuid, reference)) {
            Organization minimal;
            // Without a stored UUID the id becomes the reference itself, so for a request of
            // "fc-nord" the id is "fc-nord" and no UUID. getMembers allows for this by comparing
            // the resolved id with its reference before it queries again.
            minimal.id = nonEmpty(uuid).value_or(reference);
            minimal.organizationId = nonEmpty(textId).value_or(reference);
            minimal.name = *name;
            minimal.primaryColor = nonEmpty(_preferences.getString(QStringLiteral("organization_primary_color")))
                                       .value_or(QStringLiteral("#001a4d"));
            minimal.secondaryColor = nonEmpty(_preferences.getString(QStringLiteral("organization_secondary_color")))
                                         .value_or(QStringLiteral("#ffffff"));
            // No times are read from the preferences, so both fields carry the moment of the
            // fallback and say nothing about the real age of the organisation.
            minimal.createdAt = _clock.now();
            minimal.updatedAt = minimal.createdAt;
            _gateway.cacheOrganizationInMemory(minimal);
            return minimal;
        }
    } catch (...) {
        // One handler covers both sources: an exception while reading the complete entry also
        // skips the minimal one. It is logged and not thrown, so that getOrganization can report
        // its own failure.
        appLog(kMemberOpsTag + QStringLiteral("getOrganization login cache unreadable: ") +
               errorText(std::current_exception()));
    }
    return std::nullopt;
}

// Tries the memory cache, then the backend, then the entries kept from sign-in. If none of them
// has the organisation, the caller gets the backend's failure, not one from the fallback.
QCoro::Task<Organization> SupabaseOrganizationMemberService::getOrganization(QString reference) {
    const QString trimmed = reference.trimmed();
    if (auto hit = _gateway.getOrganizationFromMemoryCache(trimmed)) {
        co_return *hit;
    }
    std::exception_ptr failure;
    try {
        std::optional<Json> row;
        if (SupabaseService::looksLikeUuid(trimmed)) {
            auto reading = readOrganizationRow(QStringLiteral("id"), trimmed);
            row = co_await reading;
        } else {
            // A text id may also be a UUID of another form; the backend's refusal of a non-UUID
            // for "id" means no such row.
            const QStringList lookupColumns{QStringLiteral("organization_id"), QStringLiteral("id")};
            // The text column comes first and the loop stops at the first row. For "fc-nord"
            // without a match, organization_id yields no row, the backend refuses the value for
            // id, and the lookup ends as not found. Each read has its own time limit, so an
            // unanswered text id can take twice that limit.
            for (const QString &column : lookupColumns) {
                std::exception_ptr readFailure;
                try {
                    auto reading = readOrganizationRow(column, trimmed);
                    row = co_await reading;
                } catch (...) {
                    readFailure = std::current_exception();
                }
                if (readFailure) {
                    // Other failures, such as a lost connection, must not pass for a missing row;
                    // they leave the loop and reach the outer handler.
                    if (!isInvalidUuidError(readFailure)) {
                        std::rethrow_exception(readFailure);
                    }
                    row.reset();
                }
                if (row) {
                    break;
                }
            }
        }
        // Thrown inside the try on purpose: "not found", which also covers a timeout, gets the
        // same chance of a fallback as a backend error.
        co_return foundOrganization(
            _gateway, row, QStringLiteral("Organization mit ID ") + trimmed + QStringLiteral(" nicht gefunden"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto fallback = loginCacheFallback(reference)) {
        co_return *fallback;
    }
    std::rethrow_exception(failure);
}

// Unlike getOrganization, this has no fallback to the sign-in entries and no second column. A
// backend error, including the refusal of a value that is no UUID, goes straight to the caller.
QCoro::Task<Organization> SupabaseOrganizationMemberService::getOrganizationByUuid(QString uuid) {
    const QString trimmed = uuid.trimmed();
    if (auto hit = _gateway.getOrganizationFromMemoryCache(trimmed)) {
        co_return *hit;
    }
    auto reading = readOrganizationRow(QStringLiteral("id"), trimmed);
    const std::optional<Json> row = co_await reading;
    co_return foundOrganization(_gateway, row,
                                QStringLiteral("Organization mit UUID ") + trimmed + QStringLiteral(" nicht gefunden"));
}

QCoro::Task<QList<Member>> SupabaseOrganizationMemberService::readMembers(QString organizationId) {
    auto query = liveRowsWhere(_gateway.rest(), QStringLiteral("members"), QStringLiteral("*"),
                               QStringLiteral("organization_id"), organizationId)
                     .order(QStringLiteral("member_number"), true);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    QList<Member> members;
    // An answer that is not an array gives an empty list, which callers can't tell from a club
    // without members.
    if (response.data.is_array()) {
        for (const auto &row : response.data) {
            members.push_back(Member::fromJson(row));
        }
    }
    co_return members;
}

// Queries with the reference as given and, if that finds nothing and it doesn't look like a UUID,
// resolves it through getOrganization and queries once more. Errors of the first query are thrown,
// apart from a refused UUID; errors of the second attempt are just logged.
QCoro::Task<QList<Member>> SupabaseOrganizationMemberService::getMembers(QString reference) {
    const QString trimmed = reference.trimmed();
    const bool looksUuid = SupabaseService::looksLikeUuid(trimmed);
    appLog(QStringLiteral("[MembersDebug][Supabase] getMembers start org=%1 looksUuid=%2 authUser=%3")
               .arg(SupabaseService::debugId(trimmed), looksUuid ? QStringLiteral("true") : QStringLiteral("false"),
                    SupabaseService::debugId(_gateway.currentAuthUserId())));
    QList<Member> members;
    std::exception_ptr failure;
    try {
        auto reading = readMembers(trimmed);
        members = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    // Members refer to their club by UUID: a text id is no value of that column, so it finds none.
    if (failure && isInvalidUuidError(failure)) {
        // With the failure cleared, members is still empty, so a text id moves on to the lookup
        // below.
        failure = nullptr;
    }
    if (failure) {
        appLog(QStringLiteral("[MembersDebug][Supabase] getMembers failed org=%1 error=%2")
                   .arg(SupabaseService::debugId(trimmed), errorText(failure)));
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[MembersDebug][Supabase] direct members query result org=%1 count=%2")
               .arg(SupabaseService::debugId(trimmed))
               .arg(members.size()));
    // For a UUID an empty list is a real answer, and resolving it would lead to the same query
    // again.
    if (!members.isEmpty() || looksUuid) {
        co_return members;
    }
    try {
        auto resolving = getOrganization(trimmed);
        const Organization organization = co_await resolving;
        // An equal id means the resolution brought nothing new, as with a minimal organisation
        // that took its id from the reference. A second query would repeat the first.
        if (organization.id != trimmed) {
            appLog(QStringLiteral("[MembersDebug][Supabase] retry members query with resolved UUID textOrg=%1 uuid=%2")
                       .arg(SupabaseService::debugId(trimmed), SupabaseService::debugId(organization.id)));
            auto again = readMembers(organization.id);
            QList<Member> resolved = co_await again;
            appLog(QStringLiteral("[MembersDebug][Supabase] resolved UUID members query result uuid=%1 count=%2")
                       .arg(SupabaseService::debugId(organization.id))
                       .arg(resolved.size()));
            co_return resolved;
        }
    } catch (...) {
        appLog(QStringLiteral("[MembersDebug][Supabase] UUID fallback failed org=%1 error=%2")
                   .arg(SupabaseService::debugId(trimmed), errorText(std::current_exception())));
    }
    // Reached with an empty list when resolving or the second query failed, or when the id stayed
    // the same. The caller sees no members and no exception.
    co_return members;
}

QCoro::Task<void> SupabaseOrganizationMemberService::updateOrganization(QString reference,
                                                                        outbox_org::OrganizationChanges changes,
                                                                        SessionScopePtr scope) {
    // Payload and direct coroutine are built from the same arguments and must stay in step, since
    // both describe the same change. The lambda captures by value, so it doesn't depend on this
    // coroutine's parameters.
    const outbox::payloads::UpdateOrganization payload{{}, reference, changes};
    std::function<QCoro::Task<void>()> direct = [this, reference, changes, scope]() {
        return updateOrganizationDirect(reference, changes, scope);
    };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

QCoro::Task<void> SupabaseOrganizationMemberService::updateOrganizationDirect(QString reference,
                                                                              outbox_org::OrganizationChanges c,
                                                                              SessionScopePtr scope) {
    const QString trimmed = reference.trimmed();
    Json columns = Json::object();
    // An unset field is left out and keeps its stored value, while an empty string is written as
    // one. A change of name alone sends just {"name": ...}.
    auto put = [&columns](const char *column, const std::optional<QString> &value) {
        if (value) {
            columns[column] = *value;
        }
    };
    put("name", c.name);
    put("abbreviation", c.abbreviation);
    put("responsible_person", c.responsiblePerson);
    put("email", c.email);
    put("stadium_name", c.stadiumName);
    put("dashboard_code", c.dashboardCode);
    put("primary_color", c.primaryColor);
    put("secondary_color", c.secondaryColor);
    put("logo_url", c.logoUrl);
    // Nothing to change means no request, no cache update and no audit entry.
    if (columns.empty()) {
        co_return;
    }
    const QString filterColumn =
        SupabaseService::looksLikeUuid(trimmed) ? QStringLiteral("id") : QStringLiteral("organization_id");
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("organizations"))
                     .update(columns)
                     .eq(filterColumn, trimmed)
                     .select(QStringLiteral("id"));
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    // A write the row-level rules filtered must not look applied.
    requireUpdatedRows(response.data, QStringLiteral("Organization update"), trimmed);

    // The cached copy is patched after the backend confirmed the write, so a refused update can't
    // show up in it. The patch uses the same fields as the columns above; a new column needs an
    // entry in both places. updatedAt comes from the local clock, since the query asks for nothing
    // but the id.
    if (auto cached = _gateway.getOrganizationFromMemoryCache(trimmed)) {
        Organization::Changes patch;
        patch.name = c.name;
        patch.abbreviation = c.abbreviation;
        patch.responsiblePerson = c.responsiblePerson;
        patch.email = c.email;
        patch.stadiumName = c.stadiumName;
        patch.dashboardCode = c.dashboardCode;
        patch.primaryColor = c.primaryColor;
        patch.secondaryColor = c.secondaryColor;
        patch.logoUrl = c.logoUrl;
        patch.updatedAt = _clock.now();
        _gateway.cacheOrganizationInMemory(cached->copyWith(patch));
    }
    QStringList sent;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        sent.push_back(QString::fromStdString(it.key()));
    }
    // The audit entry names the changed columns without their values.
    _gateway.logAuditAsync(QStringLiteral("organization_updated"), QStringLiteral("organization"), trimmed,
                           QStringLiteral("organization"), std::nullopt, std::nullopt, Json{{"updated_fields", sent}});
}

// Builds the member that stands in for the backend's row when a change has not been confirmed yet.
// It knows just what the change carries: if only firstName is set, lastName is empty and
// memberNumber reads "pending". Callers must not take it for the complete stored member.
Member SupabaseOrganizationMemberService::pendingMember(const QString &memberId, const outbox_org::MemberChanges &c,
                                                        const Timestamp &at) const {
    Member member;
    member.id = memberId;
    member.organizationId = c.requesterOrganizationId.value_or(QString());
    member.memberNumber = QStringLiteral("pending");
    member.firstName = c.firstName.value_or(QString());
    member.lastName = c.lastName.value_or(QString());
    member.email = c.email;
    member.phoneE164 = c.phoneE164;
    member.description = c.description;
    member.createdAt = at;
    member.updatedAt = at;
    member.accountType = QStringLiteral("club");
    return member;
}

QCoro::Task<Member> SupabaseOrganizationMemberService::updateMemberNames(QString memberId, QString firstName,
                                                                         QString lastName, QString organizationId) {
    outbox_org::MemberChanges changes;
    changes.firstName = firstName;
    changes.lastName = lastName;
    // The member is entered as the requester too: this path is for people who change their own
    // name. No session scope is passed on.
    changes.requesterMemberId = memberId;
    changes.requesterOrganizationId = organizationId;
    auto updating = updateMember(memberId, changes);
    co_return co_await updating;
}

QCoro::Task<Member> SupabaseOrganizationMemberService::updateMember(QString memberId, outbox_org::MemberChanges changes,
                                                                    SessionScopePtr scope) {
    // Taken before the write starts, so the optimistic member bears the time of the request and
    // not the time at which the fallback is used.
    const Timestamp now = _clock.now();
    const outbox::payloads::UpdateMember payload{{}, memberId, changes};
    std::function<QCoro::Task<Member>()> direct = [this, memberId, changes, scope]() {
        return updateMemberDirect(memberId, changes, scope);
    };
    std::function<Member()> optimistic = [this, memberId, changes, now]() {
        return pendingMember(memberId, changes, now);
    };
    auto writing = _gateway.writeWithOutboxFallback<Member>(payload, direct, optimistic, {}, scope);
    std::exception_ptr failure;
    try {
        Member member = co_await writing;
        co_return member;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(kMemberOpsTag + QStringLiteral("updateMember failed for memberId=") + memberId + QStringLiteral(": ") +
           errorText(failure));
    std::rethrow_exception(failure);
}

// Applies a member change in two stages: a new email goes to the server function first, and the
// members row is written after that succeeded. If the email part throws, the row is untouched and
// none of the other fields are saved either.
QCoro::Task<Member> SupabaseOrganizationMemberService::updateMemberDirect(QString memberId, outbox_org::MemberChanges c,
                                                                          SessionScopePtr scope) {
    Json columns = Json::object();
    if (c.firstName) {
        columns["first_name"] = *c.firstName;
    }
    if (c.lastName) {
        columns["last_name"] = *c.lastName;
    }
    if (c.email) {
        columns["email"] = c.email->trimmed();
    }
    // The separate flag distinguishes "leave the phone alone" from "remove it", which an unset
    // phoneE164 could not. With the flag set, an unset or blank number is stored as null. The
    // verification time is cleared in either case, even if the number stays the same.
    if (c.updatePhone) {
        const QString phone = c.phoneE164 ? c.phoneE164->trimmed() : QString();
        columns["phone_e164"] = phone.isEmpty() ? Json(nullptr) : Json(phone);
        columns["phone_verified_at"] = nullptr;
    }
    if (c.description) {
        columns["description"] = *c.description;
    }

    if (c.email) {
        const QString newEmail = c.email->trimmed();
        if (newEmail.isEmpty()) {
            throw AppException(QStringLiteral("Email is required"));
        }
        auto lookup = liveRow(_gateway.rest(scope), QStringLiteral("members"), QStringLiteral("auth_user_id,email"),
                              QStringLiteral("id"), memberId);
        auto looking = lookup.execute();
        const supabase::PostgrestResponse stored = co_await looking;
        if (!stored.data.is_object()) {
            throw AppException(QStringLiteral("Member not found"));
        }
        // The comparison ignores letter case and outer blanks, so a change of case alone skips the
        // server function. The new spelling still reaches the members row through columns.
        if (memberTextOf(stored.data, "email").trimmed().toLower() != newEmail.toLower()) {
            // The server function changes the sign-in account, so a member without one can't get a
            // different email here.
            if (memberTextOf(stored.data, "auth_user_id").isEmpty()) {
                throw AppException(QStringLiteral("Member does not have auth_user_id"));
            }
            const Json body{{"memberId", memberId},
                            {"newEmail", newEmail},
                            {"requesterMemberId", c.requesterMemberId},
                            {"requesterOrganizationId", c.requesterOrganizationId}};
            auto calling = _invokeFunction(QStringLiteral("update-member-email"), body, scope);
            const EdgeFunctionResponse reply = co_await calling;
            if (reply.status != 200) {
                QString reason;
                // The reason is taken from a string "error" in an object, or from a plain string.
                // An object without it gives "Unknown error", and other JSON is written out as
                // text, so a null body reads "null".
                if (reply.data.is_object()) {
                    reason = reply.data.contains("error") && reply.data["error"].is_string()
                                 ? QString::fromStdString(reply.data["error"].get<std::string>())
                                 : QStringLiteral("Unknown error");
                } else {
                    reason = reply.data.is_string() ? QString::fromStdString(reply.data.get<std::string>())
                                                    : QString::fromStdString(reply.data.dump());
                }
                throw AppException(QStringLiteral("Auth email update failed: ") + reason);
            }
        }
    }

    supabase::PostgrestQuery query = _gateway.rest(scope).from(QStringLiteral("members"));
    // An empty change still has to return a Member, so the row is read instead of updated. Both
    // branches skip deleted rows and ask for a single one, so that the answer can be read as one
    // member.
    if (columns.empty()) {
        query.select().eq(QStringLiteral("id"), memberId).is(QStringLiteral("sync_deleted_at"), nullptr).single();
    } else {
        // A deleted member stays deleted: its tombstone takes no changes.
        query.update(columns)
            .eq(QStringLiteral("id"), memberId)
            .is(QStringLiteral("sync_deleted_at"), nullptr)
            .select()
            .single();
    }
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    const Member member = Member::fromJson(response.data);

    QStringList sent;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        sent.push_back(QString::fromStdString(it.key()));
    }
    // Unlike the organisation update, an empty change is logged here too, with an empty list of
    // fields.
    _gateway.logAuditAsync(QStringLiteral("member_updated"), QStringLiteral("member"), memberId,
                           QStringLiteral("member"), c.requesterOrganizationId, c.requesterMemberId,
                           Json{{"updated_fields", sent}});
    co_return member;
}

QCoro::Task<void> SupabaseOrganizationMemberService::deleteMember(QString memberId, SessionScopePtr scope) {
    const outbox::payloads::MemberRef payload{{}, memberId};
    std::function<QCoro::Task<void>()> direct = [this, memberId, scope]() {
        return deleteMemberDirect(memberId, scope);
    };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

// Reads the member, has the server function delete it, then sends the notice and the audit entry.
// The row is read first because name and club are needed afterwards, when a live row can no longer
// be found. A failure of that read throws before anything is deleted.
QCoro::Task<void> SupabaseOrganizationMemberService::deleteMemberDirect(QString memberId, SessionScopePtr scope) {
    // The notice names the member who removed, as signed in when the removal began.
    const std::optional<QString> trigger = nonEmpty(_session.member().memberId());
    auto lookup = liveRow(_gateway.rest(scope), QStringLiteral("members"),
                          QStringLiteral("id,first_name,last_name,organization_id"), QStringLiteral("id"), memberId);
    auto looking = lookup.execute();
    const supabase::PostgrestResponse before = co_await looking;
    const Json row = before.data;

    auto calling = _invokeFunction(QStringLiteral("delete-member"), Json{{"memberId", memberId}}, scope);
    const EdgeFunctionResponse reply = co_await calling;
    if (reply.status != 200) {
        const QString reason = reply.data.is_object() && reply.data.contains("error") && reply.data["error"].is_string()
                                   ? QString::fromStdString(reply.data["error"].get<std::string>())
                                   : QStringLiteral("Unknown error");
        // Thrown before any notice or audit entry, so neither reports a removal that was refused.
        throw AppException(reason);
    }
    // No live row was found beforehand, for instance because the member was already deleted. The
    // delete was still requested and counts as done, but there is no name or club to report. The
    // guard also protects row.value() below, which throws on JSON that is no object.
    if (!row.is_object()) {
        co_return;
    }
    const QString organizationId = memberTextOf(row, "organization_id");
    // Trimming removes the joining blank when one of the two names is missing: an empty first name
    // and "Berg" give "Berg".
    const QString memberName =
        (memberTextOf(row, "first_name") + QLatin1Char(' ') + memberTextOf(row, "last_name")).trimmed();
    // The member is gone now: what follows only tells others, and never turns the delete into a
    // failure that the outbox would replay.
    if (!organizationId.isEmpty() && _notifyMemberEvent) {
        try {
            auto orgQuery = liveRow(_gateway.rest(scope), QStringLiteral("organizations"),
                                    QStringLiteral("name,organization_id"), QStringLiteral("id"), organizationId);
            auto reading = orgQuery.execute();
            const supabase::PostgrestResponse org = co_await reading;
            QString organizationName = memberTextOf(org.data, "name");
            // A club without a name is announced by its text id.
            if (organizationName.isEmpty()) {
                organizationName = memberTextOf(org.data, "organization_id");
            }
            // The notice is started and not awaited, so a slow delivery doesn't hold up the
            // delete.
            fireAndForget(_notifyMemberEvent(QStringLiteral("member_removed"), memberName, organizationId,
                                             organizationName, trigger),
                          QStringLiteral("NotificationPushService"), QStringLiteral("member_removed"));
        } catch (...) {
            appLog(kMemberOpsTag + QStringLiteral("deleteMember notification skipped: ") +
                   errorText(std::current_exception()));
        }
    }
    // Runs even if the notice was skipped or failed. Missing names are logged as null.
    _gateway.logAuditAsync(
        QStringLiteral("member_deleted"), QStringLiteral("member"), memberId, QStringLiteral("member"),
        nonEmpty(organizationId), std::nullopt,
        Json{{"first_name", row.value("first_name", Json())}, {"last_name", row.value("last_name", Json())}});
}

// Draws 16 characters independently from passwordAlphabet, using the operating system's random
// source. Repeats are possible, and no kind of character is guaranteed to appear.
QString SupabaseOrganizationMemberService::generateRandomPassword() {
    QString password;
    password.reserve(16);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < 16; ++i) {
        // bounded(n) yields 0 to n - 1, so the index stays within the alphabet, which must not be
        // empty.
        password.push_back(passwordAlphabet.at(static_cast<int>(random->bounded(passwordAlphabet.size()))));
    }
    return password;
}

} // namespace quorvel
