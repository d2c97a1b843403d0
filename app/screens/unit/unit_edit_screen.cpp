/*
 * Builds the form for creating or editing a unit and ties it to UnitEditState, which holds the
 * values and does the picking and saving. Typed text goes into the state on each change; the
 * state's changed signal brings back refresh(), which sets buttons, icon tiles, counter and
 * preview. Saving runs through submit(): nameMissing shows the error under the name, failed shows
 * a message, and saved is passed on before the screen closes. The constructor fills the fields
 * before it connects them and ends with a first refresh().
 */
#include "screens/unit/unit_edit_screen.h"

#include "screens/unit/units_environment.h"
#include "services/core/service_errors.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kUnitEditTag = QStringLiteral("units][edit");
const QColor kUnitEditNavy(theme::AppColors::brand);

QString unitEditText(const char *key) {
    return widgets::kitText(key);
}

// A label's look is one of the sheet's QLabel[unitEditText="…"] rules.
QLabel *unitEditLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "unitEditText", look, parent, objectName);
}

// The header card: its texts left of the preview from 640 px of width, the preview centred above
// them below that.
class UnitEditHeaderCard final : public QFrame {
public:
    static constexpr int kSideBySideWidth = 640;

    UnitEditHeaderCard(QWidget *parent) : QFrame(parent) {
        setObjectName(QStringLiteral("unitEditHeader"));
        _texts = new QWidget(this);
        _textColumn = widgets::newLayout<QVBoxLayout>(_texts, {0, 0, 0, 0});
        // One order of items serves both arrangements: the texts are added first and the preview
        // second, so BottomToTop puts the preview above the texts and LeftToRight puts it to their
        // right.
        _row = new QBoxLayout(QBoxLayout::BottomToTop, this);
        _row->setSpacing(16);
        _row->addWidget(_texts);
    }

    // Call before setPreview(): labels get their alignment from arrange(), which does no work
    // again until the direction changes.
    void addText(QLabel *label) {
        label->setParent(_texts);
        _textColumn->addWidget(label);
        _labels.append(label);
    }
    void setPreview(QWidget *preview) {
        _preview = preview;
        _row->addWidget(preview);
        arrange(width() >= kSideBySideWidth);
    }
    QBoxLayout *row() const { return _row; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QFrame::resizeEvent(event);
        arrange(width() >= kSideBySideWidth);
    }

private:
    // Runs on each resize but does work only when the width crosses the limit: 639 stacks, 640
    // goes side by side.
    void arrange(bool sideBySide) {
        const QBoxLayout::Direction direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop;
        // The row starts out as BottomToTop, so without _arranged the first stacked pass would
        // return here and never set the alignments.
        if (_row->direction() == direction && _arranged) {
            return;
        }
        _arranged = true;
        _row->setDirection(direction);
        // Side by side, the texts take the spare width and push the preview to the right edge.
        _row->setStretchFactor(_texts, sideBySide ? 1 : 0);
        for (QLabel *label : std::as_const(_labels)) {
            label->setAlignment(sideBySide ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter);
        }
        _textColumn->setAlignment(sideBySide ? Qt::AlignVCenter : Qt::AlignTop);
        if (_preview) {
            _row->setAlignment(_preview, sideBySide ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignHCenter);
        }
    }

    QWidget *_texts = nullptr;
    QVBoxLayout *_textColumn = nullptr;
    QBoxLayout *_row = nullptr;
    QWidget *_preview = nullptr;
    QList<QLabel *> _labels;
    bool _arranged = false;
};

} // namespace

