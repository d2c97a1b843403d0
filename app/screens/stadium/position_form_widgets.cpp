/*
 * Builds the input widgets with which a position is described, and a button row that adapts to its
 * width. The tag selector and the colour swatches work alike: the current value is a member, the
 * buttons carry their own value as a dynamic property, and refresh() derives the buttons' look
 * from comparing the two. A click goes through the setter first and then emits the signal, while a
 * setter called from code emits nothing. addPositionFields puts both selectors and three text
 * fields into a column and returns pointers to them for later reading.
 */
#include "screens/stadium/position_form_widgets.h"

#include "screens/stadium/position_vocabulary.h"
#include "theme/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::stadium {

// The tag is converted to a PositionTag and back, so the selector starts with the stored form of
// one of the enum's values whatever text comes in. setTag has no such step and keeps its argument
// as given.
PositionTagSelector::PositionTagSelector(const QString &tag, QWidget *parent)
    : QWidget(parent), _tag(positionTagValue(positionTagFromValue(tag))) {
    auto *row = widgets::newLayout<QHBoxLayout>(this, {0, 0, 0, 0}, 8);
    for (const PositionTag value : {PositionTag::home, PositionTag::away, PositionTag::both}) {
        auto *button = new QPushButton(positionTagLabel(value), this);
        button->setObjectName(QStringLiteral("stadiumTagOption_") + positionTagValue(value));
        button->setProperty("tag", positionTagValue(value));
        button->setCheckable(true);
        button->setMinimumHeight(40);
        button->setCursor(Qt::PointingHandCursor);
        // Qt has already toggled the checkable button when clicked arrives, so a click on the
        // chosen option would uncheck it; the refresh in setTag checks it again. The signal comes
        // after the update, so a receiver that asks tag() gets the new value. It is also emitted
        // when the chosen option is clicked again.
        connect(button, &QPushButton::clicked, this, [this, value] {
            setTag(positionTagValue(value));
            emit tagChosen(_tag);
        });
        row->addWidget(button, 1);
        _options.append(button);
    }
    refresh();
}

// A tag that matches no button's property leaves all three options unchecked.
void PositionTagSelector::setTag(const QString &tag) {
    _tag = tag;
    refresh();
}

// Finds the button by its "tag" property, compared exactly and case-sensitively; the result is
// null for a tag that is not offered.
QPushButton *PositionTagSelector::option(const QString &tag) const {
    for (QPushButton *button : _options) {
        if (button->property("tag").toString() == tag) {
            return button;
        }
    }
    return nullptr;
}

// Setting the checked state from here does not emit clicked, so a refresh cannot set off another
// choice.
void PositionTagSelector::refresh() {
    for (QPushButton *button : _options) {
        const bool chosen = button->property("tag").toString() == _tag;
        button->setChecked(chosen);
        button->setIcon(chosen ? widgets::icon(QStringLiteral("check"), Qt::white, 18) : QIcon());
        theme::AppTheme::setStyleProperty(button, "stadiumTag",
                                          chosen ? QStringLiteral("chosen") : QStringLiteral("plain"));
    }
}

