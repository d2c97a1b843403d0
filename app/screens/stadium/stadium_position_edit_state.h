#pragma once

#include "models/stadium_location.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel::stadium {

class StadiumPositionsEnvironment;

// The page's dialogs for the position's instruction PDF.
class StadiumPositionEditPrompts {
public:
    virtual ~StadiumPositionEditPrompts() = default;
    // The new storage path, or none when nothing was picked or the upload failed (then said).
    virtual QCoro::Task<std::optional<QString>> uploadInstruction(StadiumLocation position) = 0;
    // True when the PDF was deleted after the user confirmed.
    virtual QCoro::Task<bool> removeInstruction(StadiumLocation position) = 0;
};

// The edited position: its fields, the reference values they are compared with for unsaved
// changes, the save and the reload from the backend.
class StadiumPositionEditState : public QObject {
    Q_OBJECT

public:
    StadiumPositionEditState(StadiumPositionsEnvironment &env, StadiumPositionEditPrompts &prompts,
                             StadiumLocation position, QString organizationId, QObject *parent = nullptr);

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
    // What Save runs: the save, then finished() with the stored position.
    QCoro::Task<void> submit();
    // The instruction PDF of the position as shown: a new one uploaded, or the one held deleted.
    QCoro::Task<void> uploadInstruction();
    QCoro::Task<void> deleteInstruction();

signals:
    void changed();
    // The fields were replaced from the backend: the page copies them.
    void fieldsReplaced();
    void failed(QString message);
    void saved(QString message);
    // Save stored the position; the page closes with it.
    void finished(const quorvel::StadiumLocation &stored);

private:
    // Takes value into one of the typed fields and tells the page.
    template <typename T> void edit(T &field, const T &value) {
        field = value;
        emit changed();
    }
    void captureBaseline();

    StadiumPositionsEnvironment &_env;
    StadiumPositionEditPrompts &_prompts;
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

} // namespace quorvel::stadium
