/*
 * Builds the game workspace screen and keeps it in step with its state object. Three stacked pages
 * exist from the start, for loading, refused access and the workspace itself, and each change of
 * the state runs one refresh that picks the page and updates header, tabs, conflicts and summary.
 * User input goes the other way: tab bar, menu and selector call the state, whose signals lead
 * back to the refresh. Tab pages are built from keys describing what they draw and are replaced
 * only when their key changes. Coroutines that wait for another page hold the screen by a guarded
 * pointer, because it may be gone when they resume.
 */
#include "screens/game_unified/game_unified_screen.h"

#include "screens/core/delete_question.h"
#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/core/state_snack.h"
#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_game_data_tab.h"
#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_overview_cards.h"
#include "screens/game_unified/game_unified_protocol_dialogs.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_protocol_tab.h"
#include "screens/game_unified/game_unified_settings_state.h"
#include "screens/game_unified/game_unified_settings_tab.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "screens/game_unified/game_unified_tasks_tab.h"
#include "screens/game_unified/game_unified_units_tab.h"
#include "screens/gameday/game_screen_pages.h"
#include "screens/gameday/gameday_management_sheet.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/media/game_unified_photo_tab.h"
#include "screens/stadium/stadium_map_editor_screen.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/centred_row.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/inline_sync_conflict_card.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/question_options.h"
#include "widgets/styled_box.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace quorvel {

namespace workspace_screen {

const QColor kGameUnifiedNavy(theme::AppColors::brand);
const QString kScreenTag = QStringLiteral("GameUnified");

QString tx(const char *key) {
    return widgets::kitText(key);
}

QToolButton *headerIconButton(const QString &name, const QString &label, QString icon, QWidget *parent) {
    return gameIconButton(name, label, widgets::icon(icon, Qt::white, 24), {24, 40}, parent);
}

// The kick-off time cut to hour and minute ("18:30:00" shows "18:30"); a time without a colon as is.
QString formatTimeHHMM(const QString &time) {
    // An empty time splits into one empty part and comes back empty, which headerSubtitle relies
    // on to leave the time out.
    const QStringList parts = time.split(QLatin1Char(':'));
    return parts.size() < 2 ? time : parts[0] + QLatin1Char(':') + parts[1];
}

// Every item the workspace menu can offer, in one row each, so that its label, icon and tint are
// looked up in one place. A null label key marks the one label put together from two words.
struct WorkspaceMenuItem {
    const char *key;
    const char *textKey;
    QString icon;
    QRgb tint;
};

// The keys must match those chooseMenuItem acts on: a new item needs a row here for its looks and
// a branch there for its effect.
const WorkspaceMenuItem kWorkspaceMenuItems[] = {
    {"reload", "workspaceMenuReload", QStringLiteral("refresh"), theme::AppColors::brand},
    {"radio_protocol", "workspaceMenuRadioProtocol", QStringLiteral("mic_none"), theme::AppColors::brand},
    {"clear_protocol", "workspaceMenuClearProtocol", QStringLiteral("delete_outline"), theme::AppColors::queued},
    {"clear_todos", "workspaceMenuClearTodos", QStringLiteral("delete_outline"), theme::AppColors::queued},
    {"open_gameday", "workspaceMenuOpenGameday", QStringLiteral("chevron_right"), theme::AppColors::brand},
    {"load_layout", "workspaceMenuLoadLayout", QStringLiteral("folder_open"), theme::AppColors::brand},
    {"manage_units", "workspaceMenuManageUnits", QStringLiteral("settings"), theme::AppColors::brand},
    {"open_stadium_settings", nullptr, QStringLiteral("emoji_events"), theme::AppColors::brand},
    {"export_pdf", "workspaceMenuExportPdf", QStringLiteral("description"), theme::AppColors::success},
};

// Returns null for an unknown key; the callers then fall back to a general icon, the brand colour
// or an empty text.
const WorkspaceMenuItem *workspaceMenuItem(const QString &key) {
    for (const WorkspaceMenuItem &item : kWorkspaceMenuItems) {
        if (key == QLatin1String(item.key)) {
            return &item;
        }
    }
    return nullptr;
}

QString menuIcon(const QString &key) {
    const WorkspaceMenuItem *item = workspaceMenuItem(key);
    return item ? item->icon : QStringLiteral("description");
}

// The tint is a plain QRgb, and QColor built from one ignores its alpha, so icons are drawn
// opaque.
QColor menuIconColor(const QString &key) {
    const WorkspaceMenuItem *item = workspaceMenuItem(key);
    return item ? QColor(item->tint) : kGameUnifiedNavy;
}

// One row of the layout picker: a tile by type, the name and, for a typed layout, its badge.
QWidget *buildLayoutPickerItem(const RadioPartnerLayout &layout) {
    // The row is made without a parent, so whoever calls the builder has to take it over.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("layout_picker_item_") + layout.id);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {4, 4, 4, 4}, 12);
    auto *tile = new QLabel(row);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setObjectName(QStringLiteral("layout_picker_tile"));
    const QString icon = layout.isHome()   ? QStringLiteral("emoji_events")
                         : layout.isAway() ? QStringLiteral("sync_alt")
                                           : QStringLiteral("folder_open");
    tile->setPixmap(widgets::iconPixmap(icon, kGameUnifiedNavy, 22));
    line->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(row);
    name->setObjectName(QStringLiteral("layout_picker_name"));
    // The name is cut in the font the sheet gives it.
    name->ensurePolished();
    name->setText(name->fontMetrics().elidedText(layout.name, Qt::ElideRight, 320));
    texts->addWidget(name);
    // A layout without a type shows only its name; with a type, the badge says home game or else
    // away game.
    if (layout.layoutType) {
        auto *badge = new QLabel(layout.isHome() ? tx("workspaceLayoutHomeGame") : tx("workspaceLayoutAwayGame"), row);
        badge->setObjectName(QStringLiteral("layout_picker_badge"));
        texts->addWidget(badge, 0, Qt::AlignLeft);
    }
    line->addLayout(texts, 1);
    return row;
}

// The workspace menu's questions over the screen: the clearing question, the layout picker and
// the question before a layout is loaded.
class MenuPrompts final : public GameUnifiedMenuPrompts {
public:
    explicit MenuPrompts(QWidget *screen) : _screen(screen) {}

