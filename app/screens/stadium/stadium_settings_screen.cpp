/*
 * Draws the stadium settings page as three tabs, a position list, a map editor and a dashboard,
 * and puts up the dialogs its state object asks for. The data lives in StadiumSettingsState: a tap
 * calls the state, the state calls back through the private prompts interface when it needs a
 * form, an editor or a confirmation, and its changed signal makes this widget rebuild the list
 * from scratch. PDF work goes on to the PositionInstructionState held in _actions. The order in
 * the constructor matters: state first, then pages, then signal connections, then the watch and
 * the load.
 */
#include "screens/stadium/stadium_settings_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/position_form_widgets.h"
#include "screens/stadium/position_instruction_page.h"
#include "screens/stadium/position_instruction_state.h"
#include "screens/stadium/position_vocabulary.h"
#include "screens/stadium/stadium_map_editor_screen.h"
#include "screens/stadium/stadium_position_edit_screen.h"
#include "screens/stadium/stadium_positions_environment.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/card_menu.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/failure_text.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/qr_code_view.h"
#include "widgets/styled_box.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::stadium {

namespace {

const QString kStadiumSettingsTag = QStringLiteral("StadiumSettings");
const QColor kStadiumNavy(theme::AppColors::brand);

// A label's look is one of the sheet's QLabel[stadiumText="…"] rules.
QLabel *stadiumLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "stadiumText", look, parent, objectName);
}

// The refresh callback must hand back a task on both branches of its conditional, even when the
// state is gone; this one finishes at once without doing anything.
QCoro::Task<void> stadiumNoReload() {
    co_return;
}

// Takes the place of an edit when the state is gone; the caller gets nullopt, the same answer as
// for an editor closed without a saved position.
QCoro::Task<std::optional<StadiumLocation>> stadiumNoEdit() {
    co_return std::nullopt;
}

} // namespace

