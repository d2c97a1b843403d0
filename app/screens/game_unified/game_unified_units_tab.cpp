/*
 * Shows the radio partners in one of three forms, chosen from the member's rights when the tab is
 * built: a notice, a read-only card or an editable list. In the editable form the widgets hold no
 * picks of their own. Input goes to the units state, and refreshRows, run at the end of
 * construction and on the screen state's changed signal, draws from it again. When the units state
 * needs an answer it asks through UnitsTabPrompts, which opens the sheets over this tab. The
 * rights are read once, so other rights need a newly built tab.
 */
#include "screens/game_unified/game_unified_units_tab.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/game_unified/game_unified_units_state.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"
#include "widgets/question_options.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace wsk = workspace_kit;

namespace units_tab {

const QString kUnitsTag = QStringLiteral("GameUnified");
const QColor kPickedGreen(theme::AppColors::success);

struct ContactAnswer {
    QString responsible;
    QString phone;
};

QLabel *detailChip(QString icon, const QString &text, const QString &name, QWidget *parent) {
    auto *chip = new QLabel(parent);
    chip->setObjectName(name);
    // Set before the text: by default QLabel guesses the format, and a name containing something
    // like <b> would be rendered as markup instead of shown as typed.
    chip->setTextFormat(Qt::PlainText);
    chip->setText(text);
    theme::AppTheme::setRole(chip, "workspaceUnitDetailChip");
    Q_UNUSED(icon);
    return chip;
}

// The radio partner tab's sheets over the tab, which owns them: the contacts of a unit, the
// question before unsaved picks are saved, and the positioning page the screen opens.
class UnitsTabPrompts final : public GameUnifiedUnitsPrompts {
public:
    // Opening the positioning is handed in as a function, so this class needs to know nothing of
    // the page behind it.
    UnitsTabPrompts(QWidget *tab, std::function<QCoro::Task<bool>(std::vector<GameUnit>)> openPositioning)
        : _tab(tab), _openPositioning(std::move(openPositioning)) {}

    // Not a coroutine itself: it prepares the form's builder and hands on the task of the sheet.
    // The builder copies both texts because it must not refer to parameters of a call that has
    // returned.
    QCoro::Task<std::optional<QStringList>> askContacts(QString unitName, QString responsible, QString phone) override {
        widgets::AppFormSheet::BodyBuilder body = [responsible, phone](widgets::SheetOverlay *sheet) -> QWidget * {
            auto *form = new QWidget;
            auto *column = new QVBoxLayout(form);
            widgets::SheetFieldOptions who;
            who.label = wsk::tx("wsUnitsResponsible");
            who.initialValue = responsible;
            who.prefixIcon = QStringLiteral("person_outline");
            who.autofocus = true;
            auto *whoField = new widgets::AppSheetField(who, form);
            whoField->setObjectName(QStringLiteral("unit_contact_responsible"));
            column->addWidget(whoField);
            widgets::SheetFieldOptions number;
            number.label = wsk::tx("wsUnitsPhone");
            number.initialValue = phone;
            number.prefixIcon = QStringLiteral("person_outline");
            number.keyboardType = widgets::SheetFieldOptions::Input::Phone;
            auto *numberField = new widgets::AppSheetField(number, form);
            numberField->setObjectName(QStringLiteral("unit_contact_phone"));
            column->addWidget(numberField);
            auto *save = new widgets::AppSheetPrimaryButton(wsk::tx("wsUnitsSave"), [sheet, whoField, numberField] {
                // The QStringList must match the type given to show below, and its order,
                // responsible then phone, is the one askUnitContacts reads by index. Trimming here
                // turns an entry of blanks into an empty one.
                sheet->closeWith(QVariant(QStringList{whoField->text().trimmed(), numberField->text().trimmed()}));
            });
            save->setObjectName(QStringLiteral("unit_contact_save"));
            column->addWidget(save);
            return form;
        };
        return widgets::AppFormSheet::show<QStringList>(_tab, body, QStringLiteral("person_outline"),
                                                        wsk::tx("wsUnitsResponsibleFor") + unitName);
    }
    QCoro::Task<bool> confirmSaveFirst() override {
        return widgets::AppConfirmDialog::show(
            _tab, wsk::tx("wsUnitsSaveFirstTitle"), wsk::tx("wsUnitsSaveFirstMessage"),
            widgets::questionOptions(wsk::tx("wsUnitsSaveFirstConfirm"), wsk::tx("wsUnitsCancel"),
                                     QStringLiteral("cloud_done")));
    }
    QCoro::Task<bool> openPositioning(std::vector<GameUnit> units) override {
        // Without a function the answer is false, which the units state takes as nothing stored,
        // so it doesn't reload.
        if (!_openPositioning) {
            co_return false;
        }
        co_return co_await _openPositioning(std::move(units));
    }

private:
    // A plain pointer is enough because the tab owns this object through _prompts.
    QWidget *_tab;
    std::function<QCoro::Task<bool>(std::vector<GameUnit>)> _openPositioning;
};

} // namespace units_tab