    QCoro::Task<bool> confirmClear(QString title, QString message) override {
        return widgets::AppConfirmDialog::show(_screen, title, message,
                                               destructiveDeleteOptions(tx("wsClearConfirm"), tx("wsTasksCancel")));
    }
    QCoro::Task<std::optional<RadioPartnerLayout>> pickLayout(QList<RadioPartnerLayout> layouts) override {
        std::function<QWidget *(const RadioPartnerLayout &)> builder = buildLayoutPickerItem;
        return widgets::AppPickerSheet::show<RadioPartnerLayout>(
            _screen, builder, layouts, tx("workspaceMenuLoadLayout"), QStringLiteral("folder_open"));
    }
    QCoro::Task<bool> confirmLayout() override {
        return widgets::AppConfirmDialog::show(
            _screen, tx("workspaceLayoutConfirmTitle"), tx("workspaceLayoutConfirmMessage"),
            widgets::questionOptions(tx("workspaceLayoutConfirm"), tx("workspaceLayoutCancel"),
                                     QStringLiteral("folder_open")));
    }

private:
    // Not owned. The screen owns these prompts and withdraws them from the menu state in its
    // destructor, so the pointer is valid for as long as the state can use them.
    QWidget *_screen;
};

} // namespace workspace_screen

using namespace workspace_screen;

GameUnifiedScreen::GameUnifiedScreen(GameUnifiedEnvironment &env, Services services, Game game,
                                     std::optional<QString> memberId, int preferredTabKey, QWidget *parent)
    : QWidget(parent), _env(env), _envAlive(&env), _services(std::move(services)),
      _state(new GameUnifiedScreenState(env, std::move(game), std::move(memberId), preferredTabKey, this)) {
    setObjectName(QStringLiteral("gameUnifiedScreen"));
    // The widgets must exist before changed is connected, since refresh writes to the title, the
    // page stack and the tab bar without checking them.
    build();
    _state->setRouteIsCurrent([this] { return routeIsCurrent(); });
    connect(_state, &GameUnifiedScreenState::changed, this, &GameUnifiedScreen::refresh);
    // Typing in the game form only touches the summary card; a full refresh is left to changes of
    // the state.
    connect(&_state->gameData(), &GameUnifiedGameDataState::formEdited, this, &GameUnifiedScreen::refreshSummary);
    connect(_state, &GameUnifiedScreenState::unauthorized, this,
            // On the window: the screen may close right after, and the reason stays readable.
            [this](const QString &message) { widgets::UnauthorizedDialog::show(window(), message); });
    connect(_state, &GameUnifiedScreenState::closeScreen, this, &GameUnifiedScreen::closeWorkspace);
    connect(_state, &GameUnifiedScreenState::snack, this,
            [this](GameUnifiedScreenState::SnackKind kind, const QString &text) { showStateSnack(this, kind, text); });
    // The workspace's own sheets: a timer and a score board, buttons without icons, a note on what
    // a chosen time recalculates, and a refused time said as information.
    ManagementSheetDialogs::SheetLook look;
    look.customTimeIcon = QStringLiteral("timer");
    look.customTimeSetIcon.reset();
    look.customTimeNoteKey = "wsCustomTimeMarkersNote";
    look.customTimeChecksAsInfo = true;
    look.endIcon = QStringLiteral("scoreboard");
    look.endFinishIcon.reset();
    _dialogs = std::make_unique<ManagementSheetDialogs>(this, std::function<bool(const Game &)>(), look);
    // The state gets plain pointers to the three dialog objects while the screen keeps ownership.
    // They are set before start(), so work begun there already finds them.
    _state->settings().setDialogs(_dialogs.get());
    _protocolDialogs = std::make_unique<GameUnifiedProtocolDialogs>(this);
    _state->protocol().setPrompts(_protocolDialogs.get());
    _menuPrompts = std::make_unique<MenuPrompts>(this);
    _state->menu().setPrompts(_menuPrompts.get());
    // Started last, when signals and prompts are connected, so that no change it reports is
    // missed. The refresh after it draws the first picture without waiting for a signal.
    _state->start();
    refresh();
}

// The dialog objects are members and are destroyed before QWidget deletes the screen's children,
// the state among them. Closing the state and taking the pointers back first keeps it from
// reaching dialogs that no longer exist.
GameUnifiedScreen::~GameUnifiedScreen() {
    _state->close();
    _state->settings().setDialogs(nullptr);
    _state->protocol().setPrompts(nullptr);
    _state->menu().setPrompts(nullptr);
}