// env is kept by reference and must outlive the screen. The organisation id is handed to the
// state, and later code reads it back from there, while memberId is kept here for the drawer.
StadiumSettingsScreen::StadiumSettingsScreen(StadiumPositionsEnvironment &env, QString organizationId,
                                             std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("stadiumSettingsScreen"));
    // Passing *this as the prompts object works although that base is private, because the
    // conversion happens inside the class. The state is made before the pages, since buildMapTab
    // reads its positions and connects to it.
    _state = new StadiumSettingsState(env, *this, organizationId, this);
    // _actions is given a reference to this page object, so the page has to exist first.
    _instructionPage = std::make_unique<PositionInstructionPage>(env, this);
    _actions = new PositionInstructionState(env, *_instructionPage, organizationId,
                                            QStringLiteral("stadium_settings_instruction_pdf"), this);
    const widgets::PageTop top =
        widgets::addPageTop(this, widgets::kitText("stadiumTitle"), widgets::kitText("stadiumBack"),
                            QStringLiteral("stadiumSettingsBack"), [this] { nav::closeRoute(this); });
    QVBoxLayout *outer = top.column;
    widgets::AppHeaderBar *bar = top.bar;
    if (_env.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, widgets::kitText("stadiumMenu"),
                                       QStringLiteral("stadiumSettingsMenu"),
                                       [this] { _env.openDrawer(this, _state->organizationId(), _memberId); });
    }

    // The order of the addWidget calls fixes the page indexes: 0 positions, 1 map, 2 dashboard.
    // The tabs array below must keep the same order, since a button's id is passed straight to
    // setCurrentIndex.
    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("stadiumSettingsPages"));
    _pages->addWidget(buildPositionsTab());
    _pages->addWidget(buildMapTab());
    // Without a panel from the environment a centred label takes its place, so page 2 exists
    // either way and the tab indexes still hold.
    QWidget *dashboard = _env.makeDashboardPanel(organizationId);
    if (!dashboard) {
        dashboard = stadiumLabel(widgets::kitText("stadiumDashboardMissing"), "muted", nullptr);
        // The static cast relies on dashboard having just been set to a QLabel.
        static_cast<QLabel *>(dashboard)->setAlignment(Qt::AlignCenter);
    }
    auto *dashboardScroll = widgets::plainScrollArea();
    dashboardScroll->setWidget(dashboard);
    _pages->addWidget(dashboardScroll);

    // A refresh of the stadium area for this organisation runs loadLocations again. The callback
    // holds the state through a QPointer, as it may be called after the state is deleted. It is a
    // plain lambda that returns a task, not a coroutine of its own, so its capture need not live
    // through the wait.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        organizationId, std::nullopt, {DataRefreshArea::stadium},
        [state = QPointer<StadiumSettingsState>(_state)]() -> QCoro::Task<void> {
            return state ? state->loadLocations() : stadiumNoReload();
        },
        _pages);
    outer->addWidget(new widgets::AppBackground(wrapped, this), 1);

    // The tab bar on its navy band below the pages.
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("stadiumSettingsTabBar"));
    band->setAttribute(Qt::WA_StyledBackground, true);
    auto *tabRow = widgets::newLayout<QHBoxLayout>(band, {8, 4, 8, 4});
    // A button group is exclusive by default, so one checkable tab at a time stays down.
    auto *group = new QButtonGroup(band);
    const std::pair<const char *, const char *> tabs[] = {
        {"stadiumTabPositions", "list"}, {"stadiumTabMap", "map"}, {"stadiumDashTab", "dashboard"}};
    int index = 0;
    for (const auto &[key, glyph] : tabs) {
        auto *tab = new QToolButton(band);
        tab->setObjectName(QStringLiteral("stadiumSettingsTab_%1").arg(index));
        tab->setText(widgets::kitText(key));
        tab->setAccessibleName(widgets::kitText(key));
        // The glyph name stays on the button because selectTab draws the icon anew, in the colour
        // for selected or plain, at each change of tab.
        tab->setProperty("glyph", QString::fromLatin1(glyph));
        tab->setCheckable(true);
        tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tab->setIconSize(QSize(24, 24));
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        tab->setCursor(Qt::PointingHandCursor);
        group->addButton(tab, index);
        tabRow->addWidget(tab, 1);
        _tabs.append(tab);
        ++index;
    }
    // idClicked comes from the user's clicks and not from setChecked, so selectTab can set the
    // checked state without being called again.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { selectTab(id); });
    outer->addWidget(band);
    // Needs _pages and _tabs to be filled. This first call also gives the tabs their icons; until
    // here they have just their text.
    selectTab(0);

    // The signals are connected before the watch and the load start, because a QCoro task runs as
    // soon as it is called: loadLocations emits changed before its first wait.
    connect(_state, &StadiumSettingsState::changed, this, [this] { rebuildList(); });
    connect(_state, &StadiumSettingsState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &StadiumSettingsState::succeeded, this,
            [this](const QString &message) { widgets::CustomSnackBar::showSuccess(this, message); });
    _state->startWatching();
    fireAndForget(_state->loadLocations(), kStadiumSettingsTag, QStringLiteral("load"));
    // Fills the page whatever the two calls above have emitted so far. While the load is waiting,
    // the busy page is in front and the list behind it is already built.
    rebuildList();
}

StadiumSettingsScreen::~StadiumSettingsScreen() = default;

// index runs from 0 to 2. With another value the stacked widget would keep its page while the loop
// styles all tabs as plain.
void StadiumSettingsScreen::selectTab(int index) {
    _pages->setCurrentIndex(index);
    for (int i = 0; i < _tabs.size(); ++i) {
        const bool selected = i == index;
        QToolButton *tab = _tabs[i];
        // The checked button of an exclusive group ignores setChecked(false). When code changes
        // the tab, the old one is released as the new one is checked, whichever of the two the
        // loop reaches first.
        tab->setChecked(selected);
        const QColor colour(selected ? theme::AppColors::warning : theme::AppColors::border);
        tab->setIcon(widgets::icon(tab->property("glyph").toString(), colour, 24));
        theme::AppTheme::setStyleProperty(tab, "stadiumTab",
                                          selected ? QStringLiteral("selected") : QStringLiteral("plain"));
    }
}

// Builds page 0 as a stack of its own: index 0 is the busy page, index 1 the scrolling list.
// rebuildList relies on these indexes and fills _listColumn, which is still empty here.
QWidget *StadiumSettingsScreen::buildPositionsTab() {
    _listModes = new QStackedWidget;
    _listModes->addWidget(
        widgets::busyPage(QStringLiteral("stadiumPositionsLoading"), widgets::kitText("stadiumLoading")));
    const widgets::CentredScrollColumn list =
        widgets::centredScrollColumn(QStringLiteral("stadiumPositionsContent"), 860);
    _listHost = list.host;
    _listColumn = list.column;
    _listModes->addWidget(list.scroll);
    return _listModes;
}

