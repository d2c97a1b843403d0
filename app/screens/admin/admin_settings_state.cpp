/*
 * Changes the administrator's password through the console environment and, when the page opens,
 * starts two background calls. submitPassword starts changePassword, which runs the local check
 * and then the two backend steps in order; the Result comes back to the page as a signal. _busy
 * admits one change at a time, and tokens from _lifetime tie the waits to this object.
 */
#include "screens/admin/admin_settings_state.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel::admin {

AdminSettingsState::Check AdminSettingsState::check(const QString &newPassword, const QString &confirmation) {
    if (newPassword != confirmation) {
        return Check::mismatch;
    }
    // toUcs4 counts code points, QString::size UTF-16 units: four emoji of two units each have
    // size 8 but count as 4 here, so they are too short.
    if (newPassword.toUcs4().size() < minPasswordLength) {
        return Check::tooShort;
    }
    return Check::ok;
}

QCoro::Task<AdminSettingsState::Result> AdminSettingsState::changePassword(QString currentPassword, QString newPassword,
                                                                           QString confirmation) {
    switch (check(newPassword, confirmation)) {
    case Check::mismatch:
        co_return Result{false, AdminText::t("adminSettingsPasswordsDiffer")};
    case Check::tooShort:
        co_return Result{false, AdminText::t("adminSettingsPasswordTooShort")};
    case Check::ok:
        break;
    }
    // A second change during a running one fails with an empty message. Nothing is awaited between
    // this test and setting the flag, so no other call on this thread can slip in.
    if (_busy) {
        co_return Result{false, {}};
    }
    _busy = true;
    Result result;
    // A page closed while the current password is checked sets no new one: nobody would see
    // whether it was changed.
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        const QString email = _env.currentUserEmail().value_or(QString()).trimmed();
        // The address only proves that there is a session; the throw ends in the general handler
        // below and becomes a failed Result.
        if (email.isEmpty()) {
            throw AppException(AdminText::t("adminSettingsNoSession"), QStringLiteral("no_active_session"));
        }
        // A wrong current password fails here, and nothing is changed.
        auto verifying = guarded(alive, _env.verifyCurrentPassword(currentPassword));
        co_await verifying;
        auto setting = guarded(alive, _env.setNewPassword(newPassword));
        co_await setting;
        result = Result{true, AdminText::t("adminSettingsPasswordChanged")};
    } catch (const CancelledException &) {
        // Leaves before _busy is written or a Result is made.
        throw;
    } catch (...) {
        result =
            Result{false, activeText("adminSettingsPasswordFailed").arg(adminFailureText(std::current_exception()))};
    }
    _busy = false;
    co_return result;
}

void AdminSettingsState::submitPassword(QString currentPassword, QString newPassword, QString confirmation) {
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would die with the temporary lambda at the first suspension.
    fireAndForget(
        [](AdminSettingsState *self, LifetimeGuard::Token alive, QCoro::Task<Result> changing) -> QCoro::Task<void> {
            auto guardedChange = guarded(alive, std::move(changing));
            const Result result = co_await guardedChange;
            emit self->passwordChangeFinished(result);
        }(this, _lifetime.token(), changePassword(currentPassword, newPassword, confirmation)),
        QStringLiteral("AdminSettings"), QStringLiteral("password change"));
}

void AdminSettingsState::opened() {
    // Neither waits for the other, nor does the page wait for them.
    fireAndForget(_env.resolveEnvironment(), QStringLiteral("AdminSettings"), QStringLiteral("environment"));
    fireAndForget(_env.logPageView(QStringLiteral("admin_settings_screen")), QStringLiteral("AdminSettings"),
                  QStringLiteral("page view"));
}

} // namespace quorvel::admin
