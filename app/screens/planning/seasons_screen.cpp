#include "screens/planning/seasons_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/delete_question.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/planning_rights.h"
#include "utils/fire_and_forget.h"
#include "utils/ignore_result.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/floating_add_button.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

SeasonsScreen::SeasonsScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                             std::optional<QString> memberId, QDate today, QWidget *parent)
    : QWidget(parent), _env(env), _navigation(navigation), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _today(today) {
    setObjectName(QStringLiteral("seasonsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = planning_ui::headerBar(this, text("planningSeasonsTitle"), "seasonsBack");
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("planningOptions"),
                                                 QStringLiteral("seasonsOptions"), bar);
    _options->hide();
    bar->addAction(_options);
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        menu.addAction(widgets::icon(QStringLiteral("description"), planning_ui::kNavy, 18),
                       text("planningProtocolArchive"));
        if (menu.exec(_options->mapToGlobal(QPoint(0, _options->height())))) {
            _navigation.openProtocolArchive(this, _organizationId, _memberId);
        }
    });
    outer->addWidget(bar);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("seasonsContent"));
    _list = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 88}, 10);
    outer->addWidget(new widgets::AppBackground(planning_ui::transparentScroll(content)), 1);
    _add = widgets::floatingAddButton(this, QStringLiteral("seasonsAdd"), text("planningSeasonAdd"), 26);
    _add->hide();
    connect(_add, &QToolButton::clicked, this, [this] { fireAndForget(create(), QStringLiteral("[Seasons]")); });
    rebuild();
    fireAndForget(checkRights(), QStringLiteral("[Seasons]"), QStringLiteral("rights"));
    fireAndForget(start(), QStringLiteral("[Seasons]"), QStringLiteral("start"));
}

std::optional<GameSeason> SeasonsScreen::current() const {
    return findCurrentGameSeason(QList<GameSeason>(_seasons.begin(), _seasons.end()), _today);
}

QCoro::Task<void> SeasonsScreen::start() {
    auto alive = _lifetime.token();
    try {
        auto resolving = guarded(alive, _env.organizationUuid(_organizationId));
        _uuid = co_await resolving;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _uuid.reset();
    }
    auto loading = load();
    co_await loading;
}

QCoro::Task<void> SeasonsScreen::checkRights() {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, planning::readPlanningRights(_env, _organizationId, _memberId));
    const planning::PlanningRights rights = co_await reading;
    _canManage = rights.manageData;
    _canArchive = rights.protocolArchive;
    rebuild();
}

QCoro::Task<void> SeasonsScreen::load() {
    auto alive = _lifetime.token();
    if (!_uuid) {
        _loading = false;
        rebuild();
        widgets::CustomSnackBar::showInfo(this, text("planningSeasonOrgMissing"));
        co_return;
    }
    _loading = true;
    rebuild();
    try {
        // The backend's list replaces the local one while the screen is shown; a first visit
        // has no local copy at all.
        _freshArrived = false;
        auto reading = guarded(alive, _env.seasons(*_uuid, [this, alive](const std::vector<GameSeason> &fresh) {
            if (alive) {
                _freshArrived = true;
                _seasons = fresh;
                rebuild();
            }
        }));
        std::vector<GameSeason> seasons = co_await reading;
        // A backend list that came before the local one is newer: the local copy does not replace it.
        if (!_freshArrived) {
            _seasons = std::move(seasons);
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        widgets::CustomSnackBar::showError(this, text("planningErrorOccurred"));
    }
    _loading = false;
    rebuild();
}

bool SeasonsScreen::ensureCanManage() {
    if (_canManage) {
        return true;
    }
    widgets::UnauthorizedDialog::show(this, text("planningNoPermission"));
    return false;
}

QCoro::Task<std::optional<QString>> SeasonsScreen::askText(bool editing, QString initial) {
    auto body = [editing, initial](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 10);
        widgets::SheetFieldOptions options;
        options.label = editing ? text("planningSeasonEditLabel") : text("planningSeasonField");
        options.hint = editing ? text("planningSeasonEditHint") : QStringLiteral("2024/25");
        options.initialValue = initial;
        options.autofocus = true;
        auto *field = new widgets::AppSheetField(options, form);
        column->addWidget(field);
        auto submit = [sheet, field] { sheet->closeWith(field->text().trimmed()); };
        QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, form, submit);
        column->addWidget(new widgets::AppSheetPrimaryButton(
            editing ? text("planningSave") : text("planningSeasonCreate"), submit, false, std::nullopt, form));
        return form;
    };
    auto asking = widgets::AppFormSheet::show<QString>(
        this, body, editing ? QStringLiteral("settings") : QStringLiteral("calendar_today"),
        editing ? text("planningSeasonEdit") : text("planningSeasonNew"));
    co_return co_await asking;
}

