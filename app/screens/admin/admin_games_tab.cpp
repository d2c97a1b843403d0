/*
 * Two screens over the states of the games list and of a single game. A read of the list fills
 * AdminGamesState, whose loaded signal refills the club picker; render() then filters the games in
 * memory by club and search text, so typing or picking a club needs no new read. A click on a card
 * is led back through _shown to its game, and a copy of that game goes to the overview screen.
 * That screen reads the row again together with its figures and builds three tabs from them. The
 * free functions at the top hold the filter, the sorting and the card's contents.
 */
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

// One kind of stored data. The label and description are keys for AdminText::t(), not finished
// words, and the icon is an icon's name.
struct AdminGamesSegment {
    const char *label;
    qint64 bytes;
    QRgb colour;
    const char *icon;
    const char *description;
};

// The order here is the order of the storage bars and of the cards on the files tab.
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

// loweredQuery must already be lower case, since only the game's own texts are lowered here. No
// club, or an empty club id, lets every club pass. The list screen calls this directly and
// adminFilteredGames() calls it too, so both filter by the same rule.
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
    // The dates are compared as texts, which follows the calendar as long as they are written year
    // first in one format. The stable sort leaves games of the same date in the order they were
    // read.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const AdminGame &a, const AdminGame &b) { return a.gameDate > b.gameDate; });
    return shown;
}

AdminCardRow adminGameCard(const AdminGame &game) {
    AdminCardRow card;
    card.id = game.id;
    card.title = adminGameMatchup(game);
    card.lines = {adminFormatGameDate(game.gameDate) + QStringLiteral(" • ") + adminFormatClock(game.gameTime)};
    // A blank place adds no line, so the card has no empty row.
    if (!game.location.trimmed().isEmpty()) {
        card.lines.push_back(game.location);
    }
    // False picks the list's wording; the overview screen passes true for the same status.
    card.badge = adminGameStatusLabel(game.status, false);
    card.badgeStatus = adminGameStatusKind(game.status);
    if (!game.organizationName.isEmpty()) {
        card.footBadge = game.organizationName;
        card.footBadgeStatus = AdminStatus::info;
    }
    return card;
}

double adminStorageShare(qint64 bytes, qint64 total) {
    // Guards the division: with nothing stored the share is 0. Otherwise 512 of 2048 bytes gives
    // 0.25, and the clamp keeps the result usable for a bar.
    if (total < 1) {
        return 0;
    }
    return std::clamp(static_cast<double>(bytes) / static_cast<double>(total), 0.0, 1.0);
}

// The state is created from _env, not from the moved-from parameter, so _env has to be declared
// before _state in the class: members are initialised in the order of their declaration.
AdminGamesScreen::AdminGamesScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)), _state(new AdminGamesState(_env, this)) {
    setObjectName(QStringLiteral("admin_games_screen"));
    // The state emits this as the last step of its load(), so the picker is already refilled when
    // that read ends.
    connect(_state, &AdminGamesState::loaded, this, &AdminGamesScreen::showClubs);
    // The page first and its body filled inside it, top down: under the application's style sheet a
    // filled body given its page afterwards worked out the style of every widget in it once more.
    auto *body = new QWidget;
    auto *page = new AdminPage(AdminText::t("adminTabGames"), false, body, nullptr, this);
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
    // Stands alone until the first read. Its empty id is what render() takes as "no club filter".
    _clubs->addItem(AdminText::t("adminGamesAllClubs"), QString());
    // activated comes only from a choice made by the user, so the model change in showClubs() does
    // not set off a render of its own.
    connect(_clubs, &QComboBox::activated, this, [this] { render(); });
    _count = adminCountLabel(QStringLiteral("admin_games_count"), body);
    _body = new AdminLoadingBody(QStringLiteral("admin_games_progress"), body);
    column->addWidget(_search);
    column->addWidget(_clubs);
    column->addWidget(_count);
    column->addWidget(_body, 1);

    // One list for every read, keystroke and club; the empty state stands in when nothing passes.
    auto *content = new QWidget(_body);
    // render() finds this layout again through the list's parent widget, so the list has to stay a
    // direct child of content.
    auto *stack = new QStackedLayout(content);
    _list = new AdminCardList(QStringLiteral("admin_games_list"), QStringLiteral("admin_game_card"), content);
    _list->setAccessibleName(AdminText::t("adminTabGames"));
    connect(_list, &AdminCardList::opened, this, [this](int row) {
        // The row counts the cards on screen, not the games read, so it goes through _shown first.
        // The check drops a row that the current filter no longer has.
        if (row >= 0 && row < static_cast<int>(_shown.size())) {
            open(_state->games()[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])]);
        }
    });
    _empty = adminEmptyState(QStringLiteral("sports_soccer"), AdminText::t("adminGamesEmpty"), content);
    stack->addWidget(_list);
    stack->addWidget(_empty);
    _body->setContent(content);

    // Comes last, once the search field, picker, count and list exist, because showClubs() and
    // render() use them all.
    mountLoading(page, QStringLiteral("admin_games_refresh"),
                 [this](const QString &reason) { fireAndForget(load(), kAdminGamesTag, reason); });
}

