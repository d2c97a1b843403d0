#include "screens/planning/private_games_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/planning/game_invitations_tab.h"
#include "screens/planning/game_list_pages.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "screens/settings/started_reads.h"
#include "services/permissions/game_subject.h"
#include "services/planning/game_invite_code_format.h"
#include "services/planning/private_games_rules.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

using planning_ui::text;

namespace {

const QString kPrivateGamesTag = QStringLiteral("[PrivateGames]");

QString privateGameTitle(const Game &game) {
    return game.homeTeam + QStringLiteral(" - ") + game.guestTeam;
}

// One game's guest rights under the screen's limit: a time-out leaves them unknown, an error fails.
QCoro::Task<std::optional<GuestPermissionMap>> boundedRights(PrivateGamesEnvironment *env, QString memberId,
                                                             QString gameId) {
    try {
        auto reading = withTimeLimit<std::optional<GuestPermissionMap>>(env->guestPermissions(memberId, gameId),
                                                                        PrivateGamesScreen::kRightsLimit);
        co_return co_await reading;
    } catch (const TimeoutException &) {
        co_return std::nullopt;
    }
}

struct RedeemContext {
    PrivateGamesEnvironment *env;
    QPointer<PrivateGamesScreen> screen;
    QPointer<widgets::SheetOverlay> form;
    QPointer<widgets::AppSheetPrimaryButton> button;
    QPointer<widgets::ObservableBool> busy;
    QString code;
    QString memberId;
};

// One redemption from the form: a success closes it with true; a refusal or error shows its text
// and leaves the form open for another try.
QCoro::Task<void> submitRedemption(RedeemContext context) {
    std::optional<GameInviteRedemption> result;
    QString failure;
    try {
        auto redeeming = context.env->redeem(context.code, context.memberId);
        result = co_await redeeming;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!context.form || !context.screen || !context.busy) {
        co_return;
    }
    context.busy->setValue(false);
    if (result && result->success) {
        context.form->closeWith(true);
        co_return;
    }
    if (context.button) {
        context.button->setBusy(false);
    }
    widgets::CustomSnackBar::showError(context.screen, result ? result->message : failure);
}

} // namespace

