#include "screens/admin/admin_games_tab.h"

#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::admin {

namespace {

const QString kAdminGamesTag = QStringLiteral("AdminGamesScreen");

struct AdminGamesSegment {
    const char *label;
    qint64 bytes;
    QRgb colour;
    const char *icon;
    const char *description;
};

QList<AdminGamesSegment> adminGamesSegments(const AdminStorageBytes &storage) {
    using namespace theme::AppColors;
    return {{"adminKitImages", storage.imageBytes, brand, "image", "adminKitImages"},
            {"adminKitVideos", storage.videoBytes, secondary, "videocam", "adminKitVideos"},
            {"adminKitData", storage.dataBytes, blue600, "description", "adminGamesDocuments"},
            {"adminKitAudio", storage.audioBytes, blue390, "mic", "adminKitAudio"}};
}

QFrame *adminGamesDivider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("admin_games_divider"));
    return line;
}

QString adminGamesBytes(qint64 value) {
    return adminFormatBytes(static_cast<double>(value));
}

} // namespace

std::vector<Json> adminFilteredGames(const std::vector<Json> &games, const std::optional<QString> &clubId,
                                     const QString &query) {
    const QString wanted = query.toLower();
    std::vector<Json> shown;
    for (const Json &game : games) {
        if (clubId && !clubId->isEmpty() && adminText(game, "organization_id") != *clubId) {
            continue;
        }
        if (!wanted.isEmpty() && !adminText(game, "home_team").toLower().contains(wanted) &&
            !adminText(game, "guest_team").toLower().contains(wanted) &&
            !adminText(game, "location").toLower().contains(wanted) &&
            !adminGameOrganizationName(game).toLower().contains(wanted)) {
            continue;
        }
        shown.push_back(game);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Json &a, const Json &b) {
        return adminText(a, "game_date") > adminText(b, "game_date");
    });
    return shown;
}

double adminStorageShare(qint64 bytes, qint64 total) {
    if (total < 1) {
        return 0;
    }
    return std::clamp(static_cast<double>(bytes) / static_cast<double>(total), 0.0, 1.0);
}

AdminGamesScreen::AdminGamesScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)) {
    setObjectName(QStringLiteral("admin_games_screen"));
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {16, 16, 16, 0});
    _search = adminSearchField(QStringLiteral("admin_games_search"), AdminText::t("adminGamesSearch"), body);
    connect(_search, &QLineEdit::textChanged, this, [this] { render(); });
    _clubs = new QComboBox(body);
    _clubs->setObjectName(QStringLiteral("admin_games_clubs"));
    _clubs->setAccessibleName(AdminText::t("adminGamesAllClubs"));
    _clubs->setMinimumHeight(36);
    _clubs->addItem(AdminText::t("adminGamesAllClubs"), QString());
    connect(_clubs, &QComboBox::activated, this, [this] { render(); });
    _count = adminCountLabel(QStringLiteral("admin_games_count"), body);
    _body = new AdminLoadingBody(QStringLiteral("admin_games_progress"), body);
    column->addWidget(_search);
    column->addWidget(_clubs);
    column->addWidget(_count);
    column->addWidget(_body, 1);
    auto *page = new AdminPage(AdminText::t("adminTabGames"), false, body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_games_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminGamesTag, reason); });
}

QCoro::Task<void> AdminGamesScreen::load() {
    auto showing = showRead(
        [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            SupabaseAdminOpsService &ops = _env->adminOps();
            auto choosing = guarded(alive, ops.getOrganizationChoices());
            std::vector<Json> choices = co_await choosing;
            auto reading = guarded(alive, ops.getAdminGamesOverview());
            std::vector<Json> games = co_await reading;
            _choices = std::move(choices);
            _games = std::move(games);
            // The chosen club stays chosen across a reload.
            const QString chosen = _clubs->currentData().toString();
            _clubs->clear();
            _clubs->addItem(AdminText::t("adminGamesAllClubs"), QString());
            for (const Json &row : _choices) {
                _clubs->addItem(adminText(row, "name"), adminText(row, "id"));
            }
            _clubs->setCurrentIndex(std::max(0, _clubs->findData(chosen)));
        },
        adminReadFailure(this, "adminGamesLoadFailed"));
    co_await showing;
}

void AdminGamesScreen::open(const Json &game) {
    adminPushPage(this, new AdminGameOverviewScreen(_env, game));
}

