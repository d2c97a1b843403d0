/*
 * Builds the game-day window from Qt widgets and keeps it in step with a GameDayScreenState, which
 * holds the data, the rights and the background work. The constructor makes the widgets, connects
 * the state's signals and then starts the state; from there a changed signal leads to refresh(),
 * which copies the state into the header, the navigation bar and the game page. Clicks travel the
 * other way, into methods of the state or to the navigator, and the visible page turns when the
 * state answers with pageChanged. Questions to the member run as coroutines through ask(), with a
 * flag per dialog against a second one. The environment is held through a guarded pointer and
 * tested again wherever a callback may run late.
 */
#include "screens/gameday/gameday_screen.h"

#include "platform/preferences_store.h"
#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/core/state_snack.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/gameday/game_screen_pages.h"
#include "screens/gameday/gameday_chat_screen.h"
#include "screens/gameday/gameday_entry_overlay.h"
#include "screens/gameday/gameday_game_tab.h"
#include "screens/gameday/gameday_todo_page.h"
#include "screens/protocol/game_logs_screen.h"
#include "screens/protocol/gameday_protocol_page.h"
#include "services/gameday/gameday_title.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

namespace quorvel {

namespace gameday_view {

const QColor kGamedayBlue(theme::AppColors::brand);
const QColor kGamedayWhite(Qt::white);

QString gamedayText(const char *key) {
    return widgets::kitText(key);
}

// These buttons show an icon and no text, so the tooltip doubles as the accessible name for screen
// readers. The 32 pixel square matches the height that layoutHeader() gives the icon row; changing
// one means changing the other.
QToolButton *headerButton(const QString &name, const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    return button;
}

// The plain bar of the loading and no-permission pages.
QWidget *plainBar(QWidget *parent) {
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("gameday_plain_bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *row = widgets::newLayout<QHBoxLayout>(bar, {16, 0, 16, 0});
    row->addWidget(workspace_kit::label(gamedayText("gamedayTitle"), QStringLiteral("gameday_plain_title")));
    return bar;
}

} // namespace gameday_view

using namespace gameday_view;

// The order of the steps matters. build() comes first because the handlers connected below write
// to the widgets it makes. The signals are connected before start(), which already emits changed
// while it runs, for instance when the display settings are loaded. The refresh() after it brings
// the widgets in line whatever start() emitted.
GameDayScreen::GameDayScreen(GameDayEnvironment &env, Game game, int initialPage, bool popOnBack, QWidget *parent)
    : QWidget(parent), _envGuard(&env),
      _state(new GameDayScreenState(env, std::move(game), initialPage, popOnBack, this)) {
    setObjectName(QStringLiteral("gamedayScreen"));
    build();
    _state->setRouteIsCurrent([this] { return routeIsCurrent(); });
    connect(_state, &GameDayScreenState::changed, this, &GameDayScreen::refresh);
    connect(_state, &GameDayScreenState::unauthorized, this,
            // On the window: the screen may close right after, and the reason stays readable.
            [this](const QString &message) { widgets::UnauthorizedDialog::show(window(), message); });
    connect(_state, &GameDayScreenState::closeScreen, this, &GameDayScreen::closeAfterDenial);
    connect(_state, &GameDayScreenState::snack, this,
            [this](GameDayScreenState::SnackKind kind, const QString &text) { showStateSnack(this, kind, text); });
    connect(_state, &GameDayScreenState::pageChanged, this, [this](int index) { _pages->setCurrentIndex(index); });
    // The shortcut works while the focus is in this screen or one of its children, so Escape
    // pressed in a page outside this widget's tree does not reach systemBack().
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &GameDayScreen::systemBack);
    _state->start();
    refresh();
    tickClock();
}

// Takes things down in the reverse order of their dependence: the entries use the state, and the
// state uses the environment. The environment may already be gone, hence the test before its clock
// is touched.
GameDayScreen::~GameDayScreen() {
    // The entry overlay and the recorder use the state; they go first.
    if (_entries) {
        _entries->closeWithScreen();
    }
    if (_envGuard) {
        _envGuard->clock().cancelTimer(_clockTimer);
    }
    // The state is a child object, which Qt deletes in the base class destructor, when the members
    // of this class no longer exist. Closing it here stops its signals and its work while the
    // screen is still whole.
    _state->close();
}

bool GameDayScreen::routeIsCurrent() const {
    return gameScreenRouteIsCurrent(*this);
}

void GameDayScreen::build() {
    // Every widget is made inside its parent, top down: under the application's style sheet a
    // finished subtree given a parent afterwards works out its style once more for each widget in
    // it, at each level, which was most of the screen's opening.
    _loadingPage = buildPlainPage(true);
    _deniedPage = buildPlainPage(false);
    _layoutPage = buildLayout();
    // refresh() picks one of these three through _modes: loading until the first rights check has
    // ended, then either the denied page or the real layout.
    _modes = stackGameScreenPages(*this, _loadingPage, _deniedPage, _layoutPage);
}

// Makes the two pages that stand in for the layout: with loading true a spinner, otherwise a
// padlock with a title and a line of explanation. Both share the bar on top and the stretches that
// place the content.
QWidget *GameDayScreen::buildPlainPage(bool loading) {
    auto *page = new QWidget(this);
    page->setObjectName(loading ? QStringLiteral("gameday_loading") : QStringLiteral("gameday_no_permission"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0});
    column->addWidget(plainBar(page));
    column->addStretch(1);
    if (loading) {
        addGameLoadingSpinner(*column, kGamedayBlue, QStringLiteral("gameday_loading_indicator"),
                              gamedayText("gamedayLoading"), page);
    } else {
        auto *icon = new QLabel(page);
        icon->setObjectName(QStringLiteral("gameday_no_permission_icon"));
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::textMuted), 72));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = workspace_kit::label(gamedayText("gamedayNoPermissionTitle"),
                                           QStringLiteral("gameday_no_permission_title"));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *line =
            workspace_kit::label(gamedayText("gamedayNoAccessToArea"), QStringLiteral("gameday_no_permission_line"));
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    }
    // Together with the stretch of 1 above the content, this divides the free height one to two,
    // so the content sits above the middle. With 300 pixels to spare, 100 go above it and 200
    // below.
    column->addStretch(2);
    return page;
}

