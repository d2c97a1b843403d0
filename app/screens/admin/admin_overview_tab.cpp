/*
 * Draws the console's overview page and the statistics page that one of its quick access cards
 * opens. In both, a load runs the state object's read through showRead, and render() builds a
 * fresh scroll list from that state and hands it to the loading body. The widgets hold no figures
 * of their own, so a changed count appears only with the next render. On the statistics page the
 * club picker starts a second, smaller read that replaces just the chosen club's figures.
 */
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

// Gives 0 for a missing key and for a value that is not a number, such as null or a string. The
// type check has to come before get, which throws on a mismatched type. A fractional value is cut
// to a whole one, so 12.9 becomes 12.
qint64 adminOverviewFigure(const nlohmann::ordered_json &figures, const char *key) {
    const auto found = figures.find(key);
    return found != figures.end() && found->is_number() ? found->get<qint64>() : 0;
}

// Returned without a parent; it gets one when the caller adds it to a layout.
QWidget *adminOverviewBanner() {
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("admin_overview_banner"));
    auto *row = widgets::newLayout<QHBoxLayout>(banner, {18, 18, 18, 18}, 14);
    auto *shield = new QLabel(banner);
    shield->setPixmap(widgets::iconPixmap(QStringLiteral("admin_panel_settings"), QColor(Qt::white), 40));
    // Top alignment keeps the icon level with the title when the subtitle wraps onto several
    // lines.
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

// The state is built from the member _env because the parameter has already been moved from.
// Members are initialised in declaration order, so _env must stay declared ahead of _state. The
// state is a QObject child of this widget and is deleted with it.
AdminOverviewTab::AdminOverviewTab(std::shared_ptr<AdminConsoleEnvironment> env, Links links, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _links(std::move(links)),
      _state(new AdminOverviewState(_env, this)) {
    setObjectName(QStringLiteral("admin_overview_tab"));
    _body = new AdminLoadingBody(QStringLiteral("admin_overview_progress"));
    auto *page = new AdminPage(AdminText::t("adminTabOverview"), false, _body, nullptr, this);
    // The callback returns nothing and cannot await the load, so the task goes to fireAndForget
    // together with the reason it was started for.
    mountLoading(page, QStringLiteral("admin_overview_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminOverviewTag, reason); });
}

QCoro::Task<void> AdminOverviewTab::load() {
    // The lambda is a plain function that returns the guarded task, not a coroutine itself, so the
    // running read does not depend on the lambda's captures. It holds the state pointer and takes
    // the token that showRead passes in.
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    [](std::exception_ptr failure) {
                        // The counts received stay; the tab shows no message for a failed count.
                        appLog(QStringLiteral("[AdminOverviewTab] load failed: ") + errorText(failure));
                    });
}

// Each call builds the whole column anew, with the counts copied into card texts at that moment.
// Before any load has finished the cards show 0, the initial value of the counts.
void AdminOverviewTab::render() {
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    column->addWidget(adminOverviewBanner());
    column->addWidget(adminSectionHeader(AdminText::t("adminOverviewSystem")));
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("business"), QString::number(_state->organizations()),
                      AdminText::t("adminOverviewClubs")),
        adminStatCard(QStringLiteral("people"), QString::number(_state->members()),
                      AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("sports_soccer"), QString::number(_state->games()),
                      AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("groups"), QString::number(_state->units()), AdminText::t("adminOverviewUnits")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminOverviewQuickAccess")));
    // Adds one quick access card whose page is made only on tap, so each tap opens a new one. An
    // empty make still gives a visible card, but tapping it does nothing; calling an empty
    // std::function would throw, hence the check.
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
    // The local copy lets the statistics link hold its own share of the environment instead of
    // reaching through this widget.
    std::shared_ptr<AdminConsoleEnvironment> env = _env;
    link("adminOverviewLinkStatistics", "adminOverviewLinkStatisticsLine", QStringLiteral("analytics"),
         QStringLiteral("admin_overview_statistics"), [env] { return new AdminStatisticsScreen(env); });
    link("adminOverviewLinkPush", "adminOverviewLinkPushLine", QStringLiteral("notifications_active"),
         QStringLiteral("admin_overview_push"), _links.push);
    link("adminOverviewLinkReleases", "adminOverviewLinkReleasesLine", QStringLiteral("new_releases"),
         QStringLiteral("admin_overview_releases"), _links.releases);
    // The stretch takes up spare height at the bottom, so the cards stay together at the top.
    column->addStretch(1);
    _body->setContent(list);
}

AdminStatisticsScreen::AdminStatisticsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _state(new AdminStatisticsState(_env, this)) {
    setObjectName(QStringLiteral("admin_statistics_screen"));
    _body = new AdminLoadingBody(QStringLiteral("admin_statistics_progress"));
    auto *page = new AdminPage(AdminText::t("adminStatisticsTitle"), true, _body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_statistics_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminStatisticsTag, reason); });
}

QCoro::Task<void> AdminStatisticsScreen::load() {
    // Here a failure goes to a handler with a message key, where the overview tab only logs. The
    // state writes nothing from a failed load, so the earlier figures remain.
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    adminReadFailure(this, "adminStatisticsLoadFailed"));
}