PositionColorSwatches::PositionColorSwatches(const QColor &color, QWidget *parent) : QWidget(parent), _color(color) {
    auto *flow = new widgets::FlowLayout(this, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    for (const QColor &offered : positionColors()) {
        auto *swatch = new QPushButton(this);
        // The number in the object name is the colour's place in positionColors(), counted from 0,
        // so reordering that list changes which colour a name stands for.
        swatch->setObjectName(QStringLiteral("stadiumColorSwatch_%1").arg(index++));
        swatch->setFixedSize(48, 48);
        swatch->setCheckable(true);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setProperty("swatchColor", offered);
        // The swatch is named by its stored form, which a screen reader spells out.
        swatch->setAccessibleName(widgets::kitText("stadiumColorSwatchName").arg(colorToHex(offered)));
        swatch->setToolTip(colorToHex(offered));
        // As with the tags, setColor restores the checked state that the click has just toggled,
        // and it runs before the signal so that color() is up to date for receivers. The lambda
        // copies the colour, because the loop's reference does not outlive the loop.
        connect(swatch, &QPushButton::clicked, this, [this, offered] {
            setColor(offered);
            emit colorChosen(_color);
        });
        flow->addWidget(swatch);
        _swatches.append(swatch);
    }
    refresh();
}

void PositionColorSwatches::setColor(const QColor &color) {
    _color = color;
    refresh();
}

void PositionColorSwatches::refresh() {
    for (QPushButton *swatch : _swatches) {
        const QColor offered = swatch->property("swatchColor").value<QColor>();
        // rgb() leaves out the alpha value, so a half-transparent red still matches an offered
        // opaque red. Comparing the QColor objects themselves would also tell apart colours that
        // differ only in alpha or in colour model.
        const bool chosen = offered.rgb() == _color.rgb();
        swatch->setChecked(chosen);
        theme::AppTheme::setStyleProperty(swatch, "stadiumSwatch",
                                          chosen ? QStringLiteral("chosen") : QStringLiteral("plain"));
        // The fill is the offered position colour itself: data, not the theme's.
        const QString fill = QStringLiteral("background: %1;").arg(offered.name());
        // Setting a style sheet makes Qt work out the widget's style again. The fill depends on
        // the offered colour alone, so it is set on the first refresh and skipped on later ones.
        if (swatch->styleSheet() != fill) {
            swatch->setStyleSheet(fill);
        }
    }
}

// The widgets are added in the order they appear on screen, and the returned struct merely points
// at them: the pointers are valid as long as the widgets live. Later changes to values have no
// effect, as its contents are used once to fill the fields.
PositionFields addPositionFields(QVBoxLayout *column, QWidget *parent, const QString &namePrefix,
                                 const PositionFieldValues &values) {
    const auto text = [](const char *key) { return widgets::kitText(key); };
    const auto label = [parent](const QString &shown) {
        return widgets::lookLabel(shown, "stadiumText", "fieldLabel", parent);
    };
    PositionFields fields{};
    auto *nameLabel = label(text("stadiumNameLabel"));
    fields.name = new QLineEdit(values.name, parent);
    fields.name->setObjectName(namePrefix + QStringLiteral("Name"));
    // The backend stores names of up to 200 characters.
    fields.name->setMaxLength(200);
    fields.name->setPlaceholderText(text("stadiumNameHint"));
    fields.name->setAccessibleName(text("stadiumNameLabel"));
    fields.name->setProperty("stadiumField", true);
    nameLabel->setBuddy(fields.name);
    column->addWidget(nameLabel);
    column->addWidget(fields.name);

    auto *shortLabel = label(text("stadiumShortNameLabel"));
    fields.shortName = new QLineEdit(values.shortName, parent);
    fields.shortName->setObjectName(namePrefix + QStringLiteral("ShortName"));
    fields.shortName->setPlaceholderText(text("stadiumShortNameHint"));
    fields.shortName->setAccessibleName(text("stadiumShortNameLabel"));
    // Qt cuts text that is already longer than the limit, so a prefilled "ABC" becomes "AB". The
    // uppercase hint below is addressed to input methods such as on-screen keyboards; the field
    // itself does not convert letters.
    fields.shortName->setMaxLength(2);
    fields.shortName->setInputMethodHints(Qt::ImhUppercaseOnly);
    fields.shortName->setProperty("stadiumField", true);
    shortLabel->setBuddy(fields.shortName);
    column->addWidget(shortLabel);
    column->addWidget(fields.shortName);
    column->addWidget(widgets::lookLabel(text("stadiumShortNameHelp"), "stadiumText", "help", parent));

    auto *descriptionLabel = label(text("stadiumDescriptionLabel"));
    fields.description = new QPlainTextEdit(values.description, parent);
    fields.description->setObjectName(namePrefix + QStringLiteral("Description"));
    fields.description->setPlaceholderText(text("stadiumDescriptionHint"));
    fields.description->setAccessibleName(text("stadiumDescriptionLabel"));
    // Without this the Tab key would insert a tab character and keyboard users could not move on
    // to the match types.
    fields.description->setTabChangesFocus(true);
    // Room for three lines of the current font plus 24 pixels: a line spacing of 20 gives 3 * 20 +
    // 24 = 84. The height is worked out once, here.
    fields.description->setFixedHeight(fields.description->fontMetrics().lineSpacing() * 3 + 24);
    fields.description->setProperty("stadiumField", true);
    descriptionLabel->setBuddy(fields.description);
    column->addWidget(descriptionLabel);
    column->addWidget(fields.description);

    column->addWidget(label(text("stadiumMatchTypeLabel")));
    fields.tags = new PositionTagSelector(values.tag, parent);
    column->addWidget(fields.tags);
    column->addWidget(label(text("stadiumColorLabel")));
    fields.colors = new PositionColorSwatches(values.color, parent);
    column->addWidget(fields.colors);
    return fields;
}

} // namespace quorvel::stadium

namespace quorvel::stadium {

AdaptiveButtonRow::AdaptiveButtonRow(QWidget *parent) : QWidget(parent) {
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
}

// The row becomes the button's parent and thereby its owner. The equal stretch of 1 shares the
// space evenly along the current direction.
void AdaptiveButtonRow::addButton(QWidget *button) {
    button->setParent(this);
    _layout->addWidget(button, 1);
}

bool AdaptiveButtonRow::inRow() const {
    return _layout->direction() == QBoxLayout::LeftToRight;
}

// The choice rests on the width alone: 360 gives a row, 359 a column. The height gained or lost by
// switching therefore cannot flip the direction back.
void AdaptiveButtonRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const auto wanted = width() >= 360 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_layout->direction() != wanted) {
        _layout->setDirection(wanted);
    }
}

} // namespace quorvel::stadium
