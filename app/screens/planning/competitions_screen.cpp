#include "screens/planning/competitions_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/delete_question.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/planning_rules.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/ignore_result.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

CompetitionsScreen::CompetitionsScreen(PlanningEnvironment &env, QString organizationId, QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)) {
    setObjectName(QStringLiteral("competitionsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = planning_ui::headerBar(this, text("planningCompetitionsTitle"), "competitionsBack");
    _bar = bar;
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("planningOptions"),
                                                 QStringLiteral("competitionsOptions"), bar);
    bar->addAction(_options);
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        menu.addAction(widgets::icon(QStringLiteral("add"), planning_ui::kNavy, 18), text("planningCompetitionNew"));
        if (menu.exec(_options->mapToGlobal(QPoint(0, _options->height())))) {
            fireAndForget(create(), QStringLiteral("[Competition]"));
        }
    });
    outer->addWidget(bar);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("competitionsContent"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *listHost = new QWidget(content);
    _list = widgets::newLayout<QVBoxLayout>(listHost, {0, 0, 0, 0}, 10);
    _search = new widgets::ListScreenSearchBar(
        text("planningCompetitionSearch"), [this](const QString &) { rebuild(); }, content);
    _search->setObjectName(QStringLiteral("competitionsSearch"));
    _search->setAccessibleName(text("planningCompetitionSearch"));
    column->addWidget(listHost);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(planning_ui::transparentScroll(content)), 1);
    rebuild();
    fireAndForget(load(), QStringLiteral("[Competition]"), QStringLiteral("load"));
}

void CompetitionsScreen::offerDrawer(std::function<void(QWidget *host)> openDrawer) {
    if (_menu || !openDrawer) {
        return;
    }
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("kitMenu"),
                                              QStringLiteral("competitionsMenu"), _bar);
    _bar->addAction(_menu);
    _menu->show();
    connect(_menu, &QToolButton::clicked, this, [this, openDrawer = std::move(openDrawer)] { openDrawer(this); });
}

bool CompetitionsScreen::belowLimit() const {
    return int(_competitions.size()) < planning::kCompetitionLimit;
}

QString CompetitionsScreen::counterText() const {
    return text("planningCompetitionCounter").arg(_competitions.size()).arg(planning::kCompetitionLimit);
}

std::vector<Competition> CompetitionsScreen::filtered() const {
    // As typed, not trimmed: spaces filter too.
    const QString needle = _search->text().toLower();
    std::vector<Competition> out;
    for (const Competition &competition : _competitions) {
        if (needle.isEmpty() || competition.name.toLower().contains(needle)) {
            out.push_back(competition);
        }
    }
    return out;
}

QCoro::Task<void> CompetitionsScreen::load() {
    auto alive = _lifetime.token();
    _loading = true;
    rebuild();
    QPointer<CompetitionsScreen> self(this);
    std::function<void(std::vector<Competition>)> onFresh = [self](std::vector<Competition> fresh) {
        if (self) {
            self->_competitions = std::move(fresh);
            self->rebuild();
        }
    };
    try {
        auto reading = guarded(alive, _env.competitions(_organizationId, onFresh));
        std::vector<Competition> competitions = co_await reading;
        _competitions = std::move(competitions);
    } catch (...) {
        if (!alive) {
            co_return;
        }
        if (_competitions.empty()) {
            widgets::CustomSnackBar::showError(this, text("planningCompetitionLoadFailed"));
        }
    }
    _loading = false;
    rebuild();
}

