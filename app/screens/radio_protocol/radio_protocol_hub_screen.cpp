/*
 * Shows the radio log's entry page and rebuilds its whole list from the hub state whenever that
 * state reports a change. Clicks go either to the state, which asks its questions through the
 * dialogs owned here and then requests a recording, or straight to a new page pushed by the
 * navigation. Pages that can alter the stored recordings trigger a new load when they are
 * destroyed or report a deletion. The widgets hold no data of their own beyond the copies captured
 * by their click handlers.
 */
#include "screens/radio_protocol/radio_protocol_hub_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/radio_protocol/radio_protocol_aliases_screen.h"
#include "screens/radio_protocol/radio_protocol_dialogs.h"
#include "screens/radio_protocol/radio_protocol_hub_state.h"
#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_recording_screen.h"
#include "screens/radio_protocol/radio_protocol_session_screen.h"
#include "utils/fire_and_forget.h"
#include "widgets/icon_label.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

RadioProtocolScreen::RadioProtocolScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                                         std::optional<QString> memberId, bool canManage, QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _dialogs(std::make_unique<RadioProtocolDialogs>(this)) {
    setObjectName(QStringLiteral("radio_protocol_hub"));
    // The state keeps a reference to the dialogs, so they are created first, in the initialiser
    // list, and have to outlive it.
    _state =
        new RadioProtocolHubState(_ctx, std::move(organizationId), std::move(memberId), canManage, *_dialogs, this);
    QList<QWidget *> actions;
    if (_state->canManage()) {
        _namesButton = rpAction(QStringLiteral("manage_accounts"), rpText("radioLogNamesTitle"),
                                QStringLiteral("radio_hub_names"));
        connect(_namesButton, &QToolButton::clicked, this, [this] {
            // rebuild also disables the button in this case; the check makes sure that the names
            // page is not opened with an empty member id.
            if (_state->resolvedMember().isEmpty()) {
                return;
            }
            nav::push(this, new RadioProtocolAliasesScreen(_ctx, _state->organizationId(), _state->resolvedMember()),
                      false);
        });
        actions << _namesButton;
    }
    QToolButton *refresh =
        rpAction(QStringLiteral("refresh"), rpText("radioLogRefresh"), QStringLiteral("radio_hub_refresh"));
    // The state is the context object of the handlers that call into it, so they are disconnected
    // when the destructor deletes it.
    connect(refresh, &QToolButton::clicked, _state,
            [this] { fireAndForget(_state->load(), kRadioScreensTag, QStringLiteral("reload")); });
    actions << refresh;
    QToolButton *menu = rpAction(QStringLiteral("menu"), rpText("radioLogMenu"), QStringLiteral("radio_hub_menu"));
    connect(menu, &QToolButton::clicked, this, [this] {
        if (_ctx->openDrawer) {
            _ctx->openDrawer(this, _state->organizationId(), _state->memberId());
        }
    });
    actions << menu;
    // Sets _list, the layout that rebuild fills, so it has to run before the first rebuild.
    rpFrame(this, rpText("radioLogHubTitle"), actions, _list);
    connect(_state, &RadioProtocolHubState::changed, this, &RadioProtocolScreen::rebuild);
    connect(_state, &RadioProtocolHubState::recordingRequested, this, &RadioProtocolScreen::openRecording);
    // The state began loading in its own constructor, and what it emitted before the connections
    // above was not received. This call draws its present condition, normally the spinner.
    rebuild();
}

RadioProtocolScreen::~RadioProtocolScreen() {
    // The state's coroutines end before the dialogs they may be waiting on.
    delete _state;
    // Child widgets are destroyed only later, by the base class, after the members. Left to that,
    // the state would outlive the dialogs it refers to.
    _state = nullptr;
}