// Stacks the header, the pages and the navigation bar from top to bottom. The order of the
// addWidget calls on _pages is a contract: protocol is 0, tasks 1 and the game page 2, the same
// numbers that goToPage() accepts and refreshNavigation() marks. Inserting a page in between would
// shift the others.
QWidget *GameDayScreen::buildLayout() {
    auto *page = new QWidget(this);
    auto *column = widgets::styleBox<QVBoxLayout>(page, QStringLiteral("gameday_layout"), {0, 0, 0, 0}, 0);
    column->addWidget(buildHeader(page));

    // The banner region holds the pages before they are filled.
    _pages = new QStackedWidget(page);
    _pages->setObjectName(QStringLiteral("gameday_pages"));
    // The stretch of 1 hands this region the height that the header and the navigation bar leave
    // over.
    column->addWidget(new GlobalStatusBannerRegion(_pages, page), 1);
    auto *protocolPage = new GameDayProtocolPage(
        *_state, *_envGuard, [this] { return routeIsCurrent(); }, _pages);
    protocolPage->setAuditOpener([this](const Game &game, std::function<void(const Game &)> onGameUpdated) {
        nav::open(this, GameAuditRoute{.game = game, .onGameUpdated = std::move(onGameUpdated)});
    });
    protocolPage->setPageOpener([this](QWidget *page) { nav::push(this, page, true); });
    _pages->addWidget(protocolPage);
    _pages->addWidget(new GameDayTodoPage(*_state, _pages));
    GameDayGameTab::Openers openers;
    openers.openChat = [this] { openChat(); };
    // Read from the preferences at each call and not kept, so a changed setting counts the next
    // time it is asked. Without an environment or a stored value the answer is false.
    openers.useUnitDescription = [this] {
        return _envGuard && _envGuard->preferences().getBool(QStringLiteral("use_unit_description")).value_or(false);
    };
    // An environment without entries leaves _entries null and openEntry unset, so both must be
    // treated as optional by whoever uses them.
    if (GameEntryEnvironment *entries = _envGuard->entries()) {
        // The callback handed to the entries may run when the protocol page is already deleted, as
        // both hang in the same widget tree; the guarded pointer turns that case into a no-op.
        QPointer<GameDayProtocolPage> protocol(protocolPage);
        _entries = new GameDayUnitEntries(*_state, *entries, this, [protocol] {
            if (protocol && protocol->list()) {
                protocol->list()->watchPendingTranscription();
            }
        });
        // Uses _entries without a null test, which holds because this opener is set only in the
        // branch that has just created it.
        openers.openEntry = [this](const GameUnit &unit) { _entries->tapUnit(unit); };
    }
    // The result tells the game page whether a page really opened: nav::open() gives null when it
    // did not, and that becomes false.
    openers.openWorkspace = [this](const Game &game) {
        return nav::open(this, GameWorkspaceRoute{.game = game, .memberId = _state->signedInMemberId()}) != nullptr;
    };
    openers.openFinish = [this](const Game &game) {
        return nav::open(this, GameFinishRoute{.game = game, .actorMemberId = _state->signedInMemberId()}) != nullptr;
    };
    openers.openStadium = [this](const Game &game) { nav::open(this, GamePositionCheckinsRoute{.game = game}); };
    _gameTab = new GameDayGameTab(*_state, std::move(openers), _pages);
    _pages->addWidget(_gameTab);
    // The pageChanged signal is connected only after build(), so the starting page is set by hand
    // here. The state has already clamped it to 0 to 2, which fits the three pages added above.
    _pages->setCurrentIndex(_state->currentPage());
    column->addWidget(buildBottomNavigation(page));
    return page;
}