// Takes the guarded pointer by value, so the coroutine frame has its own copy. It turns null if
// the screen is destroyed during the wait and is therefore tested again afterwards.
QCoro::Task<void> GameUnifiedScreen::editCompetitions(QPointer<GameUnifiedScreen> self) {
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page =
        nav::open(self, CompetitionsRoute{self->_state->current().organizationId, self->_state->memberIdArgument()});
    // Without an opened page there is no closing to wait for, and nothing can have been edited.
    if (!page) {
        co_return;
    }
    auto closing = widgets::pageClosed(page);
    co_await closing;
    // The competitions are read again once their management closes.
    if (self) {
        fireAndForget(self->_state->loadCompetitions(), kScreenTag, QStringLiteral("competitions reload"));
    }
}

// The task ends when the guest access page closes. The screen is not touched after the wait, so it
// needs no second test of self.
QCoro::Task<void> GameUnifiedScreen::waitForGuestAccess(QPointer<GameUnifiedScreen> self) {
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page = nav::open(
        self, GameGuestAccessRoute{.game = self->_state->current(), .withDrawer = self->_services.drawer.has_value()});
    auto closing = widgets::pageClosed(page);
    co_await closing;
}

QWidget *GameUnifiedScreen::buildGameDataTab(QWidget *parent) {
    GameUnifiedGameDataTab::Actions actions;
    QPointer<GameUnifiedScreen> self(this);
    actions.editCompetitions = [self] {
        fireAndForget(editCompetitions(self), kScreenTag, QStringLiteral("competitions"));
    };
    // Narrow or wide is fixed when the tab is built. pageInputs holds the same comparison, so
    // going from 719 to 720 pixels builds the tab again; the two limits must stay equal.
    return new GameUnifiedGameDataTab(*_state, width() < 720, std::move(actions), parent);
}

QWidget *GameUnifiedScreen::buildSettingsTab(QWidget *parent) {
    GameUnifiedSettingsTab::Actions actions;
    QPointer<GameUnifiedScreen> self(this);
    actions.openInviteCodes = [self]() { return waitForGuestAccess(self); };
    // The selector must already exist here; buildPage creates it above the tab before calling this
    // method.
    return new GameUnifiedSettingsTab(*_state, _settingsSelector, std::move(actions), parent);
}

QWidget *GameUnifiedScreen::buildUnitsTab(QWidget *parent) {
    GameUnifiedUnitsTab::Actions actions;
    QPointer<GameUnifiedScreen> self(this);
    // The lambda returns the task and does not await it, so it is no coroutine itself and self is
    // copied into the frame of openPositioning.
    actions.openPositioning = [self](std::vector<GameUnit> units) -> QCoro::Task<bool> {
        return openPositioning(self, std::move(units));
    };
    return new GameUnifiedUnitsTab(*_state, std::move(actions), parent);
}

// Yields true only if the positioning page reported a save before it closed; a missing screen, a
// page that did not open and a page closed without saving all yield false.
QCoro::Task<bool> GameUnifiedScreen::openPositioning(QPointer<GameUnifiedScreen> self, std::vector<GameUnit> units) {
    if (!self) {
        co_return false;
    }
    // The flag is shared between this coroutine and the page's callback, so it stays valid
    // whichever of the two ends first.
    auto saved = std::make_shared<bool>(false);
    QPointer<QWidget> page = nav::open(self, GameUnitPositioningRoute{.game = self->_state->current(),
                                                                      .units = std::move(units),
                                                                      .onSaved = [saved] { *saved = true; }});
    if (!page) {
        co_return false;
    }
    auto closing = widgets::pageClosed(page);
    co_await closing;
    co_return *saved;
}

bool GameUnifiedScreen::routeIsCurrent() const {
    return gameScreenRouteIsCurrent(*this);
}

// The three pages are built once and kept; refresh only chooses which one is in front.
void GameUnifiedScreen::build() {
    _loadingPage = buildPlainPage(true);
    _deniedPage = buildPlainPage(false);
    _workspacePage = buildWorkspace();
    _modes = stackGameScreenPages(*this, _loadingPage, _deniedPage, _workspacePage);
}

