/*
 * Converts saved accounts to and from JSON and decides when two records mean the same account or
 * organisation. A record that fromJson cannot read in full is refused as a whole, so callers get a
 * complete account or none. Two styles of comparison live side by side: identity keys and
 * resolveCurrentSavedAccount trim their input, while isSameSavedAccountOrganization compares the
 * texts exactly as stored. The functions here keep no state apart from one compiled pattern, so
 * they need no particular order of calls.
 */
#include "services/accounts/saved_account.h"

#include "models/member.h"

#include <QRegularExpression>

namespace quorvel {

namespace {
QString trimmedField(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}
Json optionalJson(const std::optional<QString> &value) {
    return value ? Json(*value) : Json(nullptr);
}
// Absent or null: none; a text: the text; anything else: false.
bool readOptionalText(const Json &json, const char *key, std::optional<QString> *out) {
    // The contains test has to come first, since operator[] on a const object requires the key to
    // exist.
    if (!json.contains(key) || json[key].is_null()) {
        *out = std::nullopt;
        return true;
    }
    if (!json[key].is_string()) {
        return false;
    }
    *out = QString::fromStdString(json[key].get<std::string>());
    return true;
}
} // namespace

bool looksLikeAccountUuid(const QString &text) {
    // The third group must start with 1 to 5 and the fourth with 8, 9, a or b. The input is
    // trimmed for the test alone, so a caller that goes on to use the text still holds any
    // surrounding spaces.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool SavedAccount::isPrivateAccount() const {
    return accountType == QLatin1String("private") || organizationId == kPrivateOrganizationUuid ||
           (organizationUuid && *organizationUuid == kPrivateOrganizationUuid);
}

QString SavedAccount::displayName() const {
    if (!memberNumber || memberNumber->isEmpty()) {
        return memberName;
    }
    return memberName + QStringLiteral(" (") + Member::formatMemberNumber(memberNumber) + QStringLiteral(")");
}

Json SavedAccount::toJson() const {
    Json json = Json::object();
    json["identifier"] = identifier;
    json["organizationName"] = organizationName;
    json["memberName"] = memberName;
    json["memberNumber"] = optionalJson(memberNumber);
    json["organizationId"] = organizationId;
    json["organizationUuid"] = optionalJson(organizationUuid);
    json["memberId"] = optionalJson(memberId);
    json["accountType"] = accountType;
    json["lastUsed"] = lastUsed.toIso8601();
    json["isSystemAdmin"] = isSystemAdmin;
    return json;
}

std::optional<SavedAccount> SavedAccount::fromJson(const Json &json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    // Presence and type are checked here, not content: an empty memberName passes, a null one
    // refuses the record.
    for (const char *key : {"identifier", "organizationName", "memberName", "organizationId", "lastUsed"}) {
        if (!json.contains(key) || !json[key].is_string()) {
            return std::nullopt;
        }
    }
    SavedAccount account;
    account.identifier = QString::fromStdString(json["identifier"].get<std::string>());
    account.organizationName = QString::fromStdString(json["organizationName"].get<std::string>());
    account.memberName = QString::fromStdString(json["memberName"].get<std::string>());
    account.organizationId = QString::fromStdString(json["organizationId"].get<std::string>());
    const auto lastUsed = Timestamp::tryParse(QString::fromStdString(json["lastUsed"].get<std::string>()));
    if (!lastUsed) {
        return std::nullopt;
    }
    account.lastUsed = *lastUsed;
    std::optional<QString> accountType;
    if (!readOptionalText(json, "memberNumber", &account.memberNumber) ||
        !readOptionalText(json, "organizationUuid", &account.organizationUuid) ||
        !readOptionalText(json, "memberId", &account.memberId) ||
        !readOptionalText(json, "accountType", &accountType)) {
        return std::nullopt;
    }
    // A missing or null type reads as a club account, the same default as the struct's.
    account.accountType = accountType.value_or(QStringLiteral("club"));
    // Null counts as absent and leaves false; the text "true" is no boolean and refuses the
    // record.
    if (json.contains("isSystemAdmin") && !json["isSystemAdmin"].is_null()) {
        if (!json["isSystemAdmin"].is_boolean()) {
            return std::nullopt;
        }
        account.isSystemAdmin = json["isSystemAdmin"].get<bool>();
    }
    return account;
}

// One sign is enough. The e-mail comparison ignores case and is skipped for an empty setting,
// because a blank identifier would otherwise equal it.
bool isSystemAdminSavedAccount(const SavedAccount &account, const QString &systemAdminEmail) {
    const QString identifier = account.identifier.trimmed().toLower();
    return account.isSystemAdmin || trimmedField(account.memberNumber) == kSystemAdminMemberNumber ||
           identifier == kSystemAdminMemberNumber ||
           (!systemAdminEmail.isEmpty() && identifier == systemAdminEmail.trimmed().toLower());
}

// The strongest identity available decides: administrator, member id, organisation with number,
// organisation with identifier. With no member id and no UUID, organizationId "42" and number "
// 7-3 " give "42::number::7-3". An account that later gains a member id therefore gets a different
// key.
QString savedAccountIdentityKey(const SavedAccount &account, const QString &systemAdminEmail) {
    if (isSystemAdminSavedAccount(account, systemAdminEmail)) {
        return QStringLiteral("system-admin::0-0");
    }
    const QString memberId = trimmedField(account.memberId);
    if (!memberId.isEmpty()) {
        return QStringLiteral("member::") + memberId;
    }
    const QString uuid = trimmedField(account.organizationUuid);
    const QString organization = uuid.isEmpty() ? account.organizationId.trimmed() : uuid;
    const QString number = trimmedField(account.memberNumber);
    if (!number.isEmpty()) {
        return organization + QStringLiteral("::number::") + number;
    }
    return organization + QStringLiteral("::identifier::") + account.identifier.trimmed().toLower();
}

bool isSameSavedAccountOrganization(const SavedAccount &account, const std::optional<QString> &organizationId,
                                    const std::optional<QString> &organizationUuid) {
    const bool hasId = organizationId && !organizationId->isEmpty();
    const bool hasUuid = organizationUuid && !organizationUuid->isEmpty();
    if (!hasId && !hasUuid) {
        return false;
    }
    // Either argument may match either stored field, so a caller holding one value of unknown kind
    // can pass it twice. Empty arguments are ruled out above, so an account with an empty
    // organizationId cannot match through that field.
    QStringList keys{account.organizationId};
    if (account.organizationUuid && !account.organizationUuid->isEmpty()) {
        keys.append(*account.organizationUuid);
    }
    return (hasId && keys.contains(*organizationId)) || (hasUuid && keys.contains(*organizationUuid));
}

std::optional<SavedAccount> resolveCurrentSavedAccount(const std::vector<SavedAccount> &accounts,
                                                       const std::optional<QString> &memberId,
                                                       const std::optional<QString> &organizationId,
                                                       const std::optional<QString> &organizationUuid) {
    QStringList wanted;
    for (const auto &value : {organizationId, organizationUuid}) {
        if (!trimmedField(value).isEmpty()) {
            wanted.append(trimmedField(value));
        }
    }
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    const QString member = trimmedField(memberId);
    std::vector<SavedAccount> matches;
    for (const SavedAccount &account : accounts) {
        const QString id = account.organizationId.trimmed();
        const QString uuid = trimmedField(account.organizationUuid);
        const bool sameOrganization =
            (!id.isEmpty() && wanted.contains(id)) || (!uuid.isEmpty() && wanted.contains(uuid));
        if (!sameOrganization) {
            continue;
        }
        // With no member id known, the organisation alone has to single out the account. With one
        // known, an account that lacks a member id is passed over.
        if (!member.isEmpty() && trimmedField(account.memberId) != member) {
            continue;
        }
        matches.push_back(account);
    }
    // Two accounts of the same club without a member id to tell them apart give none rather than a
    // guess.
    if (matches.size() != 1) {
        return std::nullopt;
    }
    return matches.front();
}

} // namespace quorvel