// The header has no layout of its own: the title and the icon row are plain children that
// layoutHeader() places by coordinates, because they stand side by side or one above the other
// depending on the width. Only the icons within their row use a layout. Texts, badges and icons
// that depend on the state are filled in by refreshHeader().
QWidget *GameDayScreen::buildHeader(QWidget *parent) {
    _header = new QWidget(parent);
    _header->setObjectName(QStringLiteral("gameday_header"));
    _header->setAttribute(Qt::WA_StyledBackground);
    _title = new QLabel(_header);
    _title->setObjectName(QStringLiteral("gameday_header_title"));
    _title->setWordWrap(true);
    _title->setTextInteractionFlags(Qt::NoTextInteraction);

    _iconRow = new QWidget(_header);
    _iconRow->setObjectName(QStringLiteral("gameday_header_icons"));
    auto *row = widgets::newLayout<QHBoxLayout>(_iconRow, {0, 0, 0, 0}, 8);

    _chat = headerButton(QStringLiteral("gameday_chat_open"), gamedayText("gamedayChatTooltip"), _iconRow);
    _chatBadge = new QLabel(_chat);
    _chatBadge->setObjectName(QStringLiteral("gameday_chat_badge"));
    _chatBadge->setAlignment(Qt::AlignCenter);
    _chatBadge->setGeometry(18, 0, 16, 16);
    _chatBadge->hide();
    connect(_chat, &QToolButton::clicked, this, &GameDayScreen::openChat);
    row->addWidget(_chat);

    _upload = new QLabel(_iconRow);
    _upload->setObjectName(QStringLiteral("gameday_upload_indicator"));
    _upload->setFixedSize(32, 32);
    _upload->setAlignment(Qt::AlignCenter);
    _upload->setPixmap(widgets::icon(QStringLiteral("cloud_upload"), kGamedayWhite).pixmap(24, 24));
    _upload->setToolTip(gamedayText("gamedayUploadRunning"));
    _upload->setAccessibleName(gamedayText("gamedayUploadRunning"));
    // Hidden until refreshHeader() finds at least one background task running. Showing it widens
    // the icon row, which is why the header is laid out again after each refresh.
    _upload->hide();
    row->addWidget(_upload);

    _scanner = headerButton(QStringLiteral("gameday_position_scanner"), gamedayText("gamedayScannerTooltip"), _iconRow);
    _scanner->setIcon(widgets::icon(QStringLiteral("qr_code_scanner"), kGamedayWhite));
    connect(_scanner, &QToolButton::clicked, this, [this] { nav::open(this, PositionScannerRoute{}); });
    row->addWidget(_scanner);

    _lock = headerButton(QStringLiteral("gameday_lock"), gamedayText("gamedayLockTooltip"), _iconRow);
    connect(_lock, &QToolButton::clicked, this, &GameDayScreen::openLockDialog);
    row->addWidget(_lock);

    _clock = workspace_kit::label(QString(), QStringLiteral("gameday_clock"), _iconRow);
    _clock->setWordWrap(false);
    _clock->setAccessibleName(gamedayText("gamedayClockName"));
    row->addWidget(_clock);
    return _header;
}

