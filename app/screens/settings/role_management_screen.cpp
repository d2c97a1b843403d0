/*
 * Draws the list of an organization's roles and the page that edits one of them. Both screens
 * follow the same pattern: user input goes to a state object, its changed() signal triggers a
 * redraw, and the widgets are set from the state alone. The list discards its cards and builds
 * them again on each change, while the editor keeps its rows and only updates them unless the
 * catalogue's keys differ. A save in the editor makes the list load again before the editor page
 * is popped. Chips on a role card measure themselves once their width is known, and fold away when
 * there are too many.
 */
#include "screens/settings/role_management_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/core/state_snack.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/permissions/permission_keys.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/flow_layout.h"
#include "widgets/form_kit.h"
#include "widgets/icon_tool_button.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::roles {

namespace {

const QColor kNavy(theme::AppColors::brand);
const QColor kMuted(theme::AppColors::textMuted);

// Writes a colour for a style sheet with the alpha fixed to two decimals: red 30, green 60, blue
// 90 at 0.4 gives "rgba(30,60,90,0.40)".
QString rgba(const QColor &colour, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha, 0, 'f', 2);
}

// The label over one of the editor's fields: it names the field for screen readers too.
QLabel *roleFieldLabel(const QString &text, QWidget *field, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    office::setOfficeText(label, "ink-semibold");
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

// A task that finishes with false at once. askAdminOverride() is a plain function that returns a
// task, so its early exit needs one too.
QCoro::Task<bool> roleOverrideRefused() {
    co_return false;
}

// Asks whether an admin right may really be switched on. The host is held weakly, so a page that
// has gone counts as a refusal and the dialog is not opened without it.
QCoro::Task<bool> askAdminOverride(QPointer<QWidget> host) {
    if (!host) {
        return roleOverrideRefused();
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = roleText("rolesConfirm");
    options.cancelLabel = roleText("rolesCancel");
    options.destructive = false;
    options.icon = QStringLiteral("shield");
    return widgets::AppConfirmDialog::show(host, roleText("rolesConfirm"), roleText("rolesAdminMessage"), options);
}

} // namespace

// ---------------------------------------------------------------------------------------------

QFont PermissionChipsView::chipFont() {
    // Used both to draw the chips and to measure them in arrange(). If the two fonts differed, the
    // computed rows would not match the ones on screen.
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Builds a chip for each permission, but decides nothing about which ones show: the width is not
// known yet, so that waits for arrange() on the first resize.
PermissionChipsView::PermissionChipsView(const Role &role, bool expanded, std::function<void()> onToggle,
                                         QWidget *parent)
    : QWidget(parent), _roleName(role.name), _expanded(expanded) {
    setObjectName(QStringLiteral("role_chips_") + role.id);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 4);
    _chips = new QWidget(this);
    _flow = new widgets::FlowLayout(_chips, 6, 6);
    _flow->setContentsMargins(0, 0, 0, 0);
    const bool english = widgets::KitEnvironment::isEnglish();
    for (const Permission &permission : role.permissions) {
        const QColor colour = rights::roleKeyChipColour(permission.key);
        auto *chip = new QLabel(RolePermissionCatalog::displayName(permission, english), _chips);
        chip->setObjectName(QStringLiteral("role_chip_") + permission.key);
        chip->setFont(chipFont());
        // Each permission has its catalogue's colour: the data's, so it stays on the chip.
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: "
                                           "10px; padding: 3px 9px; margin: 2px; }")
                                .arg(colour.name(), rgba(colour, 0.12), rgba(colour, 0.40)));
        _flow->addWidget(chip);
        // Kept in the order of the flow, because arrange() treats a position in this list as the
        // chip's place in the rows.
        _labels.push_back(chip);
    }
    column->addWidget(_chips);
    _toggleRow = new QWidget(this);
    auto *row = widgets::newLayout<QHBoxLayout>(_toggleRow, {0, 0, 0, 0});
    row->addStretch(1);
    _more = new QLabel(roleText("rolesMoreChips"), _toggleRow);
    office::setOfficeText(_more, "muted-semibold");
    row->addWidget(_more);
    _toggle =
        widgets::iconToolButton(QStringLiteral("chevron_right"), kNavy, QString(), QStringLiteral("role_chips_toggle"));
    row->addWidget(_toggle);
    column->addWidget(_toggleRow);
    // Hidden until arrange() finds that the chips can be folded, so a short list does not flash a
    // toggle.
    _toggleRow->hide();
    // The click changes nothing in this view. It goes to the owner, which records the choice, and
    // buildCard() hands the new value to the next view it makes.
    connect(_toggle, &QToolButton::clicked, this, [onToggle] { onToggle(); });
}