PrivateGamesScreen::PrivateGamesScreen(PrivateGamesEnvironment &env, Arguments arguments, QWidget *parent)
    : QWidget(parent), _env(env), _args(std::move(arguments)) {
    setObjectName(QStringLiteral("privateGamesScreen"));
    _invitationsShown = _args.initialTab == PrivateGamesInitialTab::invitations;
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, text("guestGamesTitle"), text("guestBack"),
                                             QStringLiteral("privateGamesBack"));
    auto *menuButton = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), text("guestOptions"),
                                                         QStringLiteral("privateGamesDrawer"), bar);
    connect(menuButton, &QToolButton::clicked, this,
            [this] { _env.openDrawer(this, _args.organizationId, _args.memberId); });
    bar->addAction(menuButton);
    auto *refresh = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), text("guestRefresh"),
                                                      QStringLiteral("privateGamesRefresh"), bar);
    connect(refresh, &QToolButton::clicked, this,
            [this] { fireAndForget(load(), kPrivateGamesTag, QStringLiteral("reload")); });
    bar->addAction(refresh);
    auto *options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("guestOptions"),
                                                      QStringLiteral("privateGamesOptions"), bar);
    connect(options, &QToolButton::clicked, this, [this, options] {
        QMenu menu(this);
        QAction *redeem =
            menu.addAction(widgets::icon(QStringLiteral("lock_outline"), planning_ui::kNavy, 18), text("guestRedeem"));
        redeem->setData(QStringLiteral("redeem"));
        if (menu.exec(options->mapToGlobal(QPoint(0, options->height()))) == redeem) {
            fireAndForget(redeemCode(), kPrivateGamesTag, QStringLiteral("redeem"));
        }
    });
    bar->addAction(options);
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("privateGamesContent"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 12, 16, 12}, 10);

    auto *tabs = new QWidget(content);
    auto *tabRow = widgets::newLayout<QHBoxLayout>(tabs, {0, 0, 0, 0}, 10);
    for (int i = 0; i < 2; ++i) {
        _tabButtons[i] = new QPushButton(tabs);
        _tabButtons[i]->setObjectName(i == 0 ? QStringLiteral("privateGamesTab_games")
                                             : QStringLiteral("privateGamesTab_invitations"));
        _tabButtons[i]->setCursor(Qt::PointingHandCursor);
        _tabButtons[i]->setIcon(widgets::icon(i == 0 ? QStringLiteral("sports_soccer") : QStringLiteral("description"),
                                              planning_ui::kNavy, 18));
        connect(_tabButtons[i], &QPushButton::clicked, this, [this, i] { showInvitations(i == 1); });
        tabRow->addWidget(_tabButtons[i], 1);
    }
    column->addWidget(tabs);

    planning_ui::GameListFilters filters = planning_ui::gameListFilters(
        content, QStringLiteral("privateGamesFilter_"), private_games::kFilterKeys, true, text("guestSearch"),
        QStringLiteral("privateGamesSearch"), [this](int i) { selectFilter(i); },
        [this](const QString &query) {
            _query = query;
            rebuild();
        });
    _filterRow = filters.row;
    std::ranges::copy(filters.buttons, _filterButtons);
    _search = filters.search;
    column->addWidget(_filterRow);

    const planning_ui::GameListPages listPages = planning_ui::gameListPages(
        content, QStringLiteral("privateGames"), private_games::kFilterKeys, text("privateGamesLoading"), 16);
    _body = listPages.body;
    _pages = listPages.pages;
    std::ranges::copy(listPages.lists, _pageLists);
    // The filters' pages turn by keys, a sideways wheel and a drag; the invitations have none.
    _swipe = new planning_ui::GameListPageSwipe(
        this, listPages, [this] { return _selected; },
        [this](int index) {
            if (!_invitationsShown) {
                selectFilter(index);
            }
        });
    QPointer<PrivateGamesScreen> self(this);
    GameInvitationsTab::Hooks hooks;
    hooks.redeem = [self] {
        if (self) {
            fireAndForget(self->redeemCode(), kPrivateGamesTag, QStringLiteral("redeem"));
        }
    };
    hooks.openGame = [self](const Game &game) {
        if (self) {
            self->openGame(game);
        }
    };
    hooks.reload = [self]() -> QCoro::Task<void> {
        if (self) {
            return self->load();
        }
        return []() -> QCoro::Task<void> { co_return; }();
    };
    _inbox = new GameInvitationsTab(_env, std::move(hooks));
    _body->addWidget(planning_ui::transparentScroll(_inbox));
    column->addWidget(_body, 1);

    _redeem = new widgets::AppSheetPrimaryButton(
        text("guestRedeem"),
        [self] {
            if (self) {
                fireAndForget(self->redeemCode(), kPrivateGamesTag, QStringLiteral("redeem"));
            }
        },
        false, QStringLiteral("add"), content);
    _redeem->setObjectName(QStringLiteral("privateGamesRedeem"));
    _redeem->setAccessibleName(text("guestRedeem"));
    column->addWidget(_redeem);
    outer->addWidget(new widgets::AppBackground(content), 1);

    rebuild();
    // The member of the screen: the one passed (an empty one counts as passed), else the stored one.
    _memberId = _args.memberId ? _args.memberId : _env.storedMemberId();
    fireAndForget(load(), kPrivateGamesTag, QStringLiteral("load"));
}

PrivateGamesScreen::~PrivateGamesScreen() {
    ++_generation;
}

bool PrivateGamesScreen::canEnterGame(const Game &game) const {
    const auto it = _rights.constFind(game.id);
    return it != _rights.cend() && grantsAnyGuestAccess(*it);
}

bool PrivateGamesScreen::canOpenSettings(const Game &game) const {
    const auto it = _rights.constFind(game.id);
    return it != _rights.cend() && rights::allows(QStringLiteral("write:game_settings"), rights::gameSubject({}, *it));
}

