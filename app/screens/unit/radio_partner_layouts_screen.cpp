/*
 * Draws an organisation's radio partner layouts as cards inside a UnitListPage frame and turns
 * clicks into calls on RadioPartnerLayoutsState. The state's changes come back to rebuild(), which
 * hands the page the status values and rebuildList() as the builder of the cards. Cards and menus
 * keep layout ids, not layouts, since the list may be replaced while they are on screen. Edits go
 * through a pushed wizard, whose saved signal triggers a reload. The constructor has to keep its
 * order: state, page, connections, first rebuild, and start() last.
 */
#include "screens/unit/radio_partner_layouts_screen.h"

#include "screens/unit/radio_partner_layout_wizard.h"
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

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString kLayoutsScreenTag = QStringLiteral("RadioPartnerLayouts");
const QColor kLayoutsNavy(theme::AppColors::brand);
const QColor kLayoutsGreen(theme::AppColors::success);
const QColor kLayoutsOrange(theme::AppColors::queued);

// A label's look is one of the sheet's QLabel[layoutsText="…"] rules.
QLabel *layoutsLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "layoutsText", look, parent, objectName);
}

// A task that finishes at once. The page's refresh handler needs one for its other branch, so that
// it can stay a plain lambda returning a task: were it a coroutine itself, its captured pointer
// would live in the closure and not in the coroutine frame.
QCoro::Task<void> layoutsNoReload() {
    co_return;
}

} // namespace

RadioPartnerLayoutsScreen::RadioPartnerLayoutsScreen(UnitsEnvironment &env, QString organizationId,
                                                     std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("radioPartnerLayoutsScreen"));
    // Read before memberId is moved into the state below; an empty id counts as none.
    const bool drawerAllowed = memberId.has_value() && !memberId->isEmpty();
    // The screen passes itself twice: as the prompts object that asks about deletions, and as the
    // QObject parent that deletes the state.
    _state = new RadioPartnerLayoutsState(env, *this, organizationId, std::move(memberId), this);

    UnitListPage::Config frame;
    frame.namePrefix = QStringLiteral("layouts");
    frame.title = widgets::kitText("layoutsTitle");
    frame.deniedText = widgets::kitText("unitsPermissionLost");
    frame.withDrawer = _env.offersDrawer() && drawerAllowed;
    frame.onBack = [this] { _env.close(this); };
    frame.onOptions = [this](QWidget *anchor) { openOptionsMenu(anchor); };
    frame.onDrawer = [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId(), true); };
    frame.onRetry = [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); };
    frame.organizationId = organizationId;
    frame.areas = {DataRefreshArea::stadium};
    // Weak pointer, as the refresh may come when the state is gone. The reload is quiet, and
    // without the right to manage nothing is read.
    frame.onRefresh = [state = QPointer<RadioPartnerLayoutsState>(_state)]() -> QCoro::Task<void> {
        return state && state->mayManage() ? state->loadLayouts(false) : layoutsNoReload();
    };
    _page = std::make_unique<UnitListPage>(this, std::move(frame));

    // Above the cards: the header card with the count of the five.
    QWidget *listPage = _page->listPage();
    auto *header = new QFrame(listPage);
    header->setObjectName(QStringLiteral("layoutsHeaderCard"));
    auto *headerColumn = new QVBoxLayout(header);
    auto *headingRow = new QHBoxLayout;
    auto *glyph = new QLabel(header);
    glyph->setPixmap(widgets::icon(QStringLiteral("dashboard"), kLayoutsNavy, 28).pixmap(28, 28));
    headingRow->addWidget(glyph);
    auto *headingTexts = new QVBoxLayout;
    headingTexts->addWidget(layoutsLabel(widgets::kitText("layoutsTitle"), "title", header));
    headingTexts->addWidget(layoutsLabel(widgets::kitText("layoutsSubtitle"), "subtitle", header));
    headingRow->addLayout(headingTexts, 1);
    headerColumn->addLayout(headingRow);
    _count = layoutsLabel(QString(), "count", header, QStringLiteral("layoutsCount"));
    headerColumn->addWidget(_count);
    _bar = new QProgressBar(header);
    _bar->setRange(0, kMaxRadioPartnerLayouts);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(8);
    _bar->setAccessibleName(widgets::kitText("layoutsTitle"));
    headerColumn->addWidget(_bar);
    _add = widgets::primaryButton(widgets::kitText("unitsAdd"), kLayoutsNavy, QStringLiteral("layoutsAdd"), header);
    _add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
    connect(_add, &QPushButton::clicked, this, [this] { createNewLayout(); });
    headerColumn->addWidget(_add);
    _page->addAboveList(header);

    // Connected before start(), because without a member id the first check can finish, and emit
    // changed, before start() returns.
    followUnitListState(this, _state, [this] { rebuild(); });
    connect(_state, &RadioPartnerLayoutsState::info, this,
            [this](const QString &message) { widgets::CustomSnackBar::showInfo(this, message); });
    rebuild();
    _state->start();
}