// Asks isHidden() instead of isVisible(), so the count is right even while the card or the window
// itself is not on screen.
int PermissionChipsView::shownChips() const {
    return static_cast<int>(std::count_if(_labels.begin(), _labels.end(), [](QLabel *l) { return !l->isHidden(); }));
}

void PermissionChipsView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

void PermissionChipsView::arrange(int width) {
    // Hiding chips changes the height and brings another resize event. Returning on an unchanged
    // width stops that from running in circles, and also saves the measuring when only the height
    // changed.
    if (width == _arrangedWidth) {
        return;
    }
    _arrangedWidth = width;
    QStringList texts;
    for (QLabel *label : _labels) {
        texts.push_back(label->text());
    }
    const QFontMetricsF metrics(chipFont());
    // The layout function gets the measuring as a callback and works from texts and a width alone,
    // so it needs no widgets.
    _info =
        permissionLayoutInfo(texts, width, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); });
    const bool collapsed = _info.collapsible() && !_expanded;
    for (int i = 0; i < _labels.size(); ++i) {
        // When collapsed, a chip shows only if its position lies in the first three rows. With ten
        // chips and chipsInFirstThreeRows at 7, positions 0 to 6 show and 7 to 9 are hidden.
        _labels[i]->setVisible(!collapsed || i < _info.chipsInFirstThreeRows);
    }
    // The row also stays while everything is shown, so the chips can be folded again; the text
    // beside the button belongs to the folded state alone.
    _toggleRow->setVisible(_info.collapsible());
    _more->setVisible(collapsed);
    // The role's name is part of the tooltip and the accessible name, because several cards can
    // each have such a button and would otherwise sound alike.
    const QString name = roleText(collapsed ? "rolesShowAllChips" : "rolesShowFewerChips").arg(_roleName);
    _toggle->setToolTip(name);
    _toggle->setAccessibleName(name);
    // Down while cut, up while all chips show.
    QTransform turn;
    // The icon points right. Widget coordinates grow downwards, so a positive angle turns it
    // clockwise: 90 points it down and -90 points it up.
    turn.rotate(collapsed ? 90 : -90);
    _toggle->setIcon(QIcon(widgets::iconPixmap(QStringLiteral("chevron_right"), kNavy, 20).transformed(turn)));
    // The size hints follow the visible chips, so the layouts above must be told to ask for them
    // again, first for the inner widget and then for this one.
    _chips->updateGeometry();
    updateGeometry();
}

// ---------------------------------------------------------------------------------------------