QWidget *GameUnifiedScreen::buildPlainPage(bool loading) {
    auto *page = new QWidget;
    page->setObjectName(loading ? QStringLiteral("game_unified_loading") : QStringLiteral("game_unified_no_access"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    // The equal stretches above and below keep the spinner or the text in the vertical middle.
    column->addStretch(1);
    if (loading) {
        addGameLoadingSpinner(*column, kGameUnifiedNavy, QStringLiteral("game_unified_loading_indicator"),
                              tx("workspaceLoading"), page);
    } else {
        auto *text =
            workspace_kit::label(tx("workspaceNoPermission"), QStringLiteral("game_unified_no_access_text"), page);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
    }
    column->addStretch(1);
    return page;
}

// Lays out the fixed header bar. The two labels start empty and are filled by refresh, since the
// teams and the kick-off can change while the screen is open.
QWidget *GameUnifiedScreen::buildHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("game_unified_header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(56);
    auto *row = widgets::newLayout<QHBoxLayout>(header, {8, 0, 8, 0}, 6);
    auto *back = headerIconButton(QStringLiteral("game_unified_back"), tx("workspaceBack"),
                                  QStringLiteral("arrow_back"), header);
    connect(back, &QToolButton::clicked, this, &GameUnifiedScreen::closeWorkspace);
    widgets::pressOnEscape(back);
    row->addWidget(back);
    auto *titles = widgets::newLayout<QVBoxLayout>(nullptr, {0, 0, 0, 0}, 0);
    _title = workspace_kit::label(QString(), QStringLiteral("game_unified_title"), header);
    // Title and subtitle stay on one line each, because the header's height is fixed and a wrapped
    // line would not fit.
    _title->setWordWrap(false);
    _subtitle = workspace_kit::label(QString(), QStringLiteral("game_unified_subtitle"), header);
    _subtitle->setWordWrap(false);
    titles->addStretch(1);
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    titles->addStretch(1);
    row->addLayout(titles, 1);

    _menuButton = headerIconButton(QStringLiteral("game_unified_menu"), tx("workspaceMenuButton"),
                                   QStringLiteral("more_vert"), header);
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("game_unified_menu_popup"));
    // The menu is filled each time it is about to open, so its items match the state at that
    // moment and not the one at building.
    connect(_menu, &QMenu::aboutToShow, this, &GameUnifiedScreen::fillMenu);
    _menuButton->setMenu(_menu);
    // With InstantPopup a press opens the menu at once, so the button needs no click handler of
    // its own.
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(_menuButton);
    if (_services.drawer) {
        _drawerButton = headerIconButton(QStringLiteral("game_unified_drawer"), tx("workspaceDrawerButton"),
                                         QStringLiteral("menu"), header);
        connect(_drawerButton, &QToolButton::clicked, this, &GameUnifiedScreen::openDrawer);
        row->addWidget(_drawerButton);
    }
    return header;
}

// Stacks the header, the conflict cards and the tab area. The tab area takes all the spare height,
// so conflict cards that appear shrink it and do not cover it.
QWidget *GameUnifiedScreen::buildWorkspace() {
    auto *page = new QWidget;
    auto *column = widgets::styleBox<QVBoxLayout>(page, QStringLiteral("game_unified_workspace"), {0, 0, 0, 0}, 0);
    column->addWidget(buildHeader());
    _conflicts = new QWidget(page);
    _conflicts->setObjectName(QStringLiteral("game_unified_conflicts"));
    _conflictColumn = widgets::newLayout<QVBoxLayout>(_conflicts, {12, 8, 12, 0});
    _conflicts->hide();
    column->addWidget(_conflicts);
    _pages = new QStackedWidget;
    // The bar only reports the chosen key. The state decides, and the page in front changes in the
    // refresh that follows.
    _tabBar = new GameUnifiedBottomTabBar([this](int key) { _state->switchToTabKey(key); });
    // A step moves relative to the visible tabs and stops at both ends: with five tabs, a step of
    // 1 from position 3 leads to 4, while from 4 it gives 5 and is ignored.
    auto *view = new GameUnifiedInteractionView(_pages, _tabBar, [this](int step) {
        const QList<int> &keys = _state->visibleTabKeys();
        const int target = _state->tabPosition() + step;
        if (target >= 0 && target < keys.size()) {
            _state->switchToTabKey(keys[target]);
        }
    });
    column->addWidget(view, 1);
    return page;
}

// Builds one tab page from the state as it is now. Tasks and protocol return their own widgets;
// the other tabs share a scroll area with a centred column. Whatever is read here only once has to
// be part of pageInputs too, or the page would go on showing old values.
QWidget *GameUnifiedScreen::buildPage(int key) {
    if (key == kTabTasks) {
        auto *tasks = new GameUnifiedTasksTab(*_state);
        tasks->setObjectName(QStringLiteral("game-unified-tab-%1").arg(key));
        return tasks;
    }
    if (key == kTabProtocol) {
        // The protocol tab scrolls its own list and floats its add button over it.
        return new GameUnifiedProtocolTab(*_state);
    }
    auto *scroll = widgets::plainScrollArea();
    scroll->setObjectName(QStringLiteral("game-unified-tab-%1").arg(key));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("game-unified-tab-content-%1").arg(key));
    theme::AppTheme::setRole(content, "workspaceTabContent");
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 16}, 14);
    auto *holder = new QWidget(content);
    holder->setMaximumWidth(960);
    auto *inner = widgets::newLayout<QVBoxLayout>(holder, {0, 0, 0, 0}, 14);
    if (key == kTabGame) {
        // The summary follows the form as it is typed into; refreshSummary replaces the card.
        _summaryHolder = new QWidget(holder);
        _summaryHolder->setObjectName(QStringLiteral("game_unified_summary_holder"));
        widgets::newLayout<QVBoxLayout>(_summaryHolder, {0, 0, 0, 0});
        // The new holder is empty. Without clearing the key, refreshSummary would find the inputs
        // unchanged and leave it without a card.
        _builtSummaryKey.clear();
        inner->addWidget(_summaryHolder);
        refreshSummary();
        const std::optional<TwoLegGameTieResult> &tie = _state->twoLegTie();
        // The tie card is for members who may edit the game data; pageInputs uses the same
        // condition, so gaining or losing the right builds the page again.
        if (tie && _state->rights().canEditGameData) {
            std::function<void(const Game &)> openLinked = [this](const Game &linked) {
                nav::open(this, GameWorkspaceRoute{.game = linked, .withDrawer = _services.drawer.has_value()});
            };
            inner->addWidget(workspace_overview::buildTwoLegTieCard(
                workspace_overview::twoLegTieCardTexts(_state->current(), *tie), std::move(openLinked), holder));
        }
    } else if (key == kTabSettings) {
        // Created before buildSettingsTab runs further down, which passes the selector on to the
        // tab. The starting index comes from the state, so a rebuilt page opens on the same
        // segment.
        _settingsSelector = new GameUnifiedSettingsSelector(
            _state->settingsSegment(), [this](int index) { _state->setSettingsSegment(index); }, holder);
        inner->addWidget(_settingsSelector);
    }
    bool filled = false;
    if (key == kTabGame) {
        inner->addWidget(buildGameDataTab(holder));
        filled = true;
    }
    if (key == kTabAwayStadium) {
        std::function<QWidget *(QWidget *)> makeEditor;
        // Without the map service the factory stays empty and the tab is given no way to make an
        // editor.
        if (_services.awayMaps) {
            // The organization and game ids are read when the editor is made, not when the page is
            // built.
            makeEditor = [this](QWidget *parent) {
                stadium::StadiumMapEditorScreen::Options options;
                options.organizationId = _state->current().organizationId;
                options.gameId = _state->current().id;
                options.isAwayMap = true;
                options.onOpenStadiumPositions = [this] {
                    nav::open(this, StadiumSettingsRoute{_state->current().organizationId, _state->memberIdArgument()});
                };
                return new stadium::StadiumMapEditorScreen(_services.awayMaps, std::move(options), parent);
            };
        }
        inner->addWidget(buildWorkspaceAwayStadiumTab(*_state, std::move(makeEditor), holder));
        filled = true;
    }
    if (key == kTabSettings) {
        inner->addWidget(buildSettingsTab(holder));
        filled = true;
    }
    if (key == kTabRadioPartners) {
        inner->addWidget(buildUnitsTab(holder));
        filled = true;
    }
    // Without the photo service the page is not marked as filled and falls through to the notice
    // below.
    if (key == kTabPhotos && _services.photos) {
        inner->addWidget(makeWorkspacePhotoTab(*_services.photos, *_state, holder));
        filled = true;
    }
    // What the tab itself shows arrives with its own screens; until then a labelled notice.
    if (!filled) {
        auto *notice = new QWidget(holder);
        notice->setObjectName(QStringLiteral("game_unified_page_notice_%1").arg(key));
        notice->setAttribute(Qt::WA_StyledBackground);
        theme::AppTheme::setRole(notice, "workspacePageNotice");
        auto *lines = widgets::newLayout<QVBoxLayout>(notice, {18, 18, 18, 18});
        QString title = gameUnifiedTabLabel(key);
        // Tab labels may carry a hyphen and a line break for the narrow bar. Both are removed
        // here, so a label such as "Proto-\nkoll" reads "Protokoll".
        title.replace(QStringLiteral("-\n"), QString());
        QLabel *noticeTitle =
            workspace_kit::label(title, QStringLiteral("game_unified_page_title_%1").arg(key), notice);
        theme::AppTheme::setRole(noticeTitle, "workspacePageNoticeTitle");
        lines->addWidget(noticeTitle);
        QLabel *noticeText = workspace_kit::label(tx("workspacePageNotBuilt"),
                                                  QStringLiteral("game_unified_page_text_%1").arg(key), notice);
        theme::AppTheme::setRole(noticeText, "workspacePageNoticeText");
        lines->addWidget(noticeText);
        inner->addWidget(notice);
    }
    // The page's cards take the width up to 960, centred.
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addLayout(widgets::centredRow(holder));
    // The stretch takes the spare height, so a short page stays at the top.
    column->addStretch(1);
    // Set only after the layout is in place, as QScrollArea requires; the scroll area then owns
    // the content.
    scroll->setWidget(content);
    return scroll;
}

