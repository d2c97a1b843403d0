/*
 * Loads and edits the signed-in user's own account through coroutines, with one state object for
 * the profile, one for a password change and one for a contact change. Input is checked first,
 * then a busy or saving flag is raised, the service is awaited, and the outcome leaves through
 * signals or the page's prompts. A lifetime token taken before an await tells afterwards whether
 * the object still exists, so members are touched only while it holds. Profile data comes from the
 * device's preferences first and is then replaced by the backend's answer, which is cached for the
 * next opening.
 */
#include "screens/account/account_security_state.h"

#include "screens/auth/registration_screens.h"
#include "services/accounts/phone_numbers.h"
#include "services/organization/device_branding_caches.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/shown_error_text.h"
#include "widgets/kit_environment.h"
#include "widgets/safe_file_picker.h"

#include <QFile>
#include <QRegularExpression>

namespace quorvel {

namespace {

// An absent key, a JSON null and a value that is no object all give none. Since toJson writes null
// for none, a missing phone or picture path comes back as none from the cache too.
std::optional<QString> optionalTextOf(const Json &map, const char *key) {
    if (!map.is_object() || !map.contains(key) || map[key].is_null()) {
        return std::nullopt;
    }
    return registration::answerText(map, key);
}

// Downloads the own stored picture into the device's cache; failures keep the cached file.
QCoro::Task<void> refreshOwnAvatar(MemberAvatarCache cache, MemberAvatarSource &source, Member own) {
    // Without a stored path there is nothing to sign, so no request is made.
    if (!own.avatarPath || own.avatarPath->isEmpty()) {
        co_return;
    }
    // The download is a side task of load: an exception caught here is logged and goes no further,
    // so load still caches and applies the contact data it has read.
    try {
        auto signing = source.signedAvatarUrl(*own.avatarPath);
        const std::optional<QString> url = co_await signing;
        if (url) {
            auto caching = cacheMemberAvatarUrl(cache, source, own.id, *url);
            co_await caching;
        }
    } catch (...) {
        appLog(QStringLiteral("[AccountSecurityScreen] avatar download failed: ") +
               errorText(std::current_exception()));
    }
}

// Only a real JSON true counts. A missing key, null, the number 1 or the string "true" gives
// false, so a contact shows as verified only when the answer says so outright.
bool trueOf(const Json &map, const char *key) {
    return map.is_object() && map.contains(key) && map[key].is_boolean() && map[key].get<bool>();
}

// The text of a failure's cause as the backend gave it.
QString causeText(std::exception_ptr cause) {
    // Rethrowing a null exception_ptr is undefined behaviour, so a failure without a cause gives
    // an empty text, which then fills the placeholder of the message.
    if (!cause) {
        return {};
    }
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return errorText(cause);
    }
}

// The catalogue text of an account service's own failure, picked by its code; none for other failures.
std::optional<QString> accountFailureText(std::exception_ptr error) {
    // The pointer is rethrown so that the catch clauses can sort it by type. It must not be null;
    // the callers here pass std::current_exception() from inside a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const AccountError &e) {
        using Code = AccountError::Code;
        switch (e.code()) {
        case Code::noActiveSession:
            return widgets::kitText("accountNoSession");
        case Code::otherDevicesNotSignedOut:
            return widgets::kitText("accountOthersNotSignedOut").arg(causeText(e.cause()));
        case Code::sessionsNotEnded:
            return widgets::kitText("accountSessionsNotEnded").arg(causeText(e.cause()));
        case Code::currentPasswordRequired:
            return widgets::kitText("accountCurrentPasswordRequired");
        case Code::noConfirmedLogin:
            return widgets::kitText("accountNoConfirmedLogin");
        case Code::wrongCurrentPassword:
            return widgets::kitText("accountWrongPassword");
        case Code::currentPasswordNotConfirmed:
            return widgets::kitText("accountPasswordNotConfirmed");
        case Code::passwordTooShort:
            return widgets::kitText("accountPasswordTooShort");
        case Code::passwordNotChanged:
            return widgets::kitText("accountPasswordNotChanged").arg(causeText(e.cause()));
        // A code without its own text falls back to the caller's general wording, so a new code of
        // AccountError still gives a message before it gets a case here.
        default:
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

// The catalogue text of the service's own failures; any other failure's text without "Exception: ".
QString signOutMessage(std::exception_ptr error) {
    return accountFailureText(error).value_or(shownErrorText(error));
}

// The catalogue text of the service's own failures; any other failure's text with "Exception: " and
// "AuthException(message: " dropped, and everything from ", statusCode:".
QString passwordMessage(std::exception_ptr error) {
    if (std::optional<QString> known = accountFailureText(error)) {
        return *known;
    }
    QString text = shownErrorText(error);
    const int auth = text.indexOf(QStringLiteral("AuthException(message: "));
    if (auth >= 0) {
        // 23 is the length of the searched prefix, trailing space included, and must change with
        // it. "AuthException(message: Weak password, statusCode: 422)" becomes "Weak password,
        // statusCode: 422)" here and "Weak password" after the cut below.
        text.remove(auth, 23);
    }
    const int status = text.indexOf(QStringLiteral(", statusCode:"));
    return status < 0 ? text : text.left(status);
}
} // namespace

// Reads the backend's answer, the cached copy and the partial object that load builds from a
// stored name and number. Keys that are missing there leave phone and picture path at none and
// both verified flags at false.
AccountProfile AccountProfile::fromJson(const Json &contact) {
    AccountProfile profile;
    profile.firstName = registration::answerText(contact, "firstName");
    profile.lastName = registration::answerText(contact, "lastName");
    profile.memberNumber = registration::answerText(contact, "memberNumber");
    profile.email = registration::answerText(contact, "email");
    profile.phone = optionalTextOf(contact, "phone");
    profile.emailVerified = trueOf(contact, "emailVerified");
    profile.phoneVerified = trueOf(contact, "phoneVerified");
    profile.avatarPath = optionalTextOf(contact, "avatarPath");
    return profile;
}

// Writes the same eight keys that fromJson reads. A field added to one must be added to the other,
// or it is lost from the cache after the names are saved.
Json AccountProfile::toJson() const {
    return Json{{"firstName", firstName.toStdString()},
                {"lastName", lastName.toStdString()},
                {"memberNumber", memberNumber.toStdString()},
                {"email", email.toStdString()},
                {"phone", phone ? Json(phone->toStdString()) : Json(nullptr)},
                {"emailVerified", emailVerified},
                {"phoneVerified", phoneVerified},
                {"avatarPath", avatarPath ? Json(avatarPath->toStdString()) : Json(nullptr)}};
}

// ---- AccountSecurityState ----

AccountSecurityState::AccountSecurityState(OwnAccountContext context, AccountSecurityPrompts &prompts,
                                           QString organizationId, QString memberId, QObject *parent)
    : QObject(parent), _ctx(context), _prompts(prompts), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {}

// The preference may outlive its file, for example when the file was deleted, so the path is
// returned only if the file is there; otherwise the result is empty, as for no picture.
QString AccountSecurityState::avatarFile() const {
    const std::optional<QString> path = _ctx.preferences.getString(QStringLiteral("member_avatar_path_") + _memberId);
    return path && QFile::exists(*path) ? *path : QString();
}

// Replaces the whole profile and ends loading before any signal goes out, so slots read the
// finished state. It can run twice in one load, first with cached and then with fresh data, and
// profileLoaded is emitted both times.
void AccountSecurityState::apply(const Json &contact) {
    _profile = AccountProfile::fromJson(contact);
    _loading = false;
    emit profileLoaded();
    emit changed();
}

QCoro::Task<void> AccountSecurityState::chooseLanguage(QString languageCode) {
    // Choosing the language already in use ends here; going on would restart the screens and close
    // the open page for no change.
    if (languageCode == _ctx.neighbours.languageCode()) {
        co_return;
    }
    const LifetimeGuard::Token self = _lifetime.token();
    try {
        auto changing = _ctx.neighbours.changeLanguage(languageCode);
        co_await changing;
        // Every open page was built in the old language: the start resumes the sign-in in the new.
        if (self) {
            _prompts.openStart();
        }
    } catch (...) {
        appLog(QStringLiteral("[AccountSecurity] language not changed: ") + errorText(std::current_exception()));
        if (self) {
            _prompts.showError(widgets::kitText("accountLanguageFailed"));
        }
    }
}

// Shows what the device knows at once, then asks the backend. If that read fails, the values
// applied from the device stay in the profile.
QCoro::Task<void> AccountSecurityState::load() {
    const LifetimeGuard::Token self = _lifetime.token();
    // The cache is written even when the page closes during the read, so its key is kept here.
    PreferencesStore &prefs = _ctx.preferences;
    const QString cacheKey = profileCachePrefix + _memberId;
    const std::optional<QString> cached = prefs.getString(cacheKey);
    if (cached) {
        // With exceptions switched off, unreadable text parses to a discarded value. That is no
        // object, so a damaged entry is passed over and the backend's answer overwrites it later.
        const Json decoded = Json::parse(cached->toStdString(), nullptr, false);
        if (decoded.is_object()) {
            apply(decoded);
        }
    } else {
        // Without a cached profile, the separately stored name and number fill the form meanwhile.
        // When both are blank nothing is applied and the page stays in its loading state until the
        // backend answers.
        const QString name = prefs.getString(QStringLiteral("member_name_") + _memberId).value_or(QString()).trimmed();
        const QString number =
            prefs.getString(QStringLiteral("member_number_") + _memberId).value_or(QString()).trimmed();
        if (!name.isEmpty() || !number.isEmpty()) {
            // The first word becomes the first name and the rest the last name: "Anna Maria Berg"
            // gives "Anna" and "Maria Berg", and a single "Anna" gives an empty last name.
            const QStringList parts = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            apply(Json{{"firstName", parts.value(0).toStdString()},
                       {"lastName", parts.size() >= 2 ? parts.mid(1).join(u' ').toStdString() : ""},
                       {"memberNumber", number.toStdString()}});
        }
    }
    try {
        auto reading = _ctx.own.getAccountContact();
        const Json answer = co_await reading;
        // The picture as stored now, also when it was changed on another device.
        if (self && _ctx.avatars) {
            Member own;
            own.id = _memberId;
            own.avatarPath = optionalTextOf(answer, "avatarPath");
            auto refreshing = refreshOwnAvatar(MemberAvatarCache(prefs), *_ctx.avatars, own);
            co_await refreshing;
        }
        // The answer is cached as received, not through toJson, so keys that AccountProfile
        // doesn't read are kept as well. This needs no self check because prefs and cacheKey are
        // locals of the coroutine.
        prefs.setString(cacheKey, QString::fromStdString(answer.dump()));
        if (self) {
            apply(answer);
        }
    } catch (...) {
        appLog(QStringLiteral("[AccountSecurityScreen] load failed: ") + errorText(std::current_exception()));
        if (self) {
            // Loading must end on failure too, or the page would wait on. It is cleared before the
            // signals, so a slot of loadFailed sees the final state.
            _loading = false;
            emit changed();
            emit loadFailed(cached.has_value());
        }
    }
}

QCoro::Task<void> AccountSecurityState::saveProfile(QString firstName, QString lastName) {
    const QString first = firstName.trimmed();
    const QString last = lastName.trimmed();
    // Names of nothing but spaces count as missing. The check comes before runSaving, so a refused
    // input never raises the saving flag.
    if (first.isEmpty() || last.isEmpty()) {
        _prompts.showError(widgets::kitText("accountNamesRequired"));
        co_return;
    }
    // The names are stored even when the page closes during the write, so all it needs is kept here.
    PreferencesStore &prefs = _ctx.preferences;
    const QString memberId = _memberId;
    // Starts from a copy of the current profile so that e-mail, phone and picture path survive in
    // the cache entry. _profile itself changes only after the write succeeded, which leaves the
    // old names in place on failure.
    AccountProfile saved = _profile;
    saved.firstName = first;
    saved.lastName = last;
    const Json profile = saved.toJson();
    auto saving = runSaving(
        [this, &prefs, memberId, first, last, profile](LifetimeGuard::Token self) -> QCoro::Task<void> {
            auto updating = _ctx.neighbours.updateMemberNames(memberId, first, last, _organizationId);
            co_await updating;
            // Stored in the joined form that load splits when no cached profile exists. Both
            // entries are written after the update returned, so a failed update leaves the
            // device's copies as they were.
            prefs.setString(QStringLiteral("member_name_") + memberId, first + u' ' + last);
            prefs.setString(profileCachePrefix + memberId, QString::fromStdString(profile.dump()));
            if (self) {
                _profile.firstName = first;
                _profile.lastName = last;
                _prompts.showSuccess(widgets::kitText("accountProfileSaved"));
            }
        },
        "save", "accountSaveFailed");
    co_await saving;
}

// The write is taken by value because its captures must live in this coroutine's frame until it
// has finished; a reference could dangle at the first suspension. The two char pointers are kept
// as they are, so pass string literals.
QCoro::Task<void> AccountSecurityState::runSaving(std::function<QCoro::Task<void>(LifetimeGuard::Token self)> write,
                                                  const char *what, const char *failedKey) {
    _saving = true;
    emit changed();
    const LifetimeGuard::Token self = _lifetime.token();
    try {
        auto writing = write(self);
        co_await writing;
    } catch (...) {
        appLog(QStringLiteral("[AccountSecurityScreen] ") + QLatin1String(what) + QStringLiteral(" failed: ") +
               errorText(std::current_exception()));
        if (self) {
            _prompts.showError(widgets::kitText(failedKey));
        }
    }
    // Runs after success and failure alike, so the form is unlocked in both cases. The token is
    // asked again because the page may have closed during the write.
    if (self) {
        _saving = false;
        emit changed();
    }
}

QCoro::Task<void> AccountSecurityState::pickAvatar() {
    const LifetimeGuard::Token self = _lifetime.token();
    auto picking = guarded(self, _ctx.picker.pickFiles(QStringLiteral("own_avatar"), FileKind::Custom,
                                                       QStringList{QStringLiteral("png"), QStringLiteral("jpg"),
                                                                   QStringLiteral("jpeg"), QStringLiteral("webp")},
                                                       true));
    const std::optional<FilePickerResult> picked = co_await picking;
    // A cancelled dialog, an empty selection or a file without loaded bytes ends quietly, before
    // the saving flag is raised.
    if (!picked || picked->files.isEmpty() || !picked->files.first().bytes) {
        co_return;
    }
    const PickedFile file = picked->files.first();
    PreferencesStore &prefs = _ctx.preferences;
    const QString memberId = _memberId;
    auto storing = runSaving(
        [this, &prefs, memberId, file](LifetimeGuard::Token self) -> QCoro::Task<void> {
            // The upload comes before the local copy: if it throws, the cached picture stays as it
            // was and runSaving shows the failure.
            auto uploading = _ctx.own.uploadOwnAvatar(file.name, *file.bytes);
            co_await uploading;
            // Kept on this device so the picture shows without a download.
            MemberAvatarCache(prefs).cacheBytes(memberId, *file.bytes);
            if (self) {
                auto reloading = load();
                co_await reloading;
            }
            // load handles its own read failures, so the success message also appears when the
            // upload worked but the reread did not. The second check is needed because the page
            // may close during that reread.
            if (self) {
                _prompts.showSuccess(widgets::kitText("accountPictureUpdated"));
            }
        },
        "avatar upload", "accountPictureOnlineOnly");
    co_await storing;
}

QCoro::Task<void> AccountSecurityState::removeAvatar() {
    PreferencesStore &prefs = _ctx.preferences;
    const QString memberId = _memberId;
    auto clearing = runSaving(
        [this, &prefs, memberId](LifetimeGuard::Token self) -> QCoro::Task<void> {
            // The service removes the stored picture first and the local file is cleared only
            // after that, so a failed removal leaves the picture visible on this device.
            auto removing = _ctx.own.removeOwnAvatar(_profile.avatarPath);
            co_await removing;
            MemberAvatarCache(prefs).clear(memberId);
            // The reread fetches the profile without the old path; its signals make the page drop
            // the picture, and no success message is shown.
            if (self) {
                auto reloading = load();
                co_await reloading;
            }
        },
        "avatar removal", "accountPictureNotRemoved");
    co_await clearing;
}

// This session stays signed in, so success gives a message and the page remains open, unlike
// signOutEverywhere, which leaves for the start screen.
QCoro::Task<void> AccountSecurityState::signOutOthers() {
    const LifetimeGuard::Token self = _lifetime.token();
    try {
        auto signingOut = _ctx.auth.signOutOtherSessions();
        co_await signingOut;
        if (self) {
            _prompts.showSuccess(widgets::kitText("accountOthersSignedOut"));
        }
    } catch (...) {
        if (self) {
            _prompts.showError(signOutMessage(std::current_exception()));
        }
    }
}

QCoro::Task<void> AccountSecurityState::signOutEverywhere() {
    const LifetimeGuard::Token self = _lifetime.token();
    auto asking = guarded(self, _prompts.confirmSignOutEverywhere());
    const bool confirmed = co_await asking;
    // A declined question ends here, before any session is touched.
    if (!confirmed) {
        co_return;
    }
    try {
        auto signingOut = _ctx.auth.logoutAllSessions();
        co_await signingOut;
        if (self) {
            // Opening the start replaces the pages and may take this object with it, so nothing
            // after this call uses a member.
            _prompts.openStart();
        }
    } catch (...) {
        if (self) {
            _prompts.showError(signOutMessage(std::current_exception()));
        }
    }
}

// ---- PasswordChangeState ----

PasswordChangeState::PasswordChangeState(OwnAccountService &own, QObject *parent) : QObject(parent), _own(own) {}

QCoro::Task<void> PasswordChangeState::verifyCurrentPassword(QString current) {
    if (current.isEmpty()) {
        emit refused(widgets::kitText("accountEnterCurrentPassword"));
        co_return;
    }
    auto verifying = callLocked([this, current] { return _own.verifyOwnPassword(current); });
    // callLocked returns true with the action still locked. Step and flag are therefore set
    // together before one changed signal, and the page does not see an unlocked first step in
    // between.
    if (co_await verifying) {
        _step = 1;
        _busy = false;
        emit changed();
    }
}

QCoro::Task<void> PasswordChangeState::savePassword(QString current, QString next, QString repeat) {
    // The first failing rule decides the message: length, then repetition, then sameness. Seven
    // characters are refused and eight pass; size() counts UTF-16 units, so an emoji outside the
    // basic plane counts as two. The current password serves here only for the comparison and is
    // not sent again.
    const char *refusal = next.size() < 8   ? "accountPasswordTooShort"
                          : repeat != next  ? "accountPasswordsDiffer"
                          : next == current ? "accountPasswordUnchanged"
                                            : nullptr;
    if (refusal) {
        emit refused(widgets::kitText(refusal));
        co_return;
    }
    auto changing = callLocked([this, next] { return _own.completeOwnPasswordChange(next); });
    if (co_await changing) {
        // The action stays locked after success, so the change cannot be submitted again while the
        // owner closes the flow.
        emit finished(true);
    }
}

QCoro::Task<bool> PasswordChangeState::callLocked(std::function<QCoro::Task<void>()> call) {
    _busy = true;
    emit changed();
    const LifetimeGuard::Token self = _lifetime.token();
    try {
        auto calling = call();
        co_await calling;
        // False when the object is gone although the call went through. The callers act on members
        // only after true, so they need no token of their own.
        co_return static_cast<bool>(self);
    } catch (...) {
        if (self) {
            emit refused(passwordMessage(std::current_exception()));
        }
    }
    if (self) {
        _busy = false;
        emit changed();
    }
    co_return false;
}

// ---- ContactChangeState ----

ContactChangeState::ContactChangeState(OwnAccountService &own, QString contactType, QObject *parent)
    : QObject(parent), _own(own), _kind(std::move(contactType)) {}

QString ContactChangeState::messageFor(std::exception_ptr error) {
    // By the server's code alone: a message that happens to name a code decides nothing.
    QString code;
    // An exception of another type leaves the code empty, which matches none of the comparisons
    // and ends in the general text.
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        code = e.code();
    } catch (...) {
    }
    if (code == QLatin1String("RATE_LIMITED")) {
        return widgets::kitText("accountCodeRecentlySent");
    }
    if (code == QLatin1String("CONTACT_UNAVAILABLE")) {
        return widgets::kitText("accountContactUnavailable");
    }
    if (code == QLatin1String("INVALID_CODE")) {
        return widgets::kitText("accountInvalidCode");
    }
    return widgets::kitText("accountContactFailed");
}

QCoro::Task<void> ContactChangeState::start() {
    // A running or accepted start makes further calls do nothing, so one flow requests one change.
    // A failed start leaves _requestId empty and can be repeated.
    if (_busy || _requestId) {
        co_return;
    }
    _busy = true;
    _startRefusal.clear();
    emit changed();
    const LifetimeGuard::Token self = _lifetime.token();
    try {
        auto starting = _own.startContactChange(_kind);
        const Json answer = co_await starting;
        if (self) {
            _requestId = registration::answerText(answer, "requestId");
            _maskedTarget = registration::answerText(answer, "maskedTarget");
            // Step 0 asks for the code sent to the old contact, step 1 for the new contact, step 2
            // for its code. If the answer doesn't require the old one, the flow begins at 1.
            _step = trueOf(answer, "requiresOldVerification") ? 0 : 1;
        }
    } catch (...) {
        if (self) {
            // Said in the flow itself, where it stays: a toast would leave an empty step behind.
            _startRefusal = messageFor(std::current_exception());
        }
    }
    if (self) {
        _busy = false;
        emit changed();
    }
}

// Steps 0 and 2 take a code and step 1 takes the new contact; the input that the step doesn't use
// is ignored. Checks come before the lock, so refused input leaves the action usable.
QCoro::Task<void> ContactChangeState::advance(QString typedCode, QString typedContact, QString callingCode) {
    const LifetimeGuard::Token self = _lifetime.token();
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    const QString code = typedCode.trimmed();
    QString contact;
    if (_step == 1) {
        if (phone()) {
            const QString typed = typedContact.trimmed();
            // A number typed with its own "+" carries its country; otherwise the chosen one applies.
            const std::optional<QString> number = typed.startsWith(u'+')
                                                      ? validInternationalPhoneNumber(QStringLiteral("+"), typed.mid(1))
                                                      : validInternationalPhoneNumber(callingCode, typed);
            if (!number) {
                emit refused(widgets::kitText("accountInvalidPhone"));
                co_return;
            }
            contact = *number;
        } else {
            contact = typedContact.trimmed();
            static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
            // A rough shape check: one @ with text before it, and a dot with text on both sides
            // after it, without spaces. Whether the address exists is proven by the code of step
            // 2.
            if (!address.match(contact).hasMatch()) {
                emit refused(widgets::kitText("accountInvalidEmail"));
                co_return;
            }
        }
    } else if (!sixDigits.match(code).hasMatch()) {
        co_return; // a malformed code is not sent
    }
    _busy = true;
    emit changed();
    try {
        const QString requestId = _requestId.value_or(QString());
        if (_step == 1) {
            auto submitting = _own.submitNewContact(contact, _kind, requestId);
            const Json answer = co_await submitting;
            // The request keeps its id through the whole flow, while the masked target now names
            // the new contact, where the next code goes.
            if (self) {
                _maskedTarget = registration::answerText(answer, "maskedTarget");
                _step = 2;
                emit codeTaken();
            }
        } else {
            // Remembered before the await, so the branch after it follows the step that was sent:
            // 0 verifies "old" and leads to step 1, 2 verifies "new" and finishes.
            const int step = _step;
            auto verifying =
                _own.verifyContactChange(code, step == 0 ? QStringLiteral("old") : QStringLiteral("new"), requestId);
            co_await verifying;
            if (self && step == 2) {
                emit finished(true);
                // Leaves before the unlock below, so the action stays locked once the contact has
                // changed.
                co_return;
            }
            if (self) {
                _step = 1;
                emit codeTaken();
            }
        }
    } catch (...) {
        if (self) {
            // The step is not changed on failure, so after the unlock below the user can correct
            // the same input and send it again with the same request id.
            emit refused(messageFor(std::current_exception()));
        }
    }
    if (self) {
        _busy = false;
        emit changed();
    }
}

} // namespace quorvel
