/*
 * Holds the editable values of one position beside a baseline copy, and compares the two to tell
 * whether there are unsaved edits. Setters write a value and emit changed(); a reload replaces
 * values and baseline together; submit() runs save() and reports the stored position through
 * finished(). PDF changes go through the prompts and take effect apart from Save. The coroutines
 * take a lifetime token before their first co_await and wrap the awaited work with it, since the
 * page may close meanwhile.
 */
#include "screens/stadium/stadium_position_edit_state.h"

#include "screens/stadium/position_vocabulary.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "screens/stadium/stadium_settings_state.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"

namespace quorvel::stadium {

StadiumPositionEditState::StadiumPositionEditState(StadiumPositionsEnvironment &env,
                                                   StadiumPositionEditPrompts &prompts, StadiumLocation position,
                                                   QString organizationId, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _position(std::move(position)),
      _organizationId(std::move(organizationId)) {
    _name = _position.name;
    // A missing text becomes an empty one, so a field left blank does not count as a change.
    _shortName = _position.shortName.value_or(QString());
    _description = _position.description.value_or(QString());
    _selectedColor = positionColor(_position);
    _selectedTag = _position.positionTag;
    _pdfPath = _position.instructionPdfPath;
    captureBaseline();
}

// Must run whenever the fields are replaced as a whole, or the new values would look like the
// user's edits.
void StadiumPositionEditState::captureBaseline() {
    _baselineName = _name;
    _baselineShortName = _shortName;
    _baselineDescription = _description;
    _baselineColor = _selectedColor;
    _baselineTag = _selectedTag;
    _baselinePdfPath = _pdfPath;
}

void StadiumPositionEditState::setName(const QString &text) {
    edit(_name, text);
}

void StadiumPositionEditState::setShortName(const QString &text) {
    edit(_shortName, text);
}

void StadiumPositionEditState::setDescription(const QString &text) {
    edit(_description, text);
}

void StadiumPositionEditState::setSelectedColor(const QColor &color) {
    edit(_selectedColor, color);
}

void StadiumPositionEditState::setSelectedTag(const QString &tag) {
    edit(_selectedTag, tag);
}

void StadiumPositionEditState::setPdfPath(std::optional<QString> path) {
    _pdfPath = std::move(path);
    // The baseline moves along because the upload or deletion has already been carried out and is
    // not waiting for Save.
    _baselinePdfPath = _pdfPath;
    emit changed();
}

// Compares with the baseline and not with a flag, so typing "Gate AB" over "Gate A" and then
// deleting the B gives false again. Colours go through rgba() because QColor's == also compares
// the colour model, so equal colours held as RGB and HSV would differ.
bool StadiumPositionEditState::hasUnsavedChanges() const {
    return _name != _baselineName || _shortName != _baselineShortName || _description != _baselineDescription ||
           _selectedColor.rgba() != _baselineColor.rgba() || _selectedTag != _baselineTag;
}

QCoro::Task<void> StadiumPositionEditState::reloadPosition(bool force) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env.fetchPositions(_organizationId));
    const QList<StadiumLocation> positions = co_await reading;
    // Tested after the read, so that text typed while it was running is kept too.
    if (!force && hasUnsavedChanges()) {
        co_return;
    }
    const auto found = std::find_if(positions.begin(), positions.end(),
                                    [this](const StadiumLocation &candidate) { return candidate.id == _position.id; });
    // A position absent from the backend's list leaves the fields as they are.
    if (found == positions.end()) {
        co_return;
    }
    _name = found->name;
    _shortName = found->shortName.value_or(QString());
    _description = found->description.value_or(QString());
    _selectedColor = positionColor(*found);
    _selectedTag = found->positionTag;
    _pdfPath = found->instructionPdfPath;
    // Comes before the signals: refresh() asks hasUnsavedChanges() and would otherwise take the
    // reload for edits. fieldsReplaced() then goes first, so the widgets are filled before the
    // redraw.
    captureBaseline();
    emit fieldsReplaced();
    emit changed();
}

QCoro::Task<std::optional<StadiumLocation>> StadiumPositionEditState::save() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A call during a running save gives none, and submit() then emits no finished().
    if (_saving) {
        co_return std::nullopt;
    }
    // The edit page keeps the add sheet's rules.
    const NewPositionCheck check = checkNewPosition(_name, _shortName, _description, _selectedColor, _selectedTag);
    if (check.error) {
        emit failed(*check.error);
        co_return std::nullopt;
    }
    _saving = true;
    emit changed();
    // Starts from the opened position so that its id and other unedited members are kept.
    StadiumLocation edited = _position;
    edited.name = check.values.name;
    edited.shortName = check.values.shortName;
    edited.description = check.values.description;
    edited.color = check.values.color;
    edited.positionTag = check.values.positionTag;
    edited.instructionPdfPath = _pdfPath;
    try {
        auto updating = guarded(alive, _env.updatePosition(edited));
        StadiumLocation stored = co_await updating;
        // The page closes with the position: saving stays on.
        emit saved(widgets::kitText("stadiumPositionUpdated"));
        co_return stored;
    } catch (const CancelledException &) {
        // Passed on before the general handler, which would touch members and report a failure for
        // a mere cancellation.
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _save: ") + errorText(error));
        // Reset before changed(), so the redraw enables Save again and the user can retry with the
        // edits still there.
        _saving = false;
        emit changed();
        emit failed(widgets::failureText("stadiumSaveFailed", error));
    }
    co_return std::nullopt;
}

QCoro::Task<void> StadiumPositionEditState::submit() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto saving = guarded(alive, save());
    const std::optional<StadiumLocation> stored = co_await saving;
    if (stored) {
        emit finished(*stored);
    }
}

QCoro::Task<void> StadiumPositionEditState::uploadInstruction() {
    const LifetimeGuard::Token alive = _lifetime.token();
    StadiumLocation target = _position;
    // Hands over the path held now, which may differ from the opened position's after an earlier
    // upload or deletion.
    target.instructionPdfPath = _pdfPath;
    auto uploading = guarded(alive, _prompts.uploadInstruction(target));
    const std::optional<QString> path = co_await uploading;
    if (path) {
        setPdfPath(path);
    }
}

QCoro::Task<void> StadiumPositionEditState::deleteInstruction() {
    const LifetimeGuard::Token alive = _lifetime.token();
    StadiumLocation target = _position;
    target.instructionPdfPath = _pdfPath;
    auto deleting = guarded(alive, _prompts.removeInstruction(target));
    // On false the held path stays, and View and Delete remain on the page.
    if (co_await deleting) {
        setPdfPath(std::nullopt);
    }
}

} // namespace quorvel::stadium