RoleManagementScreen::RoleManagementScreen(RoleScreenContext ctx, QString organizationId,
                                           std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _ctx(std::move(ctx)), _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("roleManagementScreen"));
    // The id is copied here, not moved, because the refresh boundary further down needs it as
    // well. The state is a child of the screen and goes with it.
    _state = new RoleManagementState(_ctx.directory, organizationId, this);
    auto *outer = page_scaffold::pageColumn(this);
    _bar = page_scaffold::backHeaderBar(this, roleText("rolesTitle"), roleText("rolesBack"),
                                        QStringLiteral("role_management_back"));
    _add = widgets::AppHeaderBar::makeButton(QStringLiteral("add"), roleText("rolesNewRole"),
                                             QStringLiteral("role_management_add"), _bar);
    _bar->addAction(_add);
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), roleText("rolesMenu"),
                                              QStringLiteral("role_management_menu"), _bar);
    _bar->addAction(_menu);
    outer->addWidget(_bar);

    const page_scaffold::SpinnerScrollBody parts =
        page_scaffold::openSpinnerScrollBody(QStringLiteral("role_management"), kNavy, 12);
    QWidget *body = parts.body;
    _spinner = parts.spinner;
    _content = parts.content;
    auto *searchRow = new QWidget(_content);
    auto *searchLine = widgets::newLayout<QHBoxLayout>(searchRow, {0, 0, 0, 0});
    _search = page_scaffold::searchField(searchRow, QStringLiteral("role_management_search"),
                                         roleText("rolesSearchHint"), roleText("rolesSearchName"), kMuted);
    searchLine->addWidget(_search, 1);
    _clear = widgets::iconToolButton(QStringLiteral("close"), kMuted, roleText("rolesClear"),
                                     QStringLiteral("role_management_search_clear"));
    searchLine->addWidget(_clear);
    parts.column->addWidget(searchRow);
    _list = page_scaffold::closeSpinnerScrollBody(parts);

    // Lets a refresh of the permissions area elsewhere load this list again through the same
    // loadData() that the first load and the retry buttons use.
    auto *refreshing = GlobalDataRefreshBoundary::wrap(
        organizationId, std::nullopt, {DataRefreshArea::permissions}, [this] { return _state->loadData(); }, body);
    outer->addWidget(new widgets::AppBackground(refreshing), 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) { _state->setQuery(text); });
    // Clearing goes through the field, whose textChanged signal then resets the query, so field
    // and state cannot drift apart.
    connect(_clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    connect(_add, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(_menu, &QToolButton::clicked, this, [this] { openDrawer(); });
    connect(_state, &RoleManagementState::changed, this, [this] { rebuild(); });
    connect(_state, &RoleManagementState::notice, this,
            [this](RoleNoticeKind kind, const QString &text) { showNotice(kind, text); });
    rebuild();
    // Started last, when the signals are connected, so that the changes and notices of this load
    // reach the screen.
    fireAndForget(_state->loadData(), QStringLiteral("RoleMgmt"), QStringLiteral("first load"));
}

void RoleManagementScreen::showNotice(RoleNoticeKind kind, const QString &text) {
    showStateSnack(this, kind, text);
}

// Opens the menu over this screen and returns the overlay. A second request while it is open
// returns the same overlay instead of stacking another; one that is already closing is replaced by
// a new one.
home::AppMenuDrawerOverlay *RoleManagementScreen::openDrawer() {
    if (_drawer && !_drawer->isClosing()) {
        return _drawer;
    }
    home::DrawerInputs inputs{_state->organizationId(), _memberId, home::AppMenuDestination::clubSettings};
    auto *drawer = new home::AppMenuDrawer(_ctx.drawer, std::move(inputs));
    _drawer = new home::AppMenuDrawerOverlay(this, drawer);
    _drawer->open();
    return _drawer;
}

// Redraws the whole screen from the state. The header and spinner are set first, then the list is
// emptied and filled with one outcome: nothing while loading, an error card alone, or the optional
// stored copy warning followed by either the empty card or the roles.
void RoleManagementScreen::rebuild() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    // Hides the ancestor two levels above the content, not the content itself. The line depends on
    // that nesting, so a widget put in between would make it hide the wrong one.
    _content->parentWidget()->parentWidget()->setVisible(!loading);
    _add->setEnabled(_state->canCreate());
    _clear->setVisible(!_state->query().trimmed().isEmpty());
    // Emptied before the early returns below, so that no card from the previous state is left
    // beside an error or when loading ends.
    page_scaffold::discardItems(_list);
    if (loading) {
        return;
    }
    if (const auto &error = _state->errorText()) {
        auto *box = page_scaffold::glassCard(QStringLiteral("role_management_error"));
        auto *column = widgets::newLayout<QVBoxLayout>(box, {16, 16, 16, 16});
        column->addWidget(office::officeLabel(roleText("rolesLoadError"), "error-16-bold"));
        column->addWidget(office::officeLabel(*error, "slate-14", QStringLiteral("role_management_error_text")));
        auto *retry = widgets::outlinedButton(roleText("rolesTryAgain"), QStringLiteral("role_management_retry"));
        column->addWidget(retry, 0, Qt::AlignLeft);
        connect(retry, &QPushButton::clicked, this,
                [this] { fireAndForget(_state->loadData(), QStringLiteral("RoleMgmt"), QStringLiteral("retry")); });
        _list->addWidget(box);
        return;
    }
    // Unlike the error case this does not return: the warning goes on top and the stored roles are
    // listed below it.
    if (_state->showingStoredCopy()) {
        auto *box = page_scaffold::glassCard(QStringLiteral("role_management_stored_copy"));
        auto *column = widgets::newLayout<QVBoxLayout>(box, {14, 10, 14, 10});
        column->addWidget(office::officeLabel(roleText("rolesStoredCopy"), "roles-warning",
                                              QStringLiteral("role_management_stored_copy_text")));
        auto *retry = widgets::textButton(roleText("rolesTryAgain"), QStringLiteral("role_management_stored_retry"));
        column->addWidget(retry, 0, Qt::AlignLeft);
        connect(retry, &QPushButton::clicked, this,
                [this] { fireAndForget(_state->loadData(), QStringLiteral("RoleMgmt"), QStringLiteral("retry")); });
        _list->addWidget(box);
    }
    const QList<Role> roles = _state->visible();
    if (roles.isEmpty()) {
        auto *box = page_scaffold::glassCard(QStringLiteral("role_management_empty"));
        auto *column = widgets::newLayout<QVBoxLayout>(box, {16, 16, 16, 16});
        column->addWidget(
            office::officeLabel(roleText("rolesEmpty"), "slate-15", QStringLiteral("role_management_empty_text")));
        _list->addWidget(box);
        return;
    }
    bool reservedBlock = false;
    for (const Role &role : roles) {
        // Priorities below 2 form the reserved block. For roles with priorities 0, 1, 2, 2 the
        // line is drawn once, before the third; clearing the flag keeps it from appearing again
        // before the fourth. A list with just one of the two kinds gets no line.
        const bool reserved = rolePriority(role) < 2;
        if (!reserved && reservedBlock) {
            auto *divider = new QFrame;
            divider->setObjectName(QStringLiteral("role_management_divider"));
            divider->setFixedHeight(1);
            _list->addWidget(divider);
            reservedBlock = false;
        }
        if (reserved) {
            reservedBlock = true;
        }
        _list->addWidget(buildCard(role));
    }
}