using namespace units_tab;

// The units state is kept twice: _part for use while the tab works, and _partAlive so that the
// destructor can tell whether it still exists.
GameUnifiedUnitsTab::GameUnifiedUnitsTab(GameUnifiedScreenState &state, Actions actions, QWidget *parent)
    : QWidget(parent), _state(state), _part(state.units()), _partAlive(&state.units()),
      _prompts(std::make_unique<UnitsTabPrompts>(this, std::move(actions.openPositioning))) {
    setObjectName(QStringLiteral("game-unified-units"));
    // A rebuilt tab takes over before the one it replaces goes.
    _part.setPrompts(_prompts.get());
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 12);
    const GameUnifiedRights &rights = state.rights();
    // The view right is tested first, so a member with only the management right gets the notice
    // too.
    if (!rights.canViewRadioPartners) {
        column->addWidget(
            wsk::centredMessage(wsk::tx("wsUnitsNoPermission"), QStringLiteral("units_no_permission"), this));
        return;
    }
    // This form isn't connected to the changed signal and shows the assignment as it was when the
    // tab was built.
    if (!rights.canManageRadio) {
        buildReadOnly(column);
        return;
    }
    buildEditable(column);
    // Connected only once buildEditable has made the widgets refreshRows writes to. The direct
    // call below then fills them, as they start without rows, count or the right visibility.
    connect(&state, &GameUnifiedScreenState::changed, this, &GameUnifiedUnitsTab::refreshRows);
    refreshRows();
}

GameUnifiedUnitsTab::~GameUnifiedUnitsTab() {
    // The units state may be deleted before the tab. If it lives, dropPrompts compares pointers:
    // when a new tab has already set its own prompts, this call leaves them in place.
    if (_partAlive) {
        _partAlive->dropPrompts(_prompts.get());
    }
}

// Creates only the lasting parts: header, row container and save bar. What depends on the picks or
// the loaded units is left to refreshRows.
void GameUnifiedUnitsTab::buildEditable(QVBoxLayout *column) {
    auto *header = new wsk::Card(QStringLiteral("units_header"));
    auto *searchRow = new QHBoxLayout;
    _search = page_scaffold::searchField(header, QStringLiteral("units_search"), wsk::tx("wsUnitsSearchHint"),
                                         wsk::tx("wsUnitsSearchHint"), QColor(theme::AppColors::textMuted));
    // The query lives in the units state, so a rebuilt tab shows the text its list is already
    // narrowed by.
    _search->setText(_part.searchQuery());
    // textEdited fires for typing only, not for setText or clear. That lets refreshRows write the
    // field without setting off another filter, and it is why the clear button has to call filter
    // itself.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString &text) { _part.filter(text); });
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(header);
    _clear->setObjectName(QStringLiteral("units_search_clear"));
    _clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textBody), 18));
    _clear->setToolTip(wsk::tx("wsUnitsSearchClear"));
    _clear->setAccessibleName(wsk::tx("wsUnitsSearchClear"));
    connect(_clear, &QToolButton::clicked, this, [this] {
        _search->clear();
        _part.filter(QString());
    });
    searchRow->addWidget(_clear);
    header->column()->addLayout(searchRow);
    auto *caption = new QHBoxLayout;
    _count = wsk::label(QString(), QStringLiteral("units_count"), header);
    _count->setWordWrap(false);
    caption->addWidget(_count);
    auto *title = wsk::label(wsk::tx("wsUnitsCaption"), QStringLiteral("units_caption"), header);
    title->setWordWrap(false);
    caption->addWidget(title);
    caption->addStretch(1);
    _positioning = new QToolButton(header);
    _positioning->setObjectName(QStringLiteral("units_edit_positioning"));
    _positioning->setText(wsk::tx("wsUnitsEditPositioning"));
    _positioning->setIcon(widgets::icon(QStringLiteral("folder_open"), wsk::kNavy, 16));
    _positioning->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click handler can't await, so the task is started detached, with a tag and a label to name
    // it.
    connect(_positioning, &QToolButton::clicked, this,
            [this] { fireAndForget(_part.openPositioning(), kUnitsTag, QStringLiteral("unit positioning")); });
    caption->addWidget(_positioning);
    header->column()->addLayout(caption);
    column->addWidget(header);

    // The rows have a container of their own, so refreshRows can empty its layout without touching
    // the header or the save bar.
    _rows = new QWidget(this);
    _rows->setObjectName(QStringLiteral("units_rows"));
    _rowColumn = widgets::newLayout<QVBoxLayout>(_rows, {0, 0, 0, 0}, 8);
    column->addWidget(_rows);

    _saveBar = new QWidget(this);
    _saveBar->setObjectName(QStringLiteral("units_save_bar"));
    auto *bar = widgets::newLayout<QHBoxLayout>(_saveBar, {0, 4, 0, 0});
    _save = new widgets::AppSheetPrimaryButton(
        wsk::tx("wsUnitsSave"), [this] { fireAndForget(_part.save(), kUnitsTag, QStringLiteral("units save")); }, false,
        QStringLiteral("cloud_done"), _saveBar);
    _save->setObjectName(QStringLiteral("units_save"));
    bar->addWidget(_save);
    column->addWidget(_saveBar);
}