QCoro::Task<void> PrivateGamesScreen::load() {
    auto alive = _lifetime.token();
    const int generation = ++_generation;
    const QString memberId = _memberId.value_or(QString());
    if (memberId.isEmpty()) {
        _loading = false;
        rebuild();
        co_return;
    }
    _loading = true;
    rebuild();
    PrivateGamesEnvironment *env = &_env;
    QString failure;
    std::vector<Game> games;
    std::vector<GameMemberInvitation> invitations;
    QHash<QString, GuestPermissionMap> rights;
    try {
        // Both lists at once; either failing fails the load.
        auto readingGames = env->listJoinedGames(memberId);
        auto readingInvitations = env->listInvitations(memberId);
        std::exception_ptr listFailure;
        co_await awaitStartedRead(readingGames, games, listFailure);
        co_await awaitStartedRead(readingInvitations, invitations, listFailure);
        if (listFailure) {
            std::rethrow_exception(listFailure);
        }
        // Four reads at a time, the next four when these have finished.
        for (std::size_t start = 0; start < games.size(); start += kRightsBatch) {
            std::vector<QCoro::Task<std::optional<GuestPermissionMap>>> batch;
            const std::size_t end = std::min(games.size(), start + kRightsBatch);
            for (std::size_t i = start; i < end; ++i) {
                batch.push_back(boundedRights(env, memberId, games[i].id));
            }
            std::exception_ptr readFailure;
            for (std::size_t i = start; i < end; ++i) {
                try {
                    const std::optional<GuestPermissionMap> map = co_await batch[i - start];
                    if (map) {
                        rights.insert(games[i].id, *map);
                    }
                } catch (...) {
                    if (!readFailure) {
                        readFailure = std::current_exception();
                    }
                }
            }
            if (readFailure) {
                std::rethrow_exception(readFailure);
            }
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!alive || generation != _generation) {
        co_return;
    }
    _loading = false;
    if (!failure.isNull()) {
        _games.clear();
        _invitations.clear();
        _rights.clear();
        _inbox->setInvitations({});
        rebuild();
        widgets::CustomSnackBar::showError(this, text("privateGamesLoadFailed").arg(failure));
        co_return;
    }
    _games = std::move(games);
    _invitations = std::move(invitations);
    _rights = std::move(rights);
    _inbox->setInvitations(_invitations);
    rebuild();
    // The invitation named at start opens once, after the first load that brings it.
    const QString wanted = _args.invitationId.value_or(QString()).trimmed();
    if (!wanted.isEmpty()) {
        for (const GameMemberInvitation &invitation : _invitations) {
            if (invitation.id == wanted) {
                _args.invitationId.reset();
                QPointer<GameInvitationsTab> inbox(_inbox);
                QTimer::singleShot(0, this, [inbox, invitation] {
                    if (inbox) {
                        fireAndForget(inbox->showInvitationDetails(invitation), kPrivateGamesTag,
                                      QStringLiteral("initial invitation"));
                    }
                });
                break;
            }
        }
    }
}

void PrivateGamesScreen::selectFilter(int index) {
    _selected = qBound(0, index, 2);
    rebuild();
}

void PrivateGamesScreen::showInvitations(bool shown) {
    _invitationsShown = shown;
    rebuild();
}

void PrivateGamesScreen::rebuild() {
    const Timestamp now = Timestamp::nowUtc();
    const auto open = std::count_if(_invitations.begin(), _invitations.end(),
                                    [&now](const GameMemberInvitation &i) { return i.isPending(now); });
    _tabButtons[0]->setText(text("guestTabGames"));
    _tabButtons[1]->setText(text("guestTabInvitations").arg(open));
    for (int i = 0; i < 2; ++i) {
        const bool selected = (i == 1) == _invitationsShown;
        theme::AppTheme::setStyleProperty(_tabButtons[i], "privateTab",
                                          selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        _tabButtons[i]->setIcon(widgets::icon(i == 0 ? QStringLiteral("sports_soccer") : QStringLiteral("description"),
                                              selected ? QColor(Qt::white) : planning_ui::kNavy, 18));
        _tabButtons[i]->setAccessibleName(_tabButtons[i]->text());
    }
    const int all = int(private_games::filteredGames(_games, QStringLiteral("all"), _query).size());
    planning_ui::showChoices(_filterButtons,
                             {text("guestFilterUpcoming"), text("guestFilterPast"), text("guestFilterAll").arg(all)},
                             _selected, "privateFilter");
    _filterRow->setVisible(!_invitationsShown);
    _search->setVisible(!_games.empty());
    _body->setCurrentIndex(_loading ? 0 : (_invitationsShown ? 2 : 1));
    _pages->setCurrentIndex(_selected);
    if (!_loading && !_invitationsShown) {
        rebuildPage(_selected);
    }
    _redeem->setVisible(!_invitationsShown && _selected == 0);
}

void PrivateGamesScreen::rebuildPage(int index) {
    QVBoxLayout *list = _pageLists[index];
    QWidget *host = list->parentWidget();
    page_scaffold::discardItems(list);
    const std::vector<Game> games = private_games::filteredGames(_games, private_games::kFilterKeys[index], _query);
    if (games.empty()) {
        QPointer<PrivateGamesScreen> self(this);
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("sports_soccer"), text("guestEmptyTitle"), text("guestEmptyMessage"), text("guestRedeem"),
            [self] {
                if (self) {
                    fireAndForget(self->redeemCode(), kPrivateGamesTag, QStringLiteral("redeem"));
                }
            },
            host);
        empty->setObjectName(QStringLiteral("privateGamesEmpty"));
        list->addWidget(empty);
    } else {
        for (const Game &game : games) {
            list->addWidget(gameCard(game, host));
        }
    }
    list->addStretch(1);
}

QPushButton *PrivateGamesScreen::miniAction(const QString &label, const QString &name, bool allowed,
                                            std::function<void()> action, QWidget *parent) {
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("privateMiniAction", allowed ? QStringLiteral("allowed") : QStringLiteral("greyed"));
    QPointer<PrivateGamesScreen> self(this);
    // A greyed action stays tappable and says why it does nothing.
    connect(button, &QPushButton::clicked, button, [self, allowed, action = std::move(action)] {
        if (!self) {
            return;
        }
        if (allowed) {
            action();
        } else {
            self->showNoPermission();
        }
    });
    return button;
}

QWidget *PrivateGamesScreen::gameCard(const Game &game, QWidget *parent) {
    widgets::ListItemCardConfig config = planning_ui::gameCardBody(game, private_games::formatGameTime(game.gameTime),
                                                                   game.location.value_or(QString()).trimmed(),
                                                                   text("guestHomeGame"), text("guestAwayGame"));
    QPointer<PrivateGamesScreen> self(this);
    auto *footer = new QWidget;
    auto *actions = widgets::newLayout<QHBoxLayout>(footer, {0, 0, 0, 0}, 8);
    actions->addWidget(miniAction(
        text("guestOpenGame"), QStringLiteral("privateGameOpen"), canEnterGame(game),
        [self, game] { self->openGame(game); }, footer));
    actions->addWidget(miniAction(
        text("guestSettings"), QStringLiteral("privateGameSettings"), canOpenSettings(game),
        [self, game] { self->openGameSettings(game); }, footer));
    auto *more = new QToolButton(footer);
    more->setObjectName(QStringLiteral("privateGameMore"));
    more->setToolTip(text("guestRemoveGame"));
    more->setAccessibleName(text("guestRemoveGame"));
    more->setIcon(widgets::icon(QStringLiteral("more_vert"), planning_ui::kNavy, 20));
    more->setMinimumSize(48, 48);
    more->setCursor(Qt::PointingHandCursor);
    connect(more, &QToolButton::clicked, more, [self, more, game] {
        if (!self) {
            return;
        }
        QMenu menu(more);
        QAction *remove = menu.addAction(widgets::icon(QStringLiteral("delete_outline"), planning_ui::kRed, 18),
                                         text("guestRemoveGame"));
        remove->setData(QStringLiteral("remove"));
        if (menu.exec(more->mapToGlobal(QPoint(0, more->height()))) == remove && self) {
            fireAndForget(self->confirmLeaveGame(game), kPrivateGamesTag, QStringLiteral("remove"));
        }
    });
    actions->addWidget(more);
    actions->addStretch(1);
    config.footer = footer;
    config.onTap = [self, game] {
        if (self) {
            self->openGame(game);
        }
    };
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(QStringLiteral("privateGameCard"));
    card->setAccessibleName(privateGameTitle(game));
    return card;
}

void PrivateGamesScreen::showNoPermission() {
    widgets::InfoOptions info;
    info.icon = QStringLiteral("lock_outline");
    info.message = text("guestNoPermission");
    info.closeLabel = QStringLiteral("OK");
    widgets::AppInfoDialog::open(this, text("guestNoPermission"), info);
}

void PrivateGamesScreen::openGame(const Game &game) {
    if (!canEnterGame(game)) {
        showNoPermission();
        return;
    }
    _env.openGameDay(this, game);
}

void PrivateGamesScreen::openGameSettings(const Game &game) {
    if (!canOpenSettings(game)) {
        showNoPermission();
        return;
    }
    _env.openGameSettings(this, game, _memberId.value_or(QString()));
}

QCoro::Task<void> PrivateGamesScreen::confirmLeaveGame(Game game) {
    if (_removing.contains(game.id)) {
        co_return;
    }
    auto alive = _lifetime.token();
    _removing.insert(game.id);
    // The removal mark goes however the removal ends.
    QPointer<PrivateGamesScreen> self(this);
    const QString gameId = game.id;
    const std::shared_ptr<void> unmark(nullptr, [self, gameId](void *) {
        if (self) {
            self->_removing.remove(gameId);
        }
    });
    const QString memberId = _memberId.value_or(QString());
    if (memberId.isEmpty()) {
        co_return;
    }
    widgets::ConfirmOptions confirm;
    confirm.confirmLabel = text("guestRemoveConfirm");
    confirm.cancelLabel = text("guestCancel");
    confirm.icon = QStringLiteral("delete_outline");
    auto asking = widgets::AppConfirmDialog::show(this, text("guestRemoveTitle"),
                                                  text("guestRemoveMessage").arg(privateGameTitle(game)), confirm);
    const bool confirmed = co_await asking;
    if (!confirmed || !alive) {
        co_return;
    }
    auto leaving = guarded(alive, _env.leaveJoinedGame(game.id, memberId));
    const GameGuestAccessResult result = co_await leaving;
    if (!result.success) {
        widgets::CustomSnackBar::showError(this, result.message);
        co_return;
    }
    ++_generation; // a load still under way would bring the game back
    std::erase_if(_games, [&gameId](const Game &g) { return g.id == gameId; });
    _rights.remove(gameId);
    rebuild();
    widgets::CustomSnackBar::showSuccess(this, text("guestRemoved"));
    auto reloading = load();
    co_await reloading;
}

QCoro::Task<void> PrivateGamesScreen::redeemCode() {
    auto alive = _lifetime.token();
    auto *busy = new widgets::ObservableBool(false, this);
    QPointer<PrivateGamesScreen> self(this);
    PrivateGamesEnvironment *env = &_env;
    const QString memberId = _memberId.value_or(QString());
    widgets::FormSheetOptions options;
    options.busyListenable = busy;
    widgets::SheetOverlay *sheet = widgets::AppFormSheet::open(
        this,
        [self, busy, env, memberId](widgets::SheetOverlay *form) -> QWidget * {
            auto *body = new QWidget;
            body->setObjectName(QStringLiteral("redeemCodeForm"));
            auto *column = new QVBoxLayout(body);
            column->setSpacing(12);
            auto *intro = new QLabel(text("guestRedeemIntro"), body);
            intro->setWordWrap(true);
            office::setOfficeText(intro, "slate-14");
            column->addWidget(intro);
            widgets::SheetFieldOptions field;
            field.label = text("guestRedeemField");
            field.prefixIcon = QStringLiteral("lock_outline");
            field.autofocus = true;
            field.maxLength = 32;
            auto *input = new widgets::AppSheetField(field, body);
            input->setObjectName(QStringLiteral("redeemCodeField"));
            input->lineEdit()->setObjectName(QStringLiteral("redeemCodeInput"));
            input->lineEdit()->setAccessibleName(text("guestRedeemField"));
            column->addWidget(input);
            auto *button = new widgets::AppSheetPrimaryButton(text("guestRedeem"), {}, false, std::nullopt, body);
            button->setObjectName(QStringLiteral("redeemCodeSubmit"));
            button->setAccessibleName(text("guestRedeem"));
            column->addWidget(button);
            QPointer<widgets::SheetOverlay> formGuard(form);
            QPointer<widgets::AppSheetPrimaryButton> buttonGuard(button);
            QPointer<widgets::AppSheetField> inputGuard(input);
            button->setOnPressed([=] {
                // The busy flag belongs to the screen: without the screen there is nothing to redeem for.
                if (!self || busy->value() || memberId.isEmpty() || !inputGuard) {
                    return;
                }
                const QString typed = inputGuard->text();
                if (!private_games::acceptsTypedCode(typed)) {
                    widgets::CustomSnackBar::showError(self ? static_cast<QWidget *>(self) : formGuard.data(),
                                                       text("guestRedeemInvalid"));
                    return;
                }
                busy->setValue(true);
                buttonGuard->setBusy(true);
                RedeemContext context{
                    env, self, formGuard, buttonGuard, busy, AccessCodeUtils::normalizeTyped(typed), memberId};
                fireAndForget(submitRedemption(context), QStringLiteral("[PrivateGames]"), QStringLiteral("redeem"));
            });
            return body;
        },
        QStringLiteral("lock_outline"), text("guestRedeem"), options);
    auto closing = planning_ui::awaitSheetThenDrop(sheet, busy);
    const QVariant result = co_await closing;
    if (!alive || !result.isValid() || !result.toBool()) {
        co_return;
    }
    widgets::CustomSnackBar::showSuccess(this, text("guestJoined"));
    auto reloading = load();
    co_await reloading;
}

} // namespace quorvel