QCoro::Task<std::optional<CompetitionsScreen::SheetResult>>
CompetitionsScreen::askSheet(std::optional<Competition> competition) {
    const bool editing = competition.has_value();
    auto body = [competition](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 10);
        widgets::SheetFieldOptions nameOptions;
        nameOptions.label = text("planningCompetitionName");
        if (!competition) {
            nameOptions.hint = text("planningCompetitionNameHint");
        } else {
            nameOptions.initialValue = competition->name;
        }
        nameOptions.autofocus = true;
        nameOptions.maxLength = 50;
        auto *name = new widgets::AppSheetField(nameOptions, form);
        column->addWidget(name);
        auto *cup = new QCheckBox(text("planningCompetitionCup"), form);
        cup->setObjectName(QStringLiteral("competitionCup"));
        cup->setChecked(competition && competition->isCup());
        column->addWidget(cup);
        column->addWidget(planning_ui::plainLabel(text("planningCompetitionCupLine"), "body-13", form));
        auto *cupRules = new QWidget(form);
        auto *rules = widgets::newLayout<QVBoxLayout>(cupRules, {0, 0, 0, 0});
        auto *tieBreak = new QComboBox(cupRules);
        tieBreak->setObjectName(QStringLiteral("competitionTieBreak"));
        tieBreak->addItem(text("planningTieBreakExtraTime"), QString(kTieBreakExtraTimeThenPenalties));
        tieBreak->addItem(text("planningTieBreakPenalties"), QString(kTieBreakDirectPenalties));
        const QString mode = competition ? competition->tieBreakMode.value_or(QString(kTieBreakExtraTimeThenPenalties))
                                         : QString(kTieBreakExtraTimeThenPenalties);
        tieBreak->setCurrentIndex(qMax(0, tieBreak->findData(mode)));
        rules->addWidget(planning_ui::labelled(text("planningCompetitionIfTied"), tieBreak, cupRules));
        auto *awayGoals = new QCheckBox(text("planningCompetitionAwayGoals"), cupRules);
        awayGoals->setObjectName(QStringLiteral("competitionAwayGoals"));
        awayGoals->setChecked(competition && competition->awayGoalsRule);
        rules->addWidget(awayGoals);
        rules->addWidget(planning_ui::plainLabel(text("planningCompetitionAwayGoalsLine"), "body-13", cupRules));
        cupRules->setVisible(cup->isChecked());
        column->addWidget(cupRules);
        QObject::connect(cup, &QCheckBox::toggled, form, [cupRules, awayGoals](bool on) {
            cupRules->setVisible(on);
            if (!on) {
                awayGoals->setChecked(false);
            }
        });
        auto submit = [sheet, name, cup, tieBreak, awayGoals] {
            const QString trimmed = name->text().trimmed();
            if (trimmed.isEmpty()) {
                return;
            }
            QVariantMap result;
            result[QStringLiteral("name")] = trimmed;
            result[QStringLiteral("isCup")] = cup->isChecked();
            result[QStringLiteral("tieBreakMode")] = tieBreak->currentData().toString();
            result[QStringLiteral("awayGoalsRule")] = awayGoals->isChecked();
            sheet->closeWith(result);
        };
        QObject::connect(name->lineEdit(), &QLineEdit::returnPressed, form, submit);
        column->addWidget(new widgets::AppSheetPrimaryButton(
            competition ? text("planningSave") : text("planningCompetitionCreate"), submit, false, std::nullopt, form));
        return form;
    };
    auto asking = widgets::AppFormSheet::show<QVariantMap>(
        this, body, editing ? QStringLiteral("settings") : QStringLiteral("emoji_events"),
        editing ? text("planningCompetitionEdit") : text("planningCompetitionNew"));
    const std::optional<QVariantMap> answer = co_await asking;
    if (!answer) {
        co_return std::nullopt;
    }
    co_return SheetResult{answer->value(QStringLiteral("name")).toString(),
                          answer->value(QStringLiteral("isCup")).toBool(),
                          answer->value(QStringLiteral("tieBreakMode")).toString(),
                          answer->value(QStringLiteral("awayGoalsRule")).toBool()};
}

QCoro::Task<void> CompetitionsScreen::create(std::optional<SheetResult> sheet) {
    auto alive = _lifetime.token();
    if (!belowLimit()) {
        widgets::CustomSnackBar::showError(this, text("planningCompetitionLimit"));
        co_return;
    }
    std::optional<SheetResult> result = sheet;
    if (!result) {
        auto asking = askSheet(std::nullopt);
        result = co_await asking;
    }
    if (!alive || !result) {
        co_return;
    }
    // The list may have grown while the sheet was open.
    if (!belowLimit()) {
        widgets::CustomSnackBar::showError(this, text("planningCompetitionLimit"));
        co_return;
    }
    auto creating = planning_ui::applyChange(
        QPointer<QWidget>(this),
        ignoreResult(_env.createCompetition(_organizationId, result->name, result->isCup,
                                            result->tieBreakMode.isEmpty() ? QString(kTieBreakExtraTimeThenPenalties)
                                                                           : result->tieBreakMode,
                                            result->isCup && result->awayGoalsRule)),
        text("planningCompetitionCreateFailed"), text("planningCompetitionCreated"), [this] { return load(); });
    const std::size_t before = _competitions.size();
    co_await creating;
    // Stored and read back: the list grew.
    if (alive && _competitions.size() > before) {
        emit competitionCreated();
    }
}

QCoro::Task<void> CompetitionsScreen::edit(Competition competition, std::optional<SheetResult> sheet) {
    auto alive = _lifetime.token();
    std::optional<SheetResult> result = sheet;
    if (!result) {
        auto asking = askSheet(competition);
        result = co_await asking;
    }
    if (!alive || !result) {
        co_return;
    }
    Competition changed = competition;
    changed.name = result->name;
    changed.competitionType = result->isCup ? QStringLiteral("cup") : QStringLiteral("league");
    changed.tieBreakMode = result->tieBreakMode;
    changed.awayGoalsRule = result->isCup && result->awayGoalsRule;
    auto updating = planning_ui::applyChange(QPointer<QWidget>(this), _env.updateCompetition(changed),
                                             text("planningCompetitionUpdateFailed"),
                                             text("planningCompetitionUpdated"), [this] { return load(); });
    co_await updating;
}

