#pragma once

#include "models/stadium_location.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {
class DataRefreshBoundary;
namespace widgets {
class QrCodeView;
}
} // namespace quorvel

namespace quorvel::stadium {

class StadiumPositionsEnvironment;
class PositionInstructionActions;
class PositionTagSelector;
class PositionColorSwatches;

// The edited position: its fields, the reference values they are compared with for unsaved
// changes, the save and the reload from the backend.
class StadiumPositionEditState : public QObject {
    Q_OBJECT

public:
    StadiumPositionEditState(StadiumPositionsEnvironment &env, StadiumLocation position, QString organizationId,
                             QObject *parent = nullptr);

    const StadiumLocation &position() const { return _position; }
    const QString &organizationId() const { return _organizationId; }
    const QString &name() const { return _name; }
    const QString &shortName() const { return _shortName; }
    const QString &description() const { return _description; }
    QColor selectedColor() const { return _selectedColor; }
    const QString &selectedTag() const { return _selectedTag; }
    const std::optional<QString> &pdfPath() const { return _pdfPath; }
    bool saving() const { return _saving; }

    void setName(const QString &text);
    void setShortName(const QString &text);
    void setDescription(const QString &text);
    void setSelectedColor(const QColor &color);
    void setSelectedTag(const QString &tag);
    // An upload or deletion on the page: the held path and its reference value both change.
    void setPdfPath(std::optional<QString> path);

    // Texts compare exactly as typed; colours by value.
    bool hasUnsavedChanges() const;
    // Reads the position from the backend and takes its values, unless edits are on the page and
    // the reload is not forced. A failed read raises.
    QCoro::Task<void> reloadPosition(bool force = false);
    // The stored position, or none when a check failed or the write was refused (then said).
    QCoro::Task<std::optional<StadiumLocation>> save();

signals:
    void changed();
    // The fields were replaced from the backend: the page copies them.
    void fieldsReplaced();
    void failed(QString message);
    void saved(QString message);

private:
    // Takes value into one of the typed fields and tells the page.
    template <typename T> void edit(T &field, const T &value) {
        field = value;
        emit changed();
    }
    void captureBaseline();

    StadiumPositionsEnvironment &_env;
    StadiumLocation _position;
    QString _organizationId;
    QString _name;
    QString _shortName;
    QString _description;
    QColor _selectedColor;
    QString _selectedTag;
    std::optional<QString> _pdfPath;
    bool _saving = false;
    QString _baselineName;
    QString _baselineShortName;
    QString _baselineDescription;
    QColor _baselineColor;
    QString _baselineTag;
    std::optional<QString> _baselinePdfPath;
    LifetimeGuard _lifetime;
};

// "Edit position": one position's fields, its QR check-in link and its instruction PDF. It closes
// with the saved position, or with none by the back arrow.
class StadiumPositionEditScreen : public QWidget {
    Q_OBJECT

public:
    StadiumPositionEditScreen(StadiumPositionsEnvironment &env, StadiumLocation position, QString organizationId,
                              QWidget *parent = nullptr);
    ~StadiumPositionEditScreen() override;

    StadiumPositionEditState &state() { return *_state; }
    // What the page closed with: set by a successful save.
    std::shared_ptr<std::optional<StadiumLocation>> result() const { return _result; }
    QLineEdit *nameField() const { return _name; }
    QLineEdit *shortNameField() const { return _shortName; }
    QPlainTextEdit *descriptionField() const { return _description; }
    PositionTagSelector *tagSelector() const { return _tags; }
    PositionColorSwatches *colorSwatches() const { return _colors; }
    QPushButton *saveButton() const { return _save; }
    DataRefreshBoundary *refreshBoundary() const { return _boundary; }
    widgets::QrCodeView *qrCode() const { return _qr; }
    QString qrUrl() const;

private:
    QWidget *buildBody();
    QWidget *buildQrSection(QWidget *parent);
    QWidget *buildInstructionSection(QWidget *parent);
    void copyFieldsFromState();
    void refresh();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runUpload();
    QCoro::Task<void> runDelete();

    StadiumPositionsEnvironment &_env;
    StadiumPositionEditState *_state;
    PositionInstructionActions *_actions;
    std::shared_ptr<std::optional<StadiumLocation>> _result;
    DataRefreshBoundary *_boundary = nullptr;
    QLineEdit *_name = nullptr;
    QLineEdit *_shortName = nullptr;
    QPlainTextEdit *_description = nullptr;
    PositionTagSelector *_tags = nullptr;
    PositionColorSwatches *_colors = nullptr;
    QLabel *_qrIcon = nullptr;
    widgets::QrCodeView *_qr = nullptr;
    QLabel *_pdfChip = nullptr;
    QLabel *_pdfStatus = nullptr;
    QPushButton *_upload = nullptr;
    QPushButton *_view = nullptr;
    QPushButton *_deletePdf = nullptr;
    QPushButton *_save = nullptr;
    bool _copying = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