// Makes five cells of equal width, each a thin marker over a button. Their position in the list
// carries meaning: 0 to 2 are page numbers, 3 is the lock and 4 leads back to the app.
// refreshNavigation() addresses _navItems, _navMarkers and its glyph list by the same positions,
// so a new entry has to be added in step in all of them.
QWidget *GameDayScreen::buildBottomNavigation(QWidget *parent) {
    auto *bar = new QWidget(parent);
    auto *row = widgets::styleBox<QHBoxLayout>(bar, QStringLiteral("gameday_bottom_navigation"), {8, 4, 8, 6}, 4);
    const QList<QPair<QString, QString>> items{
        {QStringLiteral("gameday_nav_protocol"), gamedayText("gamedayNavProtocol")},
        {QStringLiteral("gameday_nav_tasks"), gamedayText("gamedayNavTasks")},
        {QStringLiteral("gameday_nav_game"), gamedayText("gamedayNavGame")},
        {QStringLiteral("gameday_nav_lock"), gamedayText("gamedayNavLock")},
        {QStringLiteral("gameday_nav_back"), gamedayText("gamedayNavBack")},
    };
    for (int i = 0; i < items.size(); ++i) {
        auto *cell = new QWidget(bar);
        cell->setObjectName(items[i].first + QStringLiteral("_cell"));
        auto *column = widgets::newLayout<QVBoxLayout>(cell, {0, 0, 0, 0}, 2);
        auto *marker = new QWidget(cell);
        marker->setObjectName(items[i].first + QStringLiteral("_marker"));
        marker->setFixedHeight(3);
        marker->setAttribute(Qt::WA_StyledBackground);
        column->addWidget(marker, 0, Qt::AlignHCenter);
        auto *button = new QToolButton(cell);
        button->setObjectName(items[i].first);
        button->setText(items[i].second);
        button->setAccessibleName(items[i].second);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        button->setMinimumHeight(52);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->addWidget(button);
        row->addWidget(cell, 1);
        _navItems << button;
        _navMarkers << marker;
        if (i <= 2) {
            // The click only asks the state for the page. The state answers with pageChanged,
            // which turns the stack, and with changed, which moves the marker, so a page change
            // started elsewhere looks the same as a click.
            connect(button, &QToolButton::clicked, this, [this, i] { _state->goToPage(i); });
        } else if (i == 3) {
            connect(button, &QToolButton::clicked, this, &GameDayScreen::openLockDialog);
        } else {
            connect(button, &QToolButton::clicked, this, &GameDayScreen::leave);
        }
    }
    // The badge is a child of the Tasks button and has no layout, so it moves along with the
    // button; refreshNavigation() gives it its text and its place.
    _tasksBadge = new QLabel(_navItems[1]);
    _tasksBadge->setObjectName(QStringLiteral("gameday_tasks_badge"));
    _tasksBadge->setAlignment(Qt::AlignCenter);
    _tasksBadge->hide();
    return bar;
}

QString GameDayScreen::headerTitle() const {
    return gamedayHeaderTitle(_state->current(), _state->opened());
}

// Runs on each change the state reports. While the state is loading it shows the spinner page and
// stops, leaving the header and the game page untouched until there are rights to show. Afterwards
// the layout is refreshed even when the denied page is in front, so it is up to date if access
// comes back.
void GameDayScreen::refresh() {
    if (_state->isLoading()) {
        _modes->setCurrentWidget(_loadingPage);
        return;
    }
    _modes->setCurrentWidget(_state->hasAccess() ? _layoutPage : _deniedPage);
    refreshHeader();
    refreshNavigation();
    _gameTab->refresh();
}

