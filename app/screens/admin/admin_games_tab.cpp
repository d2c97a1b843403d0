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
#include <QStackedLayout>
#include <QStandardItemModel>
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
            {"adminKitData", storage.dataBytes, chartData, "description", "adminGamesDocuments"},
            {"adminKitAudio", storage.audioBytes, focusSoft, "mic", "adminKitAudio"}};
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

bool adminGameMatches(const AdminGame &game, const std::optional<QString> &clubId, const QString &loweredQuery) {
    if (clubId && !clubId->isEmpty() && game.organizationId != *clubId) {
        return false;
    }
    return loweredQuery.isEmpty() || game.homeTeam.toLower().contains(loweredQuery) ||
           game.guestTeam.toLower().contains(loweredQuery) || game.location.toLower().contains(loweredQuery) ||
           game.organizationName.toLower().contains(loweredQuery);
}

std::vector<AdminGame> adminFilteredGames(const std::vector<AdminGame> &games, const std::optional<QString> &clubId,
                                          const QString &query) {
    const QString wanted = query.toLower();
    std::vector<AdminGame> shown;
    std::copy_if(games.begin(), games.end(), std::back_inserter(shown),
                 [&](const AdminGame &game) { return adminGameMatches(game, clubId, wanted); });
    std::stable_sort(shown.begin(), shown.end(),
                     [](const AdminGame &a, const AdminGame &b) { return a.gameDate > b.gameDate; });
    return shown;
}

AdminCardRow adminGameCard(const AdminGame &game) {
    AdminCardRow card;
    card.id = game.id;
    card.title = adminGameMatchup(game);
    card.lines = {adminFormatGameDate(game.gameDate) + QStringLiteral(" • ") + adminFormatClock(game.gameTime)};
    if (!game.location.trimmed().isEmpty()) {
        card.lines.push_back(game.location);
    }
    card.badge = adminGameStatusLabel(game.status, false);
    card.badgeStatus = adminGameStatusKind(game.status);
    if (!game.organizationName.isEmpty()) {
        card.footBadge = game.organizationName;
        card.footBadgeStatus = AdminStatus::info;
    }
    return card;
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
    // The picker spans the page: measuring every club's name for its width would cost more than
    // the list itself with ten thousand clubs.
    _clubs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _clubs->setMinimumContentsLength(20);
    _clubs->addItem(AdminText::t("adminGamesAllClubs"), QString());
    connect(_clubs, &QComboBox::activated, this, [this] { render(); });
    _count = adminCountLabel(QStringLiteral("admin_games_count"), body);
    _body = new AdminLoadingBody(QStringLiteral("admin_games_progress"), body);
    column->addWidget(_search);
    column->addWidget(_clubs);
    column->addWidget(_count);
    column->addWidget(_body, 1);

    // One list for every read, keystroke and club; the empty state stands in when nothing passes.
    auto *content = new QWidget;
    auto *stack = new QStackedLayout(content);
    _list = new AdminCardList(QStringLiteral("admin_games_list"), QStringLiteral("admin_game_card"));
    _list->setAccessibleName(AdminText::t("adminTabGames"));
    connect(_list, &AdminCardList::opened, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(_shown.size())) {
            open(_games[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])]);
        }
    });
    _empty = adminEmptyState(QStringLiteral("sports_soccer"), AdminText::t("adminGamesEmpty"));
    stack->addWidget(_list);
    stack->addWidget(_empty);
    _body->setContent(content);

    auto *page = new AdminPage(AdminText::t("adminTabGames"), false, body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_games_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminGamesTag, reason); });
}

QCoro::Task<void> AdminGamesScreen::load() {
    auto showing = showRead(
        [this](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            SupabaseAdminOpsService &ops = _env->adminOps();
            auto choosing = guarded(alive, ops.getOrganizationChoices());
            const std::vector<AdminOrganizationChoice> choices = co_await choosing;
            auto reading = guarded(alive, ops.getAdminGamesOverview());
            const std::vector<AdminGame> games = co_await reading;
            _games = adminFilteredGames(games, std::nullopt, QString());
            _cards.clear();
            _cards.reserve(_games.size());
            for (const AdminGame &game : _games) {
                _cards.push_back(adminGameCard(game));
            }
            // The chosen club stays chosen across a reload.
            const QString chosen = _clubs->currentData().toString();
            // The clubs go in as one model rather than one insertion each.
            auto *clubs = new QStandardItemModel(_clubs);
            QList<QStandardItem *> items;
            items.reserve(static_cast<qsizetype>(choices.size()) + 1);
            items.push_back(new QStandardItem(AdminText::t("adminGamesAllClubs")));
            items.back()->setData(QString(), Qt::UserRole);
            for (const AdminOrganizationChoice &choice : choices) {
                items.push_back(new QStandardItem(choice.name));
                items.back()->setData(choice.id, Qt::UserRole);
            }
            clubs->invisibleRootItem()->appendRows(items);
            // The picker deletes the model it held.
            _clubs->setModel(clubs);
            _clubs->setCurrentIndex(std::max(0, _clubs->findData(chosen)));
        },
        adminReadFailure(this, "adminGamesLoadFailed"));
    co_await showing;
}

void AdminGamesScreen::open(const AdminGame &game) {
    adminPushPage(this, new AdminGameOverviewScreen(_env, game));
}

void AdminGamesScreen::render() {
    // The games are in date order from the read; the filters keep that order.
    const QString club = _clubs->currentData().toString();
    const std::optional<QString> clubId = club.isEmpty() ? std::nullopt : std::optional<QString>(club);
    const QString wanted = _search->text().toLower();
    _shown.clear();
    std::vector<AdminCardRow> cards;
    for (std::size_t i = 0; i < _games.size(); ++i) {
        if (adminGameMatches(_games[i], clubId, wanted)) {
            _shown.push_back(static_cast<int>(i));
            cards.push_back(_cards[i]);
        }
    }
    _count->setText(QString::number(_shown.size()) + AdminText::t("adminGamesResults"));
    _list->setRows(std::move(cards));
    auto *stack = static_cast<QStackedLayout *>(_list->parentWidget()->layout());
    stack->setCurrentWidget(_shown.empty() ? _empty : static_cast<QWidget *>(_list));
}

AdminGameOverviewScreen::AdminGameOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, AdminGame game,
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
            const QString id = _game.id;
            if (id.isEmpty()) {
                throw AppException(AdminText::t("adminGamesInvalidId"), QStringLiteral("invalid_game_id"));
            }
            if (!records) {
                throw AppException(AdminText::t("adminKitUnavailable"), QStringLiteral("admin_records_unavailable"));
            }
            auto reading = guarded(alive, records->figures().game(id));
            std::optional<AdminGame> row = co_await reading;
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
        const QString &organization = _game.organizationName;
        const QString &location = _game.location;
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesOrganization"),
                                         organization.isEmpty() ? QStringLiteral("-") : organization));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesDate"), adminFormatGameDate(_game.gameDate)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesTime"), adminFormatClock(_game.gameTime)));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesLocation"), location.isEmpty() ? QStringLiteral("-") : location));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesScore"), adminGameScore(_game)));
        rows->addWidget(adminKeyValueRow(QStringLiteral("Status"), adminGameStatusLabel(_game.status, true)));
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
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesKickoff"), adminFormatDateTime(_game.kickoffAt)));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesFirstHalfEnded"), adminFormatDateTime(_game.firstHalfEndAt)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesSecondHalfStarted"),
                                         adminFormatDateTime(_game.secondHalfStartAt)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesFullTime"), adminFormatDateTime(_game.fullTimeAt)));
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