QCoro::Task<void> SeasonsScreen::create(std::optional<QString> given) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    if (!_uuid) {
        widgets::CustomSnackBar::showInfo(this, text("planningSeasonOrgMissingShort"));
        co_return;
    }
    std::optional<QString> answer = given;
    if (!answer) {
        auto asking = askText(false, currentGameSeasonString(_today));
        answer = co_await asking;
    }
    if (!alive || !answer || answer->trimmed().isEmpty()) {
        co_return;
    }
    auto creating = planning_ui::applyChange(
        QPointer<QWidget>(this), ignoreResult(_env.createSeason(*_uuid, answer->trimmed())),
        text("planningErrorOccurred"), text("planningSeasonCreated"), [this] { return load(); });
    co_await creating;
}

QCoro::Task<void> SeasonsScreen::rename(GameSeason season, std::optional<QString> given) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    std::optional<QString> answer = given;
    if (!answer) {
        auto asking = askText(true, season.season);
        answer = co_await asking;
    }
    if (!alive || !answer) {
        co_return;
    }
    const QString trimmed = answer->trimmed();
    if (trimmed.isEmpty() || trimmed == season.season) {
        co_return;
    }
    auto updating = planning_ui::applyChange(QPointer<QWidget>(this), _env.updateSeason(season, trimmed),
                                             text("planningErrorOccurred"), text("planningSeasonUpdated"),
                                             [this] { return load(); });
    co_await updating;
}

QCoro::Task<void> SeasonsScreen::remove(GameSeason season) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking =
        guarded(alive, widgets::AppConfirmDialog::show(
                           this, text("planningSeasonDeleteTitle"), text("planningSeasonPrefix").arg(season.season),
                           destructiveDeleteOptions(text("planningSeasonDelete"), text("planningCancel"))));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    try {
        // A season with games would leave them without one; the local copy answers at once.
        auto counting = guarded(alive, _env.localGamesOfSeason(season.id));
        const int linked = co_await counting;
        if (linked > 0) {
            widgets::CustomSnackBar::showError(this, text("planningSeasonLinkedGames"));
            co_return;
        }
    } catch (...) {
        if (alive) {
            widgets::CustomSnackBar::showError(this, text("planningErrorOccurred"));
        }
        co_return;
    }
    auto deleting =
        planning_ui::applyChange(QPointer<QWidget>(this), _env.deleteSeason(season), text("planningErrorOccurred"),
                                 text("planningSeasonDeleted"), [this] { return load(); });
    co_await deleting;
}

QCoro::Task<void> SeasonsScreen::setCurrent(GameSeason season) {
    if (!ensureCanManage() || !_uuid) {
        co_return;
    }
    auto writing = planning_ui::applyChange(QPointer<QWidget>(this), _env.setCurrentSeason(*_uuid, _seasons, season),
                                            text("planningErrorOccurred"), text("planningSeasonSetCurrentDone"),
                                            [this] { return load(); });
    co_await writing;
}

