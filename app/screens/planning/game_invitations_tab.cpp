/*
 * Shows the member's game invitations as cards, open ones first and the others behind a toggle,
 * and opens a sheet with the details of one, where an open invitation can be accepted or declined.
 * setInvitations() replaces the list and rebuild() makes the widgets anew from it, so cards and
 * sheets work on their own copies of an invitation. The label helpers serve both card and sheet,
 * which keeps their wording the same. An answer goes out through PrivateGamesState::respond() and
 * comes back as invitationAnswered, matched by the invitation's id.
 */
#include "screens/planning/game_invitations_tab.h"

#include "screens/planning/planning_widgets.h"
#include "screens/planning/private_games_screen.h"
#include "screens/planning/private_games_state.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/private_games_rules.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/flow_layout.h"
#include "widgets/list_screen_kit.h"
#include "widgets/styled_box.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

namespace {

QLabel *inviteLabel(const QString &content, const char *look, QWidget *parent, bool wrap = true) {
    auto *label = office::officeLabel(content, look, {}, parent);
    label->setWordWrap(wrap);
    return label;
}

// A chip in the colour of an invitation's shown status ("accepted", "declined", "revoked", "expired",
// anything else reads as pending, in navy).
QLabel *inviteStatusChip(const QString &label, const QString &status, QWidget *parent) {
    auto *chip = inviteLabel(label, "invite-chip", parent, false);
    // The look hangs on this property, which takes the plain status word; the translated label is
    // for reading only and must not be used here.
    chip->setProperty("inviteStatus", status);
    chip->setObjectName(QStringLiteral("invitationStatus"));
    // The chip may not grow beyond its text, so it stays a small pill instead of filling the row
    // or column it is put in.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

QString inviteStatusText(const QString &shown) {
    return text(private_games::statusLabelKey(shown));
}

} // namespace

// The state is held by reference, so it has to outlive the tab's use of it. The first rebuild()
// finds no invitations, and the tab shows the empty view until setInvitations() brings some.
GameInvitationsTab::GameInvitationsTab(PrivateGamesState &state, Hooks hooks, QWidget *parent)
    : QWidget(parent), _state(state), _hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("gameInvitationsTab"));
    _list = widgets::newLayout<QVBoxLayout>(this, {0, 4, 0, 24}, 10);
    rebuild();
}

// Replaces the whole list and redraws. Whether the processed section is unfolded survives this,
// since that is kept in _processedExpanded and not in the widgets.
void GameInvitationsTab::setInvitations(std::vector<GameMemberInvitation> invitations) {
    _invitations = std::move(invitations);
    rebuild();
}

// An invitation may come without its game; a general title then stands in for the two team names.
QString GameInvitationsTab::gameTitle(const GameMemberInvitation &invitation) {
    return invitation.game ? invitation.game->homeTeam + QStringLiteral(" - ") + invitation.game->guestTeam
                           : text("guestInvitationGameDay");
}

// The day decides: with day and time the line reads "day - time", with the day alone there is no
// dash, and without a day it says the date is open even if a time is known.
QString GameInvitationsTab::dateLine(const std::optional<Game> &game) {
    if (!game || !game->gameDate) {
        return text("guestDateOpen");
    }
    QString line = planning_ui::dayText(game->gameDate->toQDateTime());
    const QString time = private_games::formatGameTime(game->gameTime);
    if (!time.isEmpty()) {
        line += QStringLiteral(" - ") + time;
    }
    return line;
}

// A missing game, a missing place and a place of blanks all end in the same "open" text.
QString GameInvitationsTab::locationLine(const std::optional<Game> &game) {
    const QString location = game ? game->location.value_or(QString()).trimmed() : QString();
    return location.isEmpty() ? text("guestLocationOpen") : location;
}

// Falls back in steps from the club's name to its number to a general text, with blanks counting
// as missing: a name of "  " and a number of "1234" give "1234".
QString GameInvitationsTab::organizationLabel(const GameMemberInvitation &invitation) {
    const QString name = invitation.organizationName.value_or(QString()).trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    const QString number = invitation.organizationNumber.value_or(QString()).trimmed();
    return number.isEmpty() ? text("guestUnknownClub") : number;
}

// The member number follows in brackets, so 4711 adds " (4711)" to the name; without a number no
// empty brackets appear.
QString GameInvitationsTab::senderLabel(const GameMemberInvitation &invitation) {
    QString label = invitation.invitedByFullName().trimmed();
    const QString number = invitation.invitedByDisplayMemberNumber().trimmed();
    if (!number.isEmpty()) {
        label += QStringLiteral(" (") + number + QLatin1Char(')');
    }
    return label;
}

