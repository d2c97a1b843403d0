/*
 * Loads the rows of the members page and carries out the corrections made to one member. The
 * e-mail, phone and delete actions look for the records first, then ask through the prompts, and
 * then hand their write to writeChange, which turns the outcome into a notice and rowsChanged. The
 * rows change only in load, so after a write the listener has to read again. Each await is wrapped
 * with a token of _lifetime.
 */
#include "screens/admin/admin_members_state.h"

#include "screens/admin/ui/admin_kit.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/shown_error_text.h"

namespace quorvel::admin {

AdminMembersState::AdminMembersState(std::shared_ptr<AdminConsoleEnvironment> env, AdminMembersPrompts &prompts,
                                     QObject *parent)
    : QObject(parent), _env(std::move(env)), _prompts(prompts) {}

QCoro::Task<void> AdminMembersState::load() {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, _env->adminOps().getAdminMembersOverview());
    // Assigned once the read has finished; a read that throws leaves the former rows in place.
    _rows = co_await reading;
}

void AdminMembersState::tellFailure(const std::exception_ptr &failure) {
    emit notice(Notice::error, AdminText::t("adminKitError").arg(shownErrorText(failure)));
}

QCoro::Task<void> AdminMembersState::editEmail(AdminMember member) {
    AdminRecords *records = _env->records();
    if (!records) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.newEmail(member));
    const std::optional<QString> entered = co_await asking;
    // Cancelled and empty end alike, so an address can be replaced here but not removed, unlike
    // the phone number.
    if (!entered || entered->isEmpty()) {
        co_return;
    }
    outbox_org::MemberChanges changes;
    changes.email = *entered;
    auto saving =
        guarded(alive, writeChange([records, member, changes] { return records->updateMember(member.id, changes); },
                                   "adminMembersEmailUpdated"));
    co_await saving;
}

QCoro::Task<void> AdminMembersState::editPhone(AdminMember member) {
    AdminRecords *records = _env->records();
    if (!records) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.newPhone(member));
    const std::optional<QString> phone = co_await asking;
    if (!phone) {
        co_return;
    }
    outbox_org::MemberChanges changes;
    // An empty entry becomes no number at all, and updatePhone marks that absence as a wanted
    // change: "" is sent as phoneE164 none with updatePhone true.
    changes.phoneE164 = phone->isEmpty() ? std::nullopt : phone;
    changes.updatePhone = true;
    auto saving =
        guarded(alive, writeChange([records, member, changes] { return records->updateMember(member.id, changes); },
                                   "adminMembersSaved"));
    co_await saving;
}

QCoro::Task<void> AdminMembersState::sendPasswordReset(AdminMember member) {
    // An address of blanks alone counts as missing and is told as an error before the records are
    // looked at.
    const QString email = member.email.trimmed();
    if (email.isEmpty()) {
        emit notice(Notice::error, AdminText::t("adminMembersNoEmail"));
        co_return;
    }
    AdminRecords *records = _env->records();
    if (!records) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto sending = guardedFailure(alive, records->sendPasswordReset(email));
    // The failure comes back as a value here, so null means the request went through. No row
    // changed, hence no rowsChanged.
    if (const std::exception_ptr failure = co_await sending) {
        tellFailure(failure);
        co_return;
    }
    emit notice(Notice::success, AdminText::t("adminMembersResetSent"));
}

QCoro::Task<void> AdminMembersState::deleteMember(AdminMember member) {
    AdminRecords *records = _env->records();
    if (!records) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmDeletion(member));
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(
        alive, writeChange([records, member] { return records->deleteMember(member.id); }, "adminMembersDeleted"));
    co_await deleting;
}

QCoro::Task<void> AdminMembersState::writeChange(std::function<QCoro::Task<AdminWriteOutcome>()> write,
                                                 const char *sentKey) {
    auto alive = _lifetime.token();
    try {
        // write is called inside the try, so an exception while it starts is told like one from
        // the write itself.
        auto writing = guarded(alive, write());
        const AdminWriteOutcome outcome = co_await writing;
        emit notice(Notice::success, AdminText::t(outcome.queued ? "adminKitQueued" : sentKey));
        emit rowsChanged();
    } catch (const CancelledException &) {
        // Has to come before the catch-all, or a cancelled write would be told to the
        // administrator as a failure.
        throw;
    } catch (...) {
        tellFailure(std::current_exception());
    }
}

} // namespace quorvel::admin