void GameDayScreen::refreshHeader() {
    _title->setText(headerTitle());
    // This is the count the state has released for display, which may lag behind the one it has
    // read. At 0 the badge hides and the bubble is an outline, 99 is shown as it is, and 100 or
    // more becomes 99+ to fit the small badge.
    const int unread = _state->shownUnreadCount();
    _chat->setIcon(widgets::icon(unread > 0 ? QStringLiteral("chat_bubble") : QStringLiteral("chat_bubble_outline"),
                                 kGamedayWhite));
    _chatBadge->setVisible(unread > 0);
    _chatBadge->setText(unread > 99 ? QStringLiteral("99+") : QString::number(unread));
    // Dimming does not disable the button: a click still reaches openChat(), where the state
    // explains a missing right to the member. Being offline dims it as well.
    const bool dim = !_state->rights().canChat || _state->offlineModeShown();
    // A new effect is made at each refresh without leaking: setGraphicsEffect() takes ownership
    // and deletes the effect that was installed before.
    auto *chatOpacity = new QGraphicsOpacityEffect(_chat);
    chatOpacity->setOpacity(dim ? 0.4 : 1.0);
    _chat->setGraphicsEffect(chatOpacity);
    auto *scannerOpacity = new QGraphicsOpacityEffect(_scanner);
    scannerOpacity->setOpacity(_state->rights().canCheckInPositions ? 1.0 : 0.42);
    _scanner->setGraphicsEffect(scannerOpacity);
    _upload->setVisible(_state->backgroundTaskCount() > 0);
    const bool locked = _state->isLocked();
    _lock->setIcon(
        widgets::icon(locked ? QStringLiteral("lock") : QStringLiteral("lock_open"),
                      locked ? QColor(theme::AppColors::dangerDisabled) : theme::withOpacity(Qt::white, 150 / 255.0)));
    _lock->setProperty("locked", locked);
    // The title may have become longer and the row wider, for example by the 32 pixels of the
    // upload indicator plus spacing. Both are placed by coordinates, so nothing moves until this
    // call.
    layoutHeader();
}

// Recolours the five buttons, moves the marker and recounts the open tasks. It also runs on every
// resize, because the badge is placed by the width of its button.
void GameDayScreen::refreshNavigation() {
    const bool locked = _state->isLocked();
    const int current = _state->currentPage();
    const QStringList glyphs{QStringLiteral("list"), QStringLiteral("checklist"), QStringLiteral("sports_soccer"),
                             locked ? QStringLiteral("lock") : QStringLiteral("lock_open"), QStringLiteral("home")};
    for (int i = 0; i < _navItems.size(); ++i) {
        QToolButton *item = _navItems[i];
        const bool selected = i == current;
        // A held lock turns its button red. The selected colour cannot compete with it, since the
        // current page lies between 0 and 2 and this is button 3.
        const bool lockedItem = i == 3 && locked;
        QColor color = selected ? kGamedayBlue : QColor(theme::AppColors::textBody);
        if (lockedItem) {
            color = QColor(theme::AppColors::danger);
        }
        item->setIcon(widgets::icon(glyphs[i], color));
        // Restyling costs more than the rest of a refresh: these repolish only on a change.
        theme::AppTheme::setStyleProperty(item, "selected", selected);
        theme::AppTheme::setStyleProperty(item, "locked", lockedItem);
        // The marker stays in its cell at width 0 instead of being hidden, so its 3 pixel height
        // remains reserved and the buttons do not jump when the page changes.
        _navMarkers[i]->setFixedWidth(selected ? 18 : 0);
    }
    // The lock keeps the member on this game: no way back to the app.
    _navItems[4]->parentWidget()->setVisible(!locked);
    const QList<GameTodo> &todos = _state->todos();
    // Counts the tasks not yet done: five tasks with two done give 3.
    qsizetype open = 0;
    for (const GameTodo &todo : todos) {
        open += todo.done ? 0 : 1;
    }
    // A count only where the Tasks page lists what it counts, and only of what is still open.
    const bool opens = _state->rights().canViewTodos || _state->todosState().hasPersonalTodos();
    const bool badge = _state->showTodoInfo() && opens && open > 0;
    _tasksBadge->setVisible(badge);
    if (badge) {
        _tasksBadge->setText(QString::number(open));
        theme::AppTheme::setStyleProperty(_tasksBadge, "allDone", open == 0);
        // Starts the badge 6 pixels right of the button's middle, where it overlaps the edge of
        // the centred 24 pixel icon. On a button 100 pixels wide the icon spans 38 to 62 and the
        // badge 56 to 74.
        _tasksBadge->setGeometry(_navItems[1]->width() / 2 + 6, 0, 18, 16);
    }
}