void SeasonsScreen::open(const GameSeason &season) {
    _navigation.openSeasonGames(this, _organizationId, season, _memberId);
}

QWidget *SeasonsScreen::card(const GameSeason &season, bool isCurrent, QWidget *parent) {
    widgets::ListItemCardConfig config;
    auto *icon = new QLabel;
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("sports_soccer"), planning_ui::kNavy, 26));
    config.leadingBadges = icon;
    auto *title = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(title, {0, 0, 0, 0}, 8);
    row->addWidget(widgets::ListItemCard::titleLabel(text("planningSeasonPrefix").arg(season.season)));
    if (isCurrent) {
        auto *badge = new QLabel(text("planningSeasonCurrent"), title);
        badge->setObjectName(QStringLiteral("seasonCurrentBadge"));
        row->addWidget(badge);
    }
    row->addStretch(1);
    config.title = title;
    config.detailLines << widgets::ListItemCard::detailLabel(text("planningSeasonTapToOpen"));
    QPointer<SeasonsScreen> self(this);
    config.onTap = [self, season] {
        if (self) {
            self->open(season);
        }
    };
    if (_canManage) {
        auto *more = new QToolButton;
        more->setObjectName(QStringLiteral("seasonActions"));
        more->setToolTip(text("planningSeasonActions").arg(season.season));
        more->setIcon(widgets::icon(QStringLiteral("more_vert"), planning_ui::kNavy, 20));
        more->setAutoRaise(true);
        connect(more, &QToolButton::clicked, this, [self, more, season] {
            if (!self) {
                return;
            }
            QMenu menu(self);
            QAction *current = menu.addAction(text("planningSeasonSetCurrent"));
            QAction *edit = menu.addAction(text("planningSeasonEdit"));
            QAction *remove = menu.addAction(text("planningSeasonDelete"));
            QAction *chosen = menu.exec(more->mapToGlobal(QPoint(0, more->height())));
            if (!self || !chosen) {
                return;
            }
            if (chosen == current) {
                fireAndForget(self->setCurrent(season), QStringLiteral("[Seasons]"));
            } else if (chosen == edit) {
                fireAndForget(self->rename(season), QStringLiteral("[Seasons]"));
            } else if (chosen == remove) {
                fireAndForget(self->remove(season), QStringLiteral("[Seasons]"));
            }
        });
        auto *footer = new QWidget;
        auto *footerRow = widgets::newLayout<QHBoxLayout>(footer, {0, 0, 0, 0});
        footerRow->addStretch(1);
        footerRow->addWidget(more);
        config.footer = footer;
    }
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(isCurrent ? QStringLiteral("seasonCardCurrent") : QStringLiteral("seasonCard"));
    return card;
}

void SeasonsScreen::rebuild() {
    QWidget *host = _list->parentWidget();
    page_scaffold::discardItems(_list);
    _options->setVisible(_canArchive);
    _add->setVisible(_canManage && !_loading);
    _add->raise();
    if (_loading) {
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, host);
        spinner->setAccessibleName(text("planningLoading"));
        _list->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    if (_seasons.empty()) {
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("calendar_today"), text("planningSeasonEmpty"), QString(), text("planningSeasonFirst"),
            [this] { fireAndForget(create(), QStringLiteral("[Seasons]")); }, host);
        empty->setObjectName(QStringLiteral("seasonsEmpty"));
        if (auto *button = empty->findChild<QPushButton *>()) {
            button->setEnabled(_canManage);
        }
        _list->addWidget(empty);
        _list->addStretch(1);
        return;
    }
    const std::optional<GameSeason> currentSeason = current();
    for (const GameSeason &season : _seasons) {
        _list->addWidget(card(season, currentSeason && currentSeason->id == season.id, host));
    }
    _list->addStretch(1);
}

void SeasonsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    widgets::keepAddButtonInCorner(_add, this);
}

} // namespace quorvel
