/*
 * Holds the organisation read for the dashboard and runs its load and save as coroutines that
 * report back by signals and through the optional prompts. Flags carry the progress, and phase()
 * derives the visible phase from them. A successful save updates the held copy and then reloads
 * it. Each coroutine takes a lifetime token before its first wait and checks it after a failure,
 * since the object may be gone by then.
 */
#include "screens/home/stadium_dashboard_state.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <utility>

namespace quorvel::home {

StadiumDashboardState::StadiumDashboardState(std::shared_ptr<StadiumDashboardSource> source, QString organizationUuid,
                                             QObject *parent)
    : QObject(parent), _source(std::move(source)), _organizationUuid(std::move(organizationUuid)) {}

// The order decides: a save outranks the rest, and loading counts only while no organisation is
// held, so a reload with one stays viewing or editing. A first load that fails ends as notFound.
StadiumDashboardState::Phase StadiumDashboardState::phase() const {
    if (_saving) {
        return Phase::saving;
    }
    if (_loading && !_organization) {
        return Phase::loading;
    }
    if (!_organization) {
        return Phase::notFound;
    }
    return _editing ? Phase::editing : Phase::viewing;
}

QString StadiumDashboardState::link() const {
    return _organization ? stadiumDashboardLink(_source->webBase(), _organization->id) : QString();
}

QString StadiumDashboardState::storedPin() const {
    return _organization ? _organization->dashboardCode.value_or(QString()) : QString();
}

bool StadiumDashboardState::toggleEditing() {
    if (_saving) {
        return false;
    }
    _editing = !_editing;
    emit changed();
    return true;
}

void StadiumDashboardState::reload() {
    fireAndForget(loadOrganization(), QStringLiteral("StadiumDashboardPanel"), QStringLiteral("organization load"));
}

void StadiumDashboardState::save(QString pin) {
    if (!_editing || _saving) {
        return;
    }
    fireAndForget(saveDashboardCode(std::move(pin)), QStringLiteral("StadiumDashboardPanel"),
                  QStringLiteral("dashboard code save"));
}

bool StadiumDashboardState::openLink() {
    return _organization && _source->openExternally(link());
}

// Logs even without prompts: "Load" gives "[StadiumDashboard] Load failed: " followed by the error
// text.
void StadiumDashboardState::fail(const QString &what, const char *prefixKey, std::exception_ptr error) {
    appLog(QStringLiteral("[StadiumDashboard] ") + what + QStringLiteral(" failed: ") + errorText(error));
    if (_prompts) {
        _prompts->failed(prefixKey, error);
    }
}

QCoro::Task<void> StadiumDashboardState::loadOrganization() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    try {
        const std::shared_ptr<StadiumDashboardSource> source = _source; // kept past a closed panel
        auto reading = guarded(alive, source->organization(_organizationUuid));
        std::optional<Organization> organization = co_await reading;
        // An empty result replaces the held organisation and leads to notFound, whereas a thrown
        // error skips this line and keeps the old one.
        _organization = std::move(organization);
        if (_prompts) {
            _prompts->loaded();
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        fail(QStringLiteral("Load"), "stadiumDashFailedLoad", std::current_exception());
    }
    _loading = false;
    emit changed();
    emit settled();
}

QCoro::Task<void> StadiumDashboardState::saveDashboardCode(QString pin) {
    auto alive = _lifetime.token();
    _saving = true;
    emit changed();
    try {
        const std::shared_ptr<StadiumDashboardSource> source = _source;
        auto saving = guarded(alive, source->saveDashboardCode(_organizationUuid, pin));
        co_await saving;
        if (_organization) {
            _organization->dashboardCode = pin;
            _organization->updatedAt = _source->now();
        }
        // Both flags fall before the reload below, because the panel's loaded() fills the PIN
        // field only when editing is off.
        _editing = false;
        _saving = false;
        if (_prompts) {
            _prompts->pinSaved(pin);
        }
        emit changed();
        // Not awaited: the save settles by itself, and the load emits its own settled().
        reload();
    } catch (...) {
        if (!alive) {
            co_return;
        }
        fail(QStringLiteral("Save"), "stadiumDashFailedSave", std::current_exception());
    }
    // After a failed save _editing is still true, so the PIN can be corrected and sent again.
    if (alive) {
        _saving = false;
        emit changed();
        emit settled();
    }
}

} // namespace quorvel::home