// Builds the card for one role. Its click handlers hold copies of the role or its id, because the
// card outlives the list that rebuild() iterates over.
QWidget *RoleManagementScreen::buildCard(const Role &role) {
    auto *card = page_scaffold::glassCard(QStringLiteral("role_card_") + role.id);
    card->setProperty("roleName", role.name);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {16, 12, 8, 12});
    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(office::officeLabel(role.name, "ink-16-bold", QStringLiteral("role_card_name")));
    const QString description = role.description.value_or(QString());
    if (!description.isEmpty()) {
        text->addWidget(office::officeLabel(description, "muted-13", QStringLiteral("role_card_description")));
    }
    if (!role.permissions.isEmpty()) {
        const QString id = role.id;
        text->addWidget(
            new PermissionChipsView(role, _state->isExpanded(id), [this, id] { _state->toggleExpanded(id); }));
    }
    row->addLayout(text, 1);
    // Two levels of restriction apply: some roles get no buttons at all, while a core role shows
    // them greyed and disabled.
    if (!hideRoleActions(role)) {
        const bool core = isCoreRole(role);
        auto *actions = new QVBoxLayout;
        auto *edit = widgets::iconToolButton(QStringLiteral("description"), core ? kMuted : kNavy,
                                             roleText("rolesEdit"), QStringLiteral("role_card_edit"));
        auto *remove =
            widgets::iconToolButton(QStringLiteral("delete_outline"), core ? kMuted : QColor(theme::AppColors::danger),
                                    roleText("rolesDelete"), QStringLiteral("role_card_delete"));
        edit->setEnabled(!core);
        remove->setEnabled(!core);
        actions->addWidget(edit);
        actions->addWidget(remove);
        actions->addStretch(1);
        row->addLayout(actions);
        connect(edit, &QToolButton::clicked, this, [this, role] { openEditor(role); });
        connect(remove, &QToolButton::clicked, this, [this, role] {
            fireAndForget(confirmDelete(role), QStringLiteral("RoleManagement"), QStringLiteral("delete"));
        });
    }
    return card;
}