// Places the title and the icon row by hand for the current width and text scale. It has to run
// after whatever changes one of its inputs: the title, the set of visible icons or the width.
void GameDayScreen::layoutHeader() {
    if (!_header) {
        return;
    }
    const int width = this->width();
    _stacked = gamedayHeaderStacked(width, widgets::KitEnvironment::textScale());
    // Takes off the margin of 16 pixels on both sides. The lower limit of 0 keeps a very narrow
    // window from producing a negative width.
    const int inner = std::max(0, width - 32);
    const QSize icons = _iconRow->sizeHint();
    if (_stacked) {
        const int titleHeight = int(std::ceil(_title->heightForWidth(inner)));
        // The 60 pixels are 10 above the title, 8 between, 32 for the icons and 10 below. A title
        // 40 pixels high gives a header of 100, with the title from 10 to 50 and the icons from 58
        // to 90.
        _header->setFixedHeight(titleHeight + 60);
        _title->setGeometry(16, 10, inner, titleHeight);
        _iconRow->setGeometry(16, 10 + titleHeight + 8, std::min(inner, icons.width()), 32);
    } else {
        _header->setFixedHeight(70);
        // The title gets what the icons and a gap of 12 leave. At a width of 800 with icons 200
        // wide, inner is 768 and the title 556, so it ends at 572 and the icons start at 584.
        // Their top of 19 centres 32 pixels in a height of 70.
        const int titleWidth = std::max(0, inner - icons.width() - 12);
        _title->setGeometry(16, 0, titleWidth, 70);
        _iconRow->setGeometry(16 + inner - icons.width(), 19, icons.width(), 32);
    }
}

void GameDayScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutHeader();
    refreshNavigation();
}

// Lays the header out again on showing, because a style that is applied late can change the size
// hints measured earlier.
void GameDayScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    layoutHeader();
}

// Writes the time and arms the next call one second later, keeping the new timer id so that the
// destructor can cancel it. The label shows minutes, but ticking by the second lets it turn over
// at most about a second late. Once the environment is gone the chain simply ends.
void GameDayScreen::tickClock() {
    if (!_envGuard) {
        return;
    }
    Clock &clock = _envGuard->clock();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMillis()).toLocalTime();
    _clock->setText(now.toString(QStringLiteral("HH:mm")));
    QPointer<GameDayScreen> self(this);
    _clockTimer = clock.startTimer(std::chrono::seconds(1), [self] {
        if (self) {
            self->tickClock();
        }
    });
}

// Opening is a two-step agreement with the state. chatOpening() checks the right, marks the chat
// as open and reports the presence there; from then on each way out has to end in chatClosed(), or
// the state would go on holding back unread counts.
void GameDayScreen::openChat() {
    if (!_state->chatOpening()) {
        return;
    }
    GameChatEnvironment *chat = _envGuard ? _envGuard->chat() : nullptr;
    if (!chat || !nav::navigatorOf(this)) {
        // Takes back what chatOpening() has just set, since no page will exist whose end could do
        // it.
        _state->chatClosed();
        return;
    }
    // The chat closes itself through the navigator, as the system back does.
    QWidget *page =
        new GameDayChatScreen(*_envGuard, *chat, _state->current(), [](QWidget *chatPage) { nav::popTop(chatPage); });
    QPointer<GameDayScreenState> state(_state);
    // The page can end through its own button, the system back or the navigator. Its destruction
    // is the one event they share, so the state is told there. The guarded pointer covers a state
    // that is deleted before the page.
    connect(page, &QObject::destroyed, this, [state] {
        if (state) {
            state->chatClosed();
        }
    });
    nav::push(this, page, true);
}

