/*
 * Keeps an organisation's units, the part of them that matches the search, and the member's right
 * to manage them. start() opens the watch and the repeating rights check; the watch and
 * loadUnits() both sort the new units, replace _units and rebuild _shown through applyFilter()
 * before they emit changed(). A rights check that turns from no to yes reloads the list, one that
 * turns from yes to no emits permissionLost(). The coroutines take a lifetime token before they
 * first suspend, because the screen may be gone when an answer arrives.
 */
#include "screens/unit/units_state.h"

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

const QString kUnitsStateTag = QStringLiteral("units");
const QString kUnitsStateManageAction = QStringLiteral("createUnit");

// An absent field does not match. Just the field is lowered here, so the needle must already be in
// lower case.
bool unitsStateFieldContains(const std::optional<QString> &field, const QString &needle) {
    return field && field->toLower().contains(needle);
}

} // namespace

bool unitMatchesSearch(const Unit &unit, const QString &search) {
    if (search.isEmpty()) {
        return true;
    }
    const QString needle = search.toLower();
    return unit.name.toLower().contains(needle) || unitsStateFieldContains(unit.description, needle) ||
           unitsStateFieldContains(unit.defaultResponsible, needle) ||
           unitsStateFieldContains(unit.phoneNumber, needle);
}

void sortUnitsByName(std::vector<Unit> &units) {
    // Names that differ only in case compare equal, and the stable sort leaves them in the order
    // they came in: "Nord" before "nord" stays so.
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit &a, const Unit &b) { return a.name.toLower() < b.name.toLower(); });
}

UnitsState::UnitsState(UnitsEnvironment &env, UnitsPrompts &prompts, QString organizationId,
                       std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)),
      _poll(std::make_unique<RepeatingCheck>(env.clock(), std::chrono::milliseconds(kPermissionPollMs), [this] {
          fireAndForget(checkPermissions(), kUnitsStateTag, QStringLiteral("rights check"));
      })) {}

UnitsState::~UnitsState() {
    // The tokens go first, so a watch callback that arrives during the teardown finds alive false
    // and leaves the members alone.
    _lifetime.invalidate();
    _poll.reset();
    _watch.reset();
}

std::optional<Unit> UnitsState::unitById(const QString &id) const {
    return unitListItemById(_units, id);
}

void UnitsState::start() {
    appLog(QStringLiteral("[units] initState org=") + _organizationId + QStringLiteral(" member=") +
           _memberId.value_or(QStringLiteral("null")));
    _poll->start();
    const LifetimeGuard::Token alive = _lifetime.token();
    // The callback owns its vector, so it can sort in place and move it. A delivery also ends the
    // loading state and clears an earlier load error.
    _watch = _env.watchUnits(_organizationId, [this, alive](std::vector<Unit> units) {
        if (!alive) {
            return;
        }
        sortUnitsByName(units);
        _units = std::move(units);
        applyFilter();
        _loading = false;
        _loadError.reset();
        emit changed();
    });
    // Gives the first answer without leaving it to the repeating check's interval.
    fireAndForget(checkPermissions(), kUnitsStateTag, QStringLiteral("rights check"));
}

QCoro::Task<void> UnitsState::checkPermissions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QString member = _memberId.value_or(QString());
    const bool wasChecking = _checkingPermission;
    try {
        if (member.isEmpty()) {
            member = _env.storedMemberId();
        }
        // With no member id given or stored there is nobody to ask about, so the check ends and
        // _mayManage keeps its value.
        if (member.isEmpty()) {
            _checkingPermission = false;
            if (wasChecking) {
                emit changed();
            }
            co_return;
        }
        const bool before = _mayManage;
        auto asking = guarded(alive, _env.mayDo(member, kUnitsStateManageAction));
        const bool answer = co_await asking;
        // Read again after the wait, as another check may have finished meanwhile. The first
        // answer is announced even if it is no; a later equal answer stays silent.
        const bool stillChecking = _checkingPermission;
        _mayManage = answer;
        _checkingPermission = false;
        if (stillChecking || answer != before) {
            emit changed();
        }
        if (!answer && before) {
            emit permissionLost();
        } else if (answer && !before) {
            auto loading = guarded(alive, loadUnits(false));
            co_await loading;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A failed check leaves _mayManage as it was, so an error does not count as a withdrawn
        // right.
        appLog(QStringLiteral("[units] permission check error=") + errorText(std::current_exception()));
        const bool stillChecking = _checkingPermission;
        _checkingPermission = false;
        if (stillChecking) {
            emit changed();
        }
    }
}

QCoro::Task<void> UnitsState::loadUnits(bool forceRemote) {
    const LifetimeGuard::Token alive = _lifetime.token();
    _loading = true;
    emit changed();
    appLog(QStringLiteral("[units] load start org=") + _organizationId + QStringLiteral(" forceRemote=") +
           (forceRemote ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        auto reading = guarded(alive, _env.readUnitsLocalFirst(_organizationId, forceRemote));
        std::vector<Unit> units = co_await reading;
        sortUnitsByName(units);
        _units = std::move(units);
        applyFilter();
        _loading = false;
        _loadError.reset();
        appLog(QStringLiteral("[units] load success count=") + QString::number(_units.size()));
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // _units and _shown keep their last content, so the old list stays readable beside the
        // error.
        const QString text = errorText(std::current_exception());
        appLog(QStringLiteral("[units] load error=") + text);
        _loading = false;
        _loadError = text;
        emit changed();
        emit failed(widgets::kitText("unitsLoadFailed"));
    }
}

void UnitsState::filterUnits(const QString &search) {
    _search = search;
    applyFilter();
    emit changed();
}

void UnitsState::applyFilter() {
    // _shown holds copies in the order of _units, so it needs no sorting of its own.
    _shown.clear();
    for (const Unit &unit : _units) {
        if (unitMatchesSearch(unit, _search)) {
            _shown.push_back(unit);
        }
    }
}

QCoro::Task<bool> UnitsState::deleteUnit(Unit unit) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto deleting = guardedFailure(alive, _env.deleteUnit(unit));
    // The failure comes back as a pointer instead of being thrown; null means that the unit was
    // deleted.
    if (const std::exception_ptr failure = co_await deleting) {
        appLog(QStringLiteral("[units] delete error=") + errorText(failure));
        emit failed(widgets::kitText("unitsDeleteFailed"));
        co_return false;
    }
    emit succeeded(widgets::kitText("unitsDeleted").arg(unit.name));
    co_return true;
}

QCoro::Task<void> UnitsState::confirmAndDelete(QString unitId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy, so the question and the deletion concern the same unit even if the watch replaces
    // the list while the question is open.
    const std::optional<Unit> unit = unitById(unitId);
    if (!unit) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmDeletion(*unit));
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(alive, deleteUnit(*unit));
    co_await deleting;
}

} // namespace quorvel