// Opens the editor for a role, or for a new one when none is given. The core role check repeats
// the disabled button's rule, so that calls which do not come from the button are held to it too.
void RoleManagementScreen::openEditor(std::optional<Role> role) {
    if (role && isCoreRole(*role)) {
        showNotice(RoleNoticeKind::info, roleText("rolesNoAccess"));
        return;
    }
    // The editor starts with the permissions this screen already has and can fetch newer ones
    // itself through reloadRole().
    auto *editor = new RoleEditorPage(_ctx.directory, _state->organizationId(), role, _state->permissions());
    QPointer<RoleManagementScreen> self(this);
    // The list is loaded again from the directory after a save instead of being patched with the
    // edited values.
    connect(editor, &RoleEditorPage::saved, this, [self] {
        if (self) {
            fireAndForget(self->_state->loadData(), QStringLiteral("RoleMgmt"), QStringLiteral("after save"));
        }
    });
    nav::push(this, editor, true);
}

// Deletes a role after a question. The role is taken by value, since the answer may come long
// after the card that started this was discarded by a rebuild.
QCoro::Task<void> RoleManagementScreen::confirmDelete(Role role) {
    // A core role is not asked about: the state refuses it with its own notice.
    if (isCoreRole(role)) {
        return _state->deleteRole(role);
    }
    // The action captures the state pointer and a copy of the role, not the screen, and the
    // lifetime token goes along with the question because the screen can close while it is open.
    return page_scaffold::confirmThen(
        this, _lifetime.token(), roleText("rolesDeleteTitle"), roleText("rolesDeleteMessage").arg(role.name),
        roleText("rolesDelete"), roleText("rolesCancel"), [state = _state, role] { return state->deleteRole(role); });
}

// ---------------------------------------------------------------------------------------------

RoleEditorPage::RoleEditorPage(std::shared_ptr<RoleDirectory> directory, QString organizationId,
                               std::optional<Role> role, QList<Permission> catalogue, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("roleEditorPage"));
    // The callback holds the page weakly: if the page is gone when the question is due,
    // askAdminOverride() answers no instead of using a dead pointer.
    QPointer<QWidget> self(this);
    RoleEditorState::ConfirmAdmin confirm = [self]() { return askAdminOverride(self); };
    // The directory and catalogue are moved, as they are not needed again, but the role and the
    // organization id are copied because the title and the refresh boundary below still read them.
    // The state must exist before the fields, which take their first text from it.
    _state = new RoleEditorState(std::move(directory), organizationId, role, std::move(catalogue), confirm, this);

    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, roleText(role ? "rolesEditRole" : "rolesNewRole"),
                                             roleText("rolesBack"), QStringLiteral("role_editor_back"));
    _save = new QPushButton(roleText("rolesSave"), bar);
    _save->setObjectName(QStringLiteral("role_editor_save"));
    _save->setCursor(Qt::PointingHandCursor);
    bar->addAction(_save);
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("role_editor_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 32}, 12);

    auto *fields = page_scaffold::glassCard(QStringLiteral("role_editor_fields"));
    auto *form = widgets::newLayout<QVBoxLayout>(fields, {16, 14, 16, 14});
    _name = new QLineEdit(_state->name(), fields);
    _name->setObjectName(QStringLiteral("role_editor_name"));
    QLabel *nameLabel = roleFieldLabel(roleText("rolesName"), _name, fields);
    _description = new QPlainTextEdit(_state->description(), fields);
    _description->setObjectName(QStringLiteral("role_editor_description"));
    // Tab moves on to the next control instead of typing a tab character, so the form can be
    // walked through by keyboard.
    _description->setTabChangesFocus(true);
    QLabel *descriptionLabel = roleFieldLabel(roleText("rolesDescription"), _description, fields);
    const int line = _description->fontMetrics().lineSpacing();
    // Room for three lines plus 16 pixels: at a line spacing of 18 the field is 70 high.
    _description->setFixedHeight(line * 3 + 16);
    form->addWidget(nameLabel);
    form->addWidget(_name);
    form->addWidget(descriptionLabel);
    form->addWidget(_description);
    column->addWidget(fields);

    // The warning is always built, and refresh() shows it only while catalogueComplete() is false.
    _incomplete = page_scaffold::glassCard(QStringLiteral("role_editor_incomplete"));
    auto *incompleteColumn = widgets::newLayout<QVBoxLayout>(_incomplete, {14, 10, 14, 10});
    incompleteColumn->addWidget(office::officeLabel(roleText("rolesCatalogueIncomplete"), "roles-warning"));
    auto *reload = widgets::textButton(roleText("rolesReload"), QStringLiteral("role_editor_reload"));
    incompleteColumn->addWidget(reload, 0, Qt::AlignLeft);
    connect(reload, &QPushButton::clicked, this, [this] {
        // Forced, because the user asked for it: the reload goes through even with unsaved edits,
        // which a reload without force would keep.
        fireAndForget(_state->reloadRole(true), QStringLiteral("RoleEditor"), QStringLiteral("reload"));
    });
    column->addWidget(_incomplete);

    column->addWidget(office::officeLabel(roleText("rolesPermissions"), "ink-18-bold",
                                          QStringLiteral("role_editor_permissions_heading")));
    _sectionHost = new QWidget(content);
    _sections = widgets::appendListColumn(column, _sectionHost, 12);
    scroll->setWidget(content);

    // Two ways to reload for the boundary: the quiet one gives up when there are unsaved edits,
    // the forced one replaces them.
    const auto reloadQuietly = [this]() { return _state->reloadRole(false); };
    const auto reloadForced = [this]() { return _state->reloadRole(true); };
    auto *wrapped = GlobalDataRefreshBoundary::wrap(organizationId, std::nullopt, {DataRefreshArea::permissions},
                                                    reloadQuietly, scroll, false, reloadForced);
    // The boundary is remembered only when wrap() returned something other than the scroll area,
    // since refresh() has to tell it when to defer reloads.
    if (wrapped != scroll) {
        _boundary = wrapped;
    }
    outer->addWidget(new widgets::AppBackground(wrapped), 1);

    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) { _state->setName(text); });
    connect(_description, &QPlainTextEdit::textChanged, this,
            [this] { _state->setDescription(_description->toPlainText()); });
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->save(), QStringLiteral("RoleEditor"), QStringLiteral("save")); });
    connect(_state, &RoleEditorState::changed, this, [this] { refresh(); });
    connect(_state, &RoleEditorState::notice, this,
            [this](RoleNoticeKind kind, const QString &text) { showNotice(kind, text); });
    connect(_state, &RoleEditorState::saved, this, [this] {
        // Announced before the page is popped, so the list hears of the save while this page still
        // exists.
        emit saved();
        nav::popTop(this);
    });
    // The state emits nothing while it is constructed, so this first call is what creates the
    // sections and sets the switches.
    refresh();
}

