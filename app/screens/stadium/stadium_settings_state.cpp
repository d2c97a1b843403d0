/*
 * Holds the positions of one organisation and runs the load, create, edit and delete flows as
 * coroutines. It builds no widgets: it asks the user through the prompts object, reads and writes
 * through the environment, and reports by the changed, failed and succeeded signals. The waits are
 * tied to a lifetime token taken at the start of each coroutine, so that work does not go on in a
 * destroyed state. Creating, deleting and PDF changes end in a full reload, while an edit swaps
 * one entry.
 */
#include "screens/stadium/stadium_settings_state.h"

#include "screens/stadium/position_vocabulary.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"
#include "widgets/page_scaffold.h"

namespace quorvel::stadium {

// Returns either an error or filled values. The name is tested first, so one error is reported at
// a time. A short name of gk with blanks around it becomes GK, a blank one becomes nullopt, and
// abc is refused for its three characters. The tag is taken over without a check.
NewPositionCheck checkNewPosition(const QString &name, const QString &shortName, const QString &description,
                                  const QColor &color, const QString &tag) {
    NewPositionCheck check;
    const QString trimmedName = name.trimmed();
    const QString trimmedShort = shortName.trimmed();
    if (trimmedName.isEmpty()) {
        check.error = widgets::kitText("stadiumNameRequired");
        return check;
    }
    if (trimmedShort.size() > 2) {
        check.error = widgets::kitText("stadiumShortNameTooLong");
        return check;
    }
    check.values.name = trimmedName;
    check.values.shortName = trimmedShort.isEmpty() ? std::nullopt : std::optional<QString>(trimmedShort.toUpper());
    check.values.description = description.trimmed();
    check.values.color = colorToHex(color);
    check.values.positionTag = tag;
    return check;
}

StadiumSettingsState::StadiumSettingsState(StadiumPositionsEnvironment &env, StadiumSettingsPrompts &prompts,
                                           QString organizationId, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)) {}

// The token is invalidated before the watch is dropped, so a delivery that arrives during the
// teardown finds alive false and returns.
StadiumSettingsState::~StadiumSettingsState() {
    _lifetime.invalidate();
    _watch.reset();
}

// Returns a copy, which a caller can keep across a wait while _positions is being replaced.
std::optional<StadiumLocation> StadiumSettingsState::positionById(const QString &id) const {
    for (const StadiumLocation &position : _positions) {
        if (position.id == id) {
            return position;
        }
    }
    return std::nullopt;
}

// A second call does nothing while a watch exists, so deliveries are not doubled.
void StadiumSettingsState::startWatching() {
    if (_watch) {
        return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _watch = _env.watchPositions(_organizationId, [this, alive](std::vector<StadiumLocation> positions) {
        if (!alive) {
            return;
        }
        // A delivery replaces the whole list and ends the loading state, even when a loadLocations
        // call is still waiting.
        _positions = QList<StadiumLocation>(positions.begin(), positions.end());
        _loading = false;
        emit changed();
    });
}

// Emits changed before the first wait, so the busy page shows at once. A failure is dealt with
// here and does not reach the caller: the old positions stay, and loading is cleared before failed
// is emitted.
QCoro::Task<void> StadiumSettingsState::loadLocations() {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(QStringLiteral("[DEBUG] _loadLocations: Starting load for org: ") + _organizationId);
    _loading = true;
    emit changed();
    try {
        auto reading = guarded(alive, _env.readPositionsLocalFirst(_organizationId));
        const std::vector<StadiumLocation> positions = co_await reading;
        _positions = QList<StadiumLocation>(positions.begin(), positions.end());
        _loading = false;
        emit changed();
    } catch (const CancelledException &) {
        // A cancellation has to leave before the catch-all below, which writes members and emits
        // signals.
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _loadLocations: ") + errorText(error));
        _loading = false;
        emit changed();
        emit failed(widgets::failureText("stadiumLoadFailed", error));
    }
}

QCoro::Task<bool> StadiumSettingsState::createPosition(NewPositionValues values) {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(QStringLiteral("[DEBUG] _showLocationDialog: Dialog result - name: ") + values.name +
           QStringLiteral(", description: ") + values.description + QStringLiteral(", color: ") + values.color);
    try {
        auto creating = guarded(alive, _env.createPosition(values.color, values.description, values.name,
                                                           _organizationId, values.positionTag, values.shortName));
        const StadiumLocation created = co_await creating;
        appLog(QStringLiteral("[DEBUG] _showLocationDialog: Successfully created location: ") + created.id);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _showLocationDialog: ") + errorText(error));
        emit failed(widgets::failureText("stadiumSaveFailed", error));
        co_return false;
    }
    // From here on the position is stored. The reload stands outside the try block, so trouble in
    // it is not reported as a failed save; loadLocations reports its own errors and the result
    // stays true.
    emit succeeded(widgets::kitText("stadiumPositionCreated"));
    auto loading = guarded(alive, loadLocations());
    co_await loading;
    co_return true;
}

QCoro::Task<bool> StadiumSettingsState::deletePosition(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return false;
    }
    auto deleting = guardedFailure(alive, _env.deletePosition(*position));
    // guardedFailure hands the error back as a value instead of throwing it; a null pointer means
    // the deletion went through.
    if (const std::exception_ptr error = co_await deleting) {
        appLog(QStringLiteral("[ERROR] _deleteLocation: ") + errorText(error));
        emit failed(widgets::failureText("stadiumDeleteFailed", error));
        co_return false;
    }
    emit succeeded(widgets::kitText("stadiumPositionDeleted"));
    auto loading = guarded(alive, loadLocations());
    co_await loading;
    co_return true;
}

