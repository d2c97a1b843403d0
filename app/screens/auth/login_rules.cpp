/*
 * Holds the decisions around the club sign-in that need no widgets: what a failure means and how
 * to word it, how saved accounts are ordered and matched to a member, and how long repeated
 * refusals block another try. Errors are first unwrapped to their cause, then judged by type and
 * code, and by their words when those settle nothing. The lockout keeps its count and end time
 * both in memory and in the preferences, so load() has to run before stored values take effect.
 */
#include "screens/auth/login_rules.h"

#include "screens/auth/sign_in_context.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/saved_account_validation_service.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

// The innermost error a sign-in wrapper caught.
std::exception_ptr signInCause(std::exception_ptr error) {
    // An AccountError around a ContextError around a BackendException yields the BackendException.
    // Eight steps bound the walk even if causes formed a loop, and a null error skips it, because
    // std::rethrow_exception needs a non-null pointer.
    for (int depth = 0; depth < 8 && error; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const AccountError &e) {
            if (!e.cause()) {
                return error;
            }
            error = e.cause();
        } catch (const ContextError &e) {
            if (!e.cause()) {
                return error;
            }
            error = e.cause();
        } catch (...) {
            return error;
        }
    }
    return error;
}

// "12-345" gives (12, 345) and "007-1" gives (7, 1). Text in another form gives nothing, and so
// does a part too large for 64 bits, which toLongLong reports through its flag.
std::optional<std::pair<qint64, qint64>> parsedMemberNumber(const std::optional<QString> &number) {
    static const QRegularExpression form(QStringLiteral("^(\\d+)-(\\d+)$"));
    if (!number) {
        return std::nullopt;
    }
    const auto match = form.match(number->trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool clubOk = false;
    bool memberOk = false;
    const qint64 club = match.captured(1).toLongLong(&clubOk);
    const qint64 member = match.captured(2).toLongLong(&memberOk);
    if (!clubOk || !memberOk) {
        return std::nullopt;
    }
    return std::make_pair(club, member);
}

int compareText(const QString &a, const QString &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Accounts without a member name sort under their organisation's name, among the member names.
QString sortKeyForAccount(const SavedAccount &account) {
    const QString name = account.memberName.trimmed().toLower();
    return name.isEmpty() ? account.organizationName.trimmed().toLower() : name;
}

} // namespace

// The text is matched untrimmed, so " 12-3" with its leading space is not a member number.
bool isMemberNumberIdentifier(const QString &identifier) {
    static const QRegularExpression form(QStringLiteral("^\\d+-\\d+$"));
    return identifier.contains(QLatin1Char('-')) && form.match(identifier).hasMatch();
}

// Needs a non-null error, because the cause found is rethrown to learn its type. Errors of other
// types count as no refusal.
bool isRejectedCredential(std::exception_ptr error) {
    const std::exception_ptr cause = signInCause(error);
    try {
        std::rethrow_exception(cause);
    } catch (const supabase::BackendException &e) {
        return e.source() == supabase::ErrorSource::Auth && e.code() == QLatin1String("invalid_credentials");
    } catch (const AccountError &e) {
        // verify-member answers its refusal with this fixed text and no code.
        return e.code() == AccountError::Code::verifyRefused &&
               e.message().trimmed().compare(QStringLiteral("Ungültige Anmeldedaten"), Qt::CaseInsensitive) == 0;
    } catch (...) {
        return false;
    }
}

QString clubLoginErrorMessage(std::exception_ptr error, bool byMemberNumber) {
    const std::exception_ptr cause = signInCause(error);
    // Stays empty for causes that are not an AccountError; an empty optional equals none of the
    // codes below, so those checks simply fall through.
    std::optional<AccountError::Code> code;
    try {
        std::rethrow_exception(cause);
    } catch (const AccountError &e) {
        code = e.code();
    } catch (...) {
    }
    if (code == AccountError::Code::accountDeactivated) {
        return widgets::kitText("clubLoginErrorDeactivated");
    }
    if (code == AccountError::Code::memberNotFound) {
        return widgets::kitText("clubLoginErrorNotFound");
    }
    if (code == AccountError::Code::systemAdminByNumber) {
        return widgets::kitText("clubLoginErrorWrongPassword");
    }
    // Tested before the network check and the word search, so a recognised refusal gets its own
    // message whatever its text contains.
    if (isRejectedCredential(error)) {
        return byMemberNumber ? widgets::kitText("clubLoginErrorMemberNumberRefused")
                              : widgets::kitText("clubLoginErrorInvalid");
    }
    if (isNetworkLikeAccountError(cause)) {
        return widgets::kitText("clubLoginErrorNetwork");
    }
    // Our own refusals (verify-member's texts, the identity confirmation) by their words; a
    // server's words never count as a network failure.
    const QString text = accountErrorTextForm(error).toLower();
    // The first match wins, so the order of these word tests matters: "Passwort ungültig" contains
    // both "passwort" and the pieces of "ungültig", and is reported as a wrong password because
    // that test comes earlier.
    if (text.contains(QLatin1String("account_deactivated")) || text.contains(QLatin1String("deaktiv"))) {
        return widgets::kitText("clubLoginErrorDeactivated");
    }
    if (text.contains(QLatin1String("no rows")) || text.contains(QLatin1String("member_number")) ||
        text.contains(QLatin1String("nicht gefunden"))) {
        return widgets::kitText("clubLoginErrorNotFound");
    }
    if (text.contains(QLatin1String("passwort")) ||
        (text.contains(QLatin1String("password")) && text.contains(QLatin1String("falsch")))) {
        return widgets::kitText("clubLoginErrorWrongPassword");
    }
    // The two pieces around the ü are searched separately, so the word is found however that
    // letter arrived.
    if (text.contains(QLatin1String("invalid")) ||
        (text.contains(QLatin1String("ung")) && text.contains(QLatin1String("ltig")))) {
        return widgets::kitText("clubLoginErrorInvalid");
    }
    return widgets::kitText("clubLoginErrorGeneric");
}

int compareSavedAccountsByMemberNumber(const SavedAccount &a, const SavedAccount &b) {
    const auto left = parsedMemberNumber(a.memberNumber);
    const auto right = parsedMemberNumber(b.memberNumber);
    // Compared as numbers, 2-9 comes before 2-10, which plain text order would reverse. Equal
    // pairs fall through to the names, as do two accounts without a usable number.
    if (left && right) {
        if (left->first != right->first) {
            return left->first < right->first ? -1 : 1;
        }
        if (left->second != right->second) {
            return left->second < right->second ? -1 : 1;
        }
    } else if (left) {
        return -1;
    } else if (right) {
        return 1;
    }
    const int byName = compareText(sortKeyForAccount(a), sortKeyForAccount(b));
    if (byName != 0) {
        return byName;
    }
    return compareText(a.organizationName.trimmed().toLower(), b.organizationName.trimmed().toLower());
}

std::vector<SavedAccount> sortSavedAccounts(std::vector<SavedAccount> accounts) {
    // A stable sort keeps the given order of accounts that compare equal. The comparison must stay
    // a consistent strict order, or the sort has undefined behaviour.
    std::stable_sort(accounts.begin(), accounts.end(), [](const SavedAccount &a, const SavedAccount &b) {
        return compareSavedAccountsByMemberNumber(a, b) < 0;
    });
    return accounts;
}

// "anna maria berg" gives "AB": middle names are skipped, and runs of spaces produce no empty
// parts.
QString accountInitials(const QString &memberName) {
    const QStringList parts =
        memberName.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return QStringLiteral("?");
    }
    if (parts.size() == 1) {
        return parts.first().left(1).toUpper();
    }
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

// The checks run from the strongest mark to the weakest, and the first one that applies settles
// the answer: system admin, stored member id, private account, then number and organisation.
bool memberMatchesSavedAccount(const Member &member, const SavedAccount &account) {
    const bool systemAdmin = account.isSystemAdmin || account.memberNumber.value_or(QString()).trimmed() == u"0-0" ||
                             account.identifier.trimmed() == u"0-0" ||
                             account.organizationId == kSystemAdminOrganizationKey;
    if (systemAdmin) {
        return member.memberNumber == kSystemAdminMemberNumber;
    }
    // A stored id decides alone; a changed number or organisation does not matter then.
    const QString memberId = account.memberId.value_or(QString()).trimmed();
    if (!memberId.isEmpty()) {
        return member.id == memberId;
    }
    if (account.isPrivateAccount()) {
        return member.accountType == u"private" && member.organizationId == kPrivateOrganizationUuid;
    }
    const QString number = account.memberNumber.value_or(QString()).trimmed();
    if (!number.isEmpty() && number != member.memberNumber) {
        return false;
    }
    // The saved account may hold its organisation in two fields, and a match with either is
    // enough. With both empty, the number check above has already decided.
    QStringList organizations;
    for (const QString &value :
         {account.organizationUuid.value_or(QString()).trimmed(), account.organizationId.trimmed()}) {
        if (!value.isEmpty()) {
            organizations.push_back(value);
        }
    }
    return organizations.isEmpty() || organizations.contains(member.organizationId);
}

// ---- LoginLockout ----

bool LoginLockout::load() {
    try {
        // A count below five has no end time stored with it, so it is taken over as it stands and
        // later refusals add to it.
        _failedAttempts = _prefs.getInt(attemptsKey).value_or(0);
        const std::optional<QString> until = _prefs.getString(untilKey);
        if (until) {
            _lockoutUntil = Timestamp::parse(*until);
            if (isLockedOut()) {
                return true;
            }
            // Clears the count along with the end time, so after a lockout has run out, counting
            // starts again from zero.
            reset();
        }
    } catch (...) {
        // An unreadable store or date: the count read so far stays and no lockout runs.
        _lockoutUntil.reset();
    }
    return false;
}

bool LoginLockout::recordFailure() {
    ++_failedAttempts;
    // Stored before the threshold test, so refusals that start no lockout survive a restart too.
    _prefs.setInt(attemptsKey, _failedAttempts);
    if (_failedAttempts < 5) {
        return false;
    }
    // A count of 5 gives index 0 and 30 seconds, 7 gives index 2 and 300 seconds; from 9 on the
    // index stays at 4, which is 900 seconds. The upper bound must follow the length of
    // durationsSeconds.
    const qint64 index = std::clamp<qint64>(_failedAttempts - 5, 0, 4);
    _lockoutUntil = _clock.now().toLocal().addSeconds(durationsSeconds[index]);
    _prefs.setString(untilKey, _lockoutUntil->toLocal().toIso8601());
    return true;
}

void LoginLockout::reset() {
    _failedAttempts = 0;
    _lockoutUntil.reset();
    _prefs.remove(attemptsKey);
    _prefs.remove(untilKey);
}

bool LoginLockout::isLockedOut() const {
    // Strict here and in hasRunOut(): at the exact end instant both answer false.
    return _lockoutUntil && *_lockoutUntil > _clock.now();
}

bool LoginLockout::hasRunOut() const {
    return _lockoutUntil && *_lockoutUntil < _clock.now();
}

// Whole seconds are cut, not rounded, so the text is already empty during the last fraction of a
// second while isLockedOut() still answers true.
QString LoginLockout::message() const {
    if (!_lockoutUntil) {
        return {};
    }
    const qint64 remainingMicros = _clock.now().microsTo(*_lockoutUntil);
    const qint64 seconds = remainingMicros / 1000000;
    if (seconds <= 0) {
        return {};
    }
    const qint64 minutes = seconds / 60;
    if (minutes == 0) {
        return widgets::kitText("clubLoginLockoutSeconds").arg(seconds);
    }
    // 65 seconds left give 1 and "05"; the padding keeps the seconds at two digits.
    return widgets::kitText("clubLoginLockoutMinutes")
        .arg(minutes)
        .arg(QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

} // namespace quorvel
