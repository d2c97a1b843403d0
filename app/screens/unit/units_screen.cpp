/*
 * Shows an organisation's units as searchable cards and turns clicks into work for UnitsState or
 * the environment. UnitListPage supplies the frame around the list, while this code adds the
 * header card, the search field and the cards. Data flows one way: typing, reloading and deleting
 * go to the state, and its changes come back through rebuild, which refills the list from the
 * state. Card handlers keep a unit's id and look the unit up when clicked, since the cards and the
 * loaded units can be replaced in between. The editor is a page of its own whose saved signal
 * leads to a reload.
 */
#include "screens/unit/units_screen.h"

#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/unit_list_page.h"
#include "screens/unit/units_environment.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/card_menu.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString kUnitsScreenTag = QStringLiteral("units");
const QColor kUnitsNavy(theme::AppColors::brand);

// A label's look is one of the sheet's QLabel[unitsText="…"] rules.
QLabel *unitsLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "unitsText", look, parent, objectName);
}

// An already finished task for a refresh that has nothing to load; both branches of the
// conditional in onRefresh need the same task type.
QCoro::Task<void> unitsNoReload() {
    co_return;
}

} // namespace

// The order matters: the state comes first because the frame's callbacks and the search field use
// it, then the page, which provides the list widget that the header and search row are built on.
// The signals are connected before start(), so that what it sets off finds its listeners.
UnitsScreen::UnitsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("unitsScreen"));
    _state = new UnitsState(env, *this, organizationId, std::move(memberId), this);

    UnitListPage::Config frame;
    frame.namePrefix = QStringLiteral("units");
    frame.title = widgets::kitText("unitsTitle");
    frame.deniedText = widgets::kitText("unitsNoAccess");
    frame.withDrawer = _env.offersDrawer();
    frame.onBack = [this] { _env.close(this); };
    frame.onOptions = [this](QWidget *anchor) { openOptionsMenu(anchor); };
    frame.onDrawer = [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId(), false); };
    // A click handler cannot await the task loadUnits returns, so it is handed to fireAndForget
    // with a tag and a label naming the action.
    frame.onRetry = [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); };
    frame.organizationId = organizationId;
    frame.areas = {DataRefreshArea::units};
    // The guarded pointer lets a refresh that arrives after the state is gone end quietly. A
    // member who may not manage units gets the same empty task, so no load is started for them.
    frame.onRefresh = [state = QPointer<UnitsState>(_state)]() -> QCoro::Task<void> {
        return state && state->mayManage() ? state->loadUnits(true) : unitsNoReload();
    };
    _page = std::make_unique<UnitListPage>(this, std::move(frame));

    // Above the cards: the header card and the search field.
    QWidget *listPage = _page->listPage();
    auto *header = new QFrame(listPage);
    header->setObjectName(QStringLiteral("unitsHeaderCard"));
    auto *headerColumn = new QVBoxLayout(header);
    auto *headingRow = new QHBoxLayout;
    auto *headset = new QLabel(header);
    headset->setPixmap(widgets::icon(QStringLiteral("headset_mic"), kUnitsNavy, 24).pixmap(24, 24));
    headingRow->addWidget(headset);
    headingRow->addWidget(unitsLabel(widgets::kitText("unitsTitle"), "title", header));
    headingRow->addStretch(1);
    headerColumn->addLayout(headingRow);
    headerColumn->addWidget(unitsLabel(widgets::kitText("unitsHeaderLine"), "headerLine", header));
    auto *add =
        widgets::primaryButton(widgets::kitText("unitsAddUnit"), kUnitsNavy, QStringLiteral("unitsAddUnit"), header);
    add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
    headerColumn->addWidget(add);
    _page->addAboveList(header);

    _search = new QLineEdit(listPage);
    _search->setObjectName(QStringLiteral("units_search"));
    _search->setPlaceholderText(widgets::kitText("unitsSearchHint"));
    _search->setAccessibleName(widgets::kitText("unitsSearchHint"));
    auto *searchRow = new QHBoxLayout;
    auto *searchGlyph = new QLabel(listPage);
    searchGlyph->setPixmap(
        widgets::icon(QStringLiteral("search"), QColor(theme::AppColors::textMuted), 20).pixmap(20, 20));
    searchRow->addWidget(searchGlyph);
    searchRow->addWidget(_search, 1);
    auto *clear = new QToolButton(listPage);
    clear->setObjectName(QStringLiteral("unitsSearchClear"));
    clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textBody), 18));
    clear->setToolTip(widgets::kitText("unitsSearchClear"));
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    // Hidden at first because the field starts empty; from then on the textChanged handler below
    // decides whether it shows.
    clear->hide();
    searchRow->addWidget(clear);
    // Clearing needs no further steps: it changes the text, so the textChanged handler hides this
    // button and resets the filter with an empty string.
    connect(clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        _state->filterUnits(text);
    });
    _page->addAboveList(searchRow);

    followUnitListState(this, _state, [this] { rebuild(); });
    connect(_state, &UnitsState::succeeded, this,
            [this](const QString &message) { widgets::CustomSnackBar::showSuccess(this, message); });
    // Draws the state as it stands before start() has run, so the page has content from the
    // beginning.
    rebuild();
    _state->start();
}