// Defined here because the header only declares UnitListPage, and unique_ptr needs the whole type
// to delete it. The state is no member to free: as a child object it goes with the QWidget base,
// after the page.
RadioPartnerLayoutsScreen::~RadioPartnerLayoutsScreen() = default;

void RadioPartnerLayoutsScreen::rebuild() {
    // The values go by position: checking, may manage, loading, load error. Swapped flags would
    // still compile.
    _page->show({_state->checkingPermission(), _state->mayManage(), _state->loading(), _state->loadError()},
                [this] { rebuildList(); });
}

// Rebuilds everything from the state rather than patching single cards. The count, bar and add
// button come first, since they also apply to the empty list, which returns early.
void RadioPartnerLayoutsScreen::rebuildList() {
    const int count = int(_state->layouts().size());
    _count->setText(widgets::kitText("layoutsCount").arg(count).arg(kMaxRadioPartnerLayouts));
    // QProgressBar ignores a value beyond its range, so an overfull list is clamped: 6 layouts
    // read as 6 in the label but set the bar to 5, its full width.
    _bar->setValue(std::min(count, kMaxRadioPartnerLayouts));
    _add->setEnabled(_state->mayAdd());
    _page->clearList();
    QWidget *host = _page->listHost();
    QVBoxLayout *cards = _page->listColumn();
    if (_state->layouts().empty()) {
        cards->addWidget(unitListEmpty(
            QStringLiteral("folder_open"), widgets::kitText("layoutsEmptyTitle"), widgets::kitText("layoutsEmptyHint"),
            QStringLiteral("layoutsEmpty"), widgets::kitText("unitsAdd"), QStringLiteral("layoutsEmptyAdd"),
            [this] { createNewLayout(); }, host));
        return;
    }
    const SortedLayouts sorted = sortLayoutsForCards(_state->layouts());
    for (const RadioPartnerLayout &layout : sorted.typed) {
        cards->addWidget(buildCard(layout, host));
    }
    // The line only separates: with one group empty there is nothing to part, so a list of three
    // untyped layouts shows three cards and no line.
    if (!sorted.typed.empty() && !sorted.untyped.empty()) {
        auto *divider = new QFrame(host);
        divider->setObjectName(QStringLiteral("layoutsDivider"));
        divider->setFrameShape(QFrame::HLine);
        cards->addWidget(divider);
    }
    for (const RadioPartnerLayout &layout : sorted.untyped) {
        cards->addWidget(buildCard(layout, host));
    }
}

QWidget *RadioPartnerLayoutsScreen::buildCard(const RadioPartnerLayout &layout, QWidget *parent) {
    auto *card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("layoutCard_") + layout.id);
    card->setAccessibleName(layout.name);
    card->setCursor(Qt::PointingHandCursor);
    // QPushButton takes its size hint from its own text and icon, not from a layout placed in it,
    // so the height is set by hand. The 44 px glyph with 10 px above and below needs 64.
    card->setMinimumHeight(72);
    // The kind picks the card's edge, its glyph's ground and its badge in the sheet.
    QString kind = QStringLiteral("plain");
    QString glyphName = QStringLiteral("dashboard");
    QColor glyphColour = kLayoutsNavy;
    QString badge;
    // The first match wins; a layout matching none stays plain, with the dashboard glyph and no
    // badge.
    if (layout.isHome()) {
        kind = QStringLiteral("home");
        glyphName = QStringLiteral("stadium");
        glyphColour = kLayoutsGreen;
        badge = widgets::kitText("layoutsHomeGame");
    } else if (layout.isAway()) {
        kind = QStringLiteral("away");
        glyphName = QStringLiteral("flight_takeoff");
        glyphColour = kLayoutsOrange;
        badge = widgets::kitText("layoutsAwayGame");
    } else if (layout.isDefault()) {
        // A default layout gets its own neutral badge, not the away game's.
        kind = QStringLiteral("default");
        badge = widgets::kitText("layoutsDefaultBadge");
    }
    card->setProperty("layoutKind", kind);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 10, 8, 10});
    auto *glyph = new QLabel(card);
    glyph->setFixedSize(44, 44);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setProperty("layoutGlyph", kind);
    glyph->setPixmap(widgets::icon(glyphName, glyphColour, 26).pixmap(26, 26));
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->addWidget(layoutsLabel(layout.name, "name", card, QStringLiteral("layoutName")));
    if (!badge.isEmpty()) {
        QLabel *badgeLabel = layoutsLabel(badge, "badge", card, QStringLiteral("layoutBadge"));
        badgeLabel->setProperty("layoutBadge", kind);
        texts->addWidget(badgeLabel);
    }
    row->addLayout(texts, 1);
    QToolButton *menu = widgets::cardMenuButton(QStringLiteral("layoutMenu_") + layout.id,
                                                widgets::kitText("unitsCardMenu").arg(layout.name), card);
    // Copied for the handlers, which run long after rebuildList() has dropped its sorted copies of
    // the layouts.
    const QString layoutId = layout.id;
    connect(menu, &QToolButton::clicked, this, [this, layoutId, menu] { openCardMenu(layoutId, menu); });
    row->addWidget(menu);
    connect(card, &QPushButton::clicked, this, [this, layoutId] { openEditor(layoutId); });
    return card;
}

