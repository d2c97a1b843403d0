#include "screens/export/protocol_archive_screen.h"
#include "services/permissions/rulebook.h"

#include "screens/activity/pull_to_refresh_area.h"
#include "screens/auth/sign_in_context.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/home/club_identity_badge.h"
#include "services/export/protocol_export_filename.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/game_display_formatters.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/friendly_error.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/kit_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QColor kArchiveNavy(0x00, 0x1A, 0x4D);
const QString kArchiveTag = QStringLiteral("[ProtocolArchive] ");

QDateTime newestFirstKey(const Game &game) {
    if (game.gameDate) {
        return QDateTime(game.gameDate->calendarDate(), QTime(0, 0));
    }
    return game.createdAt.toQDateTime().toLocalTime();
}

QString archiveButtonCss(bool primary) {
    return primary
               ? QStringLiteral("QPushButton { background: #001A4D; color: white; border: none; border-radius: 8px; "
                                "padding: 7px 14px; font-weight: 600; }"
                                "QPushButton:disabled { background: #94A3B8; }")
               : QStringLiteral("QPushButton { background: white; color: #001A4D; border: 1px solid #CBD5E1; "
                                "border-radius: 8px; padding: 7px 14px; font-weight: 600; }"
                                "QPushButton:disabled { color: #94A3B8; }");
}