// Defined here, where UnitListPage is a complete type, as destroying the unique_ptr in _page
// requires.
UnitsScreen::~UnitsScreen() = default;

// Passes the state's four values to the page together with the way to fill the list; rebuildList
// is handed over as a callback, not called here.
void UnitsScreen::rebuild() {
    _page->show({_state->checkingPermission(), _state->mayManage(), _state->loading(), _state->loadError()},
                [this] { rebuildList(); });
}

// Empties the list, then fills it in one of three ways. units() is tested before shownUnits() to
// tell an organisation without units from a search without hits: with five units and a search that
// matches none, the message quotes the search text, while with no units at all the offer to add
// one appears.
void UnitsScreen::rebuildList() {
    _page->clearList();
    QWidget *host = _page->listHost();
    QVBoxLayout *cards = _page->listColumn();
    if (_state->units().empty()) {
        cards->addWidget(unitListEmpty(
            QStringLiteral("person_outline"), widgets::kitText("unitsEmptyTitle"), widgets::kitText("unitsEmptyText"),
            QStringLiteral("unitsEmpty"), widgets::kitText("unitsAddUnit"), QStringLiteral("unitsEmptyAdd"),
            [this] { openEditor(); }, host));
        return;
    }
    if (_state->shownUnits().empty()) {
        QWidget *none = unitListMessage(QStringLiteral("search"), widgets::kitText("unitsNoneFoundTitle"),
                                        widgets::kitText("unitsNoneFoundFor").arg(_state->searchText()), host);
        none->setObjectName(QStringLiteral("unitsNoneFound"));
        cards->addWidget(none);
        return;
    }
    for (const Unit &unit : _state->shownUnits()) {
        cards->addWidget(buildCard(unit, host));
    }
}

// Builds one card: icon, name, optional description and menu button in the upper row, contact
// chips below. Object names end in the unit's id, so a unit with id "7" gets unit_card_7 and
// unit_menu_7, which keeps the cards apart.
QWidget *UnitsScreen::buildCard(const Unit &unit, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("unit_card_") + unit.id);
    card->setProperty("unitsCard", true);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 8, 12});
    auto *row = new QHBoxLayout;
    row->addWidget(widgets::UnitIconHelper::buildUnitIconContainer(unit, 48, std::nullopt, std::nullopt, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(unitsLabel(unit.name, "cardName", card, QStringLiteral("unitName")));
    // A missing and an empty description are treated alike, so no blank label takes up height
    // under the name.
    if (unit.description && !unit.description->isEmpty()) {
        auto *shortText = unitsLabel(*unit.description, "cardShortText", card, QStringLiteral("unitShortText"));
        texts->addWidget(shortText);
    }
    // The stretch gives the spare width to the texts, which pushes the menu button to the card's
    // far edge.
    row->addLayout(texts, 1);
    QToolButton *menu = widgets::cardMenuButton(QStringLiteral("unit_menu_") + unit.id,
                                                widgets::kitText("unitsCardMenu").arg(unit.name), card);
    // Copied for the lambdas, because the unit reference belongs to the list being drawn and may
    // not be valid by the time of a click.
    const QString unitId = unit.id;
    connect(menu, &QToolButton::clicked, this, [this, unitId, menu] { openCardMenu(unitId, menu); });
    row->addWidget(menu, 0, Qt::AlignTop);
    column->addLayout(row);

    // These two flags guard the dereferences below and also decide about the "no info" label,
    // which appears just when neither chip does.
    const bool hasResponsible = unit.defaultResponsible && !unit.defaultResponsible->isEmpty();
    const bool hasPhone = unit.phoneNumber && !unit.phoneNumber->isEmpty();
    auto *chips = new QHBoxLayout;
    if (hasResponsible) {
        // The two-argument arg() fills both places in one pass. Chained calls would search the
        // inserted text again, so a "%2" inside a responsible's name would be taken for a
        // placeholder.
        auto *chip = unitsLabel(
            widgets::kitText("unitsChip").arg(widgets::kitText("unitsResponsible"), *unit.defaultResponsible), "chip",
            card, QStringLiteral("unitResponsibleChip"));
        chips->addWidget(chip);
    }
    if (hasPhone) {
        auto *chip =
            new QPushButton(widgets::kitText("unitsChip").arg(widgets::kitText("unitsPhone"), *unit.phoneNumber), card);
        chip->setObjectName(QStringLiteral("unitPhoneChip"));
        chip->setIcon(widgets::icon(QStringLiteral("content_copy"), QColor(theme::AppColors::textMuted), 14));
        // Reversing the direction puts the copy icon after the text instead of before it.
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(chip->text());
        connect(chip, &QPushButton::clicked, this, [this, unitId] { copyPhone(unitId); });
        chips->addWidget(chip);
    }
    if (!hasResponsible && !hasPhone) {
        chips->addWidget(unitsLabel(widgets::kitText("unitsNoInfo"), "noInfo", card, QStringLiteral("unitNoInfo")));
    }
    // The trailing stretch takes up the remaining width, so the chips keep their natural size at
    // the row's start.
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

void UnitsScreen::openOptionsMenu(QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("unitsOptionsMenu"));
    menu->addAction(widgets::icon(QStringLiteral("add"), kUnitsNavy, 20), widgets::kitText("unitsAdd"), this,
                    [this] { openEditor(); });
    menu->addAction(widgets::icon(QStringLiteral("refresh"), kUnitsNavy, 20), widgets::kitText("unitsReload"), this,
                    [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); });
    widgets::popupBelow(menu, anchor);
}

