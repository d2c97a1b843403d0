#pragma once

#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

// The cards, field tiles and messages that the workspace's editing tabs share.
namespace quorvel::workspace_kit {

inline const QColor kNavy(theme::AppColors::brand);

QString tx(const char *key);

// A white rounded card; its column takes the content.
class Card : public QFrame {
public:
    // A title (and icon) above the content, in accent.
    Card(const QString &objectName, const QString &title = {}, std::optional<QString> icon = std::nullopt,
         QColor accent = kNavy, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return _column; }

private:
    QVBoxLayout *_column;
};

// A bordered tile with a small label above its field; the label is the field's buddy. The
// error line under it stays hidden until a check refuses the value.
class FieldTile : public QFrame {
public:
    FieldTile(const QString &objectName, const QString &label, QWidget *field, QWidget *parent = nullptr);
    void setError(const QString &text);
    QLabel *errorLabel() const { return _error; }
    QWidget *field() const { return _field; }

private:
    QWidget *_field;
    QLabel *_error;
};

// A wrapping label; its object name addresses it, and the application's sheet styles it by that name.
QLabel *label(const QString &text, const QString &objectName, QWidget *parent = nullptr);
// The centred message a tab shows in place of its content.
QWidget *centredMessage(const QString &text, const QString &objectName, QWidget *parent = nullptr);
// Two widgets side by side, equally wide, or one above the other when compact.
QWidget *responsivePair(bool compact, QWidget *first, QWidget *second, QWidget *parent = nullptr);

} // namespace quorvel::workspace_kit