// Returns a page in both cases: the environment's editor, or a blank widget when there is none. It
// runs before the constructor starts the load, so loaded positions reach the editor later, through
// changed.
QWidget *StadiumSettingsScreen::buildMapTab() {
    // The home map's editor, following the positions this screen loads.
    const PositionEditorOpener openPosition =
        [state = QPointer<StadiumSettingsState>(_state)](
            QPointer<QWidget>, StadiumLocation position) -> QCoro::Task<std::optional<StadiumLocation>> {
        return state ? state->editPosition(position.id) : stadiumNoEdit();
    };
    const QList<StadiumLocation> &shown = _state->positions();
    _mapEditor = _env.makeHomeMapEditor(_state->organizationId(),
                                        std::vector<StadiumLocation>(shown.begin(), shown.end()), openPosition);
    if (!_mapEditor) {
        _mapEditor = new QWidget;
    }
    _mapEditor->setObjectName(QStringLiteral("stadiumMapTab"));
    connect(_state, &StadiumSettingsState::changed, _mapEditor, [this] {
        // The cast gives null for the blank page, which has nothing to update. The editor is the
        // context of this connection, so the link ends when the editor is deleted.
        if (auto *editor = qobject_cast<StadiumMapEditorScreen *>(_mapEditor)) {
            const QList<StadiumLocation> &positions = _state->positions();
            editor->setPositions(std::vector<StadiumLocation>(positions.begin(), positions.end()));
        }
    });
    return _mapEditor;
}

// Throws the old rows away and builds the header and the cards anew from the state. It runs at
// each changed signal, so a pointer to a card or a label in it must not be kept across a change.
void StadiumSettingsScreen::rebuildList() {
    _listModes->setCurrentIndex(_state->loading() ? 0 : 1);
    // takeAt hands over the layout item but does not delete the widget in it, so the two are
    // disposed of separately. The stretch at the end has no widget and goes with its item.
    while (QLayoutItem *item = _listColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone at once for every lookup; deleted once the event that led here has ended.
            for (QObject *child : widget->findChildren<QObject *>()) {
                child->setObjectName(QString());
            }
            widget->setObjectName(QString());
            // A widget taken out of its layout would otherwise stay visible at its old place until
            // the deferred deletion.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The header card with the count of every position and the add button.
    auto *header = new QFrame(_listHost);
    header->setObjectName(QStringLiteral("stadiumPositionsHeader"));
    auto *headerColumn = widgets::newLayout<QVBoxLayout>(header, {16, 16, 16, 16});
    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(header);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("location_on"), kStadiumNavy, 32));
    titleRow->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(stadiumLabel(widgets::kitText("stadiumPositionsTitle"), "title", header));
    titles->addWidget(stadiumLabel(widgets::kitText("stadiumPositionsSubtitle"), "muted", header));
    titleRow->addLayout(titles, 1);
    headerColumn->addLayout(titleRow);
    auto *countRow = new QHBoxLayout;
    // The text follows the number directly, so a space between the two has to come from the text
    // itself.
    countRow->addWidget(
        stadiumLabel(QString::number(_state->positions().size()) + widgets::kitText("stadiumPositionsCount"), "count",
                     header, QStringLiteral("stadiumPositionsCount")),
        1);
    auto *add = widgets::primaryButton(widgets::kitText("stadiumNewPosition"), kStadiumNavy,
                                       QStringLiteral("stadiumNewPosition"), header);
    add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 20));
    connect(add, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->addPosition(), kStadiumSettingsTag, QStringLiteral("add")); });
    countRow->addWidget(add);
    headerColumn->addLayout(countRow);
    _listColumn->addWidget(header);

    // The list is also empty during the first load, but then the busy page covers this block. The
    // header above is built in either case, so a first position can be added from here.
    if (_state->positions().isEmpty()) {
        auto *empty = new QWidget(_listHost);
        empty->setObjectName(QStringLiteral("stadiumPositionsEmpty"));
        auto *emptyColumn = new QVBoxLayout(empty);
        auto *emptyIcon = new QLabel(empty);
        emptyIcon->setPixmap(
            widgets::iconPixmap(QStringLiteral("location_on"), QColor(theme::AppColors::textFaint), 48));
        emptyIcon->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(emptyIcon);
        auto *emptyTitle = stadiumLabel(widgets::kitText("stadiumPositionsEmpty"), "emptyTitle", empty);
        emptyTitle->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(emptyTitle);
        auto *emptyLine = stadiumLabel(widgets::kitText("stadiumPositionsEmptyHint"), "muted", empty);
        emptyLine->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(emptyLine);
        _listColumn->addWidget(empty);
    } else {
        // Cards come in the order of the state's list; nothing is sorted here.
        for (const StadiumLocation &position : _state->positions()) {
            _listColumn->addWidget(buildPositionCard(position, _listHost));
        }
    }
    // Takes up the spare height, so that a short list stays at the top.
    _listColumn->addStretch(1);
}