QCoro::Task<void> AdminGamesScreen::load() {
    // The state is a child of this screen and goes away with it, so its read is wrapped with the
    // token that showRead() hands in.
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    adminReadFailure(this, "adminGamesLoadFailed"));
}

void AdminGamesScreen::showClubs() {
    // Has to be read before setModel(), which resets the picker's current entry.
    const QString chosen = _clubs->currentData().toString();
    // The clubs go in as one model rather than one insertion each.
    auto *clubs = new QStandardItemModel(_clubs);
    QList<QStandardItem *> items;
    items.reserve(static_cast<qsizetype>(_state->clubs().size()) + 1);
    items.push_back(new QStandardItem(AdminText::t("adminGamesAllClubs")));
    // currentData() and findData() look in this role by default, so the ids must be stored under
    // it.
    items.back()->setData(QString(), Qt::UserRole);
    for (const AdminOrganizationChoice &choice : _state->clubs()) {
        items.push_back(new QStandardItem(choice.name));
        items.back()->setData(choice.id, Qt::UserRole);
    }
    clubs->invisibleRootItem()->appendRows(items);
    // The picker deletes the model it held.
    _clubs->setModel(clubs);
    // findData() gives -1 when the chosen club is no longer among the choices; the picker then
    // falls back to entry 0, all clubs. An empty choice finds entry 0 by itself.
    _clubs->setCurrentIndex(std::max(0, _clubs->findData(chosen)));
}

void AdminGamesScreen::open(const AdminGame &game) {
    // The new screen takes the game by value, so a later read that replaces this list does not
    // touch it.
    adminPushPage(this, new AdminGameOverviewScreen(_env, game));
}

void AdminGamesScreen::render() {
    // The games are in date order from the read; the filters keep that order.
    const QString club = _clubs->currentData().toString();
    const std::optional<QString> clubId = club.isEmpty() ? std::nullopt : std::optional<QString>(club);
    const QString wanted = _search->text().toLower();
    // _shown and cards grow in step: entry n of _shown is the index, in the state's games, of the
    // game on card n. If only games 1 and 4 pass, _shown is {1, 4} and a click on the second card
    // opens game 4. The state's cards are copied, not moved, because the next filter needs them
    // again.
    _shown.clear();
    std::vector<AdminCardRow> cards;
    const std::vector<AdminGame> &games = _state->games();
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (adminGameMatches(games[i], clubId, wanted)) {
            _shown.push_back(static_cast<int>(i));
            cards.push_back(_state->cards()[i]);
        }
    }
    _count->setText(QString::number(_shown.size()) + AdminText::t("adminGamesResults"));
    _list->setRows(std::move(cards));
    // The cast relies on the constructor having given the list's parent a QStackedLayout.
    auto *stack = static_cast<QStackedLayout *>(_list->parentWidget()->layout());
    stack->setCurrentWidget(_shown.empty() ? _empty : static_cast<QWidget *>(_list));
}

// As in the list screen, _env must be declared before _state. The page's title is made once from
// the game handed in; the row read later shows up inside the tabs.
AdminGameOverviewScreen::AdminGameOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, AdminGame game,
                                                 QWidget *parent)
    : AdminLoadingScreen(parent), _env(std::move(env)),
      _state(new AdminGameOverviewState(_env, std::move(game), this)) {
    setObjectName(QStringLiteral("admin_game_overview"));
    _body = new AdminLoadingBody(QStringLiteral("admin_game_progress"));
    auto *page = new AdminPage(adminGameMatchup(_state->game()), true, _body, nullptr, this);
    mountLoading(page, QStringLiteral("admin_game_refresh"), [this](const QString &reason) {
        fireAndForget(load(), kAdminGamesTag, QStringLiteral("overview ") + reason);
    });
}

QCoro::Task<void> AdminGameOverviewScreen::load() {
    return showRead([state = _state](LifetimeGuard::Token alive) { return guarded(alive, state->load()); },
                    adminReadFailure(this, "adminGamesOverviewFailed"));
}

