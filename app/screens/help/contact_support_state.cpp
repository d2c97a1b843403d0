/*
 * Holds the support form's texts and runs two coroutines over them, one that fills fields from the
 * stored session and the member record, and one that sends the request. prefill() wraps
 * runPrefill(), so a failure there is logged and the finished flag is still set. submit()
 * validates, checks the connection and then sends. The waits go through guarded() or
 * guardedFailure() with a lifetime token taken beforehand. The organisation name and member number
 * found by the prefill travel with the request later.
 */
#include "screens/help/contact_support_state.h"

#include "services/accounts/signed_in_member.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QLatin1Char>

#include <exception>
#include <utility>

namespace quorvel {

namespace {

// A row that is no object, a missing key and a value that is not a string all give an empty text,
// so callers need no checks of their own.
QString jsonText(const Json &row, const char *key) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_string()) {
        return {};
    }
    return QString::fromStdString(row[key].get<std::string>()).trimmed();
}

} // namespace

ContactSupportState::ContactSupportState(std::shared_ptr<ContactSupportEnvironment> env, QString organizationId,
                                         std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(std::move(env)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {}

QCoro::Task<void> ContactSupportState::prefill() {
    // Taken before the first wait, because afterwards this object may be gone; members are touched
    // below only while the token still holds.
    const LifetimeGuard::Token alive = _lifetime.token();
    auto running = guardedFailure(alive, runPrefill());
    if (const std::exception_ptr failure = co_await running) {
        // The prefill is a convenience: a failure leaves the fields as far as they were filled.
        appLog(QStringLiteral("[ContactSupport] Prefill ended: ") + errorText(failure));
    }
    if (alive) {
        _prefillFinished = true;
        emit changed();
    }
}

QCoro::Task<void> ContactSupportState::runPrefill() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const SignedInMember signedIn = _env->signedIn();
    const SupportRouteIdentity identity = resolveSupportRouteIdentity(
        signedIn.storedMemberId(), signedIn.storedOrganizationId(), _env->storedOrganizationName(),
        signedIn.storedOrganizationUuid(), _memberId, _organizationId);
    // Set before the early return further down, so a request carries the organisation's name even
    // when no member can be looked up.
    _organizationName = identity.organizationName;

    // The signed-in address goes in unless the user typed one already: nothing typed is replaced.
    const QString address = _env->currentAuthUserEmail().value_or(QString()).trimmed();
    // Both sides are trimmed, so a field holding nothing but spaces counts as empty and is filled.
    if (!address.isEmpty() && _email.trimmed().isEmpty()) {
        _email = address;
    }
    emit fieldsFilled();
    emit changed();

    // Without a member id there is nothing to read, and without the organisation's UUID a record
    // could not be matched; the address filled in above stays.
    if (identity.memberId.isEmpty() || !identity.organizationUuid) {
        co_return;
    }
    const QString uuid = *identity.organizationUuid;
    auto readingLocal = guarded(alive, _env->localMember(identity.memberId));
    std::optional<Member> local = co_await readingLocal;
    // A local record of another organisation is dropped, which also opens the way to the remote
    // read below.
    if (local && local->organizationId.trimmed() != uuid) {
        local.reset();
    }
    std::optional<Json> remote;
    // The backend is asked only when no matching local record is left and the connection is
    // stable; its answer must pass the same organisation check.
    if (!local && _env->hasStableConnection()) {
        auto reading = withTimeLimit<std::optional<Json>>(_env->remoteMember(identity.memberId), remoteMemberLimit,
                                                          _env->clock(), QStringLiteral("ContactSupport"));
        auto readingRemote = guarded(alive, std::move(reading));
        remote = co_await readingRemote;
        if (remote && jsonText(*remote, "organization_id") != uuid) {
            remote.reset();
        }
    }
    const QString firstName =
        local ? local->firstName.trimmed() : (remote ? jsonText(*remote, "first_name") : QString());
    const QString lastName = local ? local->lastName.trimmed() : (remote ? jsonText(*remote, "last_name") : QString());
    // The outer trim removes the joining space when a part is missing: "Ana" and "" give "Ana",
    // and two empty parts give "", which fills nothing.
    const QString fullName = (firstName + QLatin1Char(' ') + lastName).trimmed();
    _memberNumber = local ? local->memberNumber.trimmed() : (remote ? jsonText(*remote, "member_number") : QString());
    // Tested after the reads, so a name set while they ran is kept.
    if (!fullName.isEmpty() && _name.trimmed().isEmpty()) {
        _name = fullName;
        emit fieldsFilled();
    }
    emit changed();
}

QCoro::Task<void> ContactSupportState::submit() {
    // A second call during a send returns without any signal.
    if (_submitting) {
        co_return;
    }
    const ContactSupportFieldErrors errors = validateContactSupportForm(_name, _email, _message);
    // Emitted for an error-free result as well, so a listener can clear the marks of an earlier
    // try.
    emit validated(errors);
    if (errors.any()) {
        co_return;
    }
    if (!_env->hasStableConnection()) {
        emit refused(widgets::kitText("supportNoConnection"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _submitting = true;
    emit changed();
    appLog(QStringLiteral("[ContactSupport] Submit start type=") + supportRequestTypeName(_type));
    // The body is built from the fields before the wait, so edits made during the send do not
    // change it.
    SupportRequest request;
    request.type = _type;
    request.organizationId = _organizationId;
    request.organizationName = _organizationName;
    request.contactName = _name;
    request.contactEmail = _email;
    request.memberNumber = _memberNumber;
    request.message = _message;
    request.appVersion = _env->appVersion();
    std::exception_ptr failure;
    try {
        auto sending = guarded(alive, _env->sendSupportRequest(supportRequestBody(request)));
        const int status = co_await sending;
        appLog(QStringLiteral("[ContactSupport] Function response status=") + QString::number(status));
    } catch (const CancelledException &) {
        // Cancellation leaves here at once, before the lines below write members and emit signals.
        throw;
    } catch (...) {
        // Kept for later so that success and failure share the reset of the submitting flag before
        // the outcome is signalled.
        failure = std::current_exception();
    }
    _submitting = false;
    emit changed();
    if (failure) {
        appLog(QStringLiteral("[ContactSupport] Submit failed: ") + errorText(failure));
        emit refused(widgets::kitText("supportSendFailed").arg(contactSupportSendFailureText(failure)));
        co_return;
    }
    emit sent(widgets::kitText("supportSent"));
}

} // namespace quorvel