// position refers into the state's list and is good just while the card is being built; whatever a
// handler needs later must be copied out of it.
QWidget *StadiumSettingsScreen::buildPositionCard(const StadiumLocation &position, QWidget *parent) {
    auto *card = new QFrame(parent);
    // The id in the object name lets a lookup by name find the card of one position.
    card->setObjectName(QStringLiteral("stadiumPositionCard_") + position.id);
    card->setProperty("stadiumCard", true);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 8, 12});
    auto *row = new QHBoxLayout;
    const QColor colour = positionColor(position);
    auto *circle = new QLabel(position.getDisplayName(), card);
    circle->setObjectName(QStringLiteral("stadiumPositionCircle"));
    circle->setFixedSize(44, 44);
    circle->setAlignment(Qt::AlignCenter);
    // Alpha 38 of 255 is about 15 percent, a pale tint behind text in the full colour. A stored
    // #1e88e5 gives the background rgba(30,136,229,38) and the text colour #1e88e5. The radius of
    // 22 is half the side of 44, which turns the square into a circle.
    QColor tint = colour;
    tint.setAlpha(38);
    // The position's own stored colour: data, not the theme's.
    circle->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); color: %5; border-radius: 22px;"
                                         " font-weight: bold; font-size: 16px;")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue())
                              .arg(tint.alpha())
                              .arg(QColor(colour.rgb()).name()));
    row->addWidget(circle);
    auto *texts = new QVBoxLayout;
    texts->addWidget(stadiumLabel(position.name, "cardName", card, QStringLiteral("stadiumPositionName")));
    auto *chips = new QHBoxLayout;
    // Home and away have looks of their own; whatever else the stored value maps to gets the look
    // for both.
    const PositionTag tag = positionTagFromValue(position.positionTag);
    chips->addWidget(stadiumLabel(positionTagLabel(tag),
                                  tag == PositionTag::home   ? "homeChip"
                                  : tag == PositionTag::away ? "awayChip"
                                                             : "bothChip",
                                  card, QStringLiteral("stadiumPositionTagChip")));
    // A missing path and an empty one both count as no PDF. openCardMenu makes the same test, and
    // the two must agree, or the chip and the menu entries would contradict each other.
    const bool hasPdf = position.instructionPdfPath && !position.instructionPdfPath->isEmpty();
    if (hasPdf) {
        chips->addWidget(
            stadiumLabel(QStringLiteral("PDF"), "pdfChip", card, QStringLiteral("stadiumPositionPdfChip")));
    }
    chips->addStretch(1);
    texts->addLayout(chips);
    row->addLayout(texts, 1);
    QToolButton *menu = widgets::cardMenuButton(QStringLiteral("stadiumPositionMenu"),
                                                widgets::kitText("stadiumPositionActions"), card);
    // The handler keeps the id and not the position, because a watch delivery can replace the list
    // between the drawing of the card and the tap.
    const QString id = position.id;
    connect(menu, &QToolButton::clicked, this, [this, id, menu] { openCardMenu(id, menu); });
    row->addWidget(menu, 0, Qt::AlignTop);
    column->addLayout(row);
    // A missing description and an empty one are treated alike: the card gets no text box.
    const QString description = position.description.value_or(QString());
    if (!description.isEmpty()) {
        auto *box = stadiumLabel(description, "box", card, QStringLiteral("stadiumPositionDescription"));
        box->setWordWrap(true);
        column->addWidget(box);
    }
    return card;
}