// Builds all tabs anew from the state rather than updating widgets, and hands them over in one
// piece at the end. The game may still be the one passed in, if the read gave no row for it.
void AdminGameOverviewScreen::render() {
    const AdminGame &game = _state->game();
    const GameAdminStats &stats = _state->stats();
    // The records' clock is used where there is one, else the system's, in UTC either way.
    const QDateTime now = _env->records() ? _env->records()->nowUtc() : QDateTime::currentDateTimeUtc();
    // Worked out once, so the overview and the timeline show the same minutes for a game still
    // running.
    const QString duration = adminGameDuration(game, now);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("admin_game_tabs"));
    tabs->setAccessibleName(adminGameMatchup(game));

    QVBoxLayout *column = nullptr;
    QWidget *overview = adminScrollList(&column);
    {
        auto *box = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
        auto *title = new QLabel(adminGameMatchup(game), box);
        title->setObjectName(QStringLiteral("admin_game_matchup"));
        rows->addWidget(title);
        const QString &organization = game.organizationName;
        const QString &location = game.location;
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesOrganization"),
                                         organization.isEmpty() ? QStringLiteral("-") : organization));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesDate"), adminFormatGameDate(game.gameDate)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesTime"), adminFormatClock(game.gameTime)));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesLocation"), location.isEmpty() ? QStringLiteral("-") : location));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesScore"), adminGameScore(game)));
        // True picks the overview's own wording for the halves and the finished game.
        rows->addWidget(adminKeyValueRow(QStringLiteral("Status"), adminGameStatusLabel(game.status, true)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesGameTime"), duration));
        column->addWidget(adminCard(box));
    }
    const AdminStorageBytes &storage = stats.storage;
    const auto card = [](const char *icon, int value, const char *label) {
        return adminStatCard(QString::fromLatin1(icon), QString::number(value), AdminText::t(label));
    };
    column->addWidget(adminSectionHeader(AdminText::t("adminGamesData")));
    column->addWidget(adminFigureGrid({
        card("record_voice_over", stats.logEntryCount, "adminKitRadioMessages"),
        card("chat_bubble", stats.chatMessageCount, "adminGamesChat"),
        card("hub", stats.gameUnitCount, "adminKitGameUnits"),
        card("location_on", stats.checkinCount, "adminStatisticsCheckins"),
        card("checklist", stats.todoCount, "adminKitTodosTotal"),
        card("task_alt", stats.todoDoneCount, "adminStatisticsTodosDone"),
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
            // The bar has a thousand steps, so a share shows to a tenth of a percent: a third of
            // the total gives 333, cut and not rounded. With a total of 0 each bar stays empty.
            bar->setValue(static_cast<int>(adminStorageShare(segment.bytes, storage.total()) * 1000));
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            bar->setAccessibleName(AdminText::t(segment.label));
            // The bars share one object name; this untranslated key tells them apart in any
            // language.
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
    // Takes up the spare height, so the cards stay at the top at their own size.
    column->addStretch(1);
    tabs->addTab(overview, AdminText::t("adminTabOverview"));

    QVBoxLayout *timelineColumn = nullptr;
    QWidget *timeline = adminScrollList(&timelineColumn);
    timelineColumn->addWidget(adminSectionHeader(AdminText::t("adminGamesTimeline")));
    {
        auto *box = new QWidget;
        auto *rows = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
        // A moment that has not come yet is an empty text and shows as a dash, so the timeline
        // keeps the same rows at every stage of a game.
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesKickoff"), adminFormatDateTime(game.kickoffAt)));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesFirstHalfEnded"), adminFormatDateTime(game.firstHalfEndAt)));
        rows->addWidget(
            adminKeyValueRow(AdminText::t("adminGamesSecondHalfStarted"), adminFormatDateTime(game.secondHalfStartAt)));
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesFullTime"), adminFormatDateTime(game.fullTimeAt)));
        rows->addWidget(adminGamesDivider());
        rows->addWidget(adminKeyValueRow(AdminText::t("adminGamesGameTime"), duration));
        timelineColumn->addWidget(adminCard(box));
    }
    timelineColumn->addStretch(1);
    tabs->addTab(timeline, AdminText::t("adminGamesTimeline"));

    QVBoxLayout *filesColumn = nullptr;
    QWidget *files = adminScrollList(&filesColumn);
    // Only kinds that hold at least one byte get a card here, unlike the storage bars, which also
    // show the empty ones.
    QList<AdminGamesSegment> stored;
    for (const AdminGamesSegment &segment : adminGamesSegments(storage)) {
        if (segment.bytes > 0) {
            stored.push_back(segment);
        }
    }
    if (stored.isEmpty()) {
        filesColumn->addWidget(adminEmptyState(QStringLiteral("folder_open"), AdminText::t("adminGamesNoFiles")));
    } else {
        // Counts kinds of data, not single files: images and audio alone give 2, however many
        // files there are.
        auto *count = new QLabel(QString::number(stored.size()) + AdminText::t("adminGamesCategories"));
        count->setObjectName(QStringLiteral("admin_game_categories"));
        filesColumn->addWidget(count);
        for (const AdminGamesSegment &segment : stored) {
            AdminListCardSpec spec;
            spec.leading = adminIconCircle(QString::fromLatin1(segment.icon));
            spec.title = AdminText::t(segment.label);
            // The description differs from the title only for the data kind; the others use the
            // same key twice.
            spec.lines = {AdminText::t(segment.description), adminGamesBytes(segment.bytes)};
            filesColumn->addWidget(adminListCard(std::move(spec)));
        }
    }
    filesColumn->addStretch(1);
    tabs->addTab(files, AdminText::t("adminGamesFiles"));
    _body->setContent(tabs);
}

} // namespace quorvel::admin
