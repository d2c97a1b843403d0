#pragma once

#include "screens/unit/unit_edit_state.h"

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

// "Neuer Funkpartner" / "Funkpartner bearbeiten": name, abbreviation, contact and icon.
class UnitEditScreen : public QWidget {
    Q_OBJECT

public:
    UnitEditScreen(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit, QWidget *parent = nullptr);
    ~UnitEditScreen() override;

    UnitEditState &state() { return *_state; }
    // Whether the header's texts stand beside the preview (from 640 px of width) or under it.
    bool headerSideBySide() const;

signals:
    // The unit was saved, or Save found nothing to change; the editor closes.
    void saved();

private:
    void refresh();
    void refreshPreview();

    UnitsEnvironment &_env;
    UnitEditState *_state;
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
};

} // namespace quorvel