void AdminGamesScreen::render() {
    const QString club = _clubs->currentData().toString();
    const std::vector<Json> shown =
        adminFilteredGames(_games, club.isEmpty() ? std::nullopt : std::optional<QString>(club), _search->text());
    _count->setText(QString::number(shown.size()) + AdminText::t("adminGamesResults"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    column->setContentsMargins(0, 8, 0, 24);
    if (shown.empty()) {
        column->addWidget(adminEmptyState(QStringLiteral("sports_soccer"), AdminText::t("adminGamesEmpty")));
    }
    for (const Json &game : shown) {
        const QString status = adminText(game, "status");
        AdminListCardSpec spec;
        spec.title = adminGameMatchup(game);
        spec.lines = {adminFormatGameDate(adminText(game, "game_date")) + QStringLiteral(" • ") +
                      adminFormatClock(adminText(game, "game_time"))};
        const QString location = adminText(game, "location");
        if (!location.trimmed().isEmpty()) {
            spec.lines.push_back(location);
        }
        spec.badge = adminBadge(adminGameStatusLabel(status, false), adminGameStatusKind(status));
        spec.objectName = QStringLiteral("admin_game_card");
        spec.onTap = [this, game] { open(game); };
        column->addWidget(adminListCard(std::move(spec)));
        const QString organization = adminGameOrganizationName(game);
        if (!organization.isEmpty()) {
            QLabel *badge = adminBadge(organization, AdminStatus::info);
            badge->setObjectName(QStringLiteral("admin_game_club"));
            column->addWidget(badge);
        }
    }
    column->addStretch(1);
    _body->setContent(list);
}

AdminGameOverviewScreen::AdminGameOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, Json game,
                                                 QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _game(std::move(game)) {
    setObjectName(QStringLiteral("admin_game_overview"));
    _body = new AdminLoadingBody(QStringLiteral("admin_game_progress"));
    auto *page = new AdminPage(adminGameMatchup(_game), true, _body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_game_refresh"), [this](const QString &reason) {
        fireAndForget(load(), kAdminGamesTag, QStringLiteral("overview ") + reason);
    });
}

QCoro::Task<void> AdminGameOverviewScreen::load() {
    auto showing = showRead(
        [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            AdminRecords *records = _env->records();
            const QString id = adminText(_game, "id");
            if (id.isEmpty()) {
                throw AppException(AdminText::t("adminGamesInvalidId"), QStringLiteral("invalid_game_id"));
            }
            if (!records) {
                throw AppException(AdminText::t("adminKitUnavailable"), QStringLiteral("admin_records_unavailable"));
            }
            auto reading = guarded(alive, records->figures().game(id));
            std::optional<Json> row = co_await reading;
            auto counting = guarded(alive, records->figures().gameStats(id));
            GameAdminStats stats = co_await counting;
            if (row) {
                _game = std::move(*row);
            }
            _stats = stats;
        },
        adminReadFailure(this, "adminGamesOverviewFailed"));
    co_await showing;
}

void AdminGameOverviewScreen::render() {
    const QDateTime now = _env->records() ? _env->records()->nowUtc() : QDateTime::currentDateTimeUtc();
    const QString duration = adminGameDuration(_game, now);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("admin_game_tabs"));
    tabs->setAccessibleName(adminGameMatchup(_game));

    QVBoxLayout *column = nullptr;
    QWidget *overview = adminScrollList(&column);
    {
        auto *box = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
        auto *title = new QLabel(adminGameMatchup(_game), box);
        title->setObjectName(QStringLiteral("admin_game_matchup"));
        rows->addWidget(title);
        const QString organization = adminGameOrganizationName(_game);
        const QString location = adminText(_game, "location");
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesOrganization"),
                                         organization.isEmpty() ? QStringLiteral("-") : organization));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesDate"), adminFormatGameDate(adminText(_game, "game_date"))));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesTime"), adminFormatClock(adminText(_game, "game_time"))));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesLocation"), location.isEmpty() ? QStringLiteral("-") : location));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesScore"), adminGameScore(_game)));
        rows->addWidget(
            adminKeyValueRow(QStringLiteral("Status"), adminGameStatusLabel(adminText(_game, "status"), true)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesGameTime"), duration));
        column->addWidget(adminCard(box));
    }
    const AdminStorageBytes &storage = _stats.storage;
    const auto card = [](const char *icon, int value, const char *label) {
        return adminStatCard(QString::fromLatin1(icon), QString::number(value), AdminText::t(label));
    };
    column->addWidget(adminSectionHeader(AdminText::t("adminGamesData")));
    column->addWidget(adminFigureGrid({
        card("record_voice_over", _stats.logEntryCount, "adminKitRadioMessages"),
        card("chat_bubble", _stats.chatMessageCount, "adminGamesChat"),
        card("hub", _stats.gameUnitCount, "adminKitGameUnits"),
        card("location_on", _stats.checkinCount, "adminStatisticsCheckins"),
        card("checklist", _stats.todoCount, "adminKitTodosTotal"),
        card("task_alt", _stats.todoDoneCount, "adminStatisticsTodosDone"),
        adminStatCard(QStringLiteral("cloud"), adminGamesBytes(storage.total()), AdminText::t("adminKitCloudTotal")),
    }));
    column->addWidget(adminSectionHeader(AdminText::t("adminStatisticsStorage")));
    {
        auto *box = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
        auto *title = new QLabel(AdminText::t("adminGamesStorageTitle"), box);
        title->setObjectName(QStringLiteral("admin_game_storage_title"));
        rows->addWidget(title);
        for (const AdminGamesSegment &segment : adminGamesSegments(storage)) {
            auto *line = new QHBoxLayout;
            line->addWidget(new QLabel(AdminText::t(segment.label), box), 1);
            auto *size = new QLabel(adminGamesBytes(segment.bytes), box);
            size->setObjectName(QStringLiteral("admin_game_storage_size"));
            line->addWidget(size);
            rows->addLayout(line);
            auto *bar = new QProgressBar(box);
            bar->setObjectName(QStringLiteral("admin_game_storage_bar"));
            bar->setRange(0, 1000);
            bar->setValue(static_cast<int>(adminStorageShare(segment.bytes, storage.total()) * 1000));
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            bar->setAccessibleName(AdminText::t(segment.label));
            bar->setProperty("storageSegment", QString::fromLatin1(segment.label));
            rows->addWidget(bar);
        }
        rows->addWidget(adminGamesDivider());
        auto *total = new QHBoxLayout;
        auto *totalLabel = new QLabel(AdminText::t("adminKitTotal"), box);
        totalLabel->setObjectName(QStringLiteral("admin_game_storage_total_label"));
        auto *totalValue = new QLabel(adminGamesBytes(storage.total()), box);
        totalValue->setObjectName(QStringLiteral("admin_game_storage_total"));
        total->addWidget(totalLabel, 1);
        total->addWidget(totalValue);
        rows->addLayout(total);
        column->addWidget(adminCard(box));
    }
    column->addStretch(1);
    tabs->addTab(overview, AdminText::t("adminTabOverview"));

    QVBoxLayout *timelineColumn = nullptr;
    QWidget *timeline = adminScrollList(&timelineColumn);
    timelineColumn->addWidget(adminSectionHeader(AdminText::t("adminGamesTimeline")));
    {
        auto *box = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
        const auto at = [this](const char *key) { return adminFormatDateTime(adminText(_game, key)); };
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesKickoff"), at("kickoff_at")));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesFirstHalfEnded"), at("first_half_end_at")));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesSecondHalfStarted"), at("second_half_start_at")));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesFullTime"), at("full_time_at")));
        rows->addWidget(adminGamesDivider());
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesGameTime"), duration));
        timelineColumn->addWidget(adminCard(box));
    }
    timelineColumn->addStretch(1);
    tabs->addTab(timeline, AdminText::t("adminGamesTimeline"));

    QVBoxLayout *filesColumn = nullptr;
    QWidget *files = adminScrollList(&filesColumn);
    QList<AdminGamesSegment> stored;
    for (const AdminGamesSegment &segment : adminGamesSegments(storage)) {
        if (segment.bytes > 0) {
            stored.push_back(segment);
        }
    }
    if (stored.isEmpty()) {
        filesColumn->addWidget(adminEmptyState(QStringLiteral("folder_open"), AdminText::t("adminGamesNoFiles")));
    } else {
        auto *count = new QLabel(QString::number(stored.size()) + AdminText::t("adminGamesCategories"));
        count->setObjectName(QStringLiteral("admin_game_categories"));
        filesColumn->addWidget(count);
        for (const AdminGamesSegment &segment : stored) {
            AdminListCardSpec spec;
            spec.leading = adminIconCircle(QString::fromLatin1(segment.icon));
            spec.title = AdminText::t(segment.label);
            spec.lines = {AdminText::t(segment.description), adminGamesBytes(segment.bytes)};
            filesColumn->addWidget(adminListCard(std::move(spec)));
        }
    }
    filesColumn->addStretch(1);
    tabs->addTab(files, AdminText::t("adminGamesFiles"));
    _body->setContent(tabs);
}

} // namespace quorvel::admin