void RoleEditorPage::showNotice(RoleNoticeKind kind, const QString &text) {
    showStateSnack(this, kind, text);
}

// Gives null for a key without a row, such as one the catalogue does not hold.
QCheckBox *RoleEditorPage::switchFor(const QString &key) const {
    return _switches.value(key, nullptr);
}

// A section that was never built, because the catalogue has none of its keys, counts as not
// locked.
bool RoleEditorPage::sectionLocked(const QString &sectionId) const {
    for (const auto &section : _sectionViews) {
        if (section.id == sectionId) {
            return section.locked;
        }
    }
    return false;
}

QWidget *RoleEditorPage::sectionWidget(const QString &sectionId) const {
    for (const auto &section : _sectionViews) {
        if (section.id == sectionId) {
            return section.frame;
        }
    }
    return nullptr;
}

// Throws away the section widgets and makes new ones. The views and both maps hold plain pointers
// into those widgets, so they have to be cleared in the same step or refresh() would reach into
// discarded rows.
void RoleEditorPage::buildSections() {
    page_scaffold::discardItems(_sections);
    _sectionViews.clear();
    _switches.clear();
    _rowIcons.clear();
    // One more than the fixed sections, for the additional one that may follow them.
    _sectionViews.reserve(rights::roleKeySections().size() + 1);
    for (const auto &section : rights::roleKeySections()) {
        addSection(section.id, roleText(section.titleKey.toLatin1().constData()), section.icon, section.keys);
    }
    // Catalogue keys that belong in no fixed section are collected here, so that they can still be
    // switched.
    const QStringList additional = _state->additionalKeys();
    if (!additional.isEmpty()) {
        addSection(QStringLiteral("additional"), roleText("rolesSectionAdditional"), QStringLiteral("extension"),
                   additional);
    }
}