// Clears and refills the list completely, so no widget in it may be kept across a change signal.
// The order is fixed: running recording, active games, test button for managers, recordings.
void RadioProtocolScreen::rebuild() {
    // Exists only for managers. It is updated before the early return for loading, since the
    // member may be resolved while the lists are still being read.
    if (_namesButton) {
        _namesButton->setEnabled(!_state->resolvedMember().isEmpty());
    }
    rpClear(_list);
    if (_state->loading()) {
        _list->addStretch(1);
        _list->addWidget(rpSpinner(rpText("radioLogHubTitle")), 0, Qt::AlignCenter);
        _list->addStretch(1);
        return;
    }
    if (const std::optional<RadioProtocolSession> running = _state->runningSession()) {
        QPushButton *card =
            rpTapCard(QStringLiteral("radio_hub_running"),
                      running->title + QStringLiteral(", ") + rpText("radioLogRecordingActive"), rpLightRed());
        QHBoxLayout *row = rpCardRow(card);
        row->addWidget(widgets::iconLabel(QStringLiteral("mic"), rpRed(), 28, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(running->title, "cardTitle", card));
        texts->addWidget(rpLabel(rpText("radioLogRecordingActive"), "recordingActive", card));
        row->addLayout(texts, 1);
        row->addWidget(widgets::iconLabel(QStringLiteral("chevron_right"), rpBlueGrey(), 24, card));
        rpPassClicks(card);
        connect(card, &QPushButton::clicked, this, [this] {
            // Only attachOnly is set: the page joins the recording that already runs, so it needs
            // no organisation, title or game from here.
            RadioProtocolRecordingArguments attach;
            attach.attachOnly = true;
            openRecording(attach);
        });
        _list->addWidget(card);
    }
    _list->addWidget(rpSection(rpText("radioLogActiveMatchdays")));
    if (_state->activeGames().empty()) {
        _list->addWidget(rpHint(QStringLiteral("sports_soccer"), rpText("radioLogNoActiveMatchdays")));
    }
    for (const Game &game : _state->activeGames()) {
        QFrame *card = rpCard(Qt::white);
        auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 14, 12});
        const QString teams = game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam;
        column->addWidget(rpLabel(teams, "cardTitle", card));
        if (game.location && !game.location->trimmed().isEmpty()) {
            column->addWidget(rpLabel(*game.location, "secondary", card));
        }
        QPushButton *start = rpButton(rpText("radioLogStartRecording"), QStringLiteral("mic"),
                                      QStringLiteral("radio_hub_start_") + game.id, true, rpRed(), card);
        // With several games each button shows the same text, so the teams are added for screen
        // readers to tell them apart.
        start->setAccessibleName(rpText("radioLogStartRecording") + QStringLiteral(": ") + teams);
        // The game is captured by copy. The state replaces its list of games on each load, and a
        // reference could dangle before startGame reads it.
        connect(start, &QPushButton::clicked, _state, [this, game] {
            fireAndForget(_state->startGame(game), kRadioScreensTag, QStringLiteral("start game"));
        });
        column->addWidget(start);
        _list->addWidget(card);
    }
    if (_state->canManage()) {
        QPushButton *test =
            rpButton(rpText("radioLogStartTest"), QStringLiteral("science"), QStringLiteral("radio_hub_test"), false);
        connect(test, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->startTest(), kRadioScreensTag, QStringLiteral("start test")); });
        _list->addWidget(test);
    }
    _list->addWidget(rpSection(rpText("radioLogRecordings")));
    if (_state->sessions().isEmpty()) {
        _list->addWidget(rpHint(QStringLiteral("description"), rpText("radioLogNoRecordings")));
    }
    for (const RadioProtocolSession &session : _state->sessions()) {
        // Local start time and the raw status text, such as "05.03.2024 18:30 · " followed by the
        // status.
        const QString subtitle =
            rpLocal(session.startedAt, "dd.MM.yyyy HH:mm") + QStringLiteral(" \u00B7 ") + session.status;
        const bool setAside = _state->setAside().contains(session.id);
        // The card's name joins title, subtitle and, when the upload was refused, the note, so the
        // refusal is not left to the visible label alone.
        QPushButton *card =
            rpTapCard(QStringLiteral("radio_hub_session_") + session.id,
                      session.title + QStringLiteral(", ") + subtitle +
                          (setAside ? QStringLiteral(", ") + rpText("radioLogUploadRefused") : QString()),
                      Qt::white);
        QHBoxLayout *row = rpCardRow(card);
        row->addWidget(widgets::iconLabel(
            session.sessionType == QLatin1String("test") ? QStringLiteral("science") : QStringLiteral("sports_soccer"),
            rpBlueGrey(), 24, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(session.title, "cardTitle", card));
        texts->addWidget(rpLabel(subtitle, "secondary", card));
        if (setAside) {
            // Set aside for good: the user learns why the log never reaches the club.
            QLabel *refused = rpLabel(rpText("radioLogUploadRefused"), "uploadNote", card);
            refused->setObjectName(QStringLiteral("radio_hub_set_aside_") + session.id);
            texts->addWidget(refused);
        }
        row->addLayout(texts, 1);
        row->addWidget(widgets::iconLabel(QStringLiteral("chevron_right"), rpBlueGrey(), 24, card));
        rpPassClicks(card);
        // Copied for the same reason as the games above: a load clears and refills the list of
        // sessions.
        connect(card, &QPushButton::clicked, this, [this, session] { openSession(session); });
        _list->addWidget(card);
    }
    _list->addStretch(1);
}

void RadioProtocolScreen::openRecording(const RadioProtocolRecordingArguments &arguments) {
    auto *page = new RadioProtocolRecordingScreen(_ctx, arguments);
    // A page that started a recording may leave a new session behind, so its end triggers a load.
    // One that merely attached adds no session and needs none. The state is the context, so a page
    // that outlives this screen calls nothing.
    if (!arguments.attachOnly) {
        connect(page, &QObject::destroyed, _state,
                [this] { fireAndForget(_state->load(), kRadioScreensTag, QStringLiteral("reload after recording")); });
    }
    nav::push(this, page, true);
}

void RadioProtocolScreen::openSession(const RadioProtocolSession &session) {
    // The page acts as the resolved member, or as the session's creator when there is none.
    auto *page = new RadioProtocolSessionScreen(_ctx, session, _state->actorFor(session));
    connect(page, &RadioProtocolSessionScreen::deleted, _state,
            [this] { fireAndForget(_state->load(), kRadioScreensTag, QStringLiteral("reload after deletion")); });
    nav::push(this, page, true);
}

} // namespace quorvel