UnitEditScreen::UnitEditScreen(UnitsEnvironment &env, QString organizationId, std::optional<Unit> unit, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("unitEditScreen"));
    // Read before unit is moved into the state on the next line.
    const bool isNew = !unit.has_value();
    _state = new UnitEditState(env, std::move(organizationId), std::move(unit), this);
    const widgets::PageTop top =
        widgets::addPageTop(this, unitEditText(isNew ? "unitEditNewTitle" : "unitEditEditTitle"),
                            unitEditText("unitsBack"), QStringLiteral("unitEditBack"), [this] { _env.close(this); });
    QVBoxLayout *outer = top.column;

    auto *scroll = widgets::plainScrollArea(this);
    // Has no parent yet; scroll->setWidget() takes it over at the end.
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    // Makes a titled card and returns it with its column. The caller fills the column and adds the
    // card to the page itself, which fixes the order of the sections.
    const auto section = [content](const QString &title, const QString &glyph) {
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("unitEditSection"));
        auto *cardColumn = new QVBoxLayout(card);
        auto *heading = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(widgets::icon(glyph, kUnitEditNavy, 20).pixmap(20, 20));
        heading->addWidget(icon);
        heading->addWidget(unitEditLabel(title, "sectionTitle", card));
        heading->addStretch(1);
        cardColumn->addLayout(heading);
        return std::make_pair(card, cardColumn);
    };
    // Adds a caption and a line edit. The caption's text doubles as the accessible name, and as
    // buddy the caption can pass the focus to the field.
    const auto field = [](QWidget *parent, QVBoxLayout *into, const QString &label, const QString &objectName,
                          const QString &hint) {
        auto *caption = unitEditLabel(label, "caption", parent);
        into->addWidget(caption);
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(objectName);
        edit->setPlaceholderText(hint);
        edit->setAccessibleName(label);
        edit->setProperty("unitEditField", true);
        caption->setBuddy(edit);
        into->addWidget(edit);
        return edit;
    };

    // Header card with the preview.
    auto *headerCard = new UnitEditHeaderCard(content);
    headerCard->addText(
        unitEditLabel(unitEditText(isNew ? "unitEditCreateHeading" : "unitEditEditTitle"), "heading", headerCard));
    headerCard->addText(unitEditLabel(unitEditText("unitEditSelectIcon"), "headerLine", headerCard));
    _previewHost = new QWidget(headerCard);
    _previewHost->setObjectName(QStringLiteral("unitEditPreview"));
    // Fixed size, so the card keeps its shape when the preview changes between the 96 px image and
    // the 52 px icon.
    _previewHost->setFixedSize(110, 110);
    _previewHost->setAccessibleName(unitEditText("unitEditPreview"));
    // Installs itself as the host's layout; refreshPreview() fetches it from there and replaces
    // its content.
    new QVBoxLayout(_previewHost);
    headerCard->setPreview(_previewHost);
    _headerRow = headerCard->row();
    column->addWidget(headerCard);

    auto [general, generalColumn] = section(unitEditText("unitEditGeneral"), QStringLiteral("badge"));
    _name = field(general, generalColumn, unitEditText("unitEditNameLabel"), QStringLiteral("unit_edit_name"), {});
    // The backend stores names of up to 200 characters.
    _name->setMaxLength(200);
    _nameError =
        unitEditLabel(unitEditText("unitEditNameRequired"), "error", general, QStringLiteral("unitEditNameError"));
    // Stays hidden until the state reports nameMissing, and hides again as soon as the name is
    // edited.
    _nameError->hide();
    generalColumn->addWidget(_nameError);
    _description = field(general, generalColumn, unitEditText("unitEditAbbreviation"),
                         QStringLiteral("unit_edit_description"), unitEditText("unitEditAbbreviationHint"));
    _description->setMaxLength(8);
    _count = unitEditLabel(QString(), "count", general, QStringLiteral("unitEditCount"));
    _count->setAlignment(Qt::AlignRight);
    generalColumn->addWidget(_count);
    column->addWidget(general);

    auto [contact, contactColumn] = section(unitEditText("unitEditContact"), QStringLiteral("contact_phone"));
    _responsible =
        field(contact, contactColumn, unitEditText("unitEditResponsible"), QStringLiteral("unit_edit_responsible"), {});
    _phone = field(contact, contactColumn, unitEditText("unitEditPhone"), QStringLiteral("unit_edit_phone"),
                   unitEditText("unitEditPhoneHint"));
    // A hint for on-screen keyboards; it does not filter what is typed or pasted.
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(contact);

    auto [iconCard, iconColumn] = section(unitEditText("unitEditSelectIcon"), QStringLiteral("palette"));
    auto *uploadBox = new QFrame(iconCard);
    uploadBox->setObjectName(QStringLiteral("unitEditUploadBox"));
    auto *uploadColumn = new QVBoxLayout(uploadBox);
    uploadColumn->addWidget(unitEditLabel(unitEditText("unitEditUploadTitle"), "uploadTitle", uploadBox));
    for (const char *key : {"unitEditRecommendedSize", "unitEditMaxSize", "unitEditFormats"}) {
        uploadColumn->addWidget(unitEditLabel(unitEditText(key), "uploadLine", uploadBox));
    }
    auto *imageRow = new QHBoxLayout;
    // All three buttons share the row, but refresh() shows either this one or the pair to edit and
    // remove, and hidden widgets take no room.
    _choose = widgets::primaryButton(unitEditText("unitEditChooseImage"), kUnitEditNavy,
                                     QStringLiteral("unitEditChooseImage"), uploadBox);
    _choose->setIcon(widgets::icon(QStringLiteral("upload"), Qt::white, 18));
    _editImage =
        widgets::outlinedButton(unitEditText("unitEditImageEdit"), QStringLiteral("unitEditImageEdit"), uploadBox);
    _editImage->setIcon(widgets::icon(QStringLiteral("edit"), kUnitEditNavy, 18));
    _removeImage = widgets::primaryButton(unitEditText("unitEditImageRemove"), QColor(theme::AppColors::danger),
                                          QStringLiteral("unitEditImageRemove"), uploadBox);
    _removeImage->setIcon(widgets::icon(QStringLiteral("delete"), Qt::white, 18));
    imageRow->addWidget(_choose, 1);
    imageRow->addWidget(_editImage, 1);
    imageRow->addWidget(_removeImage, 1);
    uploadColumn->addLayout(imageRow);
    iconColumn->addWidget(uploadBox);
    // Editing an image means picking another one, so both buttons share this handler.
    const auto pick = [this] { fireAndForget(_state->pickImage(), kUnitEditTag, QStringLiteral("pick")); };
    connect(_choose, &QPushButton::clicked, this, pick);
    connect(_editImage, &QPushButton::clicked, this, pick);
    connect(_removeImage, &QPushButton::clicked, this, [this] { _state->clearCustomIcon(); });
    auto *orLabel = unitEditLabel(unitEditText("unitEditOr"), "or", iconCard);
    orLabel->setAlignment(Qt::AlignCenter);
    iconColumn->addWidget(orLabel);
    iconColumn->addWidget(unitEditLabel(unitEditText("unitEditChooseStandard"), "caption", iconCard));
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    int index = 0;
    for (const QString &iconName : widgets::UnitIconHelper::availableIcons()) {
        auto *tile = new QToolButton(iconCard);
        tile->setObjectName(QStringLiteral("unitEditIcon_") + iconName);
        tile->setFixedSize(64, 64);
        tile->setIconSize(QSize(32, 32));
        // A click toggles the tile by itself; which one counts as chosen is decided in refresh()
        // from the state.
        tile->setCheckable(true);
        // refresh() reads the name back from here to compare it with the chosen icon.
        tile->setProperty("iconName", iconName);
        tile->setToolTip(unitEditText("unitEditIconTile").arg(iconName));
        tile->setAccessibleName(tile->toolTip());
        connect(tile, &QToolButton::clicked, this, [this, iconName] { _state->chooseIcon(iconName); });
        // Seven tiles to a row: index 9 lands in row 1, column 2, both counted from 0.
        grid->addWidget(tile, index / 7, index % 7);
        _iconTiles.append(tile);
        ++index;
    }
    iconColumn->addLayout(grid);
    column->addWidget(iconCard);

    _save =
        widgets::primaryButton(unitEditText("unitEditSave"), kUnitEditNavy, QStringLiteral("unit_edit_save"), content);
    _save->setIcon(widgets::icon(QStringLiteral("check"), Qt::white, 18));
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->submit(), kUnitEditTag, QStringLiteral("save")); });
    column->addWidget(_save);
    column->addSpacing(24);
    // Takes up the spare height, so that a tall window leaves the sections at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(new widgets::AppBackground(scroll, this), 1);

    // Filled before the connections below, or setText() would run the handlers, write the values
    // back and refresh needlessly.
    _name->setText(_state->name);
    _description->setText(_state->description);
    _responsible->setText(_state->responsible);
    _phone->setText(_state->phone);
    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state->name = text;
        _nameError->setVisible(false);
        refresh();
    });
    // Needs refresh() for the counter; the two fields after it have nothing drawn there and only
    // store their text.
    connect(_description, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state->description = text;
        refresh();
    });
    connect(_responsible, &QLineEdit::textChanged, this, [this](const QString &text) { _state->responsible = text; });
    connect(_phone, &QLineEdit::textChanged, this, [this](const QString &text) { _state->phone = text; });
    connect(_state, &UnitEditState::changed, this, [this] { refresh(); });
    connect(_state, &UnitEditState::nameMissing, this, [this] { _nameError->setVisible(true); });
    connect(_state, &UnitEditState::saved, this, [this] {
        // Emitted first, so that listeners hear of it before the screen is closed.
        emit saved();
        _env.close(this);
    });
    connect(_state, &UnitEditState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    refresh();
}

