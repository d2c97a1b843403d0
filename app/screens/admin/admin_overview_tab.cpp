#include "screens/admin/admin_overview_tab.h"

#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

const QString kAdminOverviewTag = QStringLiteral("AdminOverviewTab");
const QString kAdminStatisticsTag = QStringLiteral("AdminStatisticsScreen");

qint64 adminOverviewFigure(const nlohmann::ordered_json &figures, const char *key) {
    const auto found = figures.find(key);
    return found != figures.end() && found->is_number() ? found->get<qint64>() : 0;
}

QWidget *adminOverviewBanner() {
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("admin_overview_banner"));
    auto *row = widgets::newLayout<QHBoxLayout>(banner, {18, 18, 18, 18}, 14);
    auto *shield = new QLabel(banner);
    shield->setPixmap(widgets::iconPixmap(QStringLiteral("admin_panel_settings"), QColor(Qt::white), 40));
    row->addWidget(shield, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(AdminText::t("adminOverviewBannerTitle"), banner);
    title->setObjectName(QStringLiteral("admin_overview_banner_title"));
    auto *subtitle = new QLabel(AdminText::t("adminOverviewBannerSubtitle"), banner);
    subtitle->setWordWrap(true);
    subtitle->setObjectName(QStringLiteral("admin_overview_banner_subtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return banner;
}

} // namespace

AdminOverviewTab::AdminOverviewTab(std::shared_ptr<AdminConsoleEnvironment> env, Links links, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _links(std::move(links)) {
    setObjectName(QStringLiteral("admin_overview_tab"));
    _body = new AdminLoadingBody(QStringLiteral("admin_overview_progress"));
    auto *page = new AdminPage(AdminText::t("adminTabOverview"), false, _body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_overview_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminOverviewTag, reason); });
}

QCoro::Task<void> AdminOverviewTab::load() {
    auto showing = showRead(
        [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            SupabaseAdminOpsService &ops = _env->adminOps();
            auto clubs = guarded(alive, ops.countOrganizationsExcludingSystem());
            _counts[0] = co_await clubs;
            auto members = guarded(alive, ops.countMembersExcludingSystemOrg());
            _counts[1] = co_await members;
            auto games = guarded(alive, ops.countRows(QStringLiteral("games")));
            _counts[2] = co_await games;
            auto units = guarded(alive, ops.countRows(QStringLiteral("units")));
            _counts[3] = co_await units;
        },
        [](std::exception_ptr failure) {
            // The counts received stay; the tab shows no message for a failed count.
            appLog(QStringLiteral("[AdminOverviewTab] load failed: ") + errorText(failure));
        });
    co_await showing;
}

void AdminOverviewTab::render() {
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    column->addWidget(adminOverviewBanner());
    column->addWidget(adminSectionHeader(AdminText::t("adminOverviewSystem")));
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("business"), QString::number(_counts[0]), AdminText::t("adminOverviewClubs")),
        adminStatCard(QStringLiteral("people"), QString::number(_counts[1]), AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("sports_soccer"), QString::number(_counts[2]), AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("groups"), QString::number(_counts[3]), AdminText::t("adminOverviewUnits")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminOverviewQuickAccess")));
    const auto link = [this, column](const char *title, const char *line, const QString &icon, const QString &name,
                                     std::function<QWidget *()> make) {
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(icon);
        spec.title = AdminText::t(title);
        spec.lines = {AdminText::t(line)};
        spec.objectName = name;
        spec.onTap = [this, make = std::move(make)] {
            if (make) {
                adminPushPage(this, make());
            }
        };
        column->addWidget(adminListCard(std::move(spec)));
    };
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    link("adminOverviewLinkStatistics", "adminOverviewLinkStatisticsLine", QStringLiteral("analytics"),
         QStringLiteral("admin_overview_statistics"), [env] { return new AdminStatisticsScreen(env); });
    link("adminOverviewLinkPush", "adminOverviewLinkPushLine", QStringLiteral("notifications_active"),
         QStringLiteral("admin_overview_push"), _links.push);
    link("adminOverviewLinkReleases", "adminOverviewLinkReleasesLine", QStringLiteral("new_releases"),
         QStringLiteral("admin_overview_releases"), _links.releases);
    column->addStretch(1);
    _body->setContent(list);
}

AdminStatisticsScreen::AdminStatisticsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)) {
    setObjectName(QStringLiteral("admin_statistics_screen"));
    _body = new AdminLoadingBody(QStringLiteral("admin_statistics_progress"));
    auto *page = new AdminPage(AdminText::t("adminStatisticsTitle"), true, _body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_statistics_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminStatisticsTag, reason); });
}

QCoro::Task<nlohmann::ordered_json> AdminStatisticsScreen::clubFigures(std::optional<QString> organizationId) {
    if (!organizationId || organizationId->isEmpty()) {
        nlohmann::ordered_json zeros = nlohmann::ordered_json::object();
        for (const QString &key : SupabaseAdminOpsService::organizationStatisticsKeys()) {
            zeros[key.toStdString()] = 0;
        }
        co_return zeros;
    }
    auto loading = _env->adminOps().getAdminOrganizationStatisticsSummary(*organizationId);
    co_return co_await loading;
}

