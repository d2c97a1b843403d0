#pragma once

#include "models/unit.h"
#include "platform/file_picker.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class UnitsEnvironment;

// The largest icon image a unit takes; exactly this many bytes are accepted.
constexpr qint64 kMaxUnitIconBytes = 2097152;

// The stored icon address the editor keeps: a public address of "images/units_icons/", or a
// storage path there made public; anything else (the legacy bucket, signed or foreign addresses)
// is none, and the unit shows its built-in icon.
std::optional<QString> normalizeImagesUnitIconUrl(const std::optional<QString> &stored,
                                                  const std::function<QString(QString)> &publicUrl);

// The upload's extension and content type, from the file's name only: png, jpg, jpeg or webp.
struct UnitIconFormat {
    QString extension;
    QString contentType;
};
std::optional<UnitIconFormat> unitIconFormat(const QString &fileName);

// The editor's fields and icon choice, and its save: through the offline repository, with an
// uploaded image sent to the backend first.
class UnitEditState : public QObject {
    Q_OBJECT

public:
    UnitEditState(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit, QObject *parent = nullptr);
    ~UnitEditState() override;

    QString name, description, responsible, phone;

    // Edits an existing unit (also the one this editor created before a failed upload).
    bool editsExisting() const { return _unit.has_value(); }
    bool startedAsNew() const { return _startedAsNew; }
    const std::optional<Unit> &unit() const { return _unit; }
    const QString &chosenIcon() const { return _chosenIcon; }
    const std::optional<QString> &customIconUrl() const { return _customIconUrl; }
    const std::optional<PickedFile> &pickedFile() const { return _picked; }
    bool hasCustomImage() const { return _picked.has_value() || _customIconUrl.has_value(); }
    bool uploading() const { return _uploading; }
    bool saving() const { return _saving; }
    bool canSave() const { return !_saving && !_uploading && !name.trimmed().isEmpty(); }

    QCoro::Task<void> pickImage();
    // Takes a picked file after the size and format checks; false (and the message) when refused.
    bool acceptPickedFile(const PickedFile &file);
    void clearCustomIcon();
    void chooseIcon(const QString &iconName);
    // True when the editor should close (saved, or nothing changed).
    QCoro::Task<bool> save();
    // What Save runs: without a name nameMissing(), else the save, then saved() when the editor closes.
    QCoro::Task<void> submit();

signals:
    void changed();
    void failed(QString message);
    void nameMissing();
    // The unit was saved, or Save found nothing to change.
    void saved();

private:
    // A failed step: logged with its cause, busy ended, and the failure told as messageKey's text.
    void failStep(bool &busy, const QString &step, const char *messageKey);

    QCoro::Task<std::optional<QString>> uploadImage(QString unitId);

    UnitsEnvironment &_env;
    QString _organizationId;
    std::optional<Unit> _unit;
    bool _startedAsNew;
    QString _chosenIcon;
    std::optional<QString> _customIconUrl;
    std::optional<PickedFile> _picked;
    bool _uploading = false;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