// Draws one unit as it stands now. A row is never updated in place; when its pick or contacts
// change, refreshRows builds a new one.
QWidget *GameUnifiedUnitsTab::buildRow(const Unit &unit) {
    const bool picked = _part.selection().isPicked(unit.id);
    auto *row = new QFrame(_rows);
    // Carries the unit's id, by which refreshRows recognises the row that had the focus after a
    // rebuild.
    row->setObjectName(QStringLiteral("units_row_") + unit.id);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setProperty("picked", picked);
    theme::AppTheme::setRole(row, "workspaceUnitRow");
    auto *line = widgets::newLayout<QHBoxLayout>(row, {12, 8, 12, 8}, 10);
    auto *icon = new QLabel(row);
    icon->setFixedSize(42, 42);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("units_row_icon"));
    icon->setPixmap(
        widgets::iconPixmap(QStringLiteral("radio"), picked ? kPickedGreen : QColor(theme::AppColors::textMuted), 24));
    line->addWidget(icon);
    // The unit's texts unwrapped; one it lacks leaves no gap.
    const auto addText = [row](QBoxLayout *into, const QString &text, const QString &name) {
        auto *label = wsk::label(text, name, row);
        label->setWordWrap(false);
        into->addWidget(label);
    };
    const auto addTextIfAny = [&addText](QBoxLayout *into, const std::optional<QString> &text, const QString &name) {
        // Trimmed before the test, so an abbreviation of blanks counts as missing and adds no
        // empty label.
        const QString shown = text.value_or(QString()).trimmed();
        if (!shown.isEmpty()) {
            addText(into, shown, name);
        }
    };
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    addText(nameRow, unit.name, QStringLiteral("units_row_name"));
    addTextIfAny(nameRow, unit.abbreviation, QStringLiteral("units_row_short"));
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    addTextIfAny(texts, unit.description, QStringLiteral("units_row_description"));
    if (picked) {
        const QString responsible = _part.selection().responsibles.value(unit.id);
        // The same choice as in askUnitContacts, so the chip shows the number the sheet will open
        // with: a stored one, even if empty, before the unit's own.
        const QString phone = _part.selection().phones.contains(unit.id) ? _part.selection().phones.value(unit.id)
                                                                         : unit.phoneNumber.value_or(QString());
        auto *chips = new QHBoxLayout;
        if (!responsible.isEmpty()) {
            chips->addWidget(
                detailChip(QStringLiteral("person_outline"), responsible, QStringLiteral("units_row_person"), row));
        }
        if (!phone.isEmpty()) {
            chips->addWidget(
                detailChip(QStringLiteral("person_outline"), phone, QStringLiteral("units_row_phone"), row));
        }
        chips->addStretch(1);
        texts->addLayout(chips);
    }
    line->addLayout(texts, 1);
    // Contacts belong to a pick, so an unpicked unit gets no edit button.
    if (picked) {
        auto *edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("units_row_edit"));
        edit->setIcon(widgets::icon(QStringLiteral("person_outline"), wsk::kNavy, 18));
        edit->setToolTip(wsk::tx("wsUnitsResponsibleFor") + unit.name);
        edit->setAccessibleName(wsk::tx("wsUnitsResponsibleFor") + unit.name);
        // The unit is copied into the handler, because the list the reference points into can be
        // replaced while the row still exists.
        connect(edit, &QToolButton::clicked, this, [this, unit] {
            fireAndForget(_part.askUnitContacts(unit), kUnitsTag, QStringLiteral("unit contacts"));
        });
        line->addWidget(edit);
    }
    auto *check = new QLabel(row);
    check->setFixedSize(26, 26);
    // The icon is the same in both states and only its colour tells them apart; the text given to
    // makePressable below says it in words.
    check->setPixmap(widgets::iconPixmap(QStringLiteral("check_circle_outline"),
                                         picked ? kPickedGreen : QColor(theme::AppColors::border), 24));
    line->addWidget(check);
    widgets::makePressable(
        row, unit.name, [this, unit] { _part.toggle(unit); }, wsk::tx(picked ? "wsUnitsPicked" : "wsUnitsNotPicked"));
    return row;
}