void GameInvitationsTab::rebuild() {
    // The old items go first, as both paths below fill the list from nothing and end with their
    // own stretch, which keeps the cards at the top.
    page_scaffold::discardItems(_list);
    if (_invitations.empty()) {
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("description"), text("guestInvitationsEmptyTitle"), text("guestInvitationsEmptyMessage"),
            text("guestRedeem"),
            [this] {
                // The hook is looked up at the tap, and without one the button does nothing.
                if (_hooks.redeem)
                    _hooks.redeem();
            },
            this);
        empty->setObjectName(QStringLiteral("invitationsEmpty"));
        _list->addWidget(empty);
        _list->addStretch(1);
        return;
    }
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("invitationsHeader"));
    auto *panelColumn = widgets::newLayout<QVBoxLayout>(panel, {16, 12, 16, 12});
    panelColumn->addWidget(inviteLabel(text("guestInvitationsHeading"), "navy-16-bold", panel));
    panelColumn->addWidget(inviteLabel(text("guestInvitationsIntro"), "body-13", panel));
    _list->addWidget(panel);

    // One reading of the clock sorts the whole list, so two invitations that run out at the same
    // moment land in the same group.
    const Timestamp now = Timestamp::nowUtc();
    // These pointers lead into _invitations, which must not change before the loop over them
    // further down is through.
    std::vector<const GameMemberInvitation *> processed;
    bool anyOpen = false;
    for (const GameMemberInvitation &invitation : _invitations) {
        // Open cards go straight into the list while the others wait, each group in its given
        // order. Pending, declined, pending gives two open cards and then a toggle that counts 1.
        if (invitation.isPending(now)) {
            anyOpen = true;
            _list->addWidget(invitationCard(invitation, false, this));
        } else {
            processed.push_back(&invitation);
        }
    }
    if (!anyOpen) {
        QLabel *none = inviteLabel(text("guestInvitationsNoneOpen"), "muted-14", this);
        none->setObjectName(QStringLiteral("invitationsNoneOpen"));
        _list->addWidget(none);
    }
    if (!processed.empty()) {
        auto *toggle = new QPushButton(text("guestInvitationsProcessed").arg(processed.size()), this);
        toggle->setObjectName(QStringLiteral("invitationsProcessedToggle"));
        toggle->setAccessibleName(toggle->text());
        toggle->setCheckable(true);
        // Restored before the signal is connected, so setting the kept state does not run the
        // handler.
        toggle->setChecked(_processedExpanded);
        toggle->setCursor(Qt::PointingHandCursor);
        _list->addWidget(toggle);
        auto *section = new QWidget(this);
        section->setObjectName(QStringLiteral("invitationsProcessed"));
        auto *sectionColumn = widgets::newLayout<QVBoxLayout>(section, {0, 0, 0, 0}, 10);
        for (const GameMemberInvitation *invitation : processed) {
            sectionColumn->addWidget(invitationCard(*invitation, true, section));
        }
        section->setVisible(_processedExpanded);
        connect(toggle, &QPushButton::toggled, this, [this, section](bool on) {
            // Kept in the member as well, because the next rebuild() makes a new toggle and
            // section and starts both from it.
            _processedExpanded = on;
            section->setVisible(on);
        });
        _list->addWidget(section);
    }
    _list->addStretch(1);
}

// Builds one card for either group. An open invitation gets the view button and a trailing icon; a
// processed one has neither, yet a tap on the card opens the details for both.
QWidget *GameInvitationsTab::invitationCard(const GameMemberInvitation &invitation, bool processed, QWidget *parent) {
    const QString shown = private_games::shownStatus(invitation, Timestamp::nowUtc());
    widgets::ListItemCardConfig config;
    QLabel *title = widgets::ListItemCard::titleLabel(gameTitle(invitation));
    config.title = title;
    config.detailLines << widgets::ListItemCard::detailLabel(dateLine(invitation.game),
                                                             QStringLiteral("calendar_today"))
                       << widgets::ListItemCard::detailLabel(locationLine(invitation.game))
                       << widgets::ListItemCard::detailLabel(organizationLabel(invitation), QStringLiteral("shield"))
                       << widgets::ListItemCard::detailLabel(senderLabel(invitation), QStringLiteral("person_outline"));
    // A message of blanks is treated like none and takes up no line on the card.
    const QString message = invitation.message.value_or(QString()).trimmed();
    if (!message.isEmpty()) {
        config.detailLines << widgets::ListItemCard::detailLabel(message, QStringLiteral("description"));
    }
    auto *footer = new QWidget;
    auto *footerRow = widgets::newLayout<QHBoxLayout>(footer, {0, 0, 0, 0});
    footerRow->addWidget(inviteStatusChip(inviteStatusText(shown), shown, footer));
    footerRow->addStretch(1);
    QPointer<GameInvitationsTab> self(this);
    // The invitation is captured by value, because setInvitations() may replace the list while the
    // closure is still held. The guarded pointer covers a tap handled after the tab has gone.
    const auto open = [self, invitation] {
        if (self) {
            self->showInvitationDetails(invitation);
        }
    };
    if (!processed) {
        auto *view = new QPushButton(text("guestInvitationView"), footer);
        view->setObjectName(QStringLiteral("invitationView"));
        view->setAccessibleName(text("guestInvitationView"));
        view->setMinimumHeight(48);
        view->setCursor(Qt::PointingHandCursor);
        connect(view, &QPushButton::clicked, view, open);
        footerRow->addWidget(view);
        config.trailingIcon = QStringLiteral("description");
    }
    config.footer = footer;
    config.onTap = open;
    // The configuration is moved into the card here, so whatever belongs in it has to be set
    // above.
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(processed ? QStringLiteral("processedInvitationCard") : QStringLiteral("openInvitationCard"));
    card->setAccessibleName(gameTitle(invitation));
    return card;
}