// Builds the card of one section from the keys the catalogue really holds. A section left without
// keys gets neither a card nor a view, which is why lookups by id can come back empty.
void RoleEditorPage::addSection(const QString &id, const QString &title, const QString &icon, const QStringList &keys) {
    const QStringList kept = _state->keptKeys(keys);
    if (kept.isEmpty()) {
        return;
    }
    SectionView view;
    view.id = id;
    view.keys = kept;
    // The general section is the exception in two places: it gets no bulk buttons here, and
    // refresh() does not lock it when admin is selected.
    view.general = id == QLatin1String("general");
    auto *frame = page_scaffold::glassCard(QStringLiteral("role_section_") + id);
    view.frame = frame;
    auto *column = widgets::newLayout<QVBoxLayout>(frame, {14, 12, 14, 8}, 4);
    auto *head = new QHBoxLayout;
    auto *iconLabel = new QLabel(frame);
    iconLabel->setPixmap(widgets::iconPixmap(icon, kNavy, 22));
    head->addWidget(iconLabel);
    head->addWidget(office::officeLabel(title, "ink-16-bold", QStringLiteral("role_section_title")), 1);
    // Both buttons are created together or not at all, so refresh() need test only one of them.
    // With a single key they would do no more than its own switch.
    if (!view.general && kept.size() > 1) {
        view.all = new QPushButton(roleText("rolesBulkAll"), frame);
        view.all->setObjectName(QStringLiteral("role_section_all"));
        view.all->setAccessibleName(roleText("rolesBulkAllName").arg(title));
        auto *bar = new QLabel(QStringLiteral("|"), frame);
        office::setOfficeText(bar, "faint");
        view.none = new QPushButton(roleText("rolesBulkNone"), frame);
        view.none->setObjectName(QStringLiteral("role_section_none"));
        view.none->setAccessibleName(roleText("rolesBulkNoneName").arg(title));
        head->addWidget(view.all);
        head->addWidget(bar);
        head->addWidget(view.none);
        // The handlers keep their own copy of the keys, as the local list ends with this call.
        connect(view.all, &QPushButton::clicked, this, [this, kept] { _state->setCategorySelection(kept, true); });
        connect(view.none, &QPushButton::clicked, this, [this, kept] { _state->setCategorySelection(kept, false); });
    }
    column->addLayout(head);
    for (int i = 0; i < kept.size(); ++i) {
        if (const auto permission = _state->permissionFor(kept[i])) {
            // The last row goes without a divider: with three keys, lines follow the rows at 0 and
            // 1 but not the one at 2.
            column->addWidget(buildRow(kept[i], *permission, i == kept.size() - 1, view));
        }
    }
    // Installed at full opacity from the start, because refresh() fetches this effect from the
    // frame and animates it when the section is locked or released. The frame takes ownership of
    // it.
    auto *effect = new QGraphicsOpacityEffect(frame);
    effect->setOpacity(1.0);
    frame->setGraphicsEffect(effect);
    _sections->addWidget(frame);
    _sectionViews.push_back(view);
}

// Builds the row for one permission and registers its switch and icon under the key. Neither shows
// the selection yet; refresh() sets both right after the sections are built.
QWidget *RoleEditorPage::buildRow(const QString &key, const Permission &permission, bool last, SectionView &) {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("role_permission_") + key);
    auto *column = widgets::newLayout<QVBoxLayout>(row, {0, 6, 0, 0}, 6);
    auto *line = new QHBoxLayout;
    auto *icon = new QLabel(row);
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    _rowIcons.insert(key, icon);
    line->addWidget(icon);
    const bool english = widgets::KitEnvironment::isEnglish();
    const QString name = RolePermissionCatalog::displayName(permission, english);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLabel = office::officeLabel(name, "ink-14-semibold", QStringLiteral("role_permission_name"));
    texts->addWidget(nameLabel);
    const QString description = RolePermissionCatalog::displayDescription(permission, english).trimmed();
    if (!description.isEmpty()) {
        texts->addWidget(office::officeLabel(description, "muted-12", QStringLiteral("role_permission_description")));
    }
    line->addLayout(texts, 1);
    auto *toggle = new widgets::SwitchToggle(QColor(theme::AppColors::brand), row);
    toggle->setObjectName(QStringLiteral("role_permission_switch_") + key);
    toggle->setAccessibleName(name);
    // Ties the visible label to the switch as well, beside the accessible name set above.
    nameLabel->setBuddy(toggle);
    line->addWidget(toggle);
    column->addLayout(line);
    if (!last) {
        auto *divider = new QFrame(row);
        divider->setFixedHeight(1);
        divider->setObjectName(QStringLiteral("role_permission_divider"));
        column->addWidget(divider);
    }
    _switches.insert(key, toggle);
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
        // refresh() also changes the switches, and that emits the same signal. Without this test a
        // redraw would count as a click and could even bring up the admin question.
        if (_updating) {
            return;
        }
        // The switch has already moved at this point. If the admin question is refused, the state
        // emits changed() and refresh() puts it back.
        fireAndForget(_state->togglePermission(key, on), QStringLiteral("RoleEditor"), QStringLiteral("toggle"));
    });
    return row;
}