// Describes in one string what a tab page was drawn from. rebuildPages compares it with the string
// of the last build, so each value that buildPage or its tabs read only once belongs here. Values
// a tab follows by itself are left out, because they would throw away its scroll position and
// typed text for nothing.
QString GameUnifiedScreen::pageInputs(int key) const {
    const Game &game = _state->current();
    const GameUnifiedRights &rights = _state->rights();
    // Each flag becomes one digit, so the rights true, true, false, true give "1101". The order
    // only has to stay the same from call to call.
    const auto flags = [](std::initializer_list<bool> values) {
        QString text;
        for (bool value : values) {
            text += value ? QLatin1Char('1') : QLatin1Char('0');
        }
        return text;
    };
    // A control character that team names and other texts do not normally contain. It keeps
    // neighbouring values apart: "AB" with "C" must not look like "A" with "BC".
    const QChar gap(0x1F);
    switch (key) {
    case kTabGame: {
        // The editor follows the game itself; the read-only view and the tie card are drawn once.
        QStringList parts{
            flags({rights.canEditGameData, rights.canViewGameData, rights.canEditCompetition, width() < 720})};
        // Only the read-only view needs the game's values here. A missing score is written as an
        // empty part and so differs from a score of 0.
        if (!rights.canEditGameData) {
            parts << game.homeTeam << game.guestTeam << game.homeAbbreviation.value_or(QString())
                  << game.guestAbbreviation.value_or(QString())
                  << (game.homeScore ? QString::number(*game.homeScore) : QString())
                  << (game.guestScore ? QString::number(*game.guestScore) : QString());
        }
        const std::optional<TwoLegGameTieResult> &tie = _state->twoLegTie();
        if (tie && rights.canEditGameData) {
            // Uses the very texts the card is built from, so a change in the tie rebuilds the page
            // only if it would show or lead to another game.
            const workspace_overview::TwoLegTieCardTexts texts = workspace_overview::twoLegTieCardTexts(game, *tie);
            parts << texts.linked.id << texts.title << texts.game << texts.aggregate;
        }
        return parts.join(gap);
    }
    case kTabSettings:
        return flags({rights.canManageSettings, rights.canControlGame, rights.canEditGameData});
    case kTabRadioPartners: {
        QStringList parts{flags({rights.canViewRadioPartners, rights.canManageRadio})};
        // A member who may manage the units gets the key from the rights alone, so changed units
        // do not rebuild the page under their hands.
        if (!rights.canManageRadio) {
            // The read-only list is drawn from the units as loaded.
            for (const GameUnit &unit : _state->gameUnits()) {
                parts << unit.id << (unit.unit ? unit.unit->name : QString()) << unit.responsible.value_or(QString())
                      << unit.phoneNumber.value_or(QString()) << QString::number(unit.position.value_or(999));
            }
        }
        return parts.join(gap);
    }
    case kTabAwayStadium:
        // The ids are part of the key because the page is made for one particular game and
        // organization.
        return QStringList{flags({rights.canViewGameData, rights.canEditGameData, rights.canManageSettings,
                                  rights.canEditAwayStadium}),
                           game.id, game.organizationId, game.ownTeamSide}
            .join(gap);
    // An empty key equals itself, so such a page is built once and kept for as long as its tab
    // stays visible.
    default:
        // The protocol, tasks and photos follow the state themselves.
        return {};
    }
}