// Opens the sheet for one invitation. Its lower end has three forms: the two answer buttons while
// it is open, a button to the game once it is accepted and the game is known, and otherwise a line
// with the status. Which one appears is settled when the sheet opens and does not change while it
// is shown.
void GameInvitationsTab::showInvitationDetails(const GameMemberInvitation &invitation) {
    // The sheet and the answer buttons share this flag. It belongs to the tab, so it is released
    // by hand when the sheet closes; otherwise one would pile up with each sheet opened.
    auto *busy = new widgets::ObservableBool(false, this);
    const QString shown = private_games::shownStatus(invitation, Timestamp::nowUtc());
    const bool open = invitation.isPending();
    QPointer<GameInvitationsTab> self(this);
    // The sheet's closures may run after the state has gone, so they hold this guarded pointer
    // instead of the reference.
    QPointer<PrivateGamesState> state(&_state);
    // The game that "Zum Spiel" opens once the form has gone.
    auto goToGame = std::make_shared<std::optional<Game>>();
    widgets::FormSheetOptions options;
    options.busyListenable = busy;
    // The builder captures by value, which copies the invitation although the parameter is a
    // reference; the caller's object need not last as long as the sheet.
    widgets::SheetOverlay *sheet = widgets::AppFormSheet::open(
        this,
        [=](widgets::SheetOverlay *form) -> QWidget * {
            auto *body = new QWidget;
            body->setObjectName(QStringLiteral("invitationDetails"));
            auto *column = new QVBoxLayout(body);
            column->setSpacing(10);
            auto *hero = new QFrame(body);
            hero->setObjectName(QStringLiteral("invitationHero"));
            hero->setProperty("inviteStatus", shown);
            auto *heroColumn = new QVBoxLayout(hero);
            heroColumn->addWidget(inviteLabel(gameTitle(invitation), "ink-17-bold", hero));
            heroColumn->addWidget(inviteStatusChip(inviteStatusText(shown), shown, hero));
            heroColumn->addWidget(inviteLabel(dateLine(invitation.game), "muted", hero));
            column->addWidget(hero);
            for (const QString &line :
                 {locationLine(invitation.game), organizationLabel(invitation), senderLabel(invitation)}) {
                column->addWidget(inviteLabel(line, "slate-14", body));
            }
            column->addWidget(inviteLabel(text("guestInvitationRights"), "navy-bold", body));
            const QStringList rights = private_games::grantedLabels(invitation.permissions);
            if (rights.isEmpty()) {
                QLabel *none = inviteLabel(text("guestInvitationNoRights"), "muted", body);
                none->setObjectName(QStringLiteral("invitationNoRights"));
                column->addWidget(none);
            } else {
                auto *chips = new QWidget(body);
                auto *flow = new widgets::FlowLayout(chips);
                for (const QString &right : rights) {
                    // A granted right borrows the status chip for its navy look; "pending" says
                    // nothing about the invitation here. The object name set next replaces the one
                    // the helper gave, so that rights and status can be told apart.
                    QLabel *chip = inviteStatusChip(right, QStringLiteral("pending"), chips);
                    chip->setObjectName(QStringLiteral("invitationRight"));
                    flow->addWidget(chip);
                }
                column->addWidget(chips);
            }
            column->addWidget(inviteLabel(text("guestInvitationMessage"), "navy-bold", body));
            const QString message = invitation.message.value_or(QString());
            // Trimming serves just the test for an empty message; one with text is shown as it was
            // written.
            QLabel *messageLabel =
                inviteLabel(message.trimmed().isEmpty() ? text("guestInvitationNoMessage") : message, "slate", body);
            messageLabel->setObjectName(QStringLiteral("invitationMessage"));
            column->addWidget(messageLabel);

            if (open) {
                auto *row = new QHBoxLayout;
                auto *decline = new QPushButton(text("guestDecline"), body);
                decline->setObjectName(QStringLiteral("invitationDecline"));
                decline->setAccessibleName(text("guestDecline"));
                decline->setMinimumHeight(48);
                auto *accept = new widgets::AppSheetPrimaryButton(text("guestAccept"), {}, false, std::nullopt, body);
                accept->setObjectName(QStringLiteral("invitationAccept"));
                accept->setAccessibleName(text("guestAccept"));
                row->addWidget(decline);
                row->addWidget(accept);
                column->addLayout(row);
                QPointer<widgets::SheetOverlay> formGuard(form);
                QPointer<widgets::AppSheetPrimaryButton> acceptGuard(accept);
                QPointer<QPushButton> declineGuard(decline);
                const QString invitationId = invitation.id;
                // A success closes the form; a failure lets the member answer again.
                QObject::connect(state, &PrivateGamesState::invitationAnswered, body,
                                 [=](const QString &answered, bool done) {
                                     // The signal reports answers to any invitation, so those for
                                     // another id must not touch this form.
                                     if (answered != invitationId) {
                                         return;
                                     }
                                     // Lowered before closeWith(), so that the sheet is not asked
                                     // to close while its own flag still says busy.
                                     busy->setValue(false);
                                     if (done && formGuard) {
                                         formGuard->closeWith(true);
                                         return;
                                     }
                                     // Reached when the answer failed, or when there is no form
                                     // left to close; the guards cover buttons that have gone by
                                     // then.
                                     if (acceptGuard) {
                                         acceptGuard->setBusy(false);
                                     }
                                     if (declineGuard) {
                                         declineGuard->setEnabled(true);
                                     }
                                 });
                // One answer at a time: the busy flag is the form's, so a second tap sends nothing.
                auto respond = [=](bool yes) {
                    if (!state || busy->value()) {
                        return;
                    }
                    // Raised before the call goes out. If the answer came back at once, raising it
                    // afterwards would leave the form busy for good.
                    busy->setValue(true);
                    // The two pointers are used without a test because respond() is started by a
                    // tap on one of these buttons, and both live in the same form.
                    acceptGuard->setBusy(true);
                    declineGuard->setEnabled(false);
                    fireAndForget(state->respond(invitationId, yes), QStringLiteral("[GameInvitations]"),
                                  QStringLiteral("respond"));
                };
                QObject::connect(decline, &QPushButton::clicked, decline, [respond] { respond(false); });
                accept->setOnPressed([respond] { respond(true); });
            } else if (invitation.game && invitation.isAccepted()) {
                auto *go = new widgets::AppSheetPrimaryButton(text("guestGoToGame"), {}, false, std::nullopt, body);
                go->setObjectName(QStringLiteral("invitationGoToGame"));
                go->setAccessibleName(text("guestGoToGame"));
                QPointer<widgets::SheetOverlay> formGuard(form);
                const Game game = *invitation.game;
                // The tap only notes the game and closes the sheet; the closed handler below does
                // the opening. The game is copied into the closure, and the shared pointer lets
                // both closures see the same slot.
                go->setOnPressed([formGuard, game, goToGame] {
                    if (formGuard) {
                        *goToGame = game;
                        formGuard->closeWith(false);
                    }
                });
                column->addWidget(go);
            } else {
                // Reached by declined, revoked and expired invitations, and also by an accepted
                // one that came without its game, as there is nothing to go to.
                QLabel *status =
                    inviteLabel(text("guestStatusLine").arg(inviteStatusText(invitation.effectiveStatus())),
                                "slate-semibold", body);
                status->setObjectName(QStringLiteral("invitationStatusLine"));
                column->addWidget(status);
            }
            return body;
        },
        QStringLiteral("person_outline"), text("guestInvitationTitle"), options);
    QPointer<widgets::ObservableBool> busyGuard(busy);
    // With the tab as context, this does not run once the tab has gone, which is what makes the
    // use of _hooks possible here.
    connect(sheet, &widgets::ModalOverlay::closed, this, [this, busyGuard, goToGame] {
        // The busy flag goes with the sheet, unless the tab went first and took it along.
        if (busyGuard) {
            busyGuard->deleteLater();
        }
        // The slot stays empty when the sheet was closed in another way or after an answer, and
        // then no game is opened.
        if (*goToGame && _hooks.openGame) {
            _hooks.openGame(**goToGame);
        }
    });
}

} // namespace quorvel