// Reads the direction arrange() last set, so it tells the arrangement in use rather than measuring
// the width.
bool UnitEditScreen::headerSideBySide() const {
    return _headerRow->direction() == QBoxLayout::LeftToRight;
}

UnitEditScreen::~UnitEditScreen() = default;

void UnitEditScreen::refresh() {
    const bool custom = _state->hasCustomImage();
    _choose->setVisible(!custom);
    _editImage->setVisible(custom);
    _removeImage->setVisible(custom);
    // No second pick while an upload runs; the waiting text goes on the choose button.
    _choose->setEnabled(!_state->uploading());
    _editImage->setEnabled(!_state->uploading());
    _choose->setText(unitEditText(_state->uploading() ? "unitEditUploading" : "unitEditChooseImage"));
    _count->setText(unitEditText("unitEditAbbreviationCount").arg(_description->text().size()));
    for (QToolButton *tile : _iconTiles) {
        const QString iconName = tile->property("iconName").toString();
        // A custom image overrides the tiles: the state may still name an icon, but none is marked
        // while the image is in use.
        const bool selected = !custom && iconName == _state->chosenIcon();
        tile->setChecked(selected);
        tile->setIcon(widgets::icon(widgets::UnitIconHelper::getIconData(iconName),
                                    selected ? kUnitEditNavy : QColor(theme::AppColors::textBody), 32));
        theme::AppTheme::setStyleProperty(tile, "unitEditTile",
                                          selected ? QStringLiteral("selected") : QStringLiteral("plain"));
    }
    _save->setEnabled(_state->canSave());
    _save->setText(unitEditText(_state->saving() ? "unitEditSaving" : "unitEditSave"));
    refreshPreview();
}