// Looks the position up at the moment of the tap and shows no menu when the id has left the list.
// The entries pass on just the id, so the position is looked up once more when an action runs.
void StadiumSettingsScreen::openCardMenu(const QString &positionId, QWidget *anchor) {
    const std::optional<StadiumLocation> position = _state->positionById(positionId);
    if (!position) {
        return;
    }
    // Decides between two sets of entries: view and delete when there is a PDF, upload when there
    // is none.
    const bool hasPdf = position->instructionPdfPath && !position->instructionPdfPath->isEmpty();
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("stadiumPositionMenuList"));
    QPointer<StadiumSettingsScreen> self(this);
    // Each entry runs a moment after the tap, once the menu has gone.
    const auto later = [self](std::function<void(StadiumSettingsScreen *)> run) {
        QTimer::singleShot(100, self, [self, run] {
            if (self) {
                run(self);
            }
        });
    };
    menu->addAction(widgets::icon(QStringLiteral("qr_code"), kStadiumNavy, 20), widgets::kitText("stadiumShowQr"), this,
                    [later, positionId] { later([positionId](auto *s) { s->showQrCodeDialog(positionId); }); });
    if (hasPdf) {
        menu->addAction(widgets::icon(QStringLiteral("picture_as_pdf"), QColor(theme::AppColors::focusRing), 20),
                        widgets::kitText("stadiumPdfView"), this, [later, positionId] {
                            // The call comes back to this screen: the state finds the position,
                            // then calls viewInstruction on its prompts object, which forwards to
                            // _actions. Upload and PDF deletion take the same way.
                            later([positionId](auto *s) {
                                fireAndForget(s->_state->viewInstruction(positionId), kStadiumSettingsTag,
                                              QStringLiteral("view"));
                            });
                        });
        // This entry, like edit and delete below, calls the state straight from the menu action,
        // without the timer.
        menu->addAction(widgets::icon(QStringLiteral("delete_outline"), QColor(theme::AppColors::queued), 20),
                        widgets::kitText("stadiumPdfDelete"), this, [this, positionId] {
                            fireAndForget(_state->deleteInstruction(positionId), kStadiumSettingsTag,
                                          QStringLiteral("delete pdf"));
                        });
    } else {
        menu->addAction(widgets::icon(QStringLiteral("picture_as_pdf"), QColor(theme::AppColors::mutedText), 20),
                        widgets::kitText("stadiumPdfUpload"), this, [later, positionId] {
                            later([positionId](auto *s) {
                                fireAndForget(s->_state->uploadInstruction(positionId), kStadiumSettingsTag,
                                              QStringLiteral("upload"));
                            });
                        });
    }
    menu->addAction(widgets::icon(QStringLiteral("edit"), kStadiumNavy, 20), widgets::kitText("stadiumEdit"), this,
                    [this, positionId] {
                        fireAndForget(_state->editPosition(positionId), kStadiumSettingsTag, QStringLiteral("edit"));
                    });
    menu->addAction(widgets::icon(QStringLiteral("delete_outline"), QColor(theme::AppColors::dangerAction), 20),
                    widgets::kitText("stadiumDelete"), this, [this, positionId] {
                        fireAndForget(_state->removePosition(positionId), kStadiumSettingsTag,
                                      QStringLiteral("delete"));
                    });
    widgets::popupBelow(menu, anchor);
}