// Brings the page in line with the state and runs on every change, also on each letter typed. It
// therefore touches text, rows and animations only where something differs or where setting the
// same value again does no harm.
void RoleEditorPage::refresh() {
    QStringList catalogueKeys;
    for (const Permission &permission : _state->catalogue()) {
        catalogueKeys.push_back(permission.key);
    }
    // Sections are rebuilt only when the list of keys, including its order, has changed or none
    // exist yet. Doing so on every call would replace the switch the user has just pressed.
    if (catalogueKeys != _builtCatalogueKeys || _sectionViews.empty()) {
        _builtCatalogueKeys = catalogueKeys;
        buildSections();
    }
    _updating = true;
    // Setting the text moves the cursor to the end, so it is left alone while it already matches.
    // During typing it does, because the state took its value from this field.
    if (_name->text() != _state->name()) {
        _name->setText(_state->name());
    }
    if (_description->toPlainText() != _state->description()) {
        _description->setPlainText(_state->description());
    }
    const bool admin = _state->selection().adminSelected();
    for (auto &section : _sectionViews) {
        // With admin selected the other sections are locked: their switches keep showing the
        // selection but cannot be changed, and only the general section stays open.
        const bool locked = admin && !section.general;
        if (section.all) {
            section.all->setEnabled(!locked);
            section.none->setEnabled(!locked);
        }
        // Fades only when the lock changes; otherwise each typed letter would start another
        // animation. No start value is given, so the fade begins at the opacity the frame has at
        // that moment.
        if (locked != section.locked) {
            section.locked = locked;
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(section.frame->graphicsEffect());
            // The frame is the parent, so a fade still running when the sections are rebuilt goes
            // away with its frame.
            auto *fade = new QPropertyAnimation(effect, "opacity", section.frame);
            fade->setDuration(widgets::KitEnvironment::duration(250));
            fade->setEndValue(locked ? 0.5 : 1.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
        for (const QString &key : section.keys) {
            const bool selected = _state->selection().contains(key);
            if (QCheckBox *toggle = _switches.value(key)) {
                toggle->setChecked(selected);
                toggle->setEnabled(!locked);
            }
            if (QLabel *icon = _rowIcons.value(key)) {
                // An icon is lit only if its key is selected and its section is open. With admin
                // on, a selected key in a locked section keeps its switch on but its icon is dim.
                const bool lit = selected && !locked;
                icon->setPixmap(widgets::iconPixmap(rights::roleKeyIcon(key), lit ? kNavy : kMuted, 20));
                office::setOfficeText(icon, lit ? "roles-icon-lit" : "roles-icon-dim");
            }
        }
    }
    // From here the switches report to the state again, so every setChecked() has to stay above
    // this line.
    _updating = false;
    _incomplete->setVisible(!_state->catalogueComplete());
    // An incomplete catalogue does not disable the button. The press reaches save(), which refuses
    // and tells the user why; only a blank name or a running save blocks it here.
    _save->setEnabled(!_state->saving() && _state->canSave());
    _save->setText(_state->saving() ? QStringLiteral("…") : roleText("rolesSave"));
    if (auto *boundary = qobject_cast<DataRefreshBoundary *>(_boundary)) {
        // With edits on the page a notice offers the reload instead of running it.
        boundary->setDeferAutomaticReload(_state->hasUnsavedChanges());
    }
}

} // namespace quorvel::roles
