#pragma once

#include "models/unit.h"
#include "platform/file_picker.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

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
class UnitEditScreenState : public QObject {
    Q_OBJECT

public:
    UnitEditScreenState(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit,
                        QObject *parent = nullptr);
    ~UnitEditScreenState() override;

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

signals:
    void changed();
    void failed(QString message);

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

// "Neuer Funkpartner" / "Funkpartner bearbeiten": name, abbreviation, contact and icon.
class UnitEditScreen : public QWidget {
    Q_OBJECT

public:
    UnitEditScreen(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit, QWidget *parent = nullptr);
    ~UnitEditScreen() override;

    UnitEditScreenState &state() { return *_state; }
    QPushButton *saveButton() const { return _save; }
    // Whether the header's texts stand beside the preview (from 640 px of width) or under it.
    bool headerSideBySide() const;
    QCoro::Task<void> saveUnit();

signals:
    // The unit was saved, or Save found nothing to change; the editor closes.
    void saved();

private:
    void refresh();
    void refreshPreview();

    UnitsEnvironment &_env;
    UnitEditScreenState *_state;
    QLineEdit *_name = nullptr;
    QLineEdit *_description = nullptr;
    QLineEdit *_responsible = nullptr;
    QLineEdit *_phone = nullptr;
    QLabel *_nameError = nullptr;
    QLabel *_count = nullptr;
    QWidget *_previewHost = nullptr;
    QBoxLayout *_headerRow = nullptr;
    QPushButton *_choose = nullptr;
    QPushButton *_editImage = nullptr;
    QPushButton *_removeImage = nullptr;
    QList<QToolButton *> _iconTiles;
    QPushButton *_save = nullptr;
    QString _previewKey;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