// Reached from the header and from the navigation bar. The flag is set before the dialog appears,
// so a second click does nothing until the first question is answered. The dialog offers the
// opposite of the present state, and only switching the lock on is styled as destructive.
void GameDayScreen::openLockDialog() {
    if (_lockDialogOpen) {
        return;
    }
    _lockDialogOpen = true;
    const bool locked = _state->isLocked();
    widgets::ConfirmOptions options;
    options.cancelLabel = gamedayText("gamedayLockCancel");
    options.confirmLabel = locked ? gamedayText("gamedayLockDeactivate") : gamedayText("gamedayLockActivate");
    options.destructive = !locked;
    options.icon = QStringLiteral("lock_outline");
    const QString title = locked ? gamedayText("gamedayLockActiveTitle") : gamedayText("gamedayLockInactiveTitle");
    const QString message =
        locked ? gamedayText("gamedayLockActiveMessage") : gamedayText("gamedayLockInactiveMessage");
    ask(title, message, options, QStringLiteral("lock dialog"), [this](bool confirmed) {
        _lockDialogOpen = false;
        _state->applyLockChoice(confirmed);
    });
}

// Returns at once; the answer arrives later through the callback. The coroutine lambda captures
// nothing and takes its values as parameters, because parameters are copied into the coroutine's
// frame while captures would die with the local lambda at the end of this method.
void GameDayScreen::ask(const QString &title, const QString &message, const widgets::ConfirmOptions &options,
                        const QString &what, std::function<void(bool confirmed)> answered) {
    auto asking = [](QPointer<GameDayScreen> self, QString title, QString message, widgets::ConfirmOptions options,
                     std::function<void(bool)> answered) -> QCoro::Task<void> {
        auto dialog = widgets::AppConfirmDialog::show(self, title, message, options);
        const bool confirmed = co_await dialog;
        // The screen may have been closed while the question was open. The callbacks use the
        // screen's members, so they are dropped in that case.
        if (self) {
            answered(confirmed);
        }
    };
    fireAndForget(asking(QPointer<GameDayScreen>(this), title, message, options, std::move(answered)),
                  QStringLiteral("GameDay"), what);
}

// The common way out for the button, for Escape and for the confirmed question. The state has the
// first word, then popOnBack decides: back to the page below, or the dashboard in place of this
// screen.
void GameDayScreen::leave() {
    if (!_state->mayLeave()) {
        return;
    }
    if (_state->popOnBack()) {
        nav::popTop(this);
        return;
    }
    openHome();
}

// Needs an organisation to open the dashboard. Without one the member gets an error and stays
// here, as there would be nothing to show in its place.
void GameDayScreen::openHome() {
    const QString organizationId = _state->resolveOrganizationId().value_or(QString());
    if (organizationId.isEmpty()) {
        widgets::CustomSnackBar::showError(this, gamedayText("gamedayNoOrganization"));
        return;
    }
    nav::openReplacing(this, DashboardRoute{.organizationId = organizationId,
                                            .loginIdentifier = _state->resolveLoginIdentifier(),
                                            .memberId = _state->resolveMemberId().value_or(QString())});
}

// Unlike leave() this does not ask the state whether leaving is allowed, so a held game lock does
// not keep a member on a game that is no longer theirs.
void GameDayScreen::closeAfterDenial() {
    // This screen goes, also from under the chat or the audit it opened.
    if (nav::closeRoute(this)) {
        return;
    }
    // Nothing lies below (a game locked at start): the dashboard takes its place.
    openHome();
}

// Goes through the cases in order. With the question already open nothing happens; with the lock
// held the state shows its notice and answers false; a game that is not live is left at once; a
// live one is left after a confirmation. Testing the flag first avoids a repeated notice behind an
// open question.
void GameDayScreen::systemBack() {
    if (_leaveDialogOpen || !_state->requestSystemBack()) {
        return;
    }
    if (!_state->isLive()) {
        leave();
        return;
    }
    _leaveDialogOpen = true;
    widgets::ConfirmOptions options;
    options.cancelLabel = gamedayText("gamedayLockCancel");
    options.confirmLabel = gamedayText("gamedayLeaveLiveConfirm");
    ask(gamedayText("gamedayLeaveLiveTitle"), gamedayText("gamedayLeaveLiveMessage"), options,
        QStringLiteral("leave dialog"), [this](bool confirmed) {
            // Reset for both answers, so that Escape can ask again after a refusal. leave() then
            // consults the state once more, as things may have changed while the question was
            // open.
            _leaveDialogOpen = false;
            if (confirmed) {
                leave();
            }
        });
}

} // namespace quorvel
