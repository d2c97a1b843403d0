/*
 * Shows the dashboard and connects it with HomeScreenState, which holds the data and makes the
 * decisions. What the user does on the dashboard goes to the state or straight to the navigation,
 * and the state's changed signal leads to refresh, which renders the dashboard anew and brings the
 * tutorial spotlight into line. In the other direction the screen serves as the state's user
 * interface: it shows dialogs and messages and opens pages when the state asks. The state must
 * know this interface before it starts, and it is disposed before the screen's members go.
 */
#include "screens/home/home_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/download_progress_banner.h"
#include "screens/home/home_frame.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kScreenTag = QStringLiteral("HomeScreen");

// A dialog that neither a tap beside it nor Escape or the back key closes.
class BlockingDialogOverlay final : public widgets::DialogOverlay {
public:
    using DialogOverlay::DialogOverlay;

protected:
    bool dismissAllowed() const override { return false; }
};

// Gives an empty string for a column without an entry, which the caller uses to leave the row out.
QString consentActionText(const QString &column) {
    static const QHash<QString, const char *> keys{
        {QStringLiteral("privacy_policy_accepted_at"), "homeDashConsentPrivacy"},
        {QStringLiteral("dpa_accepted_at"), "homeDashConsentDpa"},
        {QStringLiteral("license_agreement_accepted_at"), "homeDashConsentLicense"},
        {QStringLiteral("terms_accepted_at"), "homeDashConsentTerms"},
        {QStringLiteral("tom_accepted_at"), "homeDashConsentTom"},
    };
    const auto key = keys.constFind(column);
    return key == keys.constEnd() ? QString() : widgets::kitText(*key);
}

} // namespace

// Keeps the order of the input and drops columns that have no text. From "dpa_accepted_at" and
// "something_else" comes a list of one row, the DPA text.
QStringList homeConsentRequiredActions(const QStringList &missingColumns) {
    QStringList rows;
    for (const QString &column : missingColumns) {
        if (const QString text = consentActionText(column); !text.isEmpty()) {
            rows << text;
        }
    }
    return rows;
}

