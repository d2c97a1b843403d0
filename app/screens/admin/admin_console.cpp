#include "screens/admin/admin_console.h"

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
#include "services/accounts/account_session.h"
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

constexpr auto kAdminConsoleSignOutLimit = std::chrono::milliseconds(5000);

// The application's own navigator: the outermost one, above the tabs' own stacks.
AppNavigator *adminConsoleRootNavigator(QWidget *from) {
    AppNavigator *root = nullptr;
    for (QObject *object = from; object; object = object->parent()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(object)) {
            root = navigator;
        }
    }
    return root;
}

void adminConsoleReplaceAll(QWidget *from, QWidget *page) {
    AppNavigator *root = adminConsoleRootNavigator(from);
    if (!root) {
        delete page;
        return;
    }
    root->resetTo(page);
}

} // namespace

const QStringList &adminLogoutKeys() {
    static const QStringList keys{
        QStringLiteral("organization_id"),  QStringLiteral("organization_uuid"), QStringLiteral("member_id"),
        QStringLiteral("login_identifier"), QStringLiteral("member_number"),     QStringLiteral("member_name"),
        QStringLiteral("auth_user_id"),     QStringLiteral("is_system_admin"),   QStringLiteral("cached_organization"),
        QStringLiteral("auth_token"),       QStringLiteral("refresh_token"),     QStringLiteral("auth_type")};
    return keys;
}

QCoro::Task<AdminHomeState::Decision> AdminHomeState::guardAdminSession() {
    Decision decision;
    try {
        auto deciding = decide();
        decision = co_await deciding;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[AdminHome] guard failed: ") + errorText(std::current_exception()));
        decision = Decision{};
    }
    if (decision.outcome == Outcome::console) {
        _checking = false;
    }
    co_return decision;
}

QCoro::Task<AdminHomeState::Decision> AdminHomeState::decide() {
    // A console closed during the guard decides nothing: it neither opens nor rewrites the identity.
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto restoring = guarded(alive, withTimeLimit(_env.ensureStartupSessionRestored(), restoreLimit, _env.clock(),
                                                      QStringLiteral("AdminHome")));
        co_await restoring;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Only its end is waited for, not its outcome.
    }
    const std::optional<QString> userId = _env.currentUserId();
    if (!userId || userId->isEmpty()) {
        co_return Decision{};
    }
    auto loading = guarded(alive, _env.memberByAuthId(*userId));
    const std::optional<Member> member = co_await loading;
    if (!member) {
        co_return Decision{};
    }
    if (member->memberNumber == Member::systemAdminMemberNumber) {
        co_return Decision{Outcome::console, {}, member->id};
    }
    auto adopting = adoptMember(*member);
    co_await adopting;
    co_return Decision{Outcome::membersHome, member->organizationId, member->id};
}

QCoro::Task<void> AdminHomeState::adoptMember(Member member) {
    const LifetimeGuard::Token alive = _lifetime.token();
    PreferencesStore &prefs = _env.preferences();
    std::optional<Organization> organization;
    try {
        auto loading = guarded(alive, _env.organization(member.organizationId));
        Organization loaded = co_await loading;
        if (!prefs.setString(QStringLiteral("cached_organization"), QString::fromStdString(loaded.toJson().dump()))) {
            throw AppException(QStringLiteral("cached_organization could not be written"));
        }
        organization = std::move(loaded);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Without the organisation the member still reaches the home; its key falls back to the id.
        appLog(QStringLiteral("[AdminHome] organisation not loaded: ") + errorText(std::current_exception()));
        organization.reset();
    }
    const auto write = [&prefs](const QString &key, const QString &value) {
        if (!prefs.setString(key, value)) {
            throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
        }
    };
    if (!prefs.setBool(QStringLiteral("is_system_admin"), false)) {
        throw AppException(QStringLiteral("Preference is_system_admin could not be written"));
    }
    const bool adopted = _env.account().remember(
        {.memberId = member.id,
         .organizationId = organization && !organization->organizationId.isEmpty() ? organization->organizationId
                                                                                   : member.organizationId,
         .organizationUuid = member.organizationId});
    if (!adopted) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
    write(QStringLiteral("member_number"), member.memberNumber);
    write(QStringLiteral("member_number_") + member.id, member.memberNumber);
    write(QStringLiteral("account_type"), member.accountType);
}

QCoro::Task<void> adminConsoleLogout(AdminConsoleEnvironment &env) {
    try {
        auto signingOut =
            withTimeLimit(env.signOut(), kAdminConsoleSignOutLimit, env.clock(), QStringLiteral("AdminMoreTab"));
        co_await signingOut;
    } catch (...) {
        // The logout goes on without the backend: the device forgets the identity in every case.
        appLog(QStringLiteral("[AdminMoreTab] sign-out failed: ") + errorText(std::current_exception()));
    }
    // The desktop build holds no push identity to drop.
    for (const QString &key : adminLogoutKeys()) {
        env.preferences().remove(key);
    }
}

AdminHome::AdminHome(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _state(new AdminHomeState(*_env, this)) {
    setObjectName(QStringLiteral("admin_home"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _checkingPage = new QWidget(this);
    _checkingPage->setObjectName(QStringLiteral("admin_home_checking"));
    auto *inner = new QVBoxLayout(_checkingPage);
    inner->addStretch(1);
    auto *progress = new QProgressBar(_checkingPage);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(AdminText::t("adminChecking"));
    inner->addWidget(progress, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    column->addWidget(_checkingPage);
}

AdminHome::~AdminHome() = default;

void AdminHome::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    // Right after the first frame of the page.
    QTimer::singleShot(0, this,
                       [this] { fireAndForget(runGuard(), QStringLiteral("AdminHome"), QStringLiteral("guard")); });
}

QCoro::Task<void> AdminHome::runGuard() {
    auto alive = _lifetime.token();
    auto guarding = guarded(alive, _state->guardAdminSession());
    const AdminHomeState::Decision decision = co_await guarding;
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

void AdminHome::showShell() {
    if (_shell) {
        return;
    }
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    std::vector<AdminTabItem> tabs;
    tabs.push_back(
        {QStringLiteral("dashboard"), AdminText::t("adminTabOverview"), QStringLiteral("admin_tab_overview"), [env] {
             AdminOverviewTab::Links links;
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
    _refusedWrites = _env->watchRefusedWrites([self](const RefusedWrite &refused) {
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
    _checkingPage->hide();
    _shell->show();
}

AdminMoreTab::AdminMoreTab(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : QWidget(parent), _env(std::move(env)) {
    setObjectName(QStringLiteral("admin_more_tab"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    auto *page = new AdminPage(AdminText::t("adminTabMore"), false, list, nullptr, this);
    adminMountPage(this, page);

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
    connect(logoutButton, &QPushButton::clicked, this,
            [this] { fireAndForget(logout(), QStringLiteral("AdminMoreTab"), QStringLiteral("logout")); });
    column->addSpacing(8);
    column->addWidget(logoutButton);
    column->addStretch(1);
}

void AdminMoreTab::open(QWidget *page) {
    if (!page) {
        return;
    }
    adminPushPage(this, page);
}

QCoro::Task<void> AdminMoreTab::logout() {
    auto alive = _lifetime.token();
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    auto leaving = guarded(alive, adminConsoleLogout(*env));
    co_await leaving;
    adminConsoleReplaceAll(this, env->signInScreen());
}

} // namespace quorvel::admin
