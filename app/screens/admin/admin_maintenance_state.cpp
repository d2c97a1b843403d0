/*
 * Decides whether the maintenance form may be sent, then sends it and reports back.
 * planMaintenanceSave compares the typed input with the last state read and changes nothing, so
 * load has to fill _loaded before a save can be judged. save then asks if needed, writes, opens
 * this run with a new code and loads again, and its Outcome carries the words for the page. reload
 * and submit wrap load and save for the page and answer by signal.
 */
#include "screens/admin/admin_maintenance_state.h"

#include "generated_l10n/app_localizations.h"
#include "utils/errors.h"

#include <QRegularExpression>

namespace quorvel::admin {

namespace {

bool maintenanceSixDigits(const QString &code) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(code).hasMatch();
}

QString maintenanceFailureText(const AdminMaintenanceAnswer &answer) {
    return answer.message.isEmpty() ? QStringLiteral("unknown") : answer.message;
}

} // namespace

MaintenancePlan planMaintenanceSave(const AppMaintenanceState &loaded, const MaintenanceInput &input) {
    MaintenancePlan plan;
    const QString code = input.newCode.trimmed();
    const QString repeated = input.repeatedCode.trimmed();
    // One filled field is enough to count as a new code: an empty first field with 123456 in the
    // second is refused for its format, since the first is checked first.
    if (!code.isEmpty() || !repeated.isEmpty()) {
        if (!maintenanceSixDigits(code)) {
            plan.refusal = "adminMaintenanceCodeFormat";
            return plan;
        }
        if (repeated != code) {
            plan.refusal = "adminMaintenanceCodeMismatch";
            return plan;
        }
        plan.newCode = code;
    }
    // A code must exist before maintenance goes on: either one stored already or the one just
    // checked. With maintenance off, none is asked for.
    if (input.enabled && !loaded.bypassCodeConfigured && !plan.newCode) {
        plan.refusal = "adminMaintenanceCodeRequired";
        return plan;
    }
    plan.needsConfirmation = input.enabled && !loaded.enabled;
    return plan;
}

QCoro::Task<void> AdminMaintenanceState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    auto reading = guarded(alive, _backend.maintenanceState());
    _loaded = co_await reading;
    _loading = false;
    emit changed();
}

QCoro::Task<AdminMaintenanceState::Outcome> AdminMaintenanceState::save(MaintenanceInput input, Confirm confirm) {
    const MaintenancePlan plan = planMaintenanceSave(_loaded, input);
    // The three refusals all concern the code, so codeRefused is set with each; nothing has been
    // sent and _saving is untouched.
    if (plan.refusal) {
        co_return Outcome{false, false, activeText(plan.refusal), true, false};
    }
    if (_saving) {
        co_return Outcome{};
    }
    auto alive = _lifetime.token();
    if (plan.needsConfirmation) {
        auto asking = guarded(alive, confirm());
        if (!co_await asking) {
            co_return Outcome{};
        }
    }
    _saving = true;
    emit changed();
    Outcome outcome{true, false, {}};
    try {
        auto writing = guarded(alive, _backend.setMaintenanceState(input.enabled, input.title.trimmed(),
                                                                   input.message.trimmed(), plan.newCode));
        const AdminMaintenanceAnswer answer = co_await writing;
        if (!answer.success) {
            throw AppException(maintenanceFailureText(answer), QStringLiteral("maintenance_not_saved"));
        }
        // The administrator who switches maintenance on with a code stays in this session.
        if (input.enabled && plan.newCode) {
            auto unlocking = guarded(alive, _backend.unlockThisRun(*plan.newCode));
            outcome.unlocked = co_await unlocking;
        }
        // Read again before saved is set, so the page fills its form from what the backend holds,
        // not from what was typed.
        auto reloading = load();
        co_await reloading;
        outcome.saved = true;
        outcome.message = activeText("adminMaintenanceSaved");
    } catch (const CancelledException &) {
        throw;
    } catch (const AppException &error) {
        outcome.message = activeText("adminMaintenanceSaveFailed").arg(error.message());
    } catch (...) {
        outcome.message = activeText("adminMaintenanceSaveFailed").arg(errorText(std::current_exception()));
    }
    _saving = false;
    emit changed();
    co_return outcome;
}

QCoro::Task<void> AdminMaintenanceState::reload() {
    auto alive = _lifetime.token();
    auto loading = guarded(alive, load());
    co_await loading;
    emit formRead();
}

QCoro::Task<void> AdminMaintenanceState::submit(MaintenanceInput input) {
    auto alive = _lifetime.token();
    AdminMaintenancePrompts *prompts = _prompts;
    const Confirm confirm = [prompts]() -> QCoro::Task<bool> {
        // The fallback lambda captures nothing, so its coroutine does not depend on the temporary
        // lambda object, which is gone once the task is returned. Without prompts the answer is
        // no.
        return prompts ? prompts->confirmSwitchOn() : []() -> QCoro::Task<bool> { co_return false; }();
    };
    auto saving = guarded(alive, save(std::move(input), confirm));
    const Outcome outcome = co_await saving;
    emit saveFinished(outcome);
}

} // namespace quorvel::admin
