/*
 * Reads a create-member answer without throwing on a wrong shape: a missing or non-string id or
 * number becomes an empty string, such an email becomes nullopt, and an empty email text stays
 * present.
 */
#include "services/accounts/created_member.h"

#include <string>

namespace quorvel {

namespace {

std::optional<QString> textField(const Json &answer, const char *key) {
    if (answer.is_object() && answer.contains(key) && answer[key].is_string()) {
        return QString::fromStdString(answer[key].get<std::string>());
    }
    return std::nullopt;
}

} // namespace

CreatedMember createdMemberFrom(const Json &answer) {
    return CreatedMember{textField(answer, "memberId").value_or(QString()),
                         textField(answer, "memberNumber").value_or(QString()), textField(answer, "email")};
}

} // namespace quorvel