QCoro::Task<void> AdminStatisticsScreen::load() {
    auto showing = showRead(
        [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            SupabaseAdminOpsService &ops = _env->adminOps();
            auto choosing = guarded(alive, ops.getOrganizationChoices());
            std::vector<AdminOrganizationChoice> choices = co_await choosing;
            auto summing = guarded(alive, ops.getAdminGlobalStatisticsSummary());
            nlohmann::ordered_json global = co_await summing;
            std::optional<QString> shown = _selected;
            if (!shown && !choices.empty()) {
                shown = choices.front().id;
            }
            auto figures = guarded(alive, clubFigures(shown));
            nlohmann::ordered_json club = co_await figures;
            _choices = std::move(choices);
            _selected = shown;
            _global = std::move(global);
            _club = std::move(club);
        },
        adminReadFailure(this, "adminStatisticsLoadFailed"));
    co_await showing;
}

QCoro::Task<void> AdminStatisticsScreen::choose(QString organizationId) {
    if (_selected && *_selected == organizationId) {
        co_return;
    }
    _selected = organizationId;
    // Unlike a load that never ends, the page comes back with the message and its old figures.
    auto showing = showRead(
        [this, organizationId](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto figures = guarded(alive, clubFigures(organizationId));
            _club = co_await figures;
        },
        adminReadFailure(this, "adminStatisticsLoadFailed"));
    co_await showing;
}

QString AdminStatisticsScreen::selectedName() const {
    if (!_selected) {
        return QStringLiteral("-");
    }
    for (const AdminOrganizationChoice &choice : _choices) {
        if (choice.id == *_selected) {
            const QString &name = choice.name;
            return name.isEmpty() ? QStringLiteral("-") : name;
        }
    }
    return QStringLiteral("-");
}

void AdminStatisticsScreen::render() {
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    const auto count = [](const nlohmann::ordered_json &figures, const char *key) {
        return QString::number(adminOverviewFigure(figures, key));
    };
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsSystemWide")));
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("business"), count(_global, "organizations"),
                      AdminText::t("adminStatisticsOrganizations")),
        adminStatCard(QStringLiteral("people"), count(_global, "members"), AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("sports_soccer"), count(_global, "games"), AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("groups"), count(_global, "units"), AdminText::t("adminOverviewUnits")),
        adminStatCard(QStringLiteral("record_voice_over"), count(_global, "logs"),
                      AdminText::t("adminStatisticsProtocols")),
        adminStatCard(QStringLiteral("checklist"), count(_global, "todos"), AdminText::t("adminStatisticsTasks")),
        adminStatCard(QStringLiteral("task_alt"), count(_global, "todosDone"),
                      AdminText::t("adminStatisticsTodosDone")),
        adminStatCard(QStringLiteral("cloud"),
                      adminFormatBytes(static_cast<double>(adminOverviewFigure(_global, "cloud"))),
                      AdminText::t("adminStatisticsStorage")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsPerOrganization")));
    _picker = new QComboBox;
    _picker->setObjectName(QStringLiteral("admin_statistics_picker"));
    _picker->setAccessibleName(AdminText::t("adminStatisticsSelect"));
    _picker->setPlaceholderText(AdminText::t("adminStatisticsSelect"));
    for (const AdminOrganizationChoice &choice : _choices) {
        _picker->addItem(choice.name, choice.id);
    }
    _picker->setCurrentIndex(_selected ? _picker->findData(*_selected) : -1);
    connect(_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = _picker->itemData(index).toString();
        fireAndForget(choose(id), kAdminStatisticsTag, QStringLiteral("choose"));
    });
    column->addWidget(_picker);
    auto *name = new QLabel(selectedName());
    name->setObjectName(QStringLiteral("admin_statistics_name"));
    column->addWidget(name);
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("sports_soccer"), count(_club, "games"), AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("people"), count(_club, "members"), AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("groups"), count(_club, "units"), AdminText::t("adminOverviewUnits")),
        adminStatCard(QStringLiteral("calendar_month"), count(_club, "seasons"),
                      AdminText::t("adminStatisticsSeasons")),
        adminStatCard(QStringLiteral("record_voice_over"), count(_club, "logs"),
                      AdminText::t("adminStatisticsProtocols")),
        adminStatCard(QStringLiteral("checklist"), count(_club, "todos"), AdminText::t("adminStatisticsTasks")),
        adminStatCard(QStringLiteral("task_alt"), count(_club, "todosDone"), AdminText::t("adminStatisticsTodosDone")),
        adminStatCard(QStringLiteral("chat_bubble"), count(_club, "chat"), AdminText::t("adminStatisticsChat")),
        adminStatCard(QStringLiteral("location_on"), count(_club, "checkins"), AdminText::t("adminStatisticsCheckins")),
        adminStatCard(QStringLiteral("cloud"),
                      adminFormatBytes(static_cast<double>(adminOverviewFigure(_club, "cloudBytes"))),
                      AdminText::t("adminStatisticsCloud")),
    }));
    column->addStretch(1);
    _body->setContent(list);
}

} // namespace quorvel::admin
