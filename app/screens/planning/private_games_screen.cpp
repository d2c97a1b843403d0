/*
 * Builds the page once in the constructor and afterwards repaints it: tab and filter clicks,
 * search text and the state's changed signal end in rebuild(), which reads _invitationsShown,
 * _selected, _query and the state to set labels, visibility and the page shown. It refills just
 * the selected list through rebuildPage(), whose cards lead back to openGame(), openGameSettings()
 * or the state's leaveGame(). The state does the loading and can ask back through confirmLeave(),
 * while redeemCode() opens a form that talks to the state directly. Callbacks kept by the cards
 * and the inbox hold the screen in a QPointer.
 */
#include "screens/planning/private_games_screen.h"

#include "screens/planning/game_invitations_tab.h"
#include "screens/planning/game_list_pages.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/private_games_rules.h"
#include "utils/fire_and_forget.h"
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
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

using planning_ui::text;

namespace {

const QString kPrivateGamesTag = QStringLiteral("[PrivateGames]");

// Joins the teams as in "Reds - Blues". The card's accessible name and the removal question share
// it, so both name a game alike.
QString privateGameTitle(const Game &game) {
    return game.homeTeam + QStringLiteral(" - ") + game.guestTeam;
}

} // namespace

// The base classes are built before the members, so *this can already serve the state as its
// PrivateGamesPrompts. _state is declared before _args and is therefore initialised first, which
// lets it read memberId and invitationId before std::move empties arguments. Swapping the two
// members in the class would hand the state moved-from values.
PrivateGamesScreen::PrivateGamesScreen(PrivateGamesEnvironment &env, Arguments arguments, QWidget *parent)
    : QWidget(parent), _state(new PrivateGamesState(env, *this, arguments.memberId, arguments.invitationId, this)),
      _args(std::move(arguments)) {
    setObjectName(QStringLiteral("privateGamesScreen"));
    // Reads _args because arguments has been moved from by now. The rebuild() near the end of the
    // constructor puts the choice on screen.
    _invitationsShown = _args.initialTab == PrivateGamesInitialTab::invitations;
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, text("guestGamesTitle"), text("guestBack"),
                                             QStringLiteral("privateGamesBack"));
    auto *menuButton = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), text("guestOptions"),
                                                         QStringLiteral("privateGamesDrawer"), bar);
    connect(menuButton, &QToolButton::clicked, this,
            [this] { _state->env().openDrawer(this, _args.organizationId, _args.memberId); });
    bar->addAction(menuButton);
    auto *refresh = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), text("guestRefresh"),
                                                      QStringLiteral("privateGamesRefresh"), bar);
    connect(refresh, &QToolButton::clicked, this,
            [state = _state] { fireAndForget(state->load(), kPrivateGamesTag, QStringLiteral("reload")); });
    bar->addAction(refresh);
    auto *options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("guestOptions"),
                                                      QStringLiteral("privateGamesOptions"), bar);
    connect(options, &QToolButton::clicked, this, [this, options] {
        QMenu menu(this);
        QAction *redeem =
            menu.addAction(widgets::icon(QStringLiteral("lock_outline"), planning_ui::kNavy, 18), text("guestRedeem"));
        redeem->setData(QStringLiteral("redeem"));
        // exec() blocks until the menu closes and returns the picked action, or null when the menu
        // is dismissed, so this one comparison covers both. The point (0, height) opens the menu
        // at the button's lower left corner.
        if (menu.exec(options->mapToGlobal(QPoint(0, options->height()))) == redeem) {
            redeemCode();
        }
    });
    bar->addAction(options);
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("privateGamesContent"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 12, 16, 12}, 10);

    auto *tabs = new QWidget(content);
    auto *tabRow = widgets::newLayout<QHBoxLayout>(tabs, {0, 0, 0, 0}, 10);
    // Button 0 stands for the games and button 1 for the invitations. The captured i is a copy, so
    // each click passes its own tab. Labels are left to rebuild(), because the second one carries
    // a count that changes.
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
    // Copies into a fixed array of three without a bounds check, as does the copy into _pageLists
    // below. Another filter key therefore needs larger arrays, a higher bound in selectFilter()
    // and a further label in rebuild().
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
    // The hooks are plain function objects. Qt drops a connect() that has this as its context when
    // the screen is destroyed, but it knows nothing of these, so they test a QPointer before each
    // use.
    QPointer<PrivateGamesScreen> self(this);
    GameInvitationsTab::Hooks hooks;
    hooks.redeem = [self] {
        if (self) {
            self->redeemCode();
        }
    };
    hooks.openGame = [self](const Game &game) {
        if (self) {
            self->openGame(game);
        }
    };
    // Added behind the loading page and the lists, which is why rebuild() reaches the inbox with
    // index 2; another page put in before it would shift that. The scroll area takes ownership of
    // the inbox and the stack that of the scroll area, so no parent is passed.
    _inbox = new GameInvitationsTab(*_state, std::move(hooks));
    _body->addWidget(planning_ui::transparentScroll(_inbox));
    column->addWidget(_body, 1);

    _redeem = new widgets::AppSheetPrimaryButton(
        text("guestRedeem"),
        [self] {
            if (self) {
                self->redeemCode();
            }
        },
        false, QStringLiteral("add"), content);
    _redeem->setObjectName(QStringLiteral("privateGamesRedeem"));
    _redeem->setAccessibleName(text("guestRedeem"));
    column->addWidget(_redeem);
    outer->addWidget(new widgets::AppBackground(content), 1);

    // The signals are connected before load() is started below. A QCoro task runs at once up to
    // its first suspension, so whatever the state emits in that stretch would otherwise reach
    // nobody.
    connect(_state, &PrivateGamesState::changed, this, [this] {
        _inbox->setInvitations(_state->invitations());
        rebuild();
    });
    connect(_state, &PlanningState::notice, this,
            [this](PlanningNoticeKind kind, const QString &message) { planning_ui::showNotice(this, kind, message); });
    connect(_state, &PrivateGamesState::openInvitation, _inbox, &GameInvitationsTab::showInvitationDetails);
    // The tab buttons have no text and no page has been chosen up to here, so this gives the
    // screen a proper look before the first answer arrives.
    rebuild();
    fireAndForget(_state->load(), kPrivateGamesTag, QStringLiteral("load"));
}