// Works in three passes: take over or build a page for every visible tab, drop the pages no longer
// used, then bring the stack into tab order. _builtPages is replaced only at the end, since the
// middle pass still compares with the old entries.
void GameUnifiedScreen::rebuildPages() {
    // A page is built again only when what it was drawn from changed, so that the others keep
    // their scroll position, their focus and what is typed into them.
    const QList<int> keys = _state->visibleTabKeys();
    QHash<int, BuiltPage> next;
    for (int key : keys) {
        const QString inputs = pageInputs(key);
        const auto built = _builtPages.constFind(key);
        if (built != _builtPages.constEnd() && built->page && built->inputs == inputs) {
            next.insert(key, *built);
            continue;
        }
        // The old selector goes away with its page; buildPage sets the pointer again for the new
        // one.
        if (key == kTabSettings) {
            _settingsSelector = nullptr;
        }
        next.insert(key, BuiltPage{buildPage(key), inputs});
    }
    for (auto old = _builtPages.cbegin(); old != _builtPages.cend(); ++old) {
        // A tab that is no longer visible has no entry in next, and the default entry's null page
        // differs from the old one. The same test therefore catches both hidden tabs and rebuilt
        // pages.
        if (old->page && next.value(old.key()).page != old->page) {
            // If the settings page was only rebuilt, the pointer already names the new selector
            // and must be kept. It is cleared only when the tab itself is gone.
            if (old.key() == kTabSettings && !next.contains(kTabSettings)) {
                _settingsSelector = nullptr;
            }
            _pages->removeWidget(old->page);
            // Deleted later and not at once, because the refresh may have been set off by a widget
            // on this very page whose handler is still running.
            old->page->deleteLater();
        }
    }
    // Makes the index in the stack equal to the position among the visible tabs, which refresh
    // relies on. With A and C in the stack and the tabs A, B, C, page B is found at -1 and
    // inserted at 1, which moves C to 2, where it belongs.
    for (int position = 0; position < keys.size(); ++position) {
        QWidget *page = next.value(keys[position]).page;
        if (_pages->indexOf(page) != position) {
            // removeWidget takes the page out without deleting it; for a page not yet in the stack
            // it does nothing.
            _pages->removeWidget(page);
            _pages->insertWidget(position, page);
        }
    }
    _builtPages = next;
}

void GameUnifiedScreen::refreshConflicts() {
    const QList<OfflineConflict> &conflicts = _state->openConflicts();
    if (conflicts.size() == _builtConflictCount) {
        return;
    }
    _builtConflictCount = int(conflicts.size());
    // takeAt hands over the layout item but not its widget, so both are released here. The card is
    // deleted later, as one of its own buttons may have led to this refresh.
    while (QLayoutItem *item = _conflictColumn->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const OfflineConflict &conflict : conflicts) {
        QPointer<GameUnifiedScreenState> state(_state);
        // Each action keeps its own copy of the conflict, because the state's list may have
        // changed by the time a button is pressed. The resolution may stay a bare pointer, since
        // only string literals are passed in.
        const auto resolve = [state, conflict](const char *resolution) {
            return [state, conflict, resolution] {
                if (state) {
                    fireAndForget(state->resolveConflict(conflict, QString::fromLatin1(resolution)), kScreenTag,
                                  QStringLiteral("conflict resolution"));
                }
            };
        };
        widgets::InlineSyncConflictCard::Actions actions{resolve("local"), resolve("server"), resolve("manual")};
        _conflictColumn->addWidget(new widgets::InlineSyncConflictCard(conflict, actions, _conflicts));
    }
    _conflicts->setVisible(!conflicts.isEmpty());
}

QString GameUnifiedScreen::headerTitle() const {
    const Game &game = _state->current();
    // No spaces are added here, so the text between the team names has to bring its own.
    return game.homeTeam + tx("workspaceVs") + game.guestTeam;
}

