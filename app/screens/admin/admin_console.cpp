/*
 * Runs the console's entry page and its tab of further screens. The entry page shows a busy bar,
 * starts its state's guard on the first show, and the decision that comes back either builds the
 * tab shell inside the page or replaces the root navigator's content. The further screens are
 * pushed from the tab itself, while switching the account and logging out act on the outermost
 * navigator. Pages are made by lambdas holding a shared pointer to the environment, so it lives as
 * long as they do.
 */
#include "screens/admin/admin_console.h"

#include "screens/admin/admin_console_state.h"

#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_legal_versions.h"
#include "screens/admin/admin_maintenance_tab.h"
#include "screens/admin/admin_members_screen.h"
#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/admin_overview_tab.h"
#include "screens/admin/admin_push_screens.h"
#include "screens/admin/admin_release_notes.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/core/app_navigator.h"
#include "services/outbox/outbox_operation_types.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

// The application's own navigator: the outermost one, above the tabs' own stacks.
AppNavigator *adminConsoleRootNavigator(QWidget *from) {
    // The walk does not stop at the first navigator; the last match wins. From a page in a tab's
    // navigator inside the application's navigator, root is first the tab's and is then
    // overwritten by the outer one. Without a navigator among the parents the result is null.
    AppNavigator *root = nullptr;
    for (QObject *object = from; object; object = object->parent()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(object)) {
            root = navigator;
        }
    }
    return root;
}

// Takes over the page: when there is no navigator to receive it, it is deleted here, since the
// caller keeps no pointer to it.
void adminConsoleReplaceAll(QWidget *from, QWidget *page) {
    AppNavigator *root = adminConsoleRootNavigator(from);
    if (!root) {
        delete page;
        return;
    }
    root->resetTo(page);
}

} // namespace