// The order matters: widgets first, then the connections, then the state's start and the first
// refresh. A signal raised during start already finds the dashboard and its handlers in place.
HomeScreen::HomeScreen(HomeContext context, HomeScreenArguments arguments, QWidget *parent)
    : QWidget(parent), _context(std::move(context)) {
    setObjectName(QStringLiteral("homeScreen"));
    // Reads the member _context, as the context parameter has been moved from by now. The state
    // works on the data source held by _context, so _context has to stay in place as long as the
    // state lives.
    _state = std::make_unique<HomeScreenState>(*_context.data, _context.preferences, _context.account, _context.clock,
                                               std::move(arguments));
    // The frame first and then the dashboard inside it, top down: under the application's style sheet
    // a finished dashboard given its parents afterwards worked out every widget's style once more for
    // each of them.
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea();
    scroll->setObjectName(QStringLiteral("homeScroll"));
    outer->addWidget(new widgets::AppBackground(scroll, this));
    auto *column = new QWidget;
    auto *centre = widgets::newLayout<QHBoxLayout>(column, {24, 20, 24, 24});
    scroll->setWidget(column);
    _dashboard = new home::DashboardView(_context.branding, _context.clock, column);
    // The stretches of 1, 100 and 1 give the dashboard nearly all the width until it reaches its
    // maximum of 960, and what remains is shared by the two sides. In a column 1248 wide, 1200 are
    // left inside the margins, so about 120 stay free on each side.
    centre->addStretch(1);
    _dashboard->setMaximumWidth(960);
    centre->addWidget(_dashboard, 100);
    centre->addStretch(1);
    if (_context.showAccountEntries) {
        auto *row = new QWidget;
        auto *buttons = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        buttons->addStretch(1);
        auto *switchAccount =
            widgets::outlinedButton(widgets::kitText("homeSwitchAccount"), QStringLiteral("homeSwitchAccount"));
        auto *ownAccount =
            widgets::outlinedButton(widgets::kitText("homeOwnAccount"), QStringLiteral("homeOwnAccount"));
        buttons->addWidget(switchAccount);
        buttons->addWidget(ownAccount);
        connect(switchAccount, &QPushButton::clicked, this, [this] { _context.navigation.openSwitchAccount(this); });
        connect(ownAccount, &QPushButton::clicked, this, [this] { _context.navigation.openOwnAccount(this); });
        _dashboard->addTopRow(row);
    }

    _download = new home::DownloadProgressBanner;
    _dashboard->addTopRow(_download);
    // The signal below reports only later changes, so the current state is read once here. A
    // download already running when the screen is built shows at once.
    _download->setState(_context.data->mirrorDownload());
    connect(_context.data.get(), &HomeDataSource::mirrorDownloadChanged, _download,
            [this] { _download->setState(_context.data->mirrorDownload()); });

    // The state's game actions are coroutines that a signal handler cannot wait for, so they are
    // started detached, with a tag and a label for what was being done.
    connect(_dashboard, &home::DashboardView::gameOpened, this, [this](const Game &game) {
        fireAndForget(_state->openGameday(game), kScreenTag, QStringLiteral("open gameday"));
    });
    connect(_dashboard, &home::DashboardView::gameSettingsRequested, this, [this](const Game &game) {
        fireAndForget(_state->openGameManagement(game), kScreenTag, QStringLiteral("open game management"));
    });
    connect(_dashboard, &home::DashboardView::gameFinishRequested, this, [this](const Game &game) {
        fireAndForget(_state->concludeGame(game), kScreenTag, QStringLiteral("conclude game"));
    });
    connect(_dashboard, &home::DashboardView::shortcutRequested, this, &HomeScreen::openShortcut);
    connect(_dashboard, &home::DashboardView::qrScanRequested, this,
            [this] { _context.navigation.openPositionQrScanner(this); });
    connect(_dashboard, &home::DashboardView::reloadOrganizationRequested, this,
            [this] { _state->reloadOrganization(); });
    connect(_dashboard, &home::DashboardView::reloadGamesRequested, this, [this] {
        fireAndForget(_state->loadUpcomingGames(), QStringLiteral("HomeScreen"), QStringLiteral("games load"));
    });
    connect(_state.get(), &HomeScreenState::changed, this, &HomeScreen::refresh);
    // A newly chosen background recolours the dashboard's borders at once.
    if (auto *background = widgets::AppBackgroundService::current()) {
        connect(background, &widgets::AppBackgroundService::changed, this, &HomeScreen::onAppBackgroundChanged);
    }
    // Passes the state's signal on as the screen's own, so listeners outside do not need to know
    // the state.
    connect(_state.get(), &HomeScreenState::unreadCountChanged, this, &HomeScreen::unreadCountChanged);
    connect(_state.get(), &HomeScreenState::gamesLoadFailedNotice, this,
            [this] { widgets::CustomSnackBar::showError(this, widgets::kitText("homeErrorLoadingGames")); });

    // Covered by another page, the periodic work rests.
    QPointer<HomeScreen> self(this);
    // The state keeps this function, so it holds the screen through a QPointer and answers false
    // once the screen is gone. A screen without a navigator counts as current, because then no
    // page can cover it.
    _state->setRouteIsCurrent([self] {
        if (!self) {
            return false;
        }
        AppNavigator *navigator = nav::navigatorOf(self);
        return !navigator || navigator->isTopmost(self);
    });
    // Set before start, so that work begun there can already ask for dialogs and pages.
    _state->setUi(this);
    _state->start();
    // Draws the starting state without waiting for the first changed signal.
    refresh();
    // After the first frame: the setup tutorial suggestion.
    QTimer::singleShot(0, this, [this] {
        fireAndForget(_state->maybeSuggestSetupTutorial(), kScreenTag, QStringLiteral("setup suggestion"));
    });
}

// Runs on the first showing as well as on every later one.
void HomeScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Shown again (a page over it closed): changed shortcuts show at once.
    if (_state->isMounted()) {
        _state->loadDashboardShortcuts();
        _state->shownAgain();
    }
}

