/*
 * Edits one unit from its loaded fields to the stored result: checks a picked image, uploads it,
 * and creates or updates the unit through the environment. submit() rejects a blank name and runs
 * save(). There a new unit is created first, because uploadImage() needs its id for the storage
 * file name, and the image's address then goes out with an update. At most one of _picked (a local
 * file waiting for upload) and _customIconUrl (an address already stored) is set. Each coroutine
 * takes a lifetime token before its first wait and lets CancelledException pass through.
 */
#include "screens/unit/unit_edit_state.h"

#include "screens/unit/units_environment.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"
#include "widgets/unit_icon.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// Both parts are searched for anywhere in an address, so the host in front of them plays no role.
const QString kUnitEditStatePublicImagesPart = QStringLiteral("/storage/v1/object/public/images/units_icons/");
const QString kUnitEditStateLegacyPart = QStringLiteral("/storage/v1/object/public/qorv/");

QString unitEditStateText(const char *key) {
    return widgets::kitText(key);
}

void unitEditStateLog(const QString &line) {
    appLog(QStringLiteral("[units][edit] ") + line);
}

// Blank input is stored as none rather than as empty text: "  " gives none, " 0123 " gives "0123".
std::optional<QString> unitEditStateOptional(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

std::optional<QString> normalizeImagesUnitIconUrl(const std::optional<QString> &stored,
                                                  const std::function<QString(QString)> &publicUrl) {
    if (!stored) {
        return std::nullopt;
    }
    const QString text = stored->trimmed();
    // The legacy test comes before the accepting ones, so an address that holds both parts is
    // dropped.
    if (text.isEmpty() || text.contains(kUnitEditStateLegacyPart)) {
        return std::nullopt;
    }
    if (text.contains(kUnitEditStatePublicImagesPart)) {
        return text;
    }
    if (text.startsWith(QStringLiteral("units_icons/"))) {
        return publicUrl(text);
    }
    if (text.startsWith(QStringLiteral("images/units_icons/"))) {
        // Cuts the 7 characters of "images/", as the path given to publicUrl starts inside the
        // bucket: "images/units_icons/a.png" becomes "units_icons/a.png".
        return publicUrl(text.mid(7));
    }
    return std::nullopt;
}

std::optional<UnitIconFormat> unitIconFormat(const QString &fileName) {
    // Only the file's own name counts: a dot in a folder name must not reach the storage key.
    const QString name = QFileInfo(fileName).fileName();
    // The last dot decides, and case does not matter: "logo.old.PNG" gives "png". A name ending in
    // a dot gives an empty extension, which matches no format below.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    const QString extension = name.mid(dot + 1).toLower();
    if (extension == QStringLiteral("png") || extension == QStringLiteral("webp")) {
        return UnitIconFormat{extension, QStringLiteral("image/") + extension};
    }
    // Both spellings keep their own extension for the stored file's name but share one content
    // type.
    if (extension == QStringLiteral("jpg") || extension == QStringLiteral("jpeg")) {
        return UnitIconFormat{extension, QStringLiteral("image/jpeg")};
    }
    return std::nullopt;
}

// _startedAsNew reads the member _unit, not the parameter, which has been moved from by then; this
// relies on _unit being declared before it. It keeps its value when save() later fills _unit.
UnitEditState::UnitEditState(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _unit(std::move(unit)),
      _startedAsNew(!_unit.has_value()) {
    if (_unit) {
        name = _unit->name;
        description = _unit->description.value_or(QString());
        responsible = _unit->defaultResponsible.value_or(QString());
        phone = _unit->phoneNumber.value_or(QString());
        // A unit stored without an icon name starts as "people". save() then sees a difference
        // from the stored empty name, so saving writes the unit even if the user touched nothing.
        _chosenIcon = _unit->icon.isEmpty() ? QStringLiteral("people") : _unit->icon;
        _customIconUrl = normalizeImagesUnitIconUrl(
            _unit->iconUrl, [&env](QString path) { return env.imagesPublicUrl(std::move(path)); });
        if (_unit->iconUrl && !_customIconUrl) {
            unitEditStateLog(QStringLiteral("legacy/non-images icon ignored unitId=") + _unit->id +
                             QStringLiteral(" url=") + *_unit->iconUrl);
        }
    } else {
        _chosenIcon = QStringLiteral("people");
    }
}

UnitEditState::~UnitEditState() {
    // The destructor's body runs before the members are destroyed, so the guard is invalidated
    // while the state is still whole.
    _lifetime.invalidate();
}

QCoro::Task<void> UnitEditState::pickImage() {
    const LifetimeGuard::Token alive = _lifetime.token();
    unitEditStateLog(QStringLiteral("pick image start"));
    try {
        auto picking = guarded(alive, _env.pickImage(QStringLiteral("unit_edit_icon")));
        const std::optional<PickedFile> picked = co_await picking;
        // No file is an ordinary outcome: the earlier image choice stays and failed() is not
        // emitted.
        if (!picked) {
            unitEditStateLog(QStringLiteral("pick image cancelled"));
            co_return;
        }
        acceptPickedFile(*picked);
    } catch (const CancelledException &) {
        // Cancellation has to be caught ahead of the general handler, which would touch this
        // object and emit failed().
        throw;
    } catch (...) {
        unitEditStateLog(QStringLiteral("pick image error=") + errorText(std::current_exception()));
        emit failed(unitEditStateText("unitEditPickFailed"));
    }
}

// A refused file leaves the earlier image choice as it was, because _picked and _customIconUrl
// change only after the last check.
bool UnitEditState::acceptPickedFile(const PickedFile &file) {
    const QFileInfo info(file.path);
    if (!info.exists() || !info.isFile()) {
        unitEditStateLog(QStringLiteral("pick image failed: file does not exist path=") + file.path);
        emit failed(unitEditStateText("unitEditFileNotFound"));
        return false;
    }
    // The size is read from the disk, and this value, not the one in the PickedFile, is checked
    // and kept.
    const qint64 size = info.size();
    if (size > kMaxUnitIconBytes) {
        unitEditStateLog(QStringLiteral("pick image failed: too large bytes=") + QString::number(size));
        emit failed(unitEditStateText("unitEditTooLarge"));
        return false;
    }
    // A given name wins over the path, so a copy stored as "/tmp/123" still passes if its name is
    // "logo.png".
    if (!unitIconFormat(file.name.isEmpty() ? file.path : file.name)) {
        unitEditStateLog(QStringLiteral("pick image failed: format path=") + file.path);
        emit failed(unitEditStateText("unitEditWrongFormat"));
        return false;
    }
    PickedFile kept = file;
    kept.size = size;
    // The content is not held in memory while the user edits. uploadImage() reads it again from
    // the path, so the file must still be there when Save runs.
    kept.bytes.reset();
    // uploadImage() takes the extension from the name alone, so an empty name must be filled here.
    if (kept.name.isEmpty()) {
        kept.name = info.fileName();
    }
    _picked = kept;
    _customIconUrl.reset();
    unitEditStateLog(QStringLiteral("pick image success path=") + file.path + QStringLiteral(" bytes=") +
                     QString::number(size));
    emit changed();
    return true;
}

// _chosenIcon is left alone, so the built-in icon chosen earlier shows again. The stored unit
// changes only with the next save().
void UnitEditState::clearCustomIcon() {
    _picked.reset();
    _customIconUrl.reset();
    emit changed();
}

void UnitEditState::chooseIcon(const QString &iconName) {
    _chosenIcon = iconName;
    _picked.reset();
    _customIconUrl.reset();
    emit changed();
}

// None can mean "no custom icon" as well as "upload failed". save() calls this only with a picked
// file, so there it can read none as failure.
QCoro::Task<std::optional<QString>> UnitEditState::uploadImage(QString unitId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_picked) {
        co_return _customIconUrl;
    }
    // A copy, because emit changed() runs slots that may alter _picked before the file is read.
    const PickedFile file = *_picked;
    _uploading = true;
    emit changed();
    try {
        const std::optional<UnitIconFormat> format = unitIconFormat(file.name);
        if (!format) {
            // Ends in this function's own general handler, so it is reported like a failed upload.
            throw ArgumentError(QStringLiteral("Unsupported image format"), QStringLiteral("unit_icon_format"));
        }
        const QString fileName =
            widgets::UnitIconHelper::generateIconFileName(unitId, format->extension, _env.clock().nowMillis());
        const QString path = QStringLiteral("units_icons/") + _organizationId + QLatin1Char('/') + fileName;
        unitEditStateLog(QStringLiteral("upload start bucket=images storagePath=") + path + QStringLiteral(" unitId=") +
                         unitId + QStringLiteral(" org=") + _organizationId);
        const QByteArray bytes = _env.readFile(file.path);
        auto uploading = guarded(alive, _env.uploadUnitIcon(path, bytes, format->contentType));
        const QString address = co_await uploading;
        unitEditStateLog(QStringLiteral("upload success publicUrl=") + address);
        _uploading = false;
        // The image is stored: a retry after a failed write sends the address, not the file again.
        _picked.reset();
        _customIconUrl = address;
        emit changed();
        co_return address;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // _picked stays set, so the next Save tries the same file again.
        failStep(_uploading, QStringLiteral("upload"), "unitEditUploadFailed");
        co_return std::nullopt;
    }
}

QCoro::Task<bool> UnitEditState::save() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A second call while one is running ends here: _saving is set before the first wait. Only a
    // failed step clears it; after a true result it stays set and canSave() stays false.
    if (name.trimmed().isEmpty() || _saving) {
        co_return false;
    }
    _saving = true;
    emit changed();
    unitEditStateLog(QStringLiteral("save start mode=") +
                     (_unit ? QStringLiteral("update") : QStringLiteral("create")) + QStringLiteral(" unitId=") +
                     (_unit ? _unit->id : QStringLiteral("null")) + QStringLiteral(" org=") + _organizationId);
    try {
        if (!_unit) {
            auto creating = guarded(
                alive, _env.createUnit(_organizationId, name.trimmed(), _chosenIcon, unitEditStateOptional(description),
                                       unitEditStateOptional(responsible), unitEditStateOptional(phone)));
            const Unit created = co_await creating;
            // From here a repeated Save changes this unit instead of creating a second one.
            _unit = created;
            unitEditStateLog(QStringLiteral("create success unitId=") + created.id);
            // The create call already carried the name, built-in icon and texts. Only a picked
            // image needs the steps below, since its address can exist only after the unit has an
            // id.
            if (!_picked) {
                co_return true;
            }
        }
        std::optional<QString> address = _customIconUrl;
        if (_picked) {
            auto uploading = guarded(alive, uploadImage(_unit->id));
            address = co_await uploading;
            // uploadImage() has already reported the failure and ended _uploading, so only _saving
            // is left to end. A unit created above remains, and the next Save updates it.
            if (!address) {
                _saving = false;
                emit changed();
                co_return false;
            }
        }
        const Unit &stored = *_unit;
        // For the three optional texts none and empty count as equal; for iconUrl they do not. The
        // stored side is not trimmed, so a stored "Nord " against "Nord" leads to an update. So
        // does a stored address that the constructor ignored, and the update then removes it.
        const bool unchanged = stored.name == name.trimmed() && stored.icon == _chosenIcon &&
                               stored.description.value_or(QString()) == description.trimmed() &&
                               stored.defaultResponsible.value_or(QString()) == responsible.trimmed() &&
                               stored.phoneNumber.value_or(QString()) == phone.trimmed() && stored.iconUrl == address;
        if (unchanged) {
            co_return true;
        }
        // Starts from a copy so that fields this editor does not handle keep their stored values.
        Unit next = stored;
        next.name = name.trimmed();
        next.icon = _chosenIcon;
        next.iconUrl = address;
        next.description = unitEditStateOptional(description);
        next.defaultResponsible = unitEditStateOptional(responsible);
        next.phoneNumber = unitEditStateOptional(phone);
        auto updating = guarded(alive, _env.updateUnit(next));
        co_await updating;
        // Set only once the write has succeeded. After a failure _unit still holds the old values,
        // so the next Save finds the difference again.
        _unit = next;
        unitEditStateLog(QStringLiteral("update success unitId=") + next.id);
        co_return true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failStep(_saving, QStringLiteral("save"), "unitEditSaveFailed");
        co_return false;
    }
}

// Must be called from inside a catch block, since the cause comes from std::current_exception().
// busy refers to _saving or _uploading and is cleared before changed(), so slots already read the
// new value.
void UnitEditState::failStep(bool &busy, const QString &step, const char *messageKey) {
    unitEditStateLog(step + QStringLiteral(" error=") + errorText(std::current_exception()));
    busy = false;
    emit changed();
    emit failed(unitEditStateText(messageKey));
}

QCoro::Task<void> UnitEditState::submit() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // save() also refuses a blank name, but without a signal, so the check is made here first to
    // tell the user.
    if (name.trimmed().isEmpty()) {
        emit nameMissing();
        co_return;
    }
    auto saving = guarded(alive, save());
    // False needs no message here: a failed step has already emitted failed().
    if (co_await saving) {
        emit saved();
    }
}

} // namespace quorvel
