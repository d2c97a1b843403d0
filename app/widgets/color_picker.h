#pragma once

#include "theme/app_colors.h"
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace quorvel::widgets {

class AppSheetPrimaryButton;

struct ColorPickerConfig {
    QList<QColor> presets;
    QColor initialColor;
    QString applyLabel; // "Apply" / "Übernehmen"
    QString hexLabel = QStringLiteral("Hex (#rrggbb)");
    QString hexHint = QColor(theme::AppColors::pickerHint).name();
    std::function<QString(const QColor &)> toHex;
    std::function<std::optional<QColor>(const QString &)> parseHex;
    std::function<void(const QColor &)> onApply; // closes the sheet with the colour
};

// The shared colour chooser: preset swatches, a hex field with a preview, and an apply button.
class AppColorPickerContent : public QWidget {
    Q_OBJECT

public:
    explicit AppColorPickerContent(ColorPickerConfig config, QWidget *parent = nullptr);

    // The twelve swatches offered everywhere, in order.
    static QList<QColor> standardPresets();

    QColor previewColor() const { return _preview; }
    QLineEdit *hexField() const { return _hex; }
    // Whether swatch index is drawn with the black border.
    bool swatchMarked(int index) const;

private:
    void setPreview(const QColor &colour);

    ColorPickerConfig _config;
    QColor _preview;
    QLineEdit *_hex = nullptr;
    QWidget *_previewBox = nullptr;
    QList<QWidget *> _swatches;
};

} // namespace quorvel::widgets