// Texts set once in the constructor do not follow a language change, so the two account buttons
// are given theirs again here. The dashboard is rendered afresh through the queued refresh.
void HomeScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) {
        return;
    }
    for (const auto &[name, key] : {std::pair<const char *, const char *>{"homeSwitchAccount", "homeSwitchAccount"},
                                    {"homeOwnAccount", "homeOwnAccount"}}) {
        // The buttons exist only when showAccountEntries was set, so a search that finds nothing
        // is normal.
        if (auto *button = findChild<QPushButton *>(QLatin1String(name))) {
            button->setText(widgets::kitText(key));
            button->setAccessibleName(widgets::kitText(key));
        }
    }
    // The children take the event after this screen: the dashboard renders once they have.
    QMetaObject::invokeMethod(this, &HomeScreen::refresh, Qt::QueuedConnection);
}

// The destructor's body runs before any member is destroyed, so the state can still reach the
// screen and its context while it shuts down.
HomeScreen::~HomeScreen() {
    _state->dispose();
}

// The background service is shared and may signal after the state has been disposed, when there is
// nothing left to render from.
void HomeScreen::onAppBackgroundChanged() {
    if (_state->isMounted()) {
        refresh();
    }
}

// The accent comes before render so that this pass already draws with the current colour. The
// spotlight comes last because it depends on the state just shown and on the drawer open at this
// moment.
void HomeScreen::refresh() {
    _dashboard->setAccent(home::dashboardBackgroundAccent(widgets::AppBackgroundService::current()));
    _dashboard->render(*_state);
    syncSetupSpotlight();
}

// Walks up the parents on each call instead of keeping a pointer, as the screen may be placed into
// a frame after it is built. The result is null when no frame surrounds it, and callers have to
// check for that.
home::HomeFrame *HomeScreen::frame() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<home::HomeFrame *>(w)) {
            return frame;
        }
    }
    return nullptr;
}

// Compares the wanted step and host with the overlay on show and replaces it only if one of them
// differs, so it can be called on every refresh. When the tutorial moves from the menu button to
// the drawer, the step goes from 0 to 1, the old overlay is removed and a new one is placed on the
// drawer.
void HomeScreen::syncSetupSpotlight() {
    // 0: the menu button, 1: the drawer's settings entry, -1: no tutorial on the dashboard.
    const int step = !_state->showSetupTutorial() ? -1 : (_state->setupTutorialOnDrawer() ? 1 : 0);
    home::HomeFrame *homeFrame = frame();
    QWidget *drawer = homeFrame ? homeFrame->currentDrawer() : nullptr;
    // Step 1 belongs on the drawer, since an overlay on the frame would not be part of it. Without
    // an open drawer it falls back to the frame, and without a frame to this screen.
    QWidget *host = step == 1 && drawer ? drawer : (homeFrame ? static_cast<QWidget *>(homeFrame) : this);
    // The step alone is not enough: with step 1 unchanged, one drawer may have closed and another
    // opened, and the overlay has to move to the new one.
    if (step == _spotlightStep && _spotlight && _spotlight->parentWidget() == host) {
        return;
    }
    // This can run from inside one of the overlay's own callbacks, as when an action changes the
    // state. So the overlay is only hidden now and deleted once control is back in the event loop.
    if (_spotlight) {
        _spotlight->hide();
        _spotlight->deleteLater();
        _spotlight = nullptr;
    }
    _spotlightStep = step;
    if (step < 0) {
        return;
    }
    // The overlay's functions may be called after the frame is gone, so they hold it through a
    // QPointer and report no target in that case.
    QPointer<home::HomeFrame> frameGuard(homeFrame);
    widgets::TutorialSpotlightOptions options;
    options.actionLabel = widgets::kitText("homeDashTutorialOpen");
    options.progressLabel = widgets::kitText("homeDashTutorialProgress");
    options.progress = 0;
    options.onEndTutorial = [this] {
        fireAndForget(confirmAndExitTutorial(), kScreenTag, QStringLiteral("end tutorial"));
    };
    if (step == 0) {
        options.message = widgets::kitText("homeDashTutorialMenu");
        options.logTag = QStringLiteral("Home/MenuButton");
        options.findTarget = [frameGuard]() -> QWidget * { return frameGuard ? frameGuard->menuButton() : nullptr; };
        options.onAction = [this] { openTutorialMenu(); };
    } else {
        options.message = widgets::kitText("homeDashTutorialSettings");
        options.logTag = QStringLiteral("Home/DrawerSettingsButton");
        // The drawer is built anew at each opening, so the entry is looked up by its object name
        // on every call instead of being remembered. With no drawer open the target is null.
        options.findTarget = [frameGuard]() -> QWidget * {
            QWidget *open = frameGuard ? frameGuard->currentDrawer() : nullptr;
            return open ? open->findChild<QWidget *>(QStringLiteral("drawer_general_settings")) : nullptr;
        };
        options.onAction = [this] { openTutorialSettings(); };
    }
    // Tapping the highlighted widget does the same as pressing the overlay's action button. The
    // copy has to come after both branches, as each sets its own action.
    options.onTargetTap = options.onAction;
    _spotlight = new widgets::TutorialSpotlightOverlay(host, std::move(options));
    // A drawer that closes takes its coach mark along: the dashboard shows the step again.
    QPointer<HomeScreen> self(this);
    // The signal is emitted while the overlay, and perhaps the drawer around it, is still being
    // torn down, so the check waits for the next turn of the event loop. An overlay replaced above
    // also ends up here; by then step and host match the new one, and the call returns early.
    connect(_spotlight, &QObject::destroyed, this, [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self && self->_state->isMounted()) {
                self->syncSetupSpotlight();
            }
        });
    });
}