QToolButton *archiveIconButton(widgets::KitIcon icon, const QString &tip, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(widgets::kitIconSet(icon, kArchiveNavy, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QString ProtocolCenterScreen::text(const char *key) const {
    return widgets::kitText(key);
}

ProtocolCenterScreen::ProtocolCenterScreen(ProtocolArchiveEnvironment &env, QString organizationId,
                                           std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("protocolCenterScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new widgets::AppHeaderBar(text("protocolArchiveTitle"), this);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, text("protocolArchiveBack"),
                                                   QStringLiteral("protocol_archive_back"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { signin::popTop(this); });
    _menu = widgets::AppHeaderBar::makeButton(widgets::KitIcon::Menu, text("protocolArchiveMenu"),
                                              QStringLiteral("protocol_archive_menu"), bar);
    bar->addAction(_menu);
    connect(_menu, &QToolButton::clicked, this,
            [this] { _env.openDrawer(this, _organizationId, _memberId ? _memberId : _env.storedMemberId()); });
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("protocolArchiveContent"));
    content->setStyleSheet(QStringLiteral("QWidget#protocolArchiveContent { background: transparent; }"));
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    _body = new QStackedWidget(content);
    contentColumn->addWidget(_body);

    // 0: loading
    auto *spinnerHost = new QWidget(_body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new signin::BusySpinner(kArchiveNavy, 32, spinnerHost);
    spinner->setObjectName(QStringLiteral("protocol_archive_loading"));
    spinner->setAccessibleName(text("protocolArchiveLoading"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(spinnerHost);
    // 1: no permission
    _noPermission = new QLabel(text("protocolArchiveNoPermission"), _body);
    _noPermission->setObjectName(QStringLiteral("protocol_archive_no_permission"));
    _noPermission->setAlignment(Qt::AlignCenter);
    _noPermission->setStyleSheet(QStringLiteral("color: #334155; font-size: 16px; font-weight: bold;"));
    _body->addWidget(_noPermission);
    // 2: loaded
    auto *loaded = new QWidget(_body);
    auto *column = new QVBoxLayout(loaded);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);
    _body->addWidget(loaded);

    _buildSimpleHeader();
    column->addWidget(_header);
    _buildProgress();
    column->addWidget(_progressPanel);
    _list = new PullToRefreshArea([this] { return _initialize(); }, loaded);
    _list->setObjectName(QStringLiteral("protocol_pdf_list"));
    _list->scrollArea()->setWidgetResizable(true);
    _list->scrollArea()->setFrameShape(QFrame::NoFrame);
    _list->scrollArea()->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(_list, 1);
    _buildBottomSelectionBar();
    column->addWidget(_selectionBar);

    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        _organizationId, std::nullopt, {DataRefreshArea::games, DataRefreshArea::seasons},
        [this] { return _initialize(); }, content);
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    outer->addWidget(new widgets::AppBackground(wrapped), 1);

    _refreshView();
    fireAndForget(_initialize(), QStringLiteral("ProtocolArchive"), QStringLiteral("load"));
}

ProtocolCenterScreen::~ProtocolCenterScreen() = default;

// ---- rules ----

QString ProtocolCenterScreen::_currentSeasonLabel(const QDate &today) {
    const int start = today.month() >= 7 ? today.year() : today.year() - 1;
    return QStringLiteral("%1/%2").arg(start, 4, 10, QLatin1Char('0')).arg((start + 1) % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> ProtocolCenterScreen::_initialSeasonId(const std::vector<GameSeason> &seasons,
                                                              const QDate &today) {
    if (seasons.empty()) {
        return std::nullopt;
    }
    for (const GameSeason &season : seasons) {
        if (season.isCurrentOverride) {
            return season.id;
        }
    }
    const QString label = _currentSeasonLabel(today);
    for (const GameSeason &season : seasons) {
        if (season.season == label) {
            return season.id;
        }
    }
    return seasons.front().id;
}

bool ProtocolCenterScreen::_compareGamesNewestFirst(const Game &a, const Game &b) {
    return newestFirstKey(b) < newestFirstKey(a);
}

QDate ProtocolCenterScreen::today() const {
    return _env.clock().now().toQDateTime().toLocalTime().date();
}

QString ProtocolCenterScreen::_competitionName(const std::optional<QString> &competitionId) const {
    if (!competitionId) {
        return {};
    }
    for (const Competition &competition : _competitions) {
        if (competition.id == *competitionId) {
            return competition.name;
        }
    }
    return {};
}

std::vector<Game> ProtocolCenterScreen::_visibleGames() const {
    const QString query = _search ? _search->text().trimmed().toLower() : QString();
    std::vector<Game> visible;
    for (const Game &game : _games) {
        if (_selectedSeasonId && game.seasonId != *_selectedSeasonId) {
            continue;
        }
        if (!query.isEmpty() && !game.homeTeam.toLower().contains(query) && !game.guestTeam.toLower().contains(query) &&
            !(game.location && game.location->toLower().contains(query)) &&
            !_competitionName(game.competitionId).toLower().contains(query)) {
            continue;
        }
        visible.push_back(game);
    }
    std::stable_sort(visible.begin(), visible.end(), &ProtocolCenterScreen::_compareGamesNewestFirst);
    return visible;
}

// ---- loading ----

QCoro::Task<void> ProtocolCenterScreen::_initialize() {
    auto alive = _lifetime.token();
    _loading = true;
    _refreshView();
    try {
        std::optional<QString> memberId = _memberId;
        if (!memberId || memberId->isEmpty()) {
            memberId = _env.storedMemberId();
        }
        if (!memberId || memberId->isEmpty()) {
            _mayView = false;
            _loading = false;
            _refreshView();
            co_return;
        }
        auto viewing =
            guarded(alive, _env.hasAnyPermission(*memberId, rights::roleKeysOf(QStringLiteral("read:protocol"))));
        auto exportRight =
            guarded(alive, _env.hasAnyPermission(*memberId, rights::roleKeysOf(QStringLiteral("read:protocol_pdf"))));
        const bool mayView = co_await std::move(viewing);
        const bool mayExport = co_await std::move(exportRight);
        if (!mayView) {
            _mayView = false;
            _mayExport = mayExport;
            _loading = false;
            _refreshView();
            co_return;
        }
        auto seasonsReading = guarded(
            alive, _env.getGameSeasonsLocalFirst(_organizationId, [this, alive](const std::vector<GameSeason> &fresh) {
                if (alive) {
                    fireAndForget(_applyFreshSeasons(fresh), QStringLiteral("ProtocolArchive"),
                                  QStringLiteral("fresh seasons"));
                }
            }));
        auto competitionsReading =
            guarded(alive, _env.getCompetitionsLocalFirst(_organizationId,
                                                          [this, alive](const std::vector<Competition> &fresh) {
                                                              if (alive) {
                                                                  _applyFreshCompetitions(fresh);
                                                              }
                                                          }));
        auto settingsReading = guarded(alive, _env.loadExportSettings());
        std::vector<GameSeason> seasons = co_await std::move(seasonsReading);
        std::vector<Competition> competitions = co_await std::move(competitionsReading);
        Json settings = co_await std::move(settingsReading);
        auto gamesReading = guarded(alive, _loadGamesForSeasons(seasons));
        std::vector<Game> games = co_await std::move(gamesReading);
        _mayView = true;
        _mayExport = mayExport;
        _selectedSeasonId = _initialSeasonId(seasons, today());
        _seasons = std::move(seasons);
        _competitions = std::move(competitions);
        _games = std::move(games);
        _settings = std::move(settings);
        _selected.clear();
        _loading = false;
        _refreshView();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[ERROR] _initialize: ") + errorText(std::current_exception()));
        _loading = false;
        _refreshView();
        widgets::CustomSnackBar::showError(this, text("protocolArchiveLoadFailed"));
    }
}

QCoro::Task<std::vector<Game>> ProtocolCenterScreen::_loadGamesForSeasons(std::vector<GameSeason> seasons) {
    // Started together, awaited in order.
    std::vector<QCoro::Task<std::vector<Game>>> readings;
    readings.reserve(seasons.size());
    for (const GameSeason &season : seasons) {
        readings.push_back(_env.getSeasonGamesLocalFirst(season.id));
    }
    std::vector<Game> games;
    for (auto &reading : readings) {
        std::vector<Game> part = co_await std::move(reading);
        games.insert(games.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    std::stable_sort(games.begin(), games.end(), &ProtocolCenterScreen::_compareGamesNewestFirst);
    co_return games;
}

QCoro::Task<void> ProtocolCenterScreen::_applyFreshSeasons(std::vector<GameSeason> seasons) {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, _loadGamesForSeasons(seasons));
    std::vector<Game> games = co_await std::move(reading);
    const bool kept = _selectedSeasonId && std::any_of(seasons.begin(), seasons.end(), [this](const GameSeason &s) {
                          return s.id == *_selectedSeasonId;
                      });
    if (!kept) {
        _selectedSeasonId = _initialSeasonId(seasons, today());
    }
    _seasons = std::move(seasons);
    _games = std::move(games);
    _refreshView();
}

void ProtocolCenterScreen::_applyFreshCompetitions(std::vector<Competition> competitions) {
    _competitions = std::move(competitions);
    _refreshView();
}

// ---- selection ----

void ProtocolCenterScreen::_toggleSelection(const QString &gameId, bool selected) {
    if (selected && !_selected.contains(gameId) && _selected.size() >= kMaxSelection) {
        widgets::CustomSnackBar::showInfo(this, text("protocolArchiveLimit"));
        _refreshView(); // the ticked box goes back
        return;
    }
    if (selected) {
        _selected.insert(gameId);
    } else {
        _selected.remove(gameId);
    }
    _refreshView();
}

void ProtocolCenterScreen::_toggleAllVisible() {
    const std::vector<Game> visible = _visibleGames();
    const bool allSelected = !visible.empty() && std::all_of(visible.begin(), visible.end(), [this](const Game &g) {
        return _selected.contains(g.id);
    });
    if (allSelected) {
        for (const Game &game : visible) {
            _selected.remove(game.id);
        }
    } else {
        for (const Game &game : visible) {
            if (_selected.size() >= kMaxSelection) {
                break;
            }
            _selected.insert(game.id);
        }
        if (visible.size() > std::size_t(kMaxSelection)) {
            widgets::CustomSnackBar::showInfo(this, text("protocolArchiveLimit"));
        }
    }
    _refreshView();
}

void ProtocolCenterScreen::_changeSeason(const std::optional<QString> &seasonId) {
    if (!seasonId) {
        return;
    }
    _selectedSeasonId = seasonId;
    _selected.clear();
    _search->clear();
    _refreshView();
}

void ProtocolCenterScreen::requestCancel() {
    _cancelRequested = true;
}

// ---- exports ----

QCoro::Task<void> ProtocolCenterScreen::_exportSelected() {
    if (_selected.isEmpty() || !_mayExport) {
        co_return;
    }
    if (_selected.size() == 1) {
        const QString id = *_selected.begin();
        for (const Game &game : _games) {
            if (game.id == id) {
                co_await _exportOneGame(game);
                co_return;
            }
        }
        co_return;
    }
    auto alive = _lifetime.token();
    auto choosing = guarded(alive, _chooseBatchFormat());
    const std::optional<ProtocolBatchExportFormat> format = co_await std::move(choosing);
    if (!format) {
        co_return;
    }
    co_await _exportBatch(*format);
}

QCoro::Task<std::optional<ProtocolBatchExportFormat>> ProtocolCenterScreen::_chooseBatchFormat() {
    const QString title = text("protocolArchiveSheetTitle").arg(_selected.size());
    auto body = [this](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *host = new QWidget;
        auto *column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *intro = new QLabel(text("protocolArchiveSheetText"), host);
        intro->setWordWrap(true);
        intro->setStyleSheet(QStringLiteral("color: #475569; font-size: 14px;"));
        column->addWidget(intro);
        auto tile = [&](widgets::KitIcon icon, const char *titleKey, const char *subtitleKey, const QString &name,
                        int value) {
            auto *row = new QFrame(host);
            row->setObjectName(name);
            row->setStyleSheet(
                QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }").arg(name));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 10, 12, 10);
            line->setSpacing(12);
            auto *circle = new QLabel(row);
            circle->setFixedSize(40, 40);
            circle->setAlignment(Qt::AlignCenter);
            circle->setPixmap(widgets::kitIconPixmap(icon, kArchiveNavy, 22));
            circle->setStyleSheet(QStringLiteral("background: #E8EEF9; border-radius: 20px; border: none;"));
            line->addWidget(circle);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *heading = new QLabel(text(titleKey), row);
            heading->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 15px; font-weight: bold; border: none;"));
            texts->addWidget(heading);
            auto *subtitle = new QLabel(text(subtitleKey), row);
            subtitle->setWordWrap(true);
            subtitle->setStyleSheet(QStringLiteral("color: #64748B; font-size: 13px; border: none;"));
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            auto *arrow = new QLabel(row);
            arrow->setPixmap(widgets::kitIconPixmap(widgets::KitIcon::ChevronRight, QColor(0x94, 0xA3, 0xB8), 18));
            arrow->setStyleSheet(QStringLiteral("border: none;"));
            line->addWidget(arrow);
            widgets::makePressable(
                row, text(titleKey), [sheet, value] { sheet->closeWith(value); }, text(subtitleKey));
            column->addWidget(row);
        };
        tile(widgets::KitIcon::Folder, "protocolArchiveZipTitle", "protocolArchiveZipText",
             QStringLiteral("protocol_format_zip"), 0);
        tile(widgets::KitIcon::Document, "protocolArchiveCombinedTitle", "protocolArchiveCombinedText",
             QStringLiteral("protocol_format_combined"), 1);
        return host;
    };
    auto showing = widgets::AppFormSheet::show<int>(this, body, widgets::KitIcon::Document, title);
    const std::optional<int> chosen = co_await std::move(showing);
    if (!chosen) {
        co_return std::nullopt;
    }
    co_return *chosen == 0 ? ProtocolBatchExportFormat::zip : ProtocolBatchExportFormat::combinedPdf;
}

QCoro::Task<void> ProtocolCenterScreen::_exportBatch(ProtocolBatchExportFormat format) {
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = env->hold();
    QList<Game> batch;
    for (const Game &game : _games) {
        if (_selected.contains(game.id)) {
            batch.push_back(game);
        }
    }
    std::stable_sort(batch.begin(), batch.end(), &ProtocolCenterScreen::_compareGamesNewestFirst);
    _exporting = true;
    _cancelRequested = false;
    _progress.reset();
    _refreshView();

    ProtocolBatchExportRequest request;
    request.games = batch;
    request.memberId = _memberId;
    request.format = format;
    request.settings = _settings;
    // The export outlives a closed screen (the environment is held) and is still delivered; only
    // the screen's own progress and messages end with it.
    try {
        auto exporting = env->coordinator().exportBatch(
            std::move(request), [this, alive] { return alive && _cancelRequested; },
            [this, alive](const ProtocolBatchExportProgress &progress) {
                if (alive) {
                    _progress = progress;
                    _buildProgress();
                }
            });
        ProtocolBatchExportResult result = co_await std::move(exporting);
        const int exported = int(result.exportedGameIds.size());
        const int failed = int(result.failures.size());
        QPointer<QWidget> from;
        if (alive) {
            from = this;
        }
        auto delivering = _deliverExport(env, from, std::move(result));
        co_await std::move(delivering);
        if (alive) {
            widgets::CustomSnackBar::showSuccess(
                this, failed > 0 ? text("protocolArchiveExportedWithFailures").arg(exported).arg(failed)
                                 : text("protocolArchiveExported").arg(exported));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (alive) {
            showFailure("protocolArchiveBatchFailed", QStringLiteral("_exportBatch"), error);
        } else {
            appLog(QStringLiteral("[ERROR] _exportBatch: ") + errorText(error));
        }
    }
    if (alive) {
        _exporting = false;
        _progress.reset();
        _refreshView();
    }
}

QCoro::Task<void> ProtocolCenterScreen::_deliverExport(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                                       ProtocolBatchExportResult result) {
    if (result.fileName.toLower().endsWith(QLatin1String(".pdf"))) {
        co_await _deliverPdf(env, from, std::move(result.bytes), result.fileName);
        co_return;
    }
    auto sharing = env->shareFile(from, std::move(result.bytes), result.fileName, QStringLiteral("application/zip"));
    co_await std::move(sharing);
}

QCoro::Task<void> ProtocolCenterScreen::_deliverPdf(ProtocolArchiveEnvironment *env, QPointer<QWidget> from,
                                                    QByteArray bytes, QString fileName) {
    auto sharing = env->sharePdf(from, std::move(bytes), std::move(fileName));
    co_await std::move(sharing);
}

void ProtocolCenterScreen::showFailure(const char *prefixKey, const QString &operation, std::exception_ptr error) {
    appLog(QStringLiteral("[ERROR] ") + operation + QStringLiteral(": ") + errorText(error));
    widgets::CustomSnackBar::showError(
        this, text(prefixKey) + widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
}

QCoro::Task<void> ProtocolCenterScreen::_exportOneGame(Game game) {
    if (!_mayExport) {
        co_return;
    }
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = env->hold();
    _busyGameId = game.id;
    _refreshView();
    try {
        auto building = env->coordinator().buildGamePdf(_settings, game, _memberId, true);
        QByteArray bytes = co_await std::move(building);
        // Made before the await: a temporary of a conditional inside co_await was destroyed twice.
        QPointer<QWidget> from;
        if (alive) {
            from = this;
        }
        auto delivering = _deliverPdf(env, from, std::move(bytes), ProtocolExportFilename::gamePdf(game));
        co_await std::move(delivering);
        if (alive) {
            widgets::CustomSnackBar::showSuccess(this, text("protocolArchiveExported").arg(1));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (alive) {
            showFailure("protocolArchiveBatchFailed", QStringLiteral("_exportOneGame"), error);
        } else {
            appLog(QStringLiteral("[ERROR] _exportOneGame: ") + errorText(error));
        }
    }
    if (alive) {
        _busyGameId.reset();
        _refreshView();
    }
}

QCoro::Task<void> ProtocolCenterScreen::_previewGamePdf(Game game) {
    auto alive = _lifetime.token();
    ProtocolArchiveEnvironment *env = &_env;
    const std::shared_ptr<void> hold = env->hold();
    _busyGameId = game.id;
    _refreshView();
    try {
        // A preview of a closed screen opens nothing.
        auto building = guarded(alive, env->coordinator().buildGamePdf(_settings, game, _memberId, false));
        QByteArray bytes = co_await std::move(building);
        // The share name follows the file-name rules, never the raw team names.
        auto previewing =
            guarded(alive, _env.previewPdf(this, std::move(bytes), ProtocolExportCoordinator::gameLabel(game),
                                           ProtocolExportFilename::gamePdf(game), _mayExport));
        co_await std::move(previewing);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("protocolArchivePreviewFailed", QStringLiteral("_previewGamePdf"), std::current_exception());
    }
    _busyGameId.reset();
    _refreshView();
}

void ProtocolCenterScreen::_openEntries(const Game &game) {
    _env.openEntries(this, game, _memberId);
}

// ---- view ----

void ProtocolCenterScreen::_buildSimpleHeader() {
    _header = new QWidget;
    _header->setObjectName(QStringLiteral("protocol_archive_header"));
    auto *column = new QVBoxLayout(_header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *seasonRow = new QHBoxLayout;
    seasonRow->setSpacing(8);
    auto *seasonIcon = new QLabel(_header);
    seasonIcon->setPixmap(widgets::kitIconPixmap(widgets::KitIcon::Calendar, kArchiveNavy, 20));
    seasonRow->addWidget(seasonIcon);
    auto *seasonLabel = new QLabel(text("protocolArchiveSeason"), _header);
    seasonLabel->setStyleSheet(QStringLiteral("color: #0F172A; font-weight: 600;"));
    seasonRow->addWidget(seasonLabel);
    _seasonBox = new QComboBox(_header);
    _seasonBox->setObjectName(QStringLiteral("protocol_archive_season"));
    _seasonBox->setAccessibleName(text("protocolArchiveSeason"));
    _seasonBox->setMinimumWidth(160);
    seasonLabel->setBuddy(_seasonBox);
    connect(_seasonBox, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _seasonBox->itemData(index);
        _changeSeason(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    seasonRow->addWidget(_seasonBox);
    seasonRow->addStretch(1);
    column->addLayout(seasonRow);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    _search = new QLineEdit(_header);
    _search->setObjectName(QStringLiteral("protocol_archive_search"));
    _search->setPlaceholderText(text("protocolArchiveSearch"));
    _search->setAccessibleName(text("protocolArchiveSearch"));
    _search->addAction(widgets::kitIconSet(widgets::KitIcon::Search, QColor(0x64, 0x74, 0x8B), 18),
                       QLineEdit::LeadingPosition);
    _search->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid #CBD5E1; border-radius: 10px; "
                       "padding: 8px; font-size: 14px; }"));
    connect(_search, &QLineEdit::textChanged, this, [this] { _refreshView(); });
    searchRow->addWidget(_search, 1);
    _clearSearch = archiveIconButton(widgets::KitIcon::Close, text("protocolArchiveClear"),
                                     QStringLiteral("protocol_archive_search_clear"), _header);
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_clearSearch);
    column->addLayout(searchRow);

    auto *countRow = new QHBoxLayout;
    _count = new QLabel(_header);
    _count->setObjectName(QStringLiteral("protocol_archive_count"));
    _count->setStyleSheet(QStringLiteral("color: #334155; font-size: 14px; font-weight: 600;"));
    countRow->addWidget(_count);
    countRow->addStretch(1);
    _selectAll = new QPushButton(_header);
    _selectAll->setObjectName(QStringLiteral("protocol_archive_select_all"));
    _selectAll->setStyleSheet(archiveButtonCss(false));
    _selectAll->setCursor(Qt::PointingHandCursor);
    connect(_selectAll, &QPushButton::clicked, this, [this] { _toggleAllVisible(); });
    countRow->addWidget(_selectAll);
    column->addLayout(countRow);
}

void ProtocolCenterScreen::_buildProgress() {
    if (!_progressPanel) {
        _progressPanel = new QFrame;
        _progressPanel->setObjectName(QStringLiteral("protocol_archive_progress"));
        _progressPanel->setStyleSheet(
            QStringLiteral("#protocol_archive_progress { background: white; border: 1px solid #E2E8F0; "
                           "border-radius: 12px; }"));
        auto *row = new QHBoxLayout(_progressPanel);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        _progressBar = new QProgressBar(_progressPanel);
        _progressBar->setObjectName(QStringLiteral("protocol_archive_progress_bar"));
        _progressBar->setAccessibleName(text("protocolArchiveProgressBar"));
        _progressBar->setTextVisible(false);
        _progressBar->setFixedHeight(6);
        texts->addWidget(_progressBar);
        _progressLabel = new QLabel(_progressPanel);
        _progressLabel->setObjectName(QStringLiteral("protocol_archive_progress_text"));
        _progressLabel->setWordWrap(true);
        _progressLabel->setMaximumHeight(_progressLabel->fontMetrics().lineSpacing() * 2 + 4);
        _progressLabel->setStyleSheet(QStringLiteral("color: #334155; font-size: 13px; border: none;"));
        texts->addWidget(_progressLabel);
        row->addLayout(texts, 1);
        _cancel = new QPushButton(text("protocolArchiveCancel"), _progressPanel);
        _cancel->setObjectName(QStringLiteral("protocol_archive_cancel"));
        _cancel->setStyleSheet(archiveButtonCss(false));
        connect(_cancel, &QPushButton::clicked, this, [this] { requestCancel(); });
        row->addWidget(_cancel);
    }
    _progressPanel->setVisible(_exporting);
    if (!_progress) {
        _progressBar->setRange(0, 0);
        _progressLabel->setText(text("protocolArchivePreparing"));
        return;
    }
    _progressBar->setRange(0, 1000);
    _progressBar->setValue(_progress->total == 0 ? 0 : _progress->completed * 1000 / _progress->total);
    const QString line =
        text("protocolArchiveProgress").arg(_progress->completed).arg(_progress->total).arg(_progress->label);
    // Two lines at most, the rest cut with an ellipsis.
    const int width = std::max(120, _progressLabel->width());
    const QFontMetrics metrics = _progressLabel->fontMetrics();
    _progressLabel->setText(metrics.elidedText(line, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4));
}

void ProtocolCenterScreen::_buildPdfList() {
    const std::vector<Game> visible = _visibleGames();
    QStringList key{_seasons.empty() ? QStringLiteral("-") : QStringLiteral("+"), _busyGameId.value_or(QString()),
                    QString::number(int(_exporting)), QString::number(int(_mayExport))};
    for (const Game &game : visible) {
        key << game.id << game.homeTeam << game.guestTeam << game.location.value_or(QString())
            << _competitionName(game.competitionId) << GameDisplayFormatters::germanGameDay(game.gameDate)
            << game.gameTime.value_or(QString());
    }
    const QString listKey = key.join(QChar(0x1F));
    if (listKey == _listKey) {
        for (auto it = _cards.cbegin(); it != _cards.cend(); ++it) {
            showSelection(it.key());
        }
        return;
    }
    _listKey = listKey;
    _cards.clear();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("protocol_pdf_list_body"));
    content->setStyleSheet(QStringLiteral("QWidget#protocol_pdf_list_body { background: transparent; }"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(10);
    auto notice = [&](const char *key, const QString &name) {
        auto *label = new QLabel(text(key), content);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #334155; font-size: 15px;"));
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(2);
    };
    if (_seasons.empty()) {
        notice("protocolArchiveNoSeason", QStringLiteral("protocol_archive_no_season"));
    } else if (visible.empty()) {
        notice("protocolArchiveNoGames", QStringLiteral("protocol_archive_no_games"));
    } else {
        for (const Game &game : visible) {
            column->addWidget(buildCard(game, content));
        }
        column->addStretch(1);
    }
    _list->scrollArea()->setWidget(content);
}

QWidget *ProtocolCenterScreen::buildCard(const Game &game, QWidget *parent) {
    const bool busy = _busyGameId == game.id;
    const bool interactive = !_exporting && !_busyGameId;
    const QString id = game.id;
    QPointer<ProtocolCenterScreen> self(this);

    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("protocol_pdf_") + id);
    card->setMaximumWidth(1100);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("protocol_select_") + id);
    const QString title = ProtocolExportCoordinator::gameLabel(game);
    box->setAccessibleName(title);
    box->setEnabled(interactive);
    _cards.insert(id, CardParts{card, box});
    showSelection(id);
    connect(box, &QCheckBox::clicked, this, [self, id](bool checked) {
        if (self) {
            self->_toggleSelection(id, checked);
        }
    });
    top->addWidget(box, 0, Qt::AlignTop);
    auto badgeText = [](const QString &name, const std::optional<QString> &abbreviation) {
        return abbreviation && !abbreviation->trimmed().isEmpty() ? *abbreviation : name;
    };
    auto *badges =
        new home::ClubMatchBadges(game.homeTeam, badgeText(game.homeTeam, game.homeAbbreviation), game.guestTeam,
                                  badgeText(game.guestTeam, game.guestAbbreviation), 32, card);
    top->addWidget(badges, 0, Qt::AlignTop);

    auto *contentArea = new QWidget(card);
    contentArea->setObjectName(QStringLiteral("protocol_content_") + id);
    auto *texts = new QVBoxLayout(contentArea);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto *heading = new QLabel(title, contentArea);
    heading->setWordWrap(true);
    heading->setMaximumHeight(heading->fontMetrics().lineSpacing() * 2 + 14);
    heading->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 15px; font-weight: bold; border: none;"));
    texts->addWidget(heading);
    QStringList details;
    if (game.gameDate) {
        details << GameDisplayFormatters::germanGameDay(game.gameDate) + QStringLiteral(" · ") +
                       GameDisplayFormatters::kickoffTime(game.gameTime);
    }
    const QString competition = _competitionName(game.competitionId);
    if (!competition.isEmpty()) {
        details << competition;
    }
    if (game.location && !game.location->trimmed().isEmpty()) {
        details << game.location->trimmed();
    }
    if (!details.isEmpty()) {
        auto *detail = new QLabel(details.mid(0, 3).join(QLatin1Char('\n')), contentArea);
        detail->setStyleSheet(QStringLiteral("color: #64748B; font-size: 13px; border: none;"));
        texts->addWidget(detail);
    }
    if (interactive) {
        widgets::makePressable(contentArea, title, [self, game] {
            if (self) {
                self->_openEntries(game);
            }
        });
    }
    top->addWidget(contentArea, 1);
    auto *entries = archiveIconButton(widgets::KitIcon::ChevronRight, text("protocolArchiveOpenEntries"),
                                      QStringLiteral("protocol_entries_") + id, card);
    entries->setEnabled(interactive);
    connect(entries, &QToolButton::clicked, this, [self, game] {
        if (self) {
            self->_openEntries(game);
        }
    });
    top->addWidget(entries, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (busy) {
        auto *spinner = new signin::BusySpinner(kArchiveNavy, 20, card);
        spinner->setObjectName(QStringLiteral("protocol_busy_") + id);
        spinner->setAccessibleName(text("protocolArchiveBusy"));
        actions->addWidget(spinner, 0, Qt::AlignLeft);
        actions->addStretch(1);
    } else {
        auto *view = new QPushButton(widgets::kitIconSet(widgets::KitIcon::Search, kArchiveNavy, 18),
                                     text("protocolArchiveView"), card);
        view->setObjectName(QStringLiteral("protocol_preview_") + id);
        view->setStyleSheet(archiveButtonCss(false));
        view->setEnabled(interactive);
        connect(view, &QPushButton::clicked, this, [self, game] {
            if (self) {
                fireAndForget(self->_previewGamePdf(game), QStringLiteral("ProtocolArchive"),
                              QStringLiteral("preview"));
            }
        });
        auto *exportOne = new QPushButton(
            widgets::kitIconSet(_mayExport ? widgets::KitIcon::Document : widgets::KitIcon::Lock, Qt::white, 18),
            text("protocolArchiveExport"), card);
        exportOne->setObjectName(QStringLiteral("protocol_export_") + id);
        exportOne->setStyleSheet(archiveButtonCss(true));
        exportOne->setEnabled(interactive && _mayExport);
        connect(exportOne, &QPushButton::clicked, this, [self, game] {
            if (self) {
                fireAndForget(self->_exportOneGame(game), QStringLiteral("ProtocolArchive"), QStringLiteral("export"));
            }
        });
        actions->addWidget(view, 1);
        actions->addWidget(exportOne, 1);
    }
    column->addLayout(actions);
    return card;
}

void ProtocolCenterScreen::showSelection(const QString &gameId) {
    const CardParts parts = _cards.value(gameId);
    if (!parts.card) {
        return;
    }
    const bool selected = _selected.contains(gameId);
    const QSignalBlocker blocker(parts.box);
    parts.box->setChecked(selected);
    const QVariant shown = parts.card->property("archiveSelected");
    if (shown.isValid() && shown.toBool() == selected) {
        return;
    }
    parts.card->setProperty("archiveSelected", selected);
    parts.card->setStyleSheet(selected ? QStringLiteral("#%1 { background: #E6ECF6; border: 2px solid #001A4D; "
                                                        "border-radius: 12px; }")
                                             .arg(parts.card->objectName())
                                       : QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; "
                                                        "border-radius: 12px; }")
                                             .arg(parts.card->objectName()));
}

void ProtocolCenterScreen::_buildBottomSelectionBar() {
    _selectionBar = new QFrame;
    _selectionBar->setObjectName(QStringLiteral("protocol_archive_selection_bar"));
    _selectionBar->setStyleSheet(QStringLiteral("#protocol_archive_selection_bar { background: white; border-top: 1px "
                                                "solid #E2E8F0; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(_selectionBar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    _selectionCount = new QLabel(_selectionBar);
    _selectionCount->setObjectName(QStringLiteral("protocol_archive_selected_count"));
    _selectionCount->setStyleSheet(QStringLiteral("color: #0F172A; font-weight: 600; border: none;"));
    row->addWidget(_selectionCount);
    row->addStretch(1);
    _clearSelection = archiveIconButton(widgets::KitIcon::Close, text("protocolArchiveClearSelection"),
                                        QStringLiteral("protocol_archive_clear_selection"), _selectionBar);
    connect(_clearSelection, &QToolButton::clicked, this, [this] {
        _selected.clear();
        _refreshView();
    });
    row->addWidget(_clearSelection);
    _exportButton = new QPushButton(widgets::kitIconSet(widgets::KitIcon::Document, Qt::white, 18),
                                    text("protocolArchiveExport"), _selectionBar);
    _exportButton->setObjectName(QStringLiteral("protocol_export_selected"));
    _exportButton->setStyleSheet(archiveButtonCss(true));
    connect(_exportButton, &QPushButton::clicked, this, [this] {
        fireAndForget(_exportSelected(), QStringLiteral("ProtocolArchive"), QStringLiteral("export selected"));
    });
    row->addWidget(_exportButton);
}

void ProtocolCenterScreen::_refreshView() {
    if (_boundary) {
        // While games are chosen or exported, a change elsewhere only offers the reload.
        _boundary->setDeferAutomaticReload(!_selected.isEmpty() || _exporting);
    }
    _body->setCurrentIndex(_loading ? 0 : (_mayView ? 2 : 1));
    if (_loading || !_mayView) {
        return;
    }
    const QSignalBlocker blocker(_seasonBox);
    _seasonBox->clear();
    for (const GameSeason &season : _seasons) {
        _seasonBox->addItem(season.season, season.id);
    }
    _seasonBox->setCurrentIndex(_selectedSeasonId ? _seasonBox->findData(*_selectedSeasonId) : -1);
    _clearSearch->setVisible(!_search->text().isEmpty());

    const std::vector<Game> visible = _visibleGames();
    const int shown = int(visible.size());
    _count->setText(shown == 0   ? text("protocolArchiveCountNone")
                    : shown == 1 ? text("protocolArchiveCountOne")
                                 : text("protocolArchiveCountMany").arg(shown));
    const bool allSelected = !visible.empty() && std::all_of(visible.begin(), visible.end(), [this](const Game &g) {
        return _selected.contains(g.id);
    });
    _selectAll->setText(allSelected ? text("protocolArchiveClearSelection") : text("protocolArchiveSelectAll"));
    _selectAll->setIcon(allSelected ? widgets::kitIconSet(widgets::KitIcon::Close, kArchiveNavy, 16) : QIcon());
    _selectAll->setEnabled(!visible.empty() && !_exporting);

    _buildProgress();
    _buildPdfList();

    _selectionBar->setVisible(!_selected.isEmpty());
    _selectionCount->setText(text("protocolArchiveSelected").arg(_selected.size()));
    _clearSelection->setEnabled(!_exporting);
    _exportButton->setEnabled(_mayExport && !_exporting);
}

} // namespace quorvel