// The menu carries the id alone. Editing looks the unit up when the entry is chosen and opens
// nothing if it has gone meanwhile; deleting passes the id on to confirmAndDelete.
void UnitsScreen::openCardMenu(const QString &unitId, QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("unitCardMenuList"));
    menu->addAction(widgets::icon(QStringLiteral("edit"), kUnitsNavy, 20), widgets::kitText("unitsEdit"), this,
                    [this, unitId] {
                        if (const std::optional<Unit> unit = _state->unitById(unitId)) {
                            openEditor(*unit);
                        }
                    });
    menu->addAction(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::danger), 20),
                    widgets::kitText("unitsDelete"), this, [this, unitId] {
                        fireAndForget(_state->confirmAndDelete(unitId), kUnitsScreenTag, QStringLiteral("delete"));
                    });
    widgets::popupBelow(menu, anchor);
}

// Opens the editor for the given unit, or for a new one when the optional is empty. isNew is read
// before the unit is moved into the editor, because the saved handler needs it later.
void UnitsScreen::openEditor(std::optional<Unit> unit) {
    const bool isNew = !unit.has_value();
    auto *editor = new UnitEditScreen(_env, _state->organizationId(), std::move(unit));
    QPointer<UnitsScreen> self(this);
    // After a save the list is reloaded and a message shown in both cases, but newUnitSaved is
    // emitted just for a new unit, ahead of the reload. The guarded pointer is captured in place
    // of this and checked first.
    connect(editor, &UnitEditScreen::saved, this, [self, isNew] {
        if (!self) {
            return;
        }
        if (isNew) {
            emit self->newUnitSaved();
        }
        fireAndForget(self->_state->loadUnits(true), kUnitsScreenTag, QStringLiteral("reload after save"));
        widgets::CustomSnackBar::showSuccess(self, widgets::kitText("unitsSaved"));
    });
    _env.push(this, editor);
}

// Not a coroutine itself: it builds the texts, with the unit's name in the question, and returns
// the dialog's task for the caller to await.
QCoro::Task<bool> UnitsScreen::confirmDeletion(Unit unit) {
    return confirmUnitListDelete(this, widgets::kitText("unitsDeleteTitle"),
                                 widgets::kitText("unitsDeleteMessage").arg(unit.name));
}

// Reads the number at the moment of the click, so a number changed since the card was drawn is
// copied in its current form. If the unit or its number is gone, the clipboard stays untouched and
// no success message appears.
void UnitsScreen::copyPhone(const QString &unitId) {
    const std::optional<Unit> unit = _state->unitById(unitId);
    if (!unit || !unit->phoneNumber) {
        return;
    }
    _env.copyToClipboard(*unit->phoneNumber);
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText("unitsPhoneCopied"));
}

} // namespace quorvel