// Works in two parts: the rows are rebuilt only if something they show has changed, while the
// header and the save bar are brought up to date on each call. That keeps frequent signals from
// tearing down rows in use.
void GameUnifiedUnitsTab::refreshRows() {
    if (!_rows) {
        return;
    }
    const auto &selection = _part.selection();
    // The key gathers what the rows are drawn from. With the query "ra" and the picks a and b it
    // starts "ra|a,b", followed by each shown unit as JSON and then responsible/phone for each
    // pick, so a renamed unit or an edited contact changes it as well.
    QString key = _part.searchQuery() + QLatin1Char('|') + selection.selected.join(QLatin1Char(','));
    for (const Unit &unit : _part.filteredUnits()) {
        key += QLatin1Char('|') + QString::fromStdString(unit.toJson().dump());
    }
    for (const QString &id : selection.selected) {
        key += QLatin1Char('|') + selection.responsibles.value(id) + QLatin1Char('/') + selection.phones.value(id);
    }
    if (key != _shownRowsKey) {
        _shownRowsKey = key;
        // Read before the old rows are taken out. Focus outside the rows, as in the search field,
        // gives an empty name and is left where it is.
        QWidget *focused = focusWidget();
        const QString focusedName = focused && _rows->isAncestorOf(focused) ? focused->objectName() : QString();
        while (QLayoutItem *item = _rowColumn->takeAt(0)) {
            if (item->widget()) {
                // Deleted later, not at once, because the refresh may come from a press on one of
                // these very rows, whose handler is then still running. The layout item isn't a
                // QObject and is deleted directly.
                item->widget()->deleteLater();
            }
            delete item;
        }
        // The same notice serves a search without hits and a list that is empty or not loaded yet.
        if (_part.filteredUnits().empty()) {
            _rowColumn->addWidget(wsk::centredMessage(wsk::tx("wsUnitsEmpty"), QStringLiteral("units_empty"), _rows));
        }
        for (const Unit &unit : _part.filteredUnits()) {
            QWidget *row = buildRow(unit);
            _rowColumn->addWidget(row);
            // A toggled row keeps the keyboard focus.
            if (!focusedName.isEmpty() && row->objectName() == focusedName) {
                row->setFocus();
            }
        }
    }
    _clear->setVisible(!_part.searchQuery().isEmpty());
    // Written only if different, because setText moves the cursor to the end. While the member
    // types, the query already equals the field and the cursor stays.
    if (_search->text() != _part.searchQuery()) {
        _search->setText(_part.searchQuery());
    }
    _count->setText(QString::number(selection.selected.size()));
    _count->setAccessibleName(wsk::tx("wsUnitsPickedCount").arg(selection.selected.size()));
    // Follows the loaded assignment and not the picks, so ticking a first unit doesn't bring the
    // button up until the assignment has been read with it.
    _positioning->setVisible(!_state.gameUnits().isEmpty());
    _saveBar->setVisible(_part.hasUnsavedChanges());
    // Saving needs at least one pick. After the last one is unticked the bar can show, with its
    // button disabled.
    _save->setEnabled(!selection.selected.isEmpty() && !_state.isSaving());
    _save->setBusy(_state.isSaving());
}

// Fills the card once from the units in order of position, with no handlers on the rows.
void GameUnifiedUnitsTab::buildReadOnly(QVBoxLayout *column) {
    auto *card = new wsk::Card(QStringLiteral("units_read_only"), wsk::tx("wsUnitsActive"), QStringLiteral("radio"));
    const std::vector<GameUnit> units = _part.unitsByPosition();
    if (units.empty()) {
        card->column()->addWidget(wsk::label(wsk::tx("wsUnitsNoneActive"), QStringLiteral("units_none_active"), card));
    }
    for (const GameUnit &unit : units) {
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setFixedSize(42, 42);
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("radio"), unit.unit ? kPickedGreen : wsk::kNavy, 28));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        // An entry whose unit is absent still gets a row, under a general name and with a navy
        // icon instead of the green one.
        texts->addWidget(wsk::label(unit.unit ? unit.unit->name : wsk::tx("wsUnitsRadioPartner"),
                                    QStringLiteral("units_ro_name"), card));
        // Shows the contacts stored with the assignment only. Unlike buildRow it doesn't fall back
        // to the unit's own number, and an empty detail gets no line.
        for (const QString &detail : {unit.responsible.value_or(QString()), unit.phoneNumber.value_or(QString())}) {
            if (!detail.isEmpty()) {
                texts->addWidget(wsk::label(detail, QStringLiteral("units_ro_detail"), card));
            }
        }
        row->addLayout(texts, 1);
        card->column()->addLayout(row);
    }
    column->addWidget(card);
}

} // namespace quorvel