// Only asks for the drawer by signal; opening it is left to whoever listens. The spotlight moves
// on when the state reports the next step.
void HomeScreen::openTutorialMenu() {
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    appLog(QStringLiteral("[%1][Tutorial][Home] step action: open menu").arg(now));
    emit drawerRequested();
}

// The drawer is closed and the tutorial step ended before the settings open, so that neither is
// left lying over the dashboard when the user comes back.
void HomeScreen::openTutorialSettings() {
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    appLog(QStringLiteral("[%1][Tutorial][Home] step action: open settings from drawer").arg(now));
    if (home::HomeFrame *homeFrame = frame()) {
        if (home::AppMenuDrawerOverlay *drawer = homeFrame->currentDrawer()) {
            drawer->closeWith(QVariant());
        }
    }
    _state->endSetupTutorialOnDashboard();
    _context.navigation.openSetupSettings(this);
    appLog(QStringLiteral("[%1][Tutorial][Home] setup tutorial overlay disabled on Home (navigated to Settings)")
               .arg(now));
}

QCoro::Task<void> HomeScreen::confirmAndExitTutorial() {
    QPointer<HomeScreen> self(this);
    widgets::ConfirmOptions options;
    options.destructive = false;
    options.cancelLabel = widgets::kitText("homeDashCancel");
    options.confirmLabel = widgets::kitText("homeDashTutorialEndConfirm");
    options.icon = QStringLiteral("info_outline");
    auto asking = widgets::AppConfirmDialog::show(this, widgets::kitText("homeDashTutorialEndTitle"),
                                                  widgets::kitText("homeDashTutorialEndMessage"), options);
    const bool confirmed = co_await asking;
    // The screen may have been destroyed while the question was open, so self has to be tested
    // before _state is touched. Swapping the two conditions would read a member of a deleted
    // object.
    if (confirmed && self && _state->isMounted()) {
        _context.navigation.openTutorials(this);
    }
}

// There are two codes only: whatever is not English is reported as German.
QString HomeScreen::languageCode() const {
    return widgets::KitEnvironment::isEnglish() ? QStringLiteral("en") : QStringLiteral("de");
}