// Offers just the type changes that would alter something: the home layout gets away, default and
// remove, while an untyped one gets the three types and no remove.
void RadioPartnerLayoutsScreen::openCardMenu(const QString &layoutId, QWidget *anchor) {
    const std::optional<RadioPartnerLayout> layout = _state->layoutById(layoutId);
    if (!layout) {
        return;
    }
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("layoutCardMenuList"));
    // Shared by the four type entries. Each action holds its own copy with the id, because it may
    // fire after this function has returned. The state reloads the list itself after the change.
    const auto setType = [this, layoutId](std::optional<QString> type) {
        fireAndForget(_state->setLayoutType(layoutId, std::move(type)), kLayoutsScreenTag, QStringLiteral("type"));
    };
    menu->addAction(widgets::icon(QStringLiteral("edit"), kLayoutsNavy, 20), widgets::kitText("unitsEdit"), this,
                    [this, layoutId] { openEditor(layoutId); });
    if (!layout->isHome()) {
        menu->addAction(widgets::icon(QStringLiteral("stadium"), kLayoutsGreen, 20), widgets::kitText("layoutsSetHome"),
                        this, [setType] { setType(QStringLiteral("home")); });
    }
    if (!layout->isAway()) {
        menu->addAction(widgets::icon(QStringLiteral("flight_takeoff"), kLayoutsOrange, 20),
                        widgets::kitText("layoutsSetAway"), this, [setType] { setType(QStringLiteral("away")); });
    }
    if (!layout->isDefault()) {
        menu->addAction(widgets::icon(QStringLiteral("dashboard"), kLayoutsNavy, 20),
                        widgets::kitText("layoutsSetDefault"), this, [setType] { setType(QStringLiteral("default")); });
    }
    // Asks for a type as such, so that a type other than the three above can be removed too.
    if (layout->layoutType) {
        menu->addAction(widgets::icon(QStringLiteral("label_off"), kLayoutsNavy, 20),
                        widgets::kitText("layoutsRemoveType"), this, [setType] { setType(std::nullopt); });
    }
    menu->addSeparator();
    menu->addAction(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::danger), 20),
                    widgets::kitText("unitsDelete"), this, [this, layoutId] {
                        fireAndForget(_state->confirmAndDelete(layoutId), kLayoutsScreenTag, QStringLiteral("delete"));
                    });
    widgets::popupBelow(menu, anchor);
}

void RadioPartnerLayoutsScreen::openOptionsMenu(QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("layoutsOptionsMenu"));
    // The menu is built anew on each opening, so the add entry appears only while there is room.
    if (_state->mayAdd()) {
        menu->addAction(widgets::icon(QStringLiteral("add"), kLayoutsNavy, 20), widgets::kitText("unitsAdd"), this,
                        [this] { createNewLayout(); });
    }
    menu->addAction(widgets::icon(QStringLiteral("refresh"), kLayoutsNavy, 20), widgets::kitText("unitsReload"), this,
                    [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    widgets::popupBelow(menu, anchor);
}

// Reached from the header button, the empty list and the options menu. The check made on opening
// the menu can be out of date when its entry is chosen, as the poll may have filled the list, so
// the limit is tested again here: with 4 layouts the wizard opens, with 5 a message.
void RadioPartnerLayoutsScreen::createNewLayout() {
    if (!_state->mayAdd()) {
        widgets::CustomSnackBar::showError(this, widgets::kitText("layoutsMaximum"));
        return;
    }
    // No layout given means a new one. The wizard gets no parent here and is handed to
    // _env.push().
    auto *wizard = new RadioPartnerLayoutWizard(_env, _state->organizationId(), std::nullopt);
    connect(wizard, &RadioPartnerLayoutWizard::saved, this,
            [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    _env.push(this, wizard);
}

void RadioPartnerLayoutsScreen::openEditor(const QString &layoutId) {
    const std::optional<RadioPartnerLayout> layout = _state->layoutById(layoutId);
    // An id that a reload has since dropped from the list opens nothing.
    if (!layout) {
        return;
    }
    auto *wizard = new RadioPartnerLayoutWizard(_env, _state->organizationId(), *layout);
    connect(wizard, &RadioPartnerLayoutWizard::saved, this,
            [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    _env.push(this, wizard);
}

// Called by the state's confirmAndDelete(), which goes on to delete only if the task yields true.
// The name in the message is the one the layout had when the question was asked.
QCoro::Task<bool> RadioPartnerLayoutsScreen::confirmDeletion(RadioPartnerLayout layout) {
    return confirmUnitListDelete(this, widgets::kitText("layoutsDeleteTitle"),
                                 widgets::kitText("layoutsDeleteMessage").arg(layout.name));
}

} // namespace quorvel