// A game without a date gets no subtitle at all, even if it has a time. With a date and the time
// "18:30:00" the line ends in "18:30"; a blank time is trimmed to nothing and leaves the date
// alone.
QString GameUnifiedScreen::headerSubtitle() const {
    const Game &game = _state->current();
    const QString date = workspace_overview::gameDateText(game);
    if (date.isEmpty()) {
        return {};
    }
    const QString time = formatTimeHHMM(game.gameTime.value_or(QString()).trimmed());
    return time.isEmpty() ? date : date + QLatin1Char(' ') + time;
}

// The one place where the screen follows the state; it may run at any time and as often as needed.
// While permissions load or access is refused it stops early, and the workspace behind keeps its
// last content until access is there again.
void GameUnifiedScreen::refresh() {
    // Asked before the access itself, so that the refusal is not shown while the permissions are
    // still on their way.
    if (_state->permissionsLoading()) {
        _modes->setCurrentWidget(_loadingPage);
        return;
    }
    if (!_state->hasGameAccess()) {
        _modes->setCurrentWidget(_deniedPage);
        return;
    }
    _modes->setCurrentWidget(_workspacePage);
    _title->setText(headerTitle());
    theme::AppTheme::setStyleProperty(_title, "compact", width() <= 600);
    const QString subtitle = headerSubtitle();
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    // Has to run before the current index is set below: the tab position only fits the stack once
    // the pages are in the order of the visible tabs.
    rebuildPages();
    refreshSummary();
    refreshConflicts();
    const int position = _state->tabPosition();
    // A position outside the stack is ignored and leaves the page in front as it is.
    if (position >= 0 && position < _pages->count() && _pages->currentIndex() != position) {
        _pages->setCurrentIndex(position);
    }
    // Brings the selector in line when the segment was changed elsewhere in the state; an equal
    // index is left alone.
    if (_settingsSelector && _settingsSelector->selectedIndex() != _state->settingsSegment()) {
        _settingsSelector->setSelectedIndex(_state->settingsSegment());
    }
    const QList<GameTodo> &todos = _state->visibleTodos();
    int open = 0;
    for (const GameTodo &todo : todos) {
        // Counts the tasks not yet done: of five visible tasks with two done, the bar is given 5
        // and 3.
        open += todo.done ? 0 : 1;
    }
    _tabBar->setTabs(_state->visibleTabKeys(), _state->currentGlobalTabKey(), int(todos.size()), open,
                     _state->useIconsInGameMenu());
}

// Called for every refresh, for each edit in the form and when the game page is built. The key of
// the shown inputs keeps the card from being rebuilt when nothing in it would change.
void GameUnifiedScreen::refreshSummary() {
    if (!_summaryHolder) {
        // Until the game tab has been built there is no place for the card.
        return;
    }
    // The game and the form as typed go in together, so the card can show edits that have not been
    // saved.
    const GameUnifiedSummaryCard::Inputs in =
        workspace_overview::designOverview(_state->current(), _state->gameData().form(), width() < 720);
    const QString key = QStringList{in.date,
                                    in.time,
                                    in.location,
                                    GameUnifiedSummaryCard::securityLabel(in.securityCategory),
                                    in.homeTeam,
                                    in.awayTeam,
                                    in.homeAbbreviation,
                                    in.awayAbbreviation,
                                    in.compact ? QStringLiteral("1") : QStringLiteral("0")}
                            .join(QChar(0x1F));
    if (key == _builtSummaryKey) {
        return;
    }
    _builtSummaryKey = key;
    QLayout *column = _summaryHolder->layout();
    while (QLayoutItem *item = column->takeAt(0)) {
        // Deleting the layout item alone would leave the old card behind as a child of the holder.
        // It goes at once, so that the old and the new card are never shown together.
        delete item->widget();
        delete item;
    }
    column->addWidget(new GameUnifiedSummaryCard(in, _summaryHolder));
}

// Runs on each change of size, but the keys keep it cheap: the width alone rebuilds the game tab
// and the summary only on crossing 720 pixels. The title's compact style changes separately, at
// 600.
void GameUnifiedScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The game tab's arrangement follows the width.
    refresh();
}

QString GameUnifiedScreen::menuText(const QString &key) {
    const WorkspaceMenuItem *item = workspaceMenuItem(key);
    if (!item) {
        return {};
    }
    // The row without a text key is the stadium settings item, whose label is joined from two
    // translated words.
    if (!item->textKey) {
        return tx("workspaceMenuStadiumWord") + QLatin1Char(' ') + tx("workspaceMenuSettingsWord");
    }
    return tx(item->textKey);
}

QStringList GameUnifiedScreen::menuTexts() const {
    QStringList texts;
    for (const QString &key : _state->menuItems()) {
        texts << menuText(key);
    }
    return texts;
}

// Starts from an empty menu, as it runs for each opening and would otherwise add the items again.
void GameUnifiedScreen::fillMenu() {
    _menu->clear();
    for (const QString &key : _state->menuItems()) {
        QAction *action = _menu->addAction(widgets::icon(menuIcon(key), menuIconColor(key), 20), menuText(key));
        action->setObjectName(QStringLiteral("game_unified_menu_") + key);
        // The key is captured by value, because the action fires long after the loop variable is
        // gone.
        connect(action, &QAction::triggered, this, [this, key] { chooseMenuItem(key); });
    }
}

// Closes the screen's own route if it can, and only otherwise takes the top page away.
void GameUnifiedScreen::closeWorkspace() {
    if (!nav::closeRoute(this)) {
        nav::popTop(this);
    }
}