// Matches by id. If the position has left the list while its editor was open, nothing is added and
// changed is not emitted.
void StadiumSettingsState::replaceEntry(const StadiumLocation &position) {
    for (StadiumLocation &entry : _positions) {
        if (entry.id == position.id) {
            entry = position;
            emit changed();
            return;
        }
    }
}

QCoro::Task<void> StadiumSettingsState::addPosition() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.askNewPosition());
    const std::optional<NewPositionValues> values = co_await asking;
    if (!values) {
        appLog(QStringLiteral("[DEBUG] _showLocationDialog: Dialog cancelled"));
        co_return;
    }
    appLog(QStringLiteral("[DEBUG] _showLocationDialog: Creating new location"));
    // createPosition reports success and failure itself, so its result is not needed here.
    auto creating = guarded(alive, createPosition(*values));
    co_await creating;
}

// Serves both the card menu and the map tab. The result is the saved position, or nullopt when the
// id is unknown or nothing was saved.
QCoro::Task<std::optional<StadiumLocation>> StadiumSettingsState::editPosition(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return std::nullopt;
    }
    const StadiumSettingsPrompts::OpenedEditor opened = _prompts.openPositionEditor(*position);
    auto waiting = guarded(alive, widgets::pageClosed(opened.page));
    co_await waiting;
    // Read after the page has closed, when the editor can no longer change the result. A null
    // pointer counts as nothing saved.
    const std::optional<StadiumLocation> saved = opened.saved ? *opened.saved : std::nullopt;
    if (saved) {
        replaceEntry(*saved);
    }
    co_return saved;
}

// The id is taken by value because it is used after a wait, when a referenced string could be
// gone. deletePosition looks it up after the confirmation, so a position that vanished meanwhile
// is skipped without a message.
QCoro::Task<void> StadiumSettingsState::removePosition(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmDeletion());
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(alive, deletePosition(positionId));
    co_await deleting;
}

QCoro::Task<void> StadiumSettingsState::uploadInstruction(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    auto uploading = guarded(alive, _prompts.uploadInstruction(*position));
    // Tests whether the optional holds a value, not what the text is; even an empty string would
    // lead to a reload.
    if (co_await uploading) {
        auto loading = guarded(alive, loadLocations());
        co_await loading;
    }
}

QCoro::Task<void> StadiumSettingsState::viewInstruction(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    auto viewing = guarded(alive, _prompts.viewInstruction(*position));
    co_await viewing;
}

QCoro::Task<void> StadiumSettingsState::deleteInstruction(QString positionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    auto deleting = guarded(alive, _prompts.removeInstruction(*position));
    // False means that nothing was removed, so the list needs no reload.
    if (co_await deleting) {
        auto loading = guarded(alive, loadLocations());
        co_await loading;
    }
}

} // namespace quorvel::stadium