// _env is declared before _state and so is initialised first; the state must be given *_env,
// because the parameter of the similar name has already been moved from. Swapping the two members
// in the class would break this.
AdminHome::AdminHome(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _state(new AdminHomeState(*_env, this)) {
    setObjectName(QStringLiteral("admin_home"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _checkingPage = new QWidget(this);
    _checkingPage->setObjectName(QStringLiteral("admin_home_checking"));
    auto *inner = new QVBoxLayout(_checkingPage);
    inner->addStretch(1);
    auto *progress = new QProgressBar(_checkingPage);
    // A range from 0 to 0 makes the bar a busy indicator, as the length of the guard is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(AdminText::t("adminChecking"));
    inner->addWidget(progress, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    column->addWidget(_checkingPage);
    connect(_state, &AdminHomeState::decided, this, &AdminHome::decided);
}

AdminHome::~AdminHome() = default;

// A widget gets a show event each time it appears again, so _started lets the guard run once per
// page. It is set before the timer fires, and a second show in between queues nothing.
void AdminHome::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    // Right after the first frame of the page.
    QTimer::singleShot(0, this, [state = _state] {
        // Nothing waits for the coroutine here; its result comes back through the decided signal
        // connected in the constructor.
        fireAndForget(state->run(), QStringLiteral("AdminHome"), QStringLiteral("guard"));
    });
}

// Only the console outcome keeps this page in use; the other two build a new page and hand it to
// the root navigator. The organisation's id is filled in for membersHome alone.
void AdminHome::decided(const AdminHomeDecision &decision) {
    switch (decision.outcome) {
    case AdminHomeState::Outcome::console:
        showShell();
        break;
    case AdminHomeState::Outcome::membersHome:
        adminConsoleReplaceAll(this, _env->membersHome(decision.organizationId, decision.memberId));
        break;
    case AdminHomeState::Outcome::startScreen:
        adminConsoleReplaceAll(this, _env->startScreen());
        break;
    }
}

// The shell is built once; a repeated console decision leaves the existing tabs and their watch as
// they are.
void AdminHome::showShell() {
    if (_shell) {
        return;
    }
    // The tab factories capture this copy rather than the page, so they do not depend on the
    // page's own members.
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    std::vector<AdminTabItem> tabs;
    tabs.push_back(
        {QStringLiteral("dashboard"), AdminText::t("adminTabOverview"), QStringLiteral("admin_tab_overview"), [env] {
             AdminOverviewTab::Links links;
             // Both links lead to the same screens as the push and release tiles of the further
             // tab, each call making a new page.
             links.push = [env]() -> QWidget * { return new AdminPushScreen(env->systemBackend()); };
             links.releases = [env]() -> QWidget * { return new AdminReleaseNotesScreen(env->systemBackend()); };
             return new AdminOverviewTab(env, std::move(links));
         }});
    tabs.push_back({QStringLiteral("business"), AdminText::t("adminTabOrganizations"),
                    QStringLiteral("admin_tab_organizations"), [env] { return new AdminOrganizationsScreen(env); }});
    tabs.push_back({QStringLiteral("sports_soccer"), AdminText::t("adminTabGames"), QStringLiteral("admin_tab_games"),
                    [env] { return new AdminGamesScreen(env); }});
    tabs.push_back({QStringLiteral("more_horiz"), AdminText::t("adminTabMore"), QStringLiteral("admin_tab_more"),
                    [env] { return new AdminMoreTab(env); }});
    _shell = new AdminShell(std::move(tabs), 0, this);
    layout()->addWidget(_shell);
    // A change saved offline and refused later is said wherever the console is at that moment.
    QPointer<AdminHome> self(this);
    // The watch lasts as long as the handle, which this member keeps until the page goes. The
    // guarded pointer turns null with the page, so a late call does nothing.
    _refusedWrites = _env->watchRefusedWrites([self](const RefusedWrite &refused) {
        // Only these three kinds of write are reported here; a refusal of another kind passes
        // without a message. A refused updateMember with permission set shows the permission text,
        // without it the general one.
        static const OperationType consoleWrites[] = {OperationType::updateOrganization, OperationType::updateMember,
                                                      OperationType::deleteMember};
        const bool console = std::any_of(std::begin(consoleWrites), std::end(consoleWrites), [&](OperationType type) {
            return outbox::isType(refused.operationType, type);
        });
        if (self && console) {
            widgets::CustomSnackBar::showError(
                self->window(),
                AdminText::t(refused.permission ? "adminKitQueuedRefusedPermission" : "adminKitQueuedRefusedOther"));
        }
    });
    // Both widgets sit in the same layout, so the checking page has to be hidden or it would share
    // the space with the shell.
    _checkingPage->hide();
    _shell->show();
}

AdminMoreTab::AdminMoreTab(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _state(new AdminMoreTabState(_env, this)) {
    setObjectName(QStringLiteral("admin_more_tab"));
    // The signal comes after the stored identity has been cleared, so the sign-in screen is built
    // on the cleared preferences.
    connect(_state, &AdminMoreTabState::loggedOut, this,
            [this] { adminConsoleReplaceAll(this, _env->signInScreen()); });
    // adminScrollList() sets this pointer to the layout inside the list; all rows below are added
    // to it, so the call must come first.
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    auto *page = new AdminPage(AdminText::t("adminTabMore"), false, list, nullptr, this);
    adminMountPage(this, page);

    // Adds one row that opens a screen. The page is made at the tap and not when the list is
    // built, so each tap gets a fresh one.
    const auto tile = [this, column](const char *key, const QString &icon, const QString &name,
                                     std::function<QWidget *()> make) {
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(icon);
        spec.title = AdminText::t(key);
        spec.objectName = name;
        spec.onTap = [this, make = std::move(make)] { open(make()); };
        column->addWidget(adminListCard(std::move(spec)));
    };
    column->addWidget(adminSectionHeader(AdminText::t("adminMoreManagement")));
    std::shared_ptr<AdminConsoleEnvironment> console = _env;
    tile("adminMoreStatistics", QStringLiteral("analytics"), QStringLiteral("admin_tile_statistics"),
         [console] { return new AdminStatisticsScreen(console); });
    tile("adminMoreMembers", QStringLiteral("people"), QStringLiteral("admin_tile_members"),
         [console] { return new AdminMembersScreen(console); });
    // Points to the same environment as console above. The tiles that need the system backend ask
    // for it at the tap, not while the list is being built.
    std::shared_ptr<AdminConsoleEnvironment> shared = _env;
    tile("adminMorePush", QStringLiteral("notifications_active"), QStringLiteral("admin_tile_push"),
         [shared] { return new AdminPushScreen(shared->systemBackend()); });
    tile("adminMoreReleases", QStringLiteral("new_releases"), QStringLiteral("admin_tile_releases"),
         [shared] { return new AdminReleaseNotesScreen(shared->systemBackend()); });
    tile("adminMoreBetaCodes", QStringLiteral("key"), QStringLiteral("admin_tile_beta_codes"),
         [shared] { return shared->betaCodesScreen(); });
    tile("adminMoreMaintenance", QStringLiteral("construction"), QStringLiteral("admin_tile_maintenance"),
         [shared] { return new AdminMaintenanceScreen(shared->systemBackend()); });
    tile("adminMoreLegal", QStringLiteral("gavel"), QStringLiteral("admin_tile_legal"),
         [shared] { return new AdminLegalDocumentsScreen(shared->systemBackend()); });
    tile("adminMoreSettings", QStringLiteral("settings"), QStringLiteral("admin_tile_settings"),
         [shared] { return new AdminSettingsScreen(shared); });

    column->addWidget(adminSectionHeader(AdminText::t("adminMoreAccount")));
    {
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(QStringLiteral("switch_account"));
        spec.title = AdminText::t("adminMoreSwitchAccount");
        spec.objectName = QStringLiteral("admin_tile_switch_account");
        spec.onTap = [this] {
            // Above the console, on the application's own navigator.
            if (AppNavigator *root = adminConsoleRootNavigator(this)) {
                // The page is created only after a navigator was found, so none is left without an
                // owner. It is pushed and not set as the new root, which leaves the console
                // underneath.
                root->push(_env->switchAccountScreen());
            }
        };
        column->addWidget(adminListCard(std::move(spec)));
    }
    auto *logoutButton =
        new QPushButton(widgets::icon(QStringLiteral("logout"), QColor(theme::AppColors::destructive), 20),
                        AdminText::t("adminMoreLogout"));
    logoutButton->setObjectName(QStringLiteral("admin_logout"));
    logoutButton->setMinimumHeight(46);
    // The click only starts the logout; leaving the console follows from the loggedOut signal
    // connected at the top of the constructor.
    connect(logoutButton, &QPushButton::clicked, this, [state = _state] {
        fireAndForget(state->logout(), QStringLiteral("AdminMoreTab"), QStringLiteral("logout"));
    });
    column->addSpacing(8);
    column->addWidget(logoutButton);
    // The stretch takes the spare height, so a list shorter than the window stays at the top.
    column->addStretch(1);
}

// A null page from a factory makes the tap do nothing. The beta codes tile, for one, passes on
// whatever pointer the environment returns.
void AdminMoreTab::open(QWidget *page) {
    if (!page) {
        return;
    }
    adminPushPage(this, page);
}

} // namespace quorvel::admin
