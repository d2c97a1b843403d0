/*
 * Keeps an organisation's layouts and the right to manage them up to date. start() sets the poll
 * going and asks at once; checkPermissions() then leads to loadLayouts(), loud when the right is
 * new and quiet while it lasts. Changes pass through applyChange(), which reports the outcome and,
 * on success, loads loudly. Coroutines that use members after an await wrap it with a lifetime
 * token, and CancelledException is rethrown before any member is touched.
 */
#include "screens/unit/radio_partner_layouts_state.h"

#include "screens/unit/unit_list_page.h"
#include "screens/unit/units_environment.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString kLayoutsStateTag = QStringLiteral("RadioPartnerLayouts");
const QString kLayoutsManageAction = QStringLiteral("write:radio_partner_layouts");

} // namespace

// Typed layouts are compared only as home or not home, so away and default count as equal and the
// stable sort leaves them as loaded: away, home, default becomes home, away, default.
SortedLayouts sortLayoutsForCards(const std::vector<RadioPartnerLayout> &layouts) {
    SortedLayouts sorted;
    for (const RadioPartnerLayout &layout : layouts) {
        (layout.layoutType ? sorted.typed : sorted.untyped).push_back(layout);
    }
    std::stable_sort(
        sorted.typed.begin(), sorted.typed.end(),
        [](const RadioPartnerLayout &a, const RadioPartnerLayout &b) { return a.isHome() && !b.isHome(); });
    std::stable_sort(
        sorted.untyped.begin(), sorted.untyped.end(),
        [](const RadioPartnerLayout &a, const RadioPartnerLayout &b) { return a.name.toLower() < b.name.toLower(); });
    return sorted;
}

// Order counts, so the same layouts in another order differ. No type and an empty type read alike,
// as two bars in a row.
QString layoutsSignature(const std::vector<RadioPartnerLayout> &layouts) {
    QStringList parts;
    for (const RadioPartnerLayout &layout : layouts) {
        parts.append(
            QStringList{layout.id, layout.name, layout.layoutType.value_or(QString()), layout.createdAt.toIso8601()}
                .join(QLatin1Char('|')));
    }
    return parts.join(QStringLiteral("||"));
}

// Only builds the poll. Nothing is asked before start(), so the owner can connect its signals
// first.
RadioPartnerLayoutsState::RadioPartnerLayoutsState(UnitsEnvironment &env, RadioPartnerLayoutsPrompts &prompts,
                                                   QString organizationId, std::optional<QString> memberId,
                                                   QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)),
      _poll(std::make_unique<RepeatingCheck>(env.clock(), std::chrono::milliseconds(kPermissionPollMs), [this] {
          fireAndForget(checkPermissions(), kLayoutsStateTag, QStringLiteral("rights check"));
      })) {}

// The tokens are made invalid first, while the members still exist, and then the poll goes, so
// that no new check starts during teardown.
RadioPartnerLayoutsState::~RadioPartnerLayoutsState() {
    _lifetime.invalidate();
    _poll.reset();
}

std::optional<RadioPartnerLayout> RadioPartnerLayoutsState::layoutById(const QString &id) const {
    return unitListItemById(_layouts, id);
}

void RadioPartnerLayoutsState::start() {
    _poll->start();
    fireAndForget(checkPermissions(), kLayoutsStateTag, QStringLiteral("rights check"));
}

QCoro::Task<void> RadioPartnerLayoutsState::checkPermissions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        QString member = _memberId.value_or(QString());
        // An empty id counts as none and gives way to the stored member id; with neither, the
        // right is denied without asking.
        if (member.isEmpty()) {
            member = _env.storedMemberId();
        }
        if (member.isEmpty()) {
            const bool wasChecking = _checkingPermission;
            _mayManage = false;
            _checkingPermission = false;
            if (wasChecking) {
                emit changed();
            }
            co_return;
        }
        const bool before = _mayManage;
        bool answer = false;
        try {
            auto asking = guarded(alive, _env.mayDo(member, kLayoutsManageAction));
            answer = co_await asking;
        } catch (const CancelledException &) {
            // Passed on ahead of the catch-all below, which would otherwise take a cancelled wait
            // for a refusal and go on to write members.
            throw;
        } catch (...) {
            // A failed question counts as no right.
            answer = false;
        }
        const bool wasChecking = _checkingPermission;
        _mayManage = answer;
        _checkingPermission = false;
        if (wasChecking || answer != before) {
            emit changed();
        }
        // The four cases of before and answer: no to yes loads loudly, yes to yes reloads quietly,
        // yes to no emits permissionLost, and no to no does nothing more.
        if (answer && !before) {
            auto loading = guarded(alive, loadLayouts(true));
            co_await loading;
        } else if (answer && before) {
            auto loading = guarded(alive, loadLayouts(false));
            co_await loading;
        } else if (!answer && before) {
            emit permissionLost();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const bool wasChecking = _checkingPermission;
        _mayManage = false;
        _checkingPermission = false;
        if (wasChecking) {
            emit changed();
        }
    }
}