// A picked file comes before a stored image address, and that before the standard icon. The
// prefixes keep the three kinds apart, so a file and an icon with the same text have different
// keys.
void UnitEditScreen::refreshPreview() {
    QString key = QStringLiteral("glyph:") + _state->chosenIcon();
    if (_state->pickedFile()) {
        key = QStringLiteral("file:") + _state->pickedFile()->path;
    } else if (_state->customIconUrl()) {
        key = QStringLiteral("url:") + *_state->customIconUrl();
    }
    // refresh() also runs on every keystroke in the name and abbreviation; the same key means the
    // picture is already there and need not be loaded and scaled again.
    if (key == _previewKey) {
        return;
    }
    _previewKey = key;
    QLayout *layout = _previewHost->layout();
    // takeAt() hands over the layout item but not the widget, which still belongs to the host, so
    // each is deleted by itself.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Goes only when the event loop gets to it, so it is hidden now, or old and new would
            // show together until then.
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    if (_state->pickedFile()) {
        auto *image = new QLabel(_previewHost);
        image->setObjectName(QStringLiteral("unitEditPreviewImage"));
        // Fits into 96 by 96 with its proportions kept: 400 by 200 becomes 96 by 48. A file that
        // cannot be read gives an empty pixmap.
        image->setPixmap(
            QPixmap(_state->pickedFile()->path).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        image->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
        return;
    }
    // A unit made up just for the view: the ids come from the stored unit, or stay empty for a new
    // one, while icon and address come from the state, so unsaved choices show.
    Unit shown;
    shown.id = _state->unit() ? _state->unit()->id : QString();
    shown.organizationId = _state->unit() ? _state->unit()->organizationId : QString();
    shown.icon = _state->chosenIcon();
    shown.iconUrl = _state->customIconUrl();
    layout->addWidget(new widgets::UnitIconView(shown, 52, kUnitEditNavy, _previewHost));
}

} // namespace quorvel