// Waits until one of the two buttons closes the dialog and returns the choice. The column list is
// taken by value, so the coroutine owns its copy however long it stays suspended.
QCoro::Task<HomeScreenUi::ConsentChoice> HomeScreen::showConsentGate(QStringList missingColumns) {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0}, 8);
    auto *intro = new QLabel(widgets::kitText("homeDashConsentIntro"));
    intro->setObjectName(QStringLiteral("homeConsentIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    // A missing column without a text adds no row, so with only unknown columns the dialog shows
    // just the introduction.
    for (const QString &row : homeConsentRequiredActions(missingColumns)) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("homeConsentRow"));
        line->setAccessibleName(row);
        auto *rowLayout = widgets::newLayout<QHBoxLayout>(line, {0, 0, 0, 0});
        auto *cross = new QLabel;
        cross->setPixmap(widgets::iconPixmap(QStringLiteral("close"), QColor(theme::AppColors::destructive), 18));
        rowLayout->addWidget(cross);
        auto *text = new QLabel(row);
        text->setObjectName(QStringLiteral("homeConsentRowText"));
        text->setWordWrap(true);
        rowLayout->addWidget(text, 1);
        column->addWidget(line);
    }
    auto *logout = widgets::textButton(widgets::kitText("homeDashConsentLogout"), QStringLiteral("homeConsentLogout"));
    logout->setIcon(widgets::icon(QStringLiteral("logout"), QColor(theme::AppColors::brand), 18));
    auto *settings = widgets::AppPopup::makePrimaryButton(widgets::kitText("homeDashConsentOpenSettings"));
    settings->setObjectName(QStringLiteral("homeConsentOpenSettings"));
    settings->setIcon(widgets::icon(QStringLiteral("settings"), Qt::white, 18));
    auto *dialog = new widgets::AppDialog(widgets::kitText("homeDashConsentTitle"), QStringLiteral("shield"),
                                          QColor(theme::AppColors::destructive), body, {logout, settings});
    auto *overlay = new BlockingDialogOverlay(this, dialog, false);
    overlay->setObjectName(QStringLiteral("homeConsentGate"));
    // The buttons close the overlay with a word as its result, and the end of this coroutine
    // translates that word into the choice.
    connect(logout, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QStringLiteral("logout")); });
    connect(settings, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QStringLiteral("settings")); });
    overlay->open();
    // Kept in a local variable, so it lives in the coroutine's frame for as long as the wait
    // lasts.
    auto completion = overlay->completion();
    const QVariant result = co_await widgets::awaitOverlay(completion);
    // Only the word "logout" signs the user out. Any other result, an empty one included, leads to
    // the settings.
    co_return result.toString() == u"logout" ? ConsentChoice::signOut : ConsentChoice::openSettings;
}

QObject *HomeScreen::openRestrictedSettings() {
    return _context.navigation.openRestrictedSettings(this);
}

QCoro::Task<void> HomeScreen::signOutFromConsentGate() {
    // The task is held by name so that it stays alive until the sign-out has finished; the caller
    // that awaits this function continues only then.
    auto signingOut = _context.navigation.signOut(this);
    co_await signingOut;
}

QObject *HomeScreen::openGameDay(Game game) {
    return _context.navigation.openGameDay(this, game);
}

QObject *HomeScreen::openGameManagement(Game game) {
    return _context.navigation.openGameManagement(this, game);
}

// The callback is handed through to the navigation, which gets it by move; this screen keeps no
// copy.
QObject *HomeScreen::openGameFinish(Game game, std::function<void(bool finished)> finished) {
    return _context.navigation.openGameFinish(this, game, std::move(finished));
}

// The refusal over game control shows its own dialog and returns at once. The others finish only
// when the user has closed the information dialog, so a caller that awaits them is held up until
// then.
QCoro::Task<void> HomeScreen::showRefusal(Refusal refusal) {
    if (refusal == Refusal::gameControl) {
        widgets::UnauthorizedDialog::show(this, widgets::kitText("homeDashNoGameControl"));
        co_return;
    }
    widgets::InfoOptions options;
    options.icon = QStringLiteral("lock_outline");
    options.message =
        widgets::kitText(refusal == Refusal::gameday ? "homeDashNoGamedayPermission" : "homeDashNoPermission");
    options.closeLabel = widgets::kitText("homeDashOk");
    auto showing = widgets::AppInfoDialog::show(this, widgets::kitText("homeDashNoPermission"), options);
    co_await showing;
}