void GameUnifiedScreen::openDrawer() {
    if (!_services.drawer) {
        return;
    }
    const QString memberId = _state->memberIdArgument().value_or(QString());
    home::DrawerInputs inputs{_state->current().organizationId,
                              memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId),
                              home::AppMenuDestination::gameOverview};
    (new home::AppMenuDrawerOverlay(this, new home::AppMenuDrawer(*_services.drawer, std::move(inputs))))->open();
}

// Carries out a menu item by its key; an unknown key does nothing. Longer work is started without
// waiting, so the menu handler returns at once.
void GameUnifiedScreen::chooseMenuItem(const QString &key) {
    const int tab = _state->currentGlobalTabKey();
    const GameUnifiedRights &rights = _state->rights();
    if (key == QStringLiteral("reload")) {
        // Reload means the tab in front at the moment of choosing. Tabs without a case here, such
        // as the settings, have nothing to reload.
        switch (tab) {
        case kTabProtocol:
            fireAndForget(_state->protocol().reload(true), kScreenTag, QStringLiteral("protocol reload"));
            break;
        case kTabTasks:
            fireAndForget(_state->tasks().reloadTodos(), kScreenTag, QStringLiteral("task reload"));
            break;
        case kTabGame:
            fireAndForget(_state->refreshGame(), kScreenTag, QStringLiteral("game reload"));
            break;
        case kTabRadioPartners:
            fireAndForget(_state->loadUnitsAndRefresh(false), kScreenTag, QStringLiteral("units reload"));
            break;
        case kTabPhotos:
            // The gallery is made inside the photo tab and the screen keeps no pointer to it, so
            // it is searched among the children. If the tab shows no gallery, nothing happens.
            if (auto *gallery = findChild<GamePhotoGalleryScreen *>()) {
                fireAndForget(gallery->reload(), kScreenTag, QStringLiteral("photos reload"));
            }
            break;
        default:
            break;
        }
    } else if (key == QStringLiteral("open_gameday")) {
        nav::open(this, GameDayRoute{.game = _state->current()});
    } else if (key == QStringLiteral("load_layout")) {
        // The right is tested again when the item is chosen, since it may have changed after the
        // menu was filled.
        if (rights.canManageRadio) {
            fireAndForget(_state->menu().loadSavedLayout(), kScreenTag, QStringLiteral("load layout"));
        }
    } else if (key == QStringLiteral("manage_units")) {
        if (rights.canManageRadio) {
            fireAndForget(openManageUnits(QPointer<GameUnifiedScreen>(this)), kScreenTag,
                          QStringLiteral("manage units"));
        }
    } else if (key == QStringLiteral("clear_protocol")) {
        fireAndForget(_state->menu().clearProtocol(), kScreenTag, QStringLiteral("clear protocol"));
    } else if (key == QStringLiteral("clear_todos")) {
        fireAndForget(_state->menu().clearTodos(), kScreenTag, QStringLiteral("clear tasks"));
    } else if (key == QStringLiteral("export_pdf")) {
        fireAndForget(exportPdf(QPointer<GameUnifiedScreen>(this)), kScreenTag, QStringLiteral("pdf export"));
    } else if (key == QStringLiteral("open_stadium_settings")) {
        nav::open(this, StadiumSettingsRoute{_state->current().organizationId, _state->memberIdArgument()});
    } else if (key == QStringLiteral("radio_protocol")) {
        nav::open(this, RadioProtocolRoute{.organizationId = _state->current().organizationId,
                                           .memberId = _state->memberIdArgument(),
                                           .canManage = rights.canManageSettings,
                                           .withDrawer = _services.drawer.has_value()});
    }
}

// Opens the page for the export settings, waits for the member's choice and hands it to the menu
// state.
QCoro::Task<void> GameUnifiedScreen::exportPdf(QPointer<GameUnifiedScreen> self) {
    if (!self) {
        co_return;
    }
    // Shared with the route, so it outlives whichever of page and coroutine ends first. An empty
    // result means that no settings were chosen.
    auto chosen = std::make_shared<Completion<std::optional<Json>>>();
    // If the page does not open, nobody would complete the choice and the wait below would not
    // end.
    if (!nav::open(self, ProtocolPdfExportRoute{.gameId = self->_state->current().id, .chosen = chosen}, false)) {
        co_return;
    }
    auto configuring = Completion<std::optional<Json>>::wait(chosen);
    std::optional<Json> settings = co_await configuring;
    if (!settings || !self) {
        co_return;
    }
    // The export is the menu state's: it runs on whatever the page does meanwhile.
    fireAndForget(self->_state->menu().exportProtocolPdf(std::move(*settings)), kScreenTag,
                  QStringLiteral("protocol pdf"));
}

// Waits for the units page to close and then loads the units again, whether or not anything was
// changed there, since the page gives no result back. The screen may have been closed in the
// meantime, hence the second test of self.
QCoro::Task<void> GameUnifiedScreen::openManageUnits(QPointer<GameUnifiedScreen> self) {
    if (!self) {
        co_return;
    }
    QPointer<QWidget> page =
        nav::open(self, UnitsRoute{self->_state->current().organizationId, self->_state->memberIdArgument()});
    if (!page) {
        co_return;
    }
    auto closing = widgets::pageClosed(page);
    co_await closing;
    if (self) {
        fireAndForget(self->_state->loadUnitsAndRefresh(false), kScreenTag, QStringLiteral("units reload"));
    }
}

} // namespace quorvel