// A loud load announces itself and its result. A quiet one leaves the list and its display alone
// unless something differs, and its failure is only logged.
QCoro::Task<void> RadioPartnerLayoutsState::loadLayouts(bool showLoading) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (showLoading) {
        _loading = true;
        _loadError.reset();
        emit changed();
    }
    try {
        auto reading = guarded(alive, _env.readLayouts(_organizationId));
        std::vector<RadioPartnerLayout> layouts = co_await reading;
        const bool differs = layoutsSignature(layouts) != layoutsSignature(_layouts);
        // An earlier error has to go even when the list is the same: after a failed first load the
        // list is empty, and a quiet read that also finds none has an equal signature.
        if (showLoading || differs || _loadError) {
            _layouts = std::move(layouts);
            _loading = false;
            _loadError.reset();
            ++_rebuilds;
            emit changed();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        appLog(QStringLiteral("[RadioPartnerLayouts] load failed: ") + text);
        if (showLoading) {
            _loading = false;
            _loadError = text;
            emit changed();
            emit failed(widgets::kitText("layoutsError"));
        }
    }
}

// QCoro tasks start when called, so the write is already under way when applyChange() takes it; a
// failure waits in the task until awaited there.
QCoro::Task<void> RadioPartnerLayoutsState::setLayoutType(QString layoutId, std::optional<QString> type) {
    auto changing =
        applyChange(QStringLiteral("type change"), writeLayoutType(layoutId, std::move(type)), "layoutsTypeUpdated");
    co_await changing;
}

QCoro::Task<void> RadioPartnerLayoutsState::writeLayoutType(QString layoutId, std::optional<QString> type) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Clearing comes first and is awaited; the other way round it would also wipe the mark just
    // set. Without a type there is nothing to clear.
    if (type) {
        auto clearing = guarded(alive, _env.clearLayoutTypeForOrg(_organizationId, *type));
        co_await clearing;
    }
    auto setting = guarded(alive, _env.setLayoutType(layoutId, type));
    co_await setting;
}

QCoro::Task<void> RadioPartnerLayoutsState::deleteLayout(QString layoutId) {
    auto changing = applyChange(QStringLiteral("delete"), _env.deleteLayout(layoutId), "layoutsDeleted");
    co_await changing;
}

// doneKey is read after the await, so it must outlive the wait; the callers pass string literals.
// After a failure the list is not reloaded.
QCoro::Task<void> RadioPartnerLayoutsState::applyChange(QString what, QCoro::Task<void> change, const char *doneKey) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto changing = guardedFailure(alive, std::move(change));
    if (const std::exception_ptr failure = co_await changing) {
        appLog(QStringLiteral("[RadioPartnerLayouts] ") + what + QStringLiteral(" failed: ") + errorText(failure));
        emit failed(widgets::kitText("layoutsError"));
        co_return;
    }
    emit info(widgets::kitText(doneKey));
    auto loading = guarded(alive, loadLayouts(true));
    co_await loading;
}

QCoro::Task<void> RadioPartnerLayoutsState::confirmAndDelete(QString layoutId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // This copy and the id stay valid while the question is open, even if the poll replaces the
    // list. An unknown id asks nothing.
    const std::optional<RadioPartnerLayout> layout = layoutById(layoutId);
    if (!layout) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmDeletion(*layout));
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(alive, deleteLayout(layoutId));
    co_await deleting;
}

} // namespace quorvel
