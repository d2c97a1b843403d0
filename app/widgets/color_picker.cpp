/*
 * Builds a colour chooser around one current colour, _preview. A tap on a swatch and text typed
 * into the hex field both end in setPreview, which stores the colour and repaints the preview box
 * and the swatches. Those widgets hold no copy of the selection but ask for it while painting, so
 * an update is enough to refresh them. The apply button hands the current colour to the configured
 * callback.
 */
#include "widgets/color_picker.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_sheet.h"
#include "widgets/flow_layout.h"
#include "widgets/styled_box.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel::widgets {

namespace {
// Asks marked at each paint instead of storing a flag. Both callbacks are called without a check,
// so neither may be empty.
class Swatch : public QWidget {
public:
    Swatch(QColor colour, std::function<bool()> marked, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _colour(colour), _marked(std::move(marked)), _onTap(std::move(onTap)) {
        setFixedSize(64, 40);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(_colour);
        if (_marked()) {
            p.setPen(QPen(Qt::black, 2));
            // The 2 px pen is centred on the path, so the outline moves in by 1 px; at the
            // widget's edge its outer half would be clipped.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        } else {
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Letting go outside the swatch cancels the tap.
        if (rect().contains(event->position().toPoint())) {
            _onTap();
        }
    }

private:
    QColor _colour;
    std::function<bool()> _marked;
    std::function<void()> _onTap;
};

// Reads the colour through the pointer at paint time, so the pointee must live as long as the box
// can paint.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(const QColor *colour, QWidget *parent) : QWidget(parent), _colour(colour) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(*_colour);
        p.setPen(QPen(theme::withOpacity(Qt::black, 40 / 255.0), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    const QColor *_colour;
};
} // namespace

QList<QColor> AppColorPickerContent::standardPresets() {
    QList<QColor> presets;
    using namespace theme::AppColors;
    for (QRgb rgb : {presetRed, presetBlack, presetWhite, presetBlue, presetGreen, presetYellow, presetBurgundy,
                     presetOrange, presetCharcoal, presetPurple, presetBrown, presetSilver}) {
        // fromRgba also takes the alpha of the constant, which the QColor(QRgb) constructor
        // ignores.
        presets.append(QColor::fromRgba(rgb));
    }
    return presets;
}

// _preview is initialised from _config, not from the moved-from parameter; this needs _config
// declared before _preview.
AppColorPickerContent::AppColorPickerContent(ColorPickerConfig config, QWidget *parent)
    : QWidget(parent), _config(std::move(config)), _preview(_config.initialColor) {
    setObjectName(QStringLiteral("app_color_picker"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 18);

    auto *swatchBox = new QWidget(this);
    auto *flow = new widgets::FlowLayout(swatchBox, 8, 8);
    for (int i = 0; i < _config.presets.size(); ++i) {
        const QColor colour = _config.presets.at(i);
        auto *swatch = new Swatch(
            colour, [this, i] { return swatchMarked(i); },
            [this, colour] {
                // Set directly, so the tap also works without toHex. Writing the hex text then
                // fires textChanged, which may set the preview again from the parsed text.
                setPreview(colour);
                if (_config.toHex) {
                    _hex->setText(_config.toHex(colour));
                }
            },
            swatchBox);
        swatch->setObjectName(QStringLiteral("color_swatch_%1").arg(i));
        flow->addWidget(swatch);
        _swatches.append(swatch);
    }
    column->addWidget(swatchBox);

    auto *hexRow = new QHBoxLayout;
    hexRow->setSpacing(12);
    auto *field = new QVBoxLayout;
    field->setSpacing(6);
    auto *label = new QLabel(_config.hexLabel, this);
    theme::AppTheme::setRole(label, "fieldLabel");
    field->addWidget(label);
    _hex = new QLineEdit(this);
    _hex->setObjectName(QStringLiteral("color_hex_field"));
    _hex->setPlaceholderText(_config.hexHint);
    // Filled before the signal is connected, so the initial text does not go through parseHex and
    // _preview stays exactly initialColor.
    _hex->setText(_config.toHex ? _config.toHex(_config.initialColor) : _config.initialColor.name());
    connect(_hex, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (_config.parseHex) {
            // Text that does not parse leaves the preview alone, so apply during half-typed input
            // hands over the last colour that was set.
            if (const auto colour = _config.parseHex(text)) {
                setPreview(*colour);
            }
        }
    });
    field->addWidget(_hex);
    hexRow->addLayout(field, 1);
    _previewBox = new PreviewBox(&_preview, this);
    _previewBox->setObjectName(QStringLiteral("color_preview"));
    hexRow->addWidget(_previewBox, 0, Qt::AlignBottom);
    column->addLayout(hexRow);

    auto *apply = new widgets::AppSheetPrimaryButton(_config.applyLabel, [this] {
        if (_config.onApply) {
            _config.onApply(_preview);
        }
    });
    apply->setParent(this);
    apply->setObjectName(QStringLiteral("color_apply"));
    column->addWidget(apply);
}

// With a red initial colour and a blue preview, red, blue and white are marked; white is marked
// whatever is chosen. An index out of range yields an invalid colour instead of an assertion.
bool AppColorPickerContent::swatchMarked(int index) const {
    const QColor colour = _config.presets.value(index);
    return colour == QColor(Qt::white) || colour == _config.initialColor || colour == _preview;
}

void AppColorPickerContent::setPreview(const QColor &colour) {
    _preview = colour;
    _previewBox->update();
    // All are repainted, since one swatch may lose its border while another gains it.
    for (QWidget *swatch : _swatches) {
        swatch->update();
    }
}

} // namespace quorvel::widgets