// Shows the form for a new position and gives back the checked values. addPosition reads nullopt
// as a cancelled dialog.
QCoro::Task<std::optional<NewPositionValues>> StadiumSettingsScreen::askNewPosition() {
    const widgets::AppFormSheet::BodyBuilder body = [](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("stadiumAddForm"));
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 8);
        PositionFieldValues start;
        // checkNewPosition copies the tag as it is, so the form has to start with one that is
        // valid.
        start.tag = QStringLiteral("both");
        start.color = positionStartColor();
        const PositionFields fields = addPositionFields(column, form, QStringLiteral("stadiumAdd"), start);
        QLineEdit *name = fields.name;
        QLineEdit *shortName = fields.shortName;
        QPlainTextEdit *description = fields.description;
        PositionTagSelector *tags = fields.tags;
        PositionColorSwatches *colors = fields.colors;
        auto *save = new widgets::AppSheetPrimaryButton(widgets::kitText("stadiumSave"), {}, false, std::nullopt, form);
        save->setObjectName(QStringLiteral("stadiumAddSave"));
        column->addWidget(save);
        // A failed check, such as a short name of three letters, leaves the sheet open with the
        // typed text for correction. On success closeWith passes the cleaned values on in a
        // QVariant, to be awaited as NewPositionValues.
        const auto submit = [form, sheet, name, shortName, description, tags, colors] {
            const NewPositionCheck check = checkNewPosition(name->text(), shortName->text(), description->toPlainText(),
                                                            colors->color(), tags->tag());
            if (check.error) {
                widgets::CustomSnackBar::showError(form, *check.error);
                return;
            }
            sheet->closeWith(QVariant::fromValue(check.values));
        };
        // Save is offered only while the name holds more than blanks.
        const auto gate = [save, name, submit] {
            // An empty function takes the action away from the button. A name of three spaces
            // trims to nothing and counts as blank.
            save->setOnPressed(name->text().trimmed().isEmpty() ? std::function<void()>() : submit);
        };
        QObject::connect(name, &QLineEdit::textChanged, form, gate);
        // Return in the name field does not go through the button, so the test for blanks is
        // repeated here.
        QObject::connect(name, &QLineEdit::returnPressed, form, [name, submit] {
            if (!name->text().trimmed().isEmpty()) {
                submit();
            }
        });
        // textChanged reports later edits, so the first state of the button has to be set by hand.
        gate();
        // The builder is still running and the form has not been returned to the sheet, so the
        // focus request waits for the next turn of the event loop. With the field as context, it
        // is dropped if the field is deleted first.
        QTimer::singleShot(0, name, [name] { name->setFocus(); });
        return form;
    };
    return widgets::AppFormSheet::show<NewPositionValues>(this, body, QStringLiteral("add"),
                                                          widgets::kitText("stadiumAddTitle"));
}

// Returns at once, while the page is still open. editPosition waits for the page to close and then
// reads the result pointer, so what result() gives must stay valid until after that.
StadiumSettingsPrompts::OpenedEditor StadiumSettingsScreen::openPositionEditor(StadiumLocation position) {
    auto *editor = new StadiumPositionEditScreen(_env, position, _state->organizationId());
    OpenedEditor opened{editor, editor->result()};
    _env.push(this, editor);
    return opened;
}

// removePosition goes on to delete just when this yields true.
QCoro::Task<bool> StadiumSettingsScreen::confirmDeletion() {
    widgets::ConfirmOptions options;
    options.confirmLabel = widgets::kitText("stadiumDelete");
    options.cancelLabel = widgets::kitText("stadiumCancel");
    return widgets::AppConfirmDialog::show(this, widgets::kitText("stadiumDeletePositionTitle"),
                                           widgets::kitText("stadiumDeletePositionMessage"), options);
}

// Reached from the state, which passes a copy of the position, so it can be moved on. A value in
// the result makes the state reload the list; nullopt leaves the list as it is.
QCoro::Task<std::optional<QString>> StadiumSettingsScreen::uploadInstruction(StadiumLocation position) {
    return _actions->upload(std::move(position));
}

// Viewing changes nothing in the list, so there is no result to act on.
QCoro::Task<void> StadiumSettingsScreen::viewInstruction(StadiumLocation position) {
    return _actions->view(std::move(position));
}

// True makes the state reload, after which the PDF chip and the menu entries follow the new data.
QCoro::Task<bool> StadiumSettingsScreen::removeInstruction(StadiumLocation position) {
    return _actions->remove(std::move(position));
}

namespace {

// Puts a zero-width space, U+200B, after each of the six separators, where a line may then break.
// The link a/b?c=1 has 7 characters and comes out with 10. The result is for display alone: it is
// no longer the same address, so the code, the copy button and sharing use the original.
QString qrLinkShown(const QString &link) {
    QString shown;
    // A link made of separators alone would double in length, so this room is enough in every
    // case.
    shown.reserve(link.size() * 2);
    for (const QChar c : link) {
        shown += c;
        if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('?') ||
            c == QLatin1Char('&') || c == QLatin1Char('=')) {
            shown += QChar(0x200B);
        }
    }
    return shown;
}

} // namespace