QCoro::Task<void> CompetitionsScreen::remove(Competition competition) {
    auto alive = _lifetime.token();
    appLog(QStringLiteral("[Competition][ui-delete] REQUEST id=%1 name=%2 org=%3 currentOrg=%4")
               .arg(competition.id, competition.name, competition.organizationId, _organizationId));
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(
                                     this, text("planningCompetitionDeleteTitle"),
                                     text("planningCompetitionDeleteMessage").arg(competition.name),
                                     destructiveDeleteOptions(text("planningDelete"), text("planningCancel"))));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        appLog(QStringLiteral("[Competition][ui-delete] CANCELED id=") + competition.id);
        co_return;
    }
    appLog(QStringLiteral("[Competition][ui-delete] CONFIRMED id=") + competition.id);
    try {
        // The backend refuses the deletion while games name the competition; asking the local
        // copy first keeps the refusal from arriving later as a failed queued change.
        auto counting = guarded(alive, _env.localGamesOfCompetition(_organizationId, competition.id));
        const int linked = co_await counting;
        if (linked > 0) {
            widgets::CustomSnackBar::showError(this, text("planningCompetitionLinkedGames"));
            co_return;
        }
        auto deleting = _env.deleteCompetition(competition);
        co_await deleting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        appLog(QStringLiteral("[Competition][ui-delete] FAILED id=%1 error=%2").arg(competition.id, error));
        if (alive) {
            widgets::CustomSnackBar::showError(this, planning::isDeleteBlockedByLinkedGames(error)
                                                         ? text("planningCompetitionLinkedGames")
                                                         : text("planningCompetitionDeleteFailed"));
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    widgets::CustomSnackBar::showSuccess(this, text("planningCompetitionDeleted"));
    auto loading = load();
    co_await loading;
}

QWidget *CompetitionsScreen::card(const Competition &competition, QWidget *parent) {
    widgets::ListItemCardConfig config;
    auto *icon = new QLabel;
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("emoji_events"), planning_ui::kNavy, 26));
    config.leadingBadges = icon;
    config.title = widgets::ListItemCard::titleLabel(competition.name);
    config.detailLines << widgets::ListItemCard::detailLabel(competition.isCup() ? text("planningCompetitionCupShort")
                                                                                 : text("planningCompetitionLeague"));
    config.trailingIcon = QStringLiteral("more_vert");
    QPointer<CompetitionsScreen> self(this);
    config.onTap = [self, competition] {
        if (!self) {
            return;
        }
        QMenu menu(self);
        QAction *edit = menu.addAction(text("planningEdit"));
        QAction *remove = menu.addAction(text("planningDelete"));
        QAction *chosen = menu.exec(QCursor::pos());
        if (!self || !chosen) {
            return;
        }
        if (chosen == edit) {
            fireAndForget(self->edit(competition), QStringLiteral("[Competition]"));
        } else if (chosen == remove) {
            fireAndForget(self->remove(competition), QStringLiteral("[Competition]"));
        }
    };
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(QStringLiteral("competitionCard"));
    return card;
}

void CompetitionsScreen::rebuild() {
    QWidget *host = _list->parentWidget();
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (item->widget() && item->widget() != _search) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    _options->setVisible(belowLimit() && !_loading);
    if (_loading) {
        _search->hide();
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, host);
        spinner->setAccessibleName(text("planningLoading"));
        _list->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    // The header card: the count against the limit and the way to add one.
    QVBoxLayout *head = nullptr;
    QWidget *header =
        planning_ui::sectionCard(QStringLiteral("emoji_events"), text("planningCompetitionsTitle"), &head, host);
    head->addWidget(planning_ui::plainLabel(text("planningCompetitionsLine"), "body", header));
    auto *counter = planning_ui::plainLabel(counterText(), "ink-semibold", header);
    counter->setObjectName(QStringLiteral("competitionsCounter"));
    head->addWidget(counter);
    auto *progress = new QProgressBar(header);
    progress->setRange(0, planning::kCompetitionLimit);
    progress->setValue(qMin<int>(int(_competitions.size()), planning::kCompetitionLimit));
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setAccessibleName(counterText());
    head->addWidget(progress);
    if (belowLimit()) {
        auto *add = widgets::AppPopup::makePrimaryButton(text("planningCompetitionNew"), std::nullopt, header);
        add->setObjectName(QStringLiteral("competitionsAdd"));
        add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
        connect(add, &QPushButton::clicked, this, [this] { fireAndForget(create(), QStringLiteral("[Competition]")); });
        head->addWidget(add);
    } else {
        auto *badge = planning_ui::plainLabel(text("planningCompetitionMaximum"), "success-bold", header);
        badge->setObjectName(QStringLiteral("competitionsMaximum"));
        head->addWidget(badge);
    }
    _list->addWidget(header);
    _search->show();
    _list->addWidget(_search);
    const std::vector<Competition> shown = filtered();
    if (shown.empty()) {
        const bool searching = !_search->text().trimmed().isEmpty();
        const QString line = searching      ? text("planningCompetitionNoMatch")
                             : belowLimit() ? text("planningCompetitionEmptyLine")
                                            : text("planningCompetitionLimit");
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("emoji_events"), text("planningCompetitionEmpty"), line,
            !searching && belowLimit() ? text("planningCompetitionFirst") : QString(),
            [this] { fireAndForget(create(), QStringLiteral("[Competition]")); }, host);
        _list->addWidget(empty);
        return;
    }
    for (const Competition &competition : shown) {
        _list->addWidget(card(competition, host));
    }
}

} // namespace quorvel