void HomeScreen::showFinishFailed() {
    widgets::CustomSnackBar::showError(this, widgets::kitText("homeDashFinishFailed"));
}

void HomeScreen::showFinished() {
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText("homeDashFinished"));
}

void HomeScreen::showOrganizationNotFound() {
    widgets::CustomSnackBar::showError(this, widgets::kitText("homeDashOrganizationNotFound"));
}

// Adds the organisation and member the state holds at this moment. An absent season is passed on
// as absent, without a default put in here.
void HomeScreen::openSeasonGames(std::optional<GameSeason> season) {
    _context.navigation.openSeasonGames(this, _state->organizationKey(), _state->memberId(), std::move(season));
}

// Returns the pressed button's answer, or no value when the dialog ended without one. The caller
// can thus tell a plain "no" from a suggestion that was merely closed.
QCoro::Task<std::optional<HomeScreenUi::SetupAnswer>> HomeScreen::askSetupTutorial() {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0}, 10);
    auto *text = new QLabel(widgets::kitText("homeDashSetupText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *question = new QLabel(widgets::kitText("homeDashSetupQuestion"));
    question->setObjectName(QStringLiteral("homeSetupQuestion"));
    question->setWordWrap(true);
    column->addWidget(question);
    auto *never = widgets::textButton(widgets::kitText("homeDashSetupNever"), QStringLiteral("homeSetupNever"));
    auto *no = widgets::outlinedButton(widgets::kitText("homeDashSetupNo"), QStringLiteral("homeSetupNo"));
    auto *yes = widgets::AppPopup::makePrimaryButton(widgets::kitText("homeDashSetupYes"));
    yes->setObjectName(QStringLiteral("homeSetupYes"));
    auto *dialog = new widgets::AppDialog(widgets::kitText("homeDashSetupTitle"), QStringLiteral("info_outline"),
                                          std::nullopt, body, {never, no, yes});
    // Uses the ordinary overlay and not the blocking one of the consent gate, as this question may
    // be left unanswered.
    auto *overlay = new widgets::DialogOverlay(this, dialog, true);
    overlay->setObjectName(QStringLiteral("homeSetupSuggestion"));
    connect(never, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QStringLiteral("never")); });
    connect(no, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QStringLiteral("no")); });
    connect(yes, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QStringLiteral("yes")); });
    overlay->open();
    auto completion = overlay->completion();
    const QString result = (co_await widgets::awaitOverlay(completion)).toString();
    if (result == u"never") {
        co_return SetupAnswer::never;
    }
    if (result == u"yes") {
        co_return SetupAnswer::yes;
    }
    if (result == u"no") {
        co_return SetupAnswer::no;
    }
    // Reached when the result is none of the three words, for example the empty text of a dialog
    // closed without a button.
    co_return std::nullopt;
}

// The special cases come first and each returns, so only a shortcut that passed them all reaches
// the navigation at the end.
void HomeScreen::openShortcut(DashboardShortcut shortcut) {
    // These two have no page to open from here, so a press on them does nothing.
    if (shortcut == DashboardShortcut::none || shortcut == DashboardShortcut::offlineMode) {
        return;
    }
    // Handled by the state, whose coroutine does the opening, and not by the general shortcut
    // navigation below.
    if (shortcut == DashboardShortcut::gamesCurrentSeason) {
        fireAndForget(_state->openCurrentSeasonGames(), kScreenTag, QStringLiteral("games overview"));
        return;
    }
    // The stadium's positions are edited by the stadium managers, as the drawer's entry has it.
    if (shortcut == DashboardShortcut::stadiumSettings && !_state->isPrivateAccount() &&
        !_state->permissionAccess().canManageStadium) {
        // A club member without canManageStadium gets the refusal and no page opens, while a
        // private account skips this check and goes on.
        fireAndForget(showRefusal(Refusal::management), QStringLiteral("HomeScreen"), QStringLiteral("refusal"));
        return;
    }
    // Other shortcuts arrive here without a permission check in this method; a new one that needs
    // a right has to be tested above.
    _context.navigation.openShortcut(this, shortcut, _state->organizationKey(), _state->memberId());
}

} // namespace quorvel
