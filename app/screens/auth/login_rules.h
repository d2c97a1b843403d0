#pragma once

#include "models/member.h"
#include "platform/preferences_store.h"
#include "services/accounts/saved_account.h"
#include "utils/clock.h"

#include <exception>
#include <optional>
#include <vector>

namespace quorvel {

// The club sign-in treats an identifier as a member number only in the form digits-hyphen-digits.
bool isMemberNumberIdentifier(const QString &identifier);

// Whether a failed sign-in was a refusal of the credentials (the only failures the lockout counts):
// the auth layer's invalid_credentials code, or verify-member's refusal of the password.
bool isRejectedCredential(std::exception_ptr error);

// The message the club sign-in shows for a failed sign-in, in the active language.
// byMemberNumber: the identifier was a member number, so a refusal names it, not an e-mail.
QString clubLoginErrorMessage(std::exception_ptr error, bool byMemberNumber = false);

// Order of saved-account shortcuts: parsed member numbers numerically (club, then member), those
// before accounts without one, then name and organisation ignoring case.
int compareSavedAccountsByMemberNumber(const SavedAccount &a, const SavedAccount &b);
std::vector<SavedAccount> sortSavedAccounts(std::vector<SavedAccount> accounts);

// Initials of a member name: "?" for none, one capital for one word, first and last otherwise.
QString accountInitials(const QString &memberName);

// Whether the member that signed in is the saved account it was meant to be.
bool memberMatchesSavedAccount(const Member &member, const SavedAccount &account);

// A sign-in that failed after too many refused passwords waits a growing time, across restarts.
// Count and end time live in the preferences; the end time as local ISO-8601 text without zone.
class LoginLockout {
public:
    static inline const QString attemptsKey = QStringLiteral("login_failed_attempts");
    static inline const QString untilKey = QStringLiteral("login_lockout_until");
    static constexpr int durationsSeconds[] = {30, 60, 300, 600, 900};

    LoginLockout(PreferencesStore &prefs, Clock &clock) : _prefs(prefs), _clock(clock) {}

    // Reads the stored state; answers whether a lockout is still running. One that ran out is reset.
    bool load();
    // Counts a refused sign-in; from the fifth a lockout starts. Answers whether one started.
    bool recordFailure();
    void reset();
    bool isLockedOut() const;
    // Whether a running lockout has just run out (the tick resets then).
    bool hasRunOut() const;
    // "Too many failed attempts …" with the remaining time, empty when none.
    QString message() const;

    qint64 failedAttempts() const { return _failedAttempts; }
    std::optional<Timestamp> lockoutUntil() const { return _lockoutUntil; }

private:
    PreferencesStore &_prefs;
    Clock &_clock;
    qint64 _failedAttempts = 0;
    std::optional<Timestamp> _lockoutUntil;
};

} // namespace quorvel