// The id must be in the state's current list; otherwise nothing is shown and the result is null.
QWidget *StadiumSettingsScreen::showQrCodeDialog(const QString &positionId) {
    const std::optional<StadiumLocation> position = _state->positionById(positionId);
    if (!position) {
        return nullptr;
    }
    // The code, the shown text, the copy button and sharing all start from this one string, so
    // they lead to the same address.
    const QString link = positionCheckinLink(_env.checkinBase(), _state->organizationId(), positionId);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("stadiumQrDialogContent"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 10);
    auto *caption = stadiumLabel(widgets::kitText("stadiumQrForCheckin"), "caption", content);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    auto *frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("stadiumQrFrame"));
    auto *frameRow = widgets::newLayout<QHBoxLayout>(frame, {12, 12, 12, 12});
    auto *qr = new widgets::QrCodeView(frame);
    qr->setObjectName(QStringLiteral("stadiumQrDialogCode"));
    // H is the highest error correction level of QR codes; it lets a scanner make up for modules
    // that the logo covers.
    qr->setErrorCorrection(widgets::QrErrorCorrection::H);
    qr->setLogo(QImage(QStringLiteral(":/assets/logo.png")), 40);
    // A window of laptop height keeps the code smaller, so that the dialog's close button fits.
    qr->setEdge(window()->height() < 900 ? 180 : 250);
    qr->setText(link);
    // The equal stretches on both sides keep the code centred in its frame.
    frameRow->addStretch(1);
    frameRow->addWidget(qr);
    frameRow->addStretch(1);
    column->addWidget(frame);

    auto *linkBox = new QFrame(content);
    linkBox->setObjectName(QStringLiteral("stadiumQrLinkBox"));
    auto *linkRow = widgets::newLayout<QHBoxLayout>(linkBox, {10, 6, 4, 6});
    auto *linkText = new QLabel(linkBox);
    linkText->setObjectName(QStringLiteral("stadiumQrDialogLink"));
    // An address has no blanks to wrap at: it may break after its separators, and grows as many
    // lines as it needs; the copy button and the tooltip keep the address itself.
    linkText->setWordWrap(true);
    linkText->setText(qrLinkShown(link));
    // A screen reader gets the plain link, without the zero-width spaces of the shown text.
    linkText->setAccessibleName(link);
    linkText->setToolTip(link);
    linkRow->addWidget(linkText, 1);
    auto *copy = new QToolButton(linkBox);
    copy->setObjectName(QStringLiteral("stadiumQrDialogCopy"));
    copy->setIcon(widgets::icon(QStringLiteral("content_copy"), kStadiumNavy, 20));
    copy->setToolTip(widgets::kitText("stadiumCopyLink"));
    copy->setAccessibleName(widgets::kitText("stadiumCopyLink"));
    copy->setAutoRaise(true);
    linkRow->addWidget(copy);
    column->addWidget(linkBox);

    auto *workflow = stadiumLabel(QStringLiteral("Workflow:\n") + checkinWorkflowSteps(), "box", content,
                                  QStringLiteral("stadiumQrWorkflow"));
    column->addWidget(workflow);
    auto *share = widgets::primaryButton(widgets::kitText("stadiumShare"), kStadiumNavy,
                                         QStringLiteral("stadiumQrDialogShare"), content);
    share->setIcon(widgets::icon(QStringLiteral("share"), Qt::white, 18));
    column->addWidget(share);

    // The handlers run after this method has returned, so they hold their own copies of the
    // position and the link.
    const StadiumLocation shown = *position;
    connect(copy, &QToolButton::clicked, this, [this, link] { _actions->copyLink(link); });
    connect(share, &QPushButton::clicked, this, [this, shown, link] {
        fireAndForget(_actions->share(shown, link), kStadiumSettingsTag, QStringLiteral("share"));
    });
    widgets::InfoOptions options;
    options.icon = QStringLiteral("qr_code");
    options.content = content;
    options.closeLabel = widgets::kitText("stadiumClose");
    return widgets::AppInfoDialog::open(this, position->name, options);
}

} // namespace quorvel::stadium