// The index comes from the filter buttons and from page turns, so it is clamped to the three
// pages: -1 becomes 0 and 3 becomes 2. rebuildPage() uses the result as an array index without a
// further test.
void PrivateGamesScreen::selectFilter(int index) {
    _selected = qBound(0, index, 2);
    rebuild();
}

// Leaves _selected and _query alone, so going back to the games shows the same filter and search
// as before.
void PrivateGamesScreen::showInvitations(bool shown) {
    _invitationsShown = shown;
    rebuild();
}

// Brings every changing part of the page in line with the fields and the state. It can be called
// at any time and in any number, as it sets values instead of toggling them.
void PrivateGamesScreen::rebuild() {
    const Timestamp now = Timestamp::nowUtc();
    const std::vector<GameMemberInvitation> &invitations = _state->invitations();
    const std::vector<Game> &games = _state->games();
    const bool loading = _state->loading();
    // All invitations are measured against the one now taken above, so the count refers to a
    // single moment. Those no longer pending stay in the list but are not counted: three
    // invitations with one expired show 2.
    const auto open = std::count_if(invitations.begin(), invitations.end(),
                                    [&now](const GameMemberInvitation &i) { return i.isPending(now); });
    _tabButtons[0]->setText(text("guestTabGames"));
    _tabButtons[1]->setText(text("guestTabInvitations").arg(open));
    for (int i = 0; i < 2; ++i) {
        // True for the button whose tab is shown. With _invitationsShown false, i = 0 compares
        // false with false and is selected, while i = 1 compares true with false and is not.
        const bool selected = (i == 1) == _invitationsShown;
        theme::AppTheme::setStyleProperty(_tabButtons[i], "privateTab",
                                          selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        _tabButtons[i]->setIcon(widgets::icon(i == 0 ? QStringLiteral("sports_soccer") : QStringLiteral("description"),
                                              selected ? QColor(Qt::white) : planning_ui::kNavy, 18));
        _tabButtons[i]->setAccessibleName(_tabButtons[i]->text());
    }
    // Counted with the search text applied but whatever filter is selected, so the number on the
    // last button tells how many games that page would list for the current query.
    const int all = int(private_games::filteredGames(games, QStringLiteral("all"), _query).size());
    planning_ui::showChoices(_filterButtons,
                             {text("guestFilterUpcoming"), text("guestFilterPast"), text("guestFilterAll").arg(all)},
                             _selected, "privateFilter");
    _filterRow->setVisible(!_invitationsShown);
    // Looks at the unfiltered games. Testing the search result instead would take the field away
    // as soon as a query matched nothing, and the user could not correct it.
    _search->setVisible(!games.empty());
    // Loading wins over either tab: 0 is the loading page, 1 the stack of game lists and 2 the
    // inbox.
    _body->setCurrentIndex(loading ? 0 : (_invitationsShown ? 2 : 1));
    _pages->setCurrentIndex(_selected);
    // Only the visible list is refilled. The other two may hold old cards, which does no harm
    // because each way of showing them passes through here first.
    if (!loading && !_invitationsShown) {
        rebuildPage(_selected);
    }
    // Index 0 is the upcoming filter, so the button is hidden on the past and all pages as well as
    // beside the invitations.
    _redeem->setVisible(!_invitationsShown && _selected == 0);
}

// Rebuilds one list from nothing: the old items, the closing stretch among them, are discarded
// before new ones are added. index must lie within 0 to 2.
void PrivateGamesScreen::rebuildPage(int index) {
    QVBoxLayout *list = _pageLists[index];
    QWidget *host = list->parentWidget();
    page_scaffold::discardItems(list);
    const std::vector<Game> games =
        private_games::filteredGames(_state->games(), private_games::kFilterKeys[index], _query);
    // Also reached when games exist but the filter or the search leaves none, so the empty page
    // does not mean that the account has no games.
    if (games.empty()) {
        QPointer<PrivateGamesScreen> self(this);
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("sports_soccer"), text("guestEmptyTitle"), text("guestEmptyMessage"), text("guestRedeem"),
            [self] {
                if (self) {
                    self->redeemCode();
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
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // page.
    list->addStretch(1);
}

// allowed is fixed when the card is built and decides both the look and the click. The self test
// before action() also covers the actions passed in by gameCard(), which use self without a test
// of their own.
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

// The callbacks capture game by value, because the vector that rebuildPage() iterates over is gone
// by the time a button is clicked. A missing location becomes an empty string.
QWidget *PrivateGamesScreen::gameCard(const Game &game, QWidget *parent) {
    widgets::ListItemCardConfig config = planning_ui::gameCardBody(game, private_games::formatGameTime(game.gameTime),
                                                                   game.location.value_or(QString()).trimmed(),
                                                                   text("guestHomeGame"), text("guestAwayGame"));
    QPointer<PrivateGamesScreen> self(this);
    auto *footer = new QWidget;
    auto *actions = widgets::newLayout<QHBoxLayout>(footer, {0, 0, 0, 0}, 8);
    actions->addWidget(miniAction(
        text("guestOpenGame"), QStringLiteral("privateGameOpen"), _state->canEnterGame(game),
        [self, game] { self->openGame(game); }, footer));
    actions->addWidget(miniAction(
        text("guestSettings"), QStringLiteral("privateGameSettings"), _state->canOpenSettings(game),
        [self, game] { self->openGameSettings(game); }, footer));
    // Made by hand and not through miniAction(), as removal has no greyed form: it is offered on
    // every card and goes to the state without a rights test here.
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
            fireAndForget(self->state()->leaveGame(game), kPrivateGamesTag, QStringLiteral("remove"));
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

// The rights are tested here although the card's button has done so, because a tap on the card and
// the inbox hook arrive without any test. It also catches a right that was lost after the card was
// built.
void PrivateGamesScreen::openGame(const Game &game) {
    if (!_state->canEnterGame(game)) {
        showNoPermission();
        return;
    }
    _state->env().openGameDay(this, game);
}

// Asks the state afresh, since the button's allowed value dates from the last rebuild of its card.
void PrivateGamesScreen::openGameSettings(const Game &game) {
    if (!_state->canOpenSettings(game)) {
        showNoPermission();
        return;
    }
    _state->env().openGameSettings(this, game, _state->memberId());
}

// Not a coroutine itself: it hands back the dialog's task, and the caller awaits the answer
// through that.
QCoro::Task<bool> PrivateGamesScreen::confirmLeave(Game game) {
    widgets::ConfirmOptions confirm;
    confirm.confirmLabel = text("guestRemoveConfirm");
    confirm.cancelLabel = text("guestCancel");
    confirm.icon = QStringLiteral("delete_outline");
    return widgets::AppConfirmDialog::show(this, text("guestRemoveTitle"),
                                           text("guestRemoveMessage").arg(privateGameTitle(game)), confirm);
}

// Opens the form and ties it to the state. A press starts redeem(), and the answer comes back
// through redeemAnswered, not as a return value. The busy flag is shared by the sheet, through its
// options, and by the button handler, which ignores presses while it is set.
void PrivateGamesScreen::redeemCode() {
    auto *busy = new widgets::ObservableBool(false, this);
    QPointer<PrivateGamesState> state(_state);
    widgets::FormSheetOptions options;
    options.busyListenable = busy;
    widgets::SheetOverlay *sheet = widgets::AppFormSheet::open(
        this,
        [state, busy](widgets::SheetOverlay *form) -> QWidget * {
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
            // Starts with an empty action, because the handler set below needs a guarded pointer
            // to this very button.
            auto *button = new widgets::AppSheetPrimaryButton(text("guestRedeem"), {}, false, std::nullopt, body);
            button->setObjectName(QStringLiteral("redeemCodeSubmit"));
            button->setAccessibleName(text("guestRedeem"));
            column->addWidget(button);
            // Both lambdas below copy these guards. An answer may come when the form is already
            // closing, and a null guard then skips the step. The signal connection has body as its
            // context, so it ends with the form and a later form's answers do not reach it.
            QPointer<widgets::SheetOverlay> formGuard(form);
            QPointer<widgets::AppSheetPrimaryButton> buttonGuard(button);
            QPointer<widgets::AppSheetField> inputGuard(input);
            // A success closes the form; a refusal or error leaves it open for another try.
            QObject::connect(state, &PrivateGamesState::redeemAnswered, body, [=](bool joined) {
                busy->setValue(false);
                if (joined && formGuard) {
                    formGuard->closeWith(true);
                } else if (buttonGuard) {
                    buttonGuard->setBusy(false);
                }
            });
            button->setOnPressed([=] {
                // The busy flag belongs to the screen: without the screen there is nothing to redeem for.
                if (!state || busy->value() || state->memberId().isEmpty() || !inputGuard) {
                    return;
                }
                const QString typed = inputGuard->text();
                // A malformed code is refused at once and leaves the form as it is.
                if (private_games::acceptsTypedCode(typed)) {
                    // Set before redeem() is called, because the task starts running at once and
                    // could answer before the call returns. Set afterwards, the flag would
                    // overwrite that answer's reset and the form would stay busy.
                    busy->setValue(true);
                    buttonGuard->setBusy(true);
                }
                fireAndForget(state->redeem(typed), kPrivateGamesTag, QStringLiteral("redeem"));
            });
            return body;
        },
        QStringLiteral("lock_outline"), text("guestRedeem"), options);
    // The busy flag goes with the sheet, unless the screen went first and took it along.
    QPointer<widgets::ObservableBool> busyGuard(busy);
    connect(sheet, &widgets::ModalOverlay::closed, busy, [busyGuard] {
        if (busyGuard) {
            busyGuard->deleteLater();
        }
    });
}

} // namespace quorvel