QCoro::Task<void> AdminStatisticsScreen::choose(QString organizationId) {
    // The combo box also reports a pick of the entry already showing, and that needs no new read.
    // This function is not a coroutine, so it has to return a task object: the lambda called on
    // the spot supplies one that finishes without doing anything.
    if (_state->isChosen(organizationId)) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    // Unlike a load that never ends, the page comes back with the message and its old figures.
    return showRead([state = _state, organizationId](
                        LifetimeGuard::Token alive) { return guarded(alive, state->choose(organizationId)); },
                    adminReadFailure(this, "adminStatisticsLoadFailed"));
}

// Draws the service-wide cards, then the picker, the chosen club's name and its cards. Until a
// first load succeeds both JSON objects are empty, so the figures come out as 0, the picker has no
// entries and the name reads "-".
void AdminStatisticsScreen::render() {
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    const nlohmann::ordered_json &global = _state->global();
    const nlohmann::ordered_json &club = _state->club();
    // A misspelt key shows up as 0 rather than as an error, so the keys here must match the
    // service's exactly.
    const auto count = [](const nlohmann::ordered_json &figures, const char *key) {
        return QString::number(adminOverviewFigure(figures, key));
    };
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsSystemWide")));
    // The storage card differs from the rest: its number is a byte count and goes through
    // adminFormatBytes, which is given a double.
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("business"), count(global, "organizations"),
                      AdminText::t("adminStatisticsOrganizations")),
        adminStatCard(QStringLiteral("people"), count(global, "members"), AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("sports_soccer"), count(global, "games"), AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("groups"), count(global, "units"), AdminText::t("adminOverviewUnits")),
        adminStatCard(QStringLiteral("record_voice_over"), count(global, "logs"),
                      AdminText::t("adminStatisticsProtocols")),
        adminStatCard(QStringLiteral("checklist"), count(global, "todos"), AdminText::t("adminStatisticsTasks")),
        adminStatCard(QStringLiteral("task_alt"), count(global, "todosDone"), AdminText::t("adminStatisticsTodosDone")),
        adminStatCard(QStringLiteral("cloud"),
                      adminFormatBytes(static_cast<double>(adminOverviewFigure(global, "cloud"))),
                      AdminText::t("adminStatisticsStorage")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsPerOrganization")));
    // Every render makes a new picker and points _picker at it, so the member refers to the one
    // built last.
    _picker = new QComboBox;
    _picker->setObjectName(QStringLiteral("admin_statistics_picker"));
    _picker->setAccessibleName(AdminText::t("adminStatisticsSelect"));
    _picker->setPlaceholderText(AdminText::t("adminStatisticsSelect"));
    // The name is only the visible text; the id travels as item data, so two clubs with the same
    // name can still be told apart.
    for (const AdminOrganizationChoice &choice : _state->choices()) {
        _picker->addItem(choice.name, choice.id);
    }
    const std::optional<QString> &selected = _state->selected();
    // Index -1 selects nothing and lets the placeholder text show. findData returns -1 as well
    // when the chosen id is not among the entries, for example after a reload whose list lacks
    // that club.
    _picker->setCurrentIndex(selected ? _picker->findData(*selected) : -1);
    // activated is emitted for a user's pick only, not for setCurrentIndex, so drawing the page
    // never starts a read by itself.
    connect(_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = _picker->itemData(index).toString();
        fireAndForget(choose(id), kAdminStatisticsTag, QStringLiteral("choose"));
    });
    column->addWidget(_picker);
    auto *name = new QLabel(_state->selectedName());
    name->setObjectName(QStringLiteral("admin_statistics_name"));
    column->addWidget(name);
    // These cards read the club's own object, whose storage figure is under "cloudBytes" while the
    // service-wide one is under "cloud". With no club chosen, clubFigures supplies zeros for them.
    column->addWidget(adminFigureGrid({
        adminStatCard(QStringLiteral("sports_soccer"), count(club, "games"), AdminText::t("adminOverviewGames")),
        adminStatCard(QStringLiteral("people"), count(club, "members"), AdminText::t("adminOverviewMembers")),
        adminStatCard(QStringLiteral("groups"), count(club, "units"), AdminText::t("adminOverviewUnits")),
        adminStatCard(QStringLiteral("calendar_month"), count(club, "seasons"), AdminText::t("adminStatisticsSeasons")),
        adminStatCard(QStringLiteral("record_voice_over"), count(club, "logs"),
                      AdminText::t("adminStatisticsProtocols")),
        adminStatCard(QStringLiteral("checklist"), count(club, "todos"), AdminText::t("adminStatisticsTasks")),
        adminStatCard(QStringLiteral("task_alt"), count(club, "todosDone"), AdminText::t("adminStatisticsTodosDone")),
        adminStatCard(QStringLiteral("chat_bubble"), count(club, "chat"), AdminText::t("adminStatisticsChat")),
        adminStatCard(QStringLiteral("location_on"), count(club, "checkins"), AdminText::t("adminStatisticsCheckins")),
        adminStatCard(QStringLiteral("cloud"),
                      adminFormatBytes(static_cast<double>(adminOverviewFigure(club, "cloudBytes"))),
                      AdminText::t("adminStatisticsCloud")),
    }));
    column->addStretch(1);
    _body->setContent(list);
}

} // namespace quorvel::admin
