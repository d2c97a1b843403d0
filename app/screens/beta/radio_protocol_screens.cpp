/*
 * Builds the radio log's pages: a hub of active games and recorded logs, a recording page, a page
 * for one log, one for radio names and one for voice profiles. Each page reads through the shared
 * context into its members, and its rebuild() draws widgets from those members. Longer work runs
 * in coroutines under fireAndForget(); where such a coroutine goes on to touch its page, the await
 * runs through guarded() with a lifetime token. A page destroyed meanwhile ends the coroutine by
 * CancelledException, so handlers rethrow that one before they deal with other failures.
 */
#include "screens/beta/radio_protocol_screens.h"

#include "screens/auth/sign_in_context.h"
#include "screens/beta/radio_protocol_presentation.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_pdf_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "services/service_errors.h"
#include "theme/app_colors.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/icon_label.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <supabase/functions.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace rpui = radio_protocol_ui;

namespace {

const QString kRadioScreensTag = QStringLiteral("RadioProtocol");
const QColor kRadioScreensRed(theme::AppColors::stadiumRed800);
const QColor kRadioScreensLightRed(theme::AppColors::stadiumRed50);
const QColor kRadioScreensBlueGrey(theme::AppColors::stadiumBlueGrey600);
const QColor kRadioScreensGreen(theme::AppColors::stadiumGreen800);
const QColor kRadioScreensOrange(theme::AppColors::stadiumOrange800);
const QColor kRadioScreensPanel(theme::AppColors::stadiumPaleGround);
// The limit applies to each call by itself, not to a whole load. If three staged deletions each
// run into it, the hub asks for the remote list only after 24 seconds, while the device's own list
// is already on screen.
constexpr auto kRadioScreensBackendLimit = std::chrono::milliseconds(8000);

QString rpText(const char *key) {
    return widgets::kitText(key);
}

// Empties a layout at once but leaves the widgets to the event loop, because a rebuild can run
// inside the click of a button that is being cleared: retryFinalization() redraws the card that
// holds its own button. Deleting that button directly would pull it away under its signal.
void rpClear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *child = item->layout()) {
            // A nested layout is its own item.
            rpClear(child);
            // child and item are the same object, so this delete frees both. The continue keeps
            // the loop from reaching the delete below, which would free it a second time.
            delete child;
            continue;
        }
        if (QWidget *widget = item->widget()) {
            // A widget taken out of a layout still belongs to its parent and would go on being
            // painted at its old place until the deletion runs.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A label's look is one of the sheet's QLabel[radioText="…"] rules.
QLabel *rpLabel(const QString &text, const char *look, QWidget *parent = nullptr) {
    QLabel *label = widgets::lookLabel(text, "radioText", look, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The sheet's name of a card's ground: white, the light red of a running recording, or the level panel's.
QString rpGround(const QColor &background) {
    // Compares colour values, so a colour other than these two ends as white. A new ground needs a
    // branch here as well as a rule in the style sheet.
    if (background == kRadioScreensLightRed) {
        return QStringLiteral("recording");
    }
    return background == kRadioScreensPanel ? QStringLiteral("panel") : QStringLiteral("white");
}

QFrame *rpCard(const QColor &background, QWidget *parent = nullptr) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("radio_card"));
    card->setProperty("radioGround", rpGround(background));
    return card;
}

// A card the user taps (or presses Enter on): a flat button holding a row of labels.
QPushButton *rpTapCard(const QString &objectName, const QString &accessibleName, const QColor &background,
                       QWidget *parent = nullptr) {
    auto *card = new QPushButton(parent);
    card->setObjectName(objectName);
    // The button has no text of its own, only labels laid over it, so this name is what a screen
    // reader announces.
    card->setAccessibleName(accessibleName);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(64);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    card->setProperty("radioGround", rpGround(background));
    return card;
}

QHBoxLayout *rpCardRow(QWidget *card) {
    auto *row = new QHBoxLayout(card);
    // A button's own size hint knows nothing of its labels: the row sets the least height.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    return row;
}

// Labels on a tap card let the button take the click.
void rpPassClicks(QWidget *card) {
    // Walks the children that exist at this moment, so it has to be called after the last label
    // has been added. A label added later would catch the mouse itself and the card would not
    // react there.
    for (QWidget *child : card->findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QPushButton *rpButton(const QString &text, const QString &icon, const QString &objectName, bool filled,
                      const QColor &color = QColor(theme::AppColors::brand), QWidget *parent = nullptr) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    if (!icon.isEmpty()) {
        button->setIcon(widgets::icon(icon, filled ? Qt::white : color, 20));
    }
    // The radio screens' buttons are navy or, for recording and its stop, red; filled or outlined.
    const QString tone = color == kRadioScreensRed ? QStringLiteral("Red") : QStringLiteral("Navy");
    // The two halves form the sheet's name: a filled red button becomes "filledRed", an outlined
    // one in the default colour "outlinedNavy". A colour other than the red counts as navy,
    // although the icon of an outlined button still takes the colour passed in.
    button->setProperty("radioButton", (filled ? QStringLiteral("filled") : QStringLiteral("outlined")) + tone);
    return button;
}

QString rpPipelineTone(const QColor &colour) {
    // Translates a colour back into the name the style sheet knows. One that matches none of the
    // three tests becomes "blueGrey", so a new pipeline colour needs its own test here to show in
    // the box.
    if (colour == QColor(theme::AppColors::stadiumRed800)) {
        return QStringLiteral("red");
    }
    if (colour == QColor(theme::AppColors::stadiumIndigo600)) {
        return QStringLiteral("indigo");
    }
    return colour == QColor(theme::AppColors::stadiumGreen800) ? QStringLiteral("green") : QStringLiteral("blueGrey");
}

QWidget *rpSpinner(const QString &name, QWidget *parent = nullptr) {
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts a QProgressBar into its busy mode: it moves without
    // showing a share.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(200);
    bar->setAccessibleName(name);
    return bar;
}

QLabel *rpSection(const QString &text) {
    auto *label = rpLabel(text, "section");
    label->setAccessibleName(text);
    return label;
}

QWidget *rpHint(const QString &icon, const QString &text) {
    QFrame *card = rpCard(Qt::white);
    QHBoxLayout *row = rpCardRow(card);
    row->addWidget(widgets::iconLabel(icon, kRadioScreensBlueGrey, 24, card));
    row->addWidget(rpLabel(text, "hint", card), 1);
    card->setAccessibleName(text);
    return card;
}

// The frame of every radio screen: header with back and actions, the page background, a
// scrolling column that rebuild() fills.
QWidget *rpFrame(QWidget *screen, const QString &title, QList<QWidget *> actions, QVBoxLayout *&body) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("radio_screen_content"));
    body = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *scroll = widgets::plainScrollArea();
    auto *column = new QWidget;
    auto *centred = widgets::newLayout<QHBoxLayout>(column, {0, 0, 0, 0});
    // On a wide window the content stops at 900 pixels, while the scroll area around it still
    // fills the page.
    content->setMaximumWidth(900);
    centred->addWidget(content);
    scroll->setWidget(column);
    widgets::BaseListScreenConfig config;
    config.title = title;
    config.body = scroll;
    config.actions = actions;
    auto *frame = new widgets::BaseListScreen(config, screen);
    auto *layout = widgets::newLayout<QVBoxLayout>(screen, {0, 0, 0, 0});
    layout->addWidget(frame);
    QObject::connect(frame, &widgets::BaseListScreen::closeRequested, screen,
                     [screen] { QMetaObject::invokeMethod(screen, "closeRequested"); });
    return frame;
}

QToolButton *rpAction(const QString &icon, const QString &text, const QString &objectName) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

QString rpLocal(const Timestamp &moment, const char *format) {
    return moment.toLocal().toQDateTime().toString(QLatin1String(format));
}

// A dialog over host; each button closes it with its value. Answers the value, null when dismissed.
QCoro::Task<QVariant> rpDialog(QWidget *host, QString title, QWidget *body,
                               QList<std::pair<QPushButton *, QVariant>> buttons) {
    QList<QWidget *> actions;
    for (const auto &button : buttons) {
        actions.push_back(button.first);
    }
    auto *dialog = new widgets::AppDialog(title, std::nullopt, std::nullopt, body, actions);
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    for (const auto &button : buttons) {
        // The value travels in the closure and the overlay is the connection's context, so a
        // button has no effect once the overlay is gone.
        QObject::connect(button.first, &QPushButton::clicked, overlay,
                         [overlay, value = button.second] { overlay->closeWith(value); });
    }
    overlay->open();
    auto waiting = widgets::awaitOverlay(overlay->completion());
    co_return co_await waiting;
}

// Rethrows the stored failure to sort it by type. Two codes of AppException have a text of their
// own; another code runs out of the handler and meets the foreign exceptions at the general text
// below.
QString rpStartFailure(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &error) {
        if (error.code() == radio_protocol_errors::kAlreadyRecording) {
            return rpText("radioLogAlreadyRecording");
        }
        if (error.code() == radio_protocol_errors::kMicrophonePermission) {
            return rpText("radioLogMicrophoneRefused");
        }
    } catch (...) {
    }
    return rpText("radioLogStartFailed");
}

// Runs a change of a list's entry, then reloads the list; a refused change says so under failedKey
// and leaves the list as it is.
QCoro::Task<void> rpChangeThenReload(QWidget *screen, LifetimeGuard::Token alive, QCoro::Task<void> change,
                                     const char *failedKey, std::function<QCoro::Task<void>()> reload) {
    auto changing = guardedFailure(alive, std::move(change));
    // guardedFailure() gives the failure back as a value instead of throwing it, so a null pointer
    // here means that the change went through.
    if (const std::exception_ptr failure = co_await changing) {
        widgets::CustomSnackBar::showError(screen, rpText(failedKey));
        co_return;
    }
    // reload comes in as a function and not as a task, so that the reading starts after the change
    // has succeeded. A task built by the caller could already have read the list as it was before.
    auto loading = guarded(alive, reload());
    co_await loading;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hub

RadioProtocolScreen::RadioProtocolScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                                         std::optional<QString> memberId, bool canManage, QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _canManage(canManage), _store(_ctx->openStore()) {
    setObjectName(QStringLiteral("radio_protocol_hub"));
    QList<QWidget *> actions;
    if (_canManage) {
        _namesButton = rpAction(QStringLiteral("manage_accounts"), rpText("radioLogNamesTitle"),
                                QStringLiteral("radio_hub_names"));
        connect(_namesButton, &QToolButton::clicked, this, [this] {
            // The names page saves and enrols under a member, so without one the click does
            // nothing. load() also disables the button in that case.
            if (resolvedMember().isEmpty()) {
                return;
            }
            auto *page = new RadioProtocolAliasesScreen(_ctx, _organizationId, resolvedMember());
            _lastOpened = page;
            signin::push(this, page, false);
        });
        actions << _namesButton;
    }
    QToolButton *refresh =
        rpAction(QStringLiteral("refresh"), rpText("radioLogRefresh"), QStringLiteral("radio_hub_refresh"));
    connect(refresh, &QToolButton::clicked, this,
            [this] { fireAndForget(load(), kRadioScreensTag, QStringLiteral("reload")); });
    actions << refresh;
    QToolButton *menu = rpAction(QStringLiteral("menu"), rpText("radioLogMenu"), QStringLiteral("radio_hub_menu"));
    connect(menu, &QToolButton::clicked, this, [this] {
        if (_ctx->openDrawer) {
            _ctx->openDrawer(this, _organizationId, _memberId);
        }
    });
    actions << menu;
    rpFrame(this, rpText("radioLogHubTitle"), actions, _list);
    rebuild();
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolScreen::~RadioProtocolScreen() {
    // Turns the tokens handed out so far to false before the members are destroyed, so a callback
    // or coroutine that comes back later sees that the hub is gone.
    _lifetime.invalidate();
}

// Fills the hub in two passes. The first reads games, sessions and deletion marks and shows them;
// the second sends the staged deletions, merges the backend's sessions over the device's own and
// shows the result. Each call raises _generation, and after an await results are written only
// while the call is still the newest. A slow first load can therefore not overwrite what a later
// refresh has already drawn.
QCoro::Task<void> RadioProtocolScreen::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = ++_generation;
    const auto current = [this, alive, generation] { return alive && _generation == generation; };
    auto freshArrived = std::make_shared<bool>(false);
    // Taken once, so that sessions, marks and reasons are read for the same account even if
    // somebody else signs in during the load. Without an accountId function the account is an
    // empty string.
    const QString account = _ctx->accountId ? _ctx->accountId() : QString();
    try {
        // The member passed to the constructor wins. A missing or empty one is replaced by the
        // stored member, and an empty stored id counts as none, which leaves the hub without a
        // member.
        _resolvedMember = _memberId && !_memberId->isEmpty() ? _memberId : std::optional<QString>();
        if (!_resolvedMember) {
            const QString stored = _ctx->storedMemberId ? _ctx->storedMemberId() : QString();
            _resolvedMember = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        }
        if (_namesButton) {
            _namesButton->setEnabled(_resolvedMember.has_value());
        }
        auto onFresh = [this, alive, generation, freshArrived](std::vector<Game> games) {
            if (!alive || _generation != generation) {
                return;
            }
            *freshArrived = true;
            _activeGames.clear();
            std::copy_if(games.begin(), games.end(), std::back_inserter(_activeGames), isRadioProtocolActiveGame);
            // While the first load is still reading, _loading is set and this call draws the
            // spinner again. The games kept here then appear with the rebuild that follows the
            // local reads.
            rebuild();
        };
        auto readingGames = guarded(alive, _ctx->organizationGames(_organizationId, onFresh));
        const std::vector<Game> games = co_await readingGames;
        auto readingLocal = guarded(alive, _store->sessions(_organizationId, account));
        const QList<RadioProtocolSession> local = co_await readingLocal;
        // The two sets of marks have different jobs: those of all accounts hide logs from the
        // list, those of the present account are also sent to the backend below. If account A
        // staged a deletion on a shared device, the log stays hidden for account B, but B's hub
        // does not send the request.
        auto readingPending = guarded(alive, _store->allPendingDeletionIds());
        const QSet<QString> pending = co_await readingPending;
        auto readingOwn = guarded(alive, _store->pendingDeletionIds(account));
        const QSet<QString> ownPending = co_await readingOwn;
        auto readingSetAside = guarded(alive, _store->setAsideReasons(account));
        QHash<QString, QString> setAside = co_await readingSetAside;
        // One check is enough for the five reads above, because their results have been kept in
        // locals so far and no member was written from them.
        if (!current()) {
            co_return;
        }
        _setAside = std::move(setAside);
        // onFresh may have run before organizationGames() answered. Its list is then the newer one
        // and must not be replaced by the answer.
        if (!*freshArrived) {
            _activeGames.clear();
            std::copy_if(games.begin(), games.end(), std::back_inserter(_activeGames), isRadioProtocolActiveGame);
        }
        _sessions.clear();
        for (const RadioProtocolSession &session : local) {
            if (!pending.contains(session.id)) {
                _sessions.push_back(session);
            }
        }
        // From here the user sees the device's own list; the backend has not been asked for
        // sessions yet, and what follows may take several seconds.
        _loading = false;
        rebuild();

        // Only the marks of the account that staged them go out under this session: a refusal
        // under another account says nothing about the deletion and must not drop it.
        for (const QString &id : ownPending) {
            // Asked again in each round, since a refresh during an await starts a newer load,
            // which reads the remaining marks and carries on with them itself.
            if (!current()) {
                co_return;
            }
            if ((_ctx->accountId ? _ctx->accountId() : QString()) != account) {
                break; // the marks wait for their account's next hub
            }
            try {
                auto deleting = guarded(alive, withTimeLimit(_ctx->repository.deleteSessionById(id),
                                                             kRadioScreensBackendLimit, _ctx->clock));
                co_await deleting;
                // The mark goes only after the deletion has returned without a failure. If the app
                // ends between the two steps, the mark is still there and the next load sends the
                // deletion once more.
                auto clearing = guarded(alive, _store->clearPendingDeletion(id));
                co_await clearing;
            } catch (const CancelledException &) {
                throw;
            } catch (const supabase::FunctionsHttpException &error) {
                // A refusal is final: the log stays on the backend and is listed from there again.
                if (error.status() == 401 || error.status() == 403) {
                    // C++ does not allow co_await inside a handler, so the clearing is started
                    // here and runs by itself. Another status, such as 500, passes this test by
                    // and leaves the mark for the next load.
                    fireAndForget(_store->clearPendingDeletion(id), kRadioScreensTag,
                                  QStringLiteral("refused deletion"));
                }
            } catch (...) {
                // Stays pending; the next load tries again.
            }
        }
        if (!current()) {
            co_return;
        }
        // Read a second time because the loop above has taken marks away and the user may have
        // staged another deletion during the awaits. The set read at the start would hide a log
        // whose deletion was refused.
        auto readingPendingAgain = guarded(alive, _store->allPendingDeletionIds());
        const QSet<QString> stillPending = co_await readingPendingAgain;
        // The device's list is the starting value, so it is what remains when the remote read
        // fails or takes too long.
        QList<RadioProtocolSession> candidates = local;
        try {
            auto readingRemote = guarded(alive, withTimeLimit(_ctx->repository.getSessions(_organizationId),
                                                              kRadioScreensBackendLimit, _ctx->clock));
            const QList<RadioProtocolSession> remote = co_await readingRemote;
            QHash<QString, RadioProtocolSession> byId;
            for (const RadioProtocolSession &session : local) {
                if (!stillPending.contains(session.id)) {
                    byId.insert(session.id, session);
                }
            }
            // The remote sessions go in last and replace a local one with the same id. With A and
            // B on the device and B and C on the backend, the list becomes A, the backend's B, and
            // C. A log that exists only on the device therefore stays visible.
            for (const RadioProtocolSession &session : remote) {
                if (!stillPending.contains(session.id)) {
                    byId.insert(session.id, session);
                }
            }
            candidates = byId.values();
            // The hash gives its values in no fixed order, so the newest-first order has to be
            // made here.
            std::sort(
                candidates.begin(), candidates.end(),
                [](const RadioProtocolSession &a, const RadioProtocolSession &b) { return a.startedAt > b.startedAt; });
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // Offline or slow: the device's own list stays.
        }
        if (!current()) {
            co_return;
        }
        _sessions.clear();
        for (const RadioProtocolSession &session : candidates) {
            // Tested again although the merge has filtered already: when the remote read failed,
            // candidates is still the unfiltered local list.
            if (!stillPending.contains(session.id)) {
                _sessions.push_back(session);
            }
        }
        _loading = false;
        rebuild();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The screen keeps what it showed; the refresh action starts a new load.
    }
}

// Replaces the whole list with what the members hold now: the running recording, active games, the
// test button and the recordings. changed() goes out on both paths, also when only the spinner is
// drawn. The recorder is asked directly and not through a stored copy, so its card shows the state
// at the time of this call.
void RadioProtocolScreen::rebuild() {
    rpClear(_list);
    if (_loading) {
        _list->addStretch(1);
        _list->addWidget(rpSpinner(rpText("radioLogHubTitle")), 0, Qt::AlignCenter);
        _list->addStretch(1);
        emit changed();
        return;
    }
    const RadioProtocolRecordingState &state = _ctx->recording.currentState();
    if (state.recording && state.session) {
        QPushButton *card = rpTapCard(QStringLiteral("radio_hub_running"),
                                      state.session->title + QStringLiteral(", ") + rpText("radioLogRecordingActive"),
                                      kRadioScreensLightRed);
        QHBoxLayout *row = rpCardRow(card);
        row->addWidget(widgets::iconLabel(QStringLiteral("mic"), kRadioScreensRed, 28, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(state.session->title, "cardTitle", card));
        texts->addWidget(rpLabel(rpText("radioLogRecordingActive"), "recordingActive", card));
        row->addLayout(texts, 1);
        row->addWidget(widgets::iconLabel(QStringLiteral("chevron_right"), kRadioScreensBlueGrey, 24, card));
        rpPassClicks(card);
        // The last argument makes the new page join the recording in progress; title, game and
        // automatic stop are of no use then and stay empty.
        connect(card, &QPushButton::clicked, this,
                [this] { openRecording(std::nullopt, std::nullopt, std::nullopt, true); });
        _list->addWidget(card);
    }
    _list->addWidget(rpSection(rpText("radioLogActiveMatchdays")));
    if (_activeGames.empty()) {
        _list->addWidget(rpHint(QStringLiteral("sports_soccer"), rpText("radioLogNoActiveMatchdays")));
    }
    for (const Game &game : _activeGames) {
        QFrame *card = rpCard(Qt::white);
        auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 14, 12});
        const QString teams = game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam;
        column->addWidget(rpLabel(teams, "cardTitle", card));
        // A location of blanks alone counts as none, so that no empty line appears under the
        // teams.
        if (game.location && !game.location->trimmed().isEmpty()) {
            column->addWidget(rpLabel(*game.location, "secondary", card));
        }
        QPushButton *start = rpButton(rpText("radioLogStartRecording"), QStringLiteral("mic"),
                                      QStringLiteral("radio_hub_start_") + game.id, true, kRadioScreensRed, card);
        // Several games put several buttons with the same text on the page; the teams in the name
        // let a screen reader tell them apart.
        start->setAccessibleName(rpText("radioLogStartRecording") + QStringLiteral(": ") + teams);
        // The game is captured as a copy, because a later load empties _activeGames while this
        // button may still exist.
        connect(start, &QPushButton::clicked, this,
                [this, game] { fireAndForget(startGame(game), kRadioScreensTag, QStringLiteral("start game")); });
        column->addWidget(start);
        _list->addWidget(card);
    }
    if (_canManage) {
        QPushButton *test =
            rpButton(rpText("radioLogStartTest"), QStringLiteral("science"), QStringLiteral("radio_hub_test"), false);
        connect(test, &QPushButton::clicked, this,
                [this] { fireAndForget(startTest(), kRadioScreensTag, QStringLiteral("start test")); });
        _list->addWidget(test);
    }
    _list->addWidget(rpSection(rpText("radioLogRecordings")));
    if (_sessions.isEmpty()) {
        _list->addWidget(rpHint(QStringLiteral("description"), rpText("radioLogNoRecordings")));
    }
    for (const RadioProtocolSession &session : _sessions) {
        const QString subtitle =
            rpLocal(session.startedAt, "dd.MM.yyyy HH:mm") + QStringLiteral(" \u00B7 ") + session.status;
        // Looked up by session id in what load() read for the present account. The refusal is
        // shown on the card and is also part of its accessible name, so both ways of reading the
        // list carry it.
        const bool setAside = _setAside.contains(session.id);
        QPushButton *card =
            rpTapCard(QStringLiteral("radio_hub_session_") + session.id,
                      session.title + QStringLiteral(", ") + subtitle +
                          (setAside ? QStringLiteral(", ") + rpText("radioLogUploadRefused") : QString()),
                      Qt::white);
        QHBoxLayout *row = rpCardRow(card);
        row->addWidget(widgets::iconLabel(
            session.sessionType == QLatin1String("test") ? QStringLiteral("science") : QStringLiteral("sports_soccer"),
            kRadioScreensBlueGrey, 24, card));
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
        row->addWidget(widgets::iconLabel(QStringLiteral("chevron_right"), kRadioScreensBlueGrey, 24, card));
        rpPassClicks(card);
        // Captures a copy of the session, since load() replaces _sessions and would leave a
        // reference pointing at nothing.
        connect(card, &QPushButton::clicked, this, [this, session] { openSession(session); });
        _list->addWidget(card);
    }
    _list->addStretch(1);
    emit changed();
}

// Puts the notice before a new recording. Cancel answers false and a dismissed dialog gives an
// invalid value; both count as a refusal, so a recording needs the confirm button itself.
QCoro::Task<bool> RadioProtocolScreen::confirmLegal() {
    auto *body = rpLabel(rpText("radioLogNoticeText"), "noticeBody");
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_notice_cancel"), false);
    QPushButton *confirm = rpButton(rpText("radioLogNoticeConfirm"), {}, QStringLiteral("radio_notice_confirm"), true);
    confirm->setMinimumHeight(48);
    auto asking = rpDialog(this, rpText("radioLogNoticeTitle"), body, {{cancel, false}, {confirm, true}});
    const QVariant answer = co_await asking;
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<void> RadioProtocolScreen::startGame(Game game) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The recording page throws when it has to start without a member id, so the hub does not let
    // it come to that and asks nothing either.
    if (resolvedMember().isEmpty()) {
        co_return;
    }
    auto asking = guarded(alive, confirmLegal());
    if (!co_await asking) {
        co_return;
    }
    // The title joins the two teams in the same form as the hub's card. The page starts the
    // recording itself when it is first shown.
    openRecording(game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam, game.id, std::nullopt, false);
}

QCoro::Task<void> RadioProtocolScreen::startTest() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QList<std::pair<QPushButton *, QVariant>> options;
    // Seconds until the test stops by itself; 0 means that it runs until the user stops it.
    const std::pair<const char *, int> choices[] = {
        {"radioLogTest5", 300}, {"radioLogTest15", 900}, {"radioLogTest30", 1800}, {"radioLogTestUnlimited", 0}};
    for (const auto &[key, seconds] : choices) {
        QPushButton *option = rpButton(rpText(key), {}, QStringLiteral("radio_test_duration_%1").arg(seconds), false,
                                       QColor(theme::AppColors::brand));
        options.push_back({option, seconds});
    }
    QList<QWidget *> none;
    auto *dialogBody = new QWidget;
    auto *dialogColumn = widgets::newLayout<QVBoxLayout>(dialogBody, {0, 0, 0, 0});
    for (const auto &option : options) {
        dialogColumn->addWidget(option.first);
    }
    // The options are the dialog's content; the dialog has no buttons of its own.
    auto *dialog =
        new widgets::AppDialog(rpText("radioLogTestDurationTitle"), std::nullopt, std::nullopt, dialogBody, none);
    auto *overlay = new widgets::DialogOverlay(this, dialog, true);
    for (const auto &option : options) {
        connect(option.first, &QPushButton::clicked, overlay,
                [overlay, value = option.second] { overlay->closeWith(value); });
    }
    overlay->open();
    auto choosing = guarded(alive, widgets::awaitOverlay(overlay->completion()));
    const QVariant chosen = co_await choosing;
    // A dismissed dialog gives an invalid value. The 0 of the unlimited option is a valid one, so
    // the two are not confused, which a plain test for zero would do.
    if (!chosen.isValid() || resolvedMember().isEmpty()) {
        co_return;
    }
    auto asking = guarded(alive, confirmLegal());
    if (!co_await asking) {
        co_return;
    }
    const int seconds = chosen.toInt();
    const QString title = rpText("radioLogTestTitle") + rpLocal(_ctx->clock.now(), "dd.MM.yyyy HH:mm");
    // The choice of 15 minutes arrives as 900 and becomes 900000 ms for the automatic stop. The
    // unlimited choice arrives as 0 and becomes no value at all, not a limit of zero.
    openRecording(title, std::nullopt,
                  seconds > 0 ? std::optional<std::chrono::milliseconds>(std::chrono::seconds(seconds)) : std::nullopt,
                  false);
}

// Opens the recording page in one of two ways. With attach set the arguments stay empty and the
// page joins what is already running; otherwise they carry all that the page needs to start by
// itself. The member is the one load() resolved, not the one given to the constructor.
void RadioProtocolScreen::openRecording(std::optional<QString> title, std::optional<QString> gameId,
                                        std::optional<std::chrono::milliseconds> autoStop, bool attach) {
    RadioProtocolRecordingScreen::Arguments arguments;
    if (!attach) {
        arguments.organizationId = _organizationId;
        arguments.memberId = _resolvedMember;
        arguments.title = std::move(title);
        arguments.gameId = std::move(gameId);
        arguments.autoStopAfter = autoStop;
    }
    arguments.attachOnly = attach;
    auto *page = new RadioProtocolRecordingScreen(_ctx, std::move(arguments));
    if (!attach) {
        // The new log has to appear in the list once the page is gone. The hub is the connection's
        // context, so no reload is started if the hub itself has been destroyed first.
        connect(page, &QObject::destroyed, this,
                [this] { fireAndForget(load(), kRadioScreensTag, QStringLiteral("reload after recording")); });
    }
    _lastOpened = page;
    signin::push(this, page, true);
}

void RadioProtocolScreen::openSession(const RadioProtocolSession &session) {
    // Without a member of its own the hub passes the log's creator, whose id then goes along with
    // corrections made on that page.
    auto *page = new RadioProtocolSessionScreen(_ctx, session, _resolvedMember ? _resolvedMember : session.createdBy);
    connect(page, &RadioProtocolSessionScreen::deleted, this,
            [this] { fireAndForget(load(), kRadioScreensTag, QStringLiteral("reload after deletion")); });
    _lastOpened = page;
    signin::push(this, page, true);
}

// ---------------------------------------------------------------------------------------------
// Recording

namespace {

// The level meter: three fixed zones (too quiet, good, too loud) under a white veil drawn from
// the right down to the current level, and the peak as a black line.
class RadioLevelBar : public QWidget {
public:
    // Takes the values once and has no way to change them: each rebuild of the status card makes a
    // new bar.
    RadioLevelBar(double level, double peak, bool active, QWidget *parent)
        : QWidget(parent), _level(level), _peak(peak), _active(active) {
        setFixedHeight(54);
        setMinimumWidth(120);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(0, 3, width(), 48);
        const double w = bar.width();
        // The zones take 40, 47 and 13 percent and together fill the bar. At a width of 200 the
        // borders lie at 80 and 174.
        painter.fillRect(QRectF(bar.left(), bar.top(), w * 0.40, bar.height()),
                         QColor(theme::AppColors::stadiumBlueGrey300));
        painter.fillRect(QRectF(bar.left() + w * 0.40, bar.top(), w * 0.47, bar.height()),
                         QColor(theme::AppColors::stadiumGreen600));
        painter.fillRect(QRectF(bar.left() + w * 0.87, bar.top(), w * 0.13, bar.height()),
                         QColor(theme::AppColors::stadiumOrange900));
        const double level = _active ? rpui::normalizedLevel(_level) : 0.0;
        // The veil covers what lies above the level. At a width of 200 and a level of 0.75 it is
        // 50 wide and starts at 150. An inactive meter has level 0, so the veil lies over the
        // whole bar.
        const double veil = w * (1.0 - level);
        painter.fillRect(QRectF(bar.right() - veil, bar.top(), veil, bar.height()),
                         theme::withOpacity(QColor(theme::AppColors::white), (_active ? 215 : 235) / 255.0));
        if (_active) {
            // The bar is 48 high and starts at 3, so a line over the full 54 stands out by 3 above
            // and below. It is drawn last, or the veil would cover it.
            painter.fillRect(QRectF(rpui::peakMarkerLeft(_peak, w), 0, 3, 54), Qt::black);
        }
    }

private:
    double _level;
    double _peak;
    bool _active;
};

QWidget *rpLevelMeter(const RadioProtocolRecordingState &state) {
    // A paused recording counts as inactive: the meter then shows no level and no peak, even
    // though the state may still hold the last amplitude.
    const bool active = state.recording && !state.paused;
    const QString verdict = rpui::levelVerdict(state.amplitude, active);
    const QString value = rpui::levelValueText(state.amplitude, active);
    QFrame *panel = rpCard(kRadioScreensPanel);
    panel->setObjectName(QStringLiteral("radio_card"));
    panel->setAccessibleName(rpText("radioLogAudioLevel") + QStringLiteral(": ") + verdict);
    // While the meter is active the description carries the number and the name carries the
    // verdict; otherwise there is no value worth reading and the verdict stands in both.
    panel->setAccessibleDescription(active ? value : verdict);
    auto *column = widgets::newLayout<QVBoxLayout>(panel, {12, 10, 12, 10});
    auto *top = new QHBoxLayout;
    top->addWidget(
        widgets::iconLabel(QStringLiteral("equalizer"), QColor(theme::AppColors::stadiumBlueGrey900), 20, panel));
    top->addWidget(rpLabel(rpText("radioLogAudioLevel"), "bold", panel), 1);
    QLabel *valueLabel = rpLabel(value, "levelValue", panel);
    valueLabel->setObjectName(QStringLiteral("radio_level_value"));
    top->addWidget(valueLabel);
    column->addLayout(top);
    column->addWidget(new RadioLevelBar(state.amplitude, state.peakAmplitude, active, panel));
    auto *scale = new QHBoxLayout;
    scale->addWidget(rpLabel(rpText("radioLogLevelQuiet"), "small", panel));
    QLabel *verdictLabel = rpLabel(verdict, "bold", panel);
    verdictLabel->setObjectName(QStringLiteral("radio_level_verdict"));
    verdictLabel->setAlignment(Qt::AlignCenter);
    scale->addWidget(verdictLabel, 1);
    QLabel *loud = rpLabel(rpText("radioLogLevelLoud"), "small", panel);
    loud->setAlignment(Qt::AlignRight);
    scale->addWidget(loud);
    column->addLayout(scale);
    return panel;
}

QString rpStatusIcon(rpui::StatusSymbol symbol) {
    switch (symbol) {
    case rpui::StatusSymbol::error:
        return QStringLiteral("error");
    case rpui::StatusSymbol::spinner:
        return QStringLiteral("autorenew");
    case rpui::StatusSymbol::verified:
        return QStringLiteral("verified");
    case rpui::StatusSymbol::cloudUpload:
        return QStringLiteral("cloud_upload");
    case rpui::StatusSymbol::cloudDone:
        return QStringLiteral("cloud_done");
    case rpui::StatusSymbol::timer:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("timer");
}

// The newest entry first: time or offset, speaker, text and its state.
QPushButton *rpEntryCard(const RadioProtocolEntry &entry, const QString &leading, bool withWarningBelowTime,
                         const QString &trailingIcon, QWidget *parent) {
    // Makes the card for one entry, used by two pages. The recording page passes the offset from
    // the start as leading, the session page passes a time of day. The card comes without a click
    // handler; the session page connects its own.
    const QString speaker = entry.displaySpeaker();
    const QString text = entry.displayText();
    const QString state = entry.isFinal() ? QStringLiteral("final") : rpText("radioLogProvisional");
    QPushButton *card =
        rpTapCard(QStringLiteral("radio_entry_") + entry.id,
                  leading + QStringLiteral(", ") + speaker + QStringLiteral(": ") + text, Qt::white, parent);
    QHBoxLayout *row = rpCardRow(card);
    auto *time = new QVBoxLayout;
    QLabel *clock = rpLabel(leading, "clock", card);
    clock->setWordWrap(false);
    clock->setAlignment(Qt::AlignCenter);
    clock->setMinimumHeight(26);
    // A fixed size keeps the time from being squeezed by a long text beside it, and without word
    // wrap it stays on one line.
    clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    time->addWidget(clock);
    if (withWarningBelowTime && entry.needsReview) {
        time->addWidget(widgets::iconLabel(QStringLiteral("warning"), kRadioScreensOrange, 16, card), 0,
                        Qt::AlignHCenter);
    }
    row->addLayout(time);
    auto *texts = new QVBoxLayout;
    texts->addWidget(rpLabel(speaker, "bold", card));
    texts->addWidget(rpLabel(text, "entryText", card));
    row->addLayout(texts, 1);
    auto *trailing = new QVBoxLayout;
    QString icon = trailingIcon;
    QColor color = kRadioScreensBlueGrey;
    // With no icon given, this place tells an entry that needs review from one that does not. The
    // session page puts its pencil here and asks for the warning below the time instead, so the
    // mark is not lost on either page.
    if (icon.isEmpty()) {
        icon = entry.needsReview ? QStringLiteral("warning") : QStringLiteral("check");
        color = entry.needsReview ? kRadioScreensOrange : kRadioScreensGreen;
    }
    trailing->addWidget(widgets::iconLabel(icon, color, 20, card), 0, Qt::AlignHCenter);
    trailing->addWidget(rpLabel(state, "entryState", card), 0, Qt::AlignHCenter);
    row->addLayout(trailing);
    rpPassClicks(card);
    return card;
}

} // namespace

RadioProtocolRecordingScreen::RadioProtocolRecordingScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                           Arguments arguments, QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _args(std::move(arguments)), _state(_ctx->recording.currentState()) {
    setObjectName(QStringLiteral("radio_protocol_recording"));
    // A session already known to the recorder gives the title, ahead of the arguments. An attached
    // page comes without a title in its arguments and would otherwise show the general one.
    const QString title =
        _state.session ? _state.session->title : _args.title.value_or(rpText("radioLogRecordingTitle"));
    _frame = rpFrame(this, title, {}, _body);
    connect(&_ctx->recording, &RadioProtocolRecordingService::stateChanged, this,
            [this](const RadioProtocolRecordingState &state) { onState(state); });
    schedulePoll();
    // If a recording is already running the page joins it, even when it was given arguments for a
    // new one, so opening the page does not start a second recording.
    if (_args.attachOnly || _state.recording) {
        fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("entries"));
    } else {
        // The start waits for the first showEvent(). A page that has been built but not yet shown
        // records nothing.
        _startScheduled = true;
    }
    rebuild();
}

RadioProtocolRecordingScreen::~RadioProtocolRecordingScreen() {
    // The recording is not stopped here: it belongs to the context's service and not to the page.
    // The hub's card for a running recording opens a new page on it.
    _lifetime.invalidate();
    if (_pollTimer) {
        // The timer would otherwise stay set in the context's clock, which outlives the page.
        _ctx->clock.cancelTimer(_pollTimer);
    }
    if (_channel) {
        // A destructor cannot await, so closing the channel is left to run by itself.
        fireAndForget(_ctx->repository.unsubscribe(_channel), kRadioScreensTag, QStringLiteral("close channel"));
    }
}

void RadioProtocolRecordingScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_startScheduled) {
        // Cleared before the start, because Qt sends a show event each time the page becomes
        // visible again. Without this, coming back to the page would start another recording.
        _startScheduled = false;
        fireAndForget(start(), kRadioScreensTag, QStringLiteral("start"));
    }
}

// Sets a single timer that sets its successor when it fires, so exactly one poll is waiting at a
// time and _pollTimer holds its id for the destructor. The polling goes on beside the live channel
// and fetches what the channel did not report.
void RadioProtocolRecordingScreen::schedulePoll() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _pollTimer = _ctx->clock.startTimer(kPoll, [this, alive] {
        if (!alive) {
            return;
        }
        _pollTimer = 0;
        // The next poll is set before the read starts, so a slow or failing read does not bring
        // the polling to an end.
        schedulePoll();
        fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("poll"));
    });
}

// Runs on each state the service reports, level changes included. That is why the calls below are
// cheap to repeat: rebuild() replaces only what changed apart from the status card, the channel is
// opened once, and loadEntries() folds overlapping calls together.
void RadioProtocolRecordingScreen::onState(const RadioProtocolRecordingState &state) {
    _state = state;
    rebuild();
    ensureLiveUpdates();
    fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("entries"));
}

QCoro::Task<void> RadioProtocolRecordingScreen::start() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_starting) {
        co_return;
    }
    _starting = true;
    // Shows the spinner in place of the controls while the service is starting.
    rebuild();
    try {
        if (!_args.organizationId || !_args.memberId || !_args.title) {
            // Thrown so that missing arguments take the same way out as a failed start: the user
            // gets the message and _starting is cleared below.
            throw StateError(QStringLiteral("missing recording arguments"));
        }
        auto starting = guarded(alive, _ctx->recording.start(_args.autoStopAfter, _args.gameId, *_args.memberId,
                                                             *_args.organizationId, *_args.title));
        co_await starting;
        ensureLiveUpdates();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(this, rpStartFailure(std::current_exception()));
    }
    _starting = false;
    // Read back from the service after success and failure alike, so the controls follow what the
    // recorder really does. After a failed start they disappear together with the spinner.
    _state = _ctx->recording.currentState();
    rebuild();
}

void RadioProtocolRecordingScreen::ensureLiveUpdates() {
    const RadioProtocolRecordingState &state = _ctx->recording.currentState();
    // The id needed for the channel exists only once the service has a session, so this is called
    // after each state and after the start. The first call that finds a session opens the channel;
    // later ones return here.
    if (!state.session || _channel) {
        return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _channel = _ctx->repository.subscribeToSession(state.session->id, [this, alive] {
        if (alive) {
            fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("live change"));
        }
    });
}

// Reads entries, progress and the backend's session, with one run at a time. The poll, the live
// channel and the recorder's states all call this and often overlap. A call during a run only
// notes that another pass is wanted and returns, so five calls during one pass lead to one more
// pass and not to five.
QCoro::Task<void> RadioProtocolRecordingScreen::loadEntries() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy, since the service may move on to another state while the reads below are waiting.
    const std::optional<RadioProtocolSession> session = _ctx->recording.currentState().session;
    if (!session) {
        co_return;
    }
    if (_entriesLoading) {
        _reloadRequested = true;
        co_return;
    }
    _entriesLoading = true;
    try {
        do {
            // Cleared before the reads and not after them: a request that arrives while they run
            // then leads to another pass instead of being wiped out.
            _reloadRequested = false;
            ++_passes;
            // Both reads are begun before the first is awaited, so they can run side by side and a
            // pass does not have to wait for their sum.
            auto readingEntries = _ctx->repository.getEntries(session->id);
            auto readingProgress = _ctx->repository.getProcessingProgress(session->id);
            auto entriesRead = guarded(alive, std::move(readingEntries));
            QList<RadioProtocolEntry> entries = co_await entriesRead;
            auto progressRead = guarded(alive, std::move(readingProgress));
            const RadioProtocolProcessingProgress progress = co_await progressRead;
            std::optional<RadioProtocolSession> backend;
            // The session has a handler of its own, so a failure here does not cost the entries
            // and the progress just read. The session of an earlier pass then stays in use.
            try {
                auto readingSession = guarded(alive, _ctx->repository.getSession(session->id));
                backend = co_await readingSession;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
            }
            // Written after the reads are through, so entries and progress on screen come from the
            // same pass.
            _entries = std::move(entries);
            _progress = progress;
            if (backend) {
                _backendSession = backend;
            }
            rebuild();
        } while (_reloadRequested);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Silent: the last values stay and the next poll tries again.
    }
    // Also reached after a failed read. If the flag stayed set, later calls would only note their
    // wish and no pass would run again.
    _entriesLoading = false;
}

QCoro::Task<void> RadioProtocolRecordingScreen::retryFinalization() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Needs a session to name to the backend, and refuses a second request while the first is
    // under way; rebuild() disables the button for that time as well.
    if (!_state.session || _retrying) {
        co_return;
    }
    _retrying = true;
    rebuild();
    try {
        auto asking = guarded(alive, _ctx->repository.requestFinalization(_state.session->id, true));
        co_await asking;
        auto loading = guarded(alive, loadEntries());
        co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(this, rpText("radioLogFinalizationRefused"));
    }
    // Cleared after success and refusal alike, so that the button can be used again if the status
    // still offers it.
    _retrying = false;
    rebuild();
}

QCoro::Task<void> RadioProtocolRecordingScreen::stopRecording() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto stopping = guarded(alive, _ctx->recording.stop());
    co_await stopping;
    // The state comes from the service and is not assumed to be stopped, so the page shows what
    // stop() has left behind.
    _state = _ctx->recording.currentState();
    rebuild();
}

// Draws the page in three parts that are renewed at different rates. The hosts are made on the
// first call and then stay, so their order on the page is fixed and each can be emptied without
// moving the others.
void RadioProtocolRecordingScreen::rebuild() {
    auto *frame = static_cast<widgets::BaseListScreen *>(_frame);
    if (_state.session) {
        frame->headerBar()->setTitle(_state.session->title);
    }
    if (!_statusHost) {
        _statusHost = new QWidget;
        _statusHost->setLayout(new QVBoxLayout);
        _statusHost->layout()->setContentsMargins(0, 0, 0, 0);
        _controlsHost = new QWidget;
        _controlsHost->setLayout(new QVBoxLayout);
        _controlsHost->layout()->setContentsMargins(0, 0, 0, 0);
        _entriesHost = new QWidget;
        _entriesHost->setLayout(new QVBoxLayout);
        _entriesHost->layout()->setContentsMargins(0, 0, 0, 0);
        _body->addWidget(_statusHost);
        _body->addWidget(_controlsHost);
        _body->addWidget(rpSection(rpText("radioLogLiveLog")));
        _body->addWidget(_entriesHost);
        _body->addStretch(1);
    }
    // The status card follows every state; controls and entries are replaced only when they
    // change, so that the keyboard focus stays on them while the level moves.
    rpClear(_statusHost->layout());
    const bool recording = _state.recording;
    QFrame *status = rpCard(recording ? kRadioScreensLightRed : QColor(Qt::white));
    auto *column = widgets::newLayout<QVBoxLayout>(status, {16, 16, 16, 16}, 10);
    column->addWidget(widgets::iconLabel(_state.paused ? QStringLiteral("pause") : QStringLiteral("mic"),
                                         recording ? kRadioScreensRed : kRadioScreensBlueGrey, 56, status),
                      0, Qt::AlignHCenter);
    QLabel *elapsed = rpLabel(
        rpui::formatElapsed(std::chrono::duration_cast<std::chrono::microseconds>(_state.elapsed)), "elapsed", status);
    elapsed->setObjectName(QStringLiteral("radio_recording_elapsed"));
    elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(elapsed);
    // Paused is tested first, because a paused recording still has its recording flag set and
    // would otherwise read as active.
    const QString stateText = _state.paused ? rpText("radioLogRecordingPaused")
                              : recording   ? rpText("radioLogRecordingActive")
                                            : rpText("radioLogRecordingStopped");
    QLabel *stateLabel = rpLabel(stateText, "state", status);
    stateLabel->setObjectName(QStringLiteral("radio_recording_state"));
    stateLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(stateLabel);
    column->addWidget(rpLevelMeter(_state));

    // Brings together three sources: the recorder's state, the session as last read from the
    // backend and the processing progress. One result decides text, symbol, colour and the offer
    // of a retry.
    const rpui::PipelineStatus pipeline = rpui::pipelineStatus(_state, _backendSession, _progress);
    auto *box = new QFrame(status);
    box->setObjectName(QStringLiteral("radio_pipeline"));
    // The status's colour is one of four: the sheet tints the box and its text by its name.
    const QString tone = rpPipelineTone(pipeline.color);
    box->setProperty("radioPipeline", tone);
    box->setAccessibleName(pipeline.text);
    auto *boxColumn = new QVBoxLayout(box);
    auto *boxRow = new QHBoxLayout;
    boxRow->addWidget(widgets::iconLabel(rpStatusIcon(pipeline.symbol), pipeline.color, 20, box));
    QLabel *pipelineText = rpLabel(pipeline.text, "pipeline", box);
    pipelineText->setProperty("radioPipeline", tone);
    pipelineText->setObjectName(QStringLiteral("radio_pipeline_text"));
    boxRow->addWidget(pipelineText, 1);
    boxColumn->addLayout(boxRow);
    if (pipeline.offersRetry) {
        QPushButton *retry = rpButton(rpText("radioLogRestartAnalysis"), QStringLiteral("refresh"),
                                      QStringLiteral("radio_recording_retry"), false, kRadioScreensRed, box);
        // The button is new with each status card, so its disabled state has to be set from
        // _retrying every time.
        retry->setEnabled(!_retrying);
        connect(retry, &QPushButton::clicked, this,
                [this] { fireAndForget(retryFinalization(), kRadioScreensTag, QStringLiteral("retry")); });
        boxColumn->addWidget(retry);
    }
    column->addWidget(box);
    if (_state.error) {
        QLabel *note = rpLabel(rpText("radioLogUploadNote"), "uploadNote", status);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
    }
    _statusHost->layout()->addWidget(status);

    // One digit for each flag that decides the controls: a running recording gives "010", the same
    // one paused "011". The stored key starts out empty and so differs on the first call, which
    // makes the controls appear.
    const QString controlsKey = QStringLiteral("%1%2%3").arg(_starting).arg(recording).arg(_state.paused);
    if (controlsKey != _controlsKey) {
        _controlsKey = controlsKey;
        rpClear(_controlsHost->layout());
        fillControls();
    }
    QStringList entriesKey;
    for (const RadioProtocolEntry &entry : _entries) {
        // The key joins what makes an entry's card change. A further field that should bring about
        // a redraw by itself has to be added here, or the old card stays.
        entriesKey << entry.id + QLatin1Char('|') + entry.displaySpeaker() + QLatin1Char('|') + entry.displayText() +
                          QLatin1Char('|') + entry.analysisState + QString::number(entry.needsReview);
    }
    const QString joinedEntries = entriesKey.join(QLatin1Char('\n'));
    // With no entries the key is empty, just like its starting value. The flag makes the first
    // call draw the hint even so.
    if (!_entriesShown || joinedEntries != _entriesKey) {
        _entriesShown = true;
        _entriesKey = joinedEntries;
        rpClear(_entriesHost->layout());
        fillEntries();
    }
}

// Expects an emptied host. While starting it shows a spinner, while recording the buttons for
// pausing and stopping; once a recording has ended it adds nothing, and the host stays empty.
void RadioProtocolRecordingScreen::fillControls() {
    auto *host = static_cast<QVBoxLayout *>(_controlsHost->layout());
    if (_starting) {
        host->addWidget(rpSpinner(rpText("radioLogRecordingTitle")), 0, Qt::AlignCenter);
    } else if (_state.recording) {
        auto *controls = new QHBoxLayout;
        QPushButton *pause = _state.paused ? rpButton(rpText("radioLogResume"), QStringLiteral("play_arrow"),
                                                      QStringLiteral("radio_recording_resume"), false)
                                           : rpButton(rpText("radioLogPause"), QStringLiteral("pause"),
                                                      QStringLiteral("radio_recording_pause"), false);
        // Fixed when the button is made. That holds because the paused flag is part of the
        // controls' key: a change makes a new button with the other action.
        const bool paused = _state.paused;
        connect(pause, &QPushButton::clicked, this, [this, paused] {
            fireAndForget(paused ? _ctx->recording.resume() : _ctx->recording.pause(), kRadioScreensTag,
                          QStringLiteral("pause or resume"));
        });
        QPushButton *stop = rpButton(rpText("radioLogStop"), QStringLiteral("stop"),
                                     QStringLiteral("radio_recording_stop"), true, kRadioScreensRed);
        connect(stop, &QPushButton::clicked, this,
                [this] { fireAndForget(stopRecording(), kRadioScreensTag, QStringLiteral("stop")); });
        controls->addWidget(pause, 1);
        controls->addWidget(stop, 1);
        host->addLayout(controls);
    }
}

void RadioProtocolRecordingScreen::fillEntries() {
    auto *host = static_cast<QVBoxLayout *>(_entriesHost->layout());
    if (_entries.isEmpty()) {
        host->addWidget(rpHint(QStringLiteral("chat_bubble_outline"), rpText("radioLogNoEntries")));
    }
    // Goes through the list from the back, so the last entry stands on top. The cards have no
    // click handler here; correcting an entry is done on the session page.
    for (auto it = _entries.crbegin(); it != _entries.crend(); ++it) {
        QPushButton *card =
            rpEntryCard(*it, rpui::formatElapsed(std::chrono::milliseconds(it->startOffsetMs)), false, {}, nullptr);
        host->addWidget(card);
    }
}

// ---------------------------------------------------------------------------------------------
// Session

RadioProtocolSessionScreen::RadioProtocolSessionScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                       RadioProtocolSession session, std::optional<QString> memberId,
                                                       QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _session(session), _current(std::move(session)),
      _memberId(std::move(memberId)), _store(_ctx->openStore()) {
    setObjectName(QStringLiteral("radio_protocol_session"));
    _pdfButton =
        rpAction(QStringLiteral("picture_as_pdf"), rpText("radioLogExportPdf"), QStringLiteral("radio_session_pdf"));
    connect(_pdfButton, &QToolButton::clicked, this,
            [this] { fireAndForget(exportPdf(), kRadioScreensTag, QStringLiteral("pdf")); });
    QToolButton *remove =
        rpAction(QStringLiteral("delete"), rpText("radioLogDelete"), QStringLiteral("radio_session_delete"));
    connect(remove, &QToolButton::clicked, this,
            [this] { fireAndForget(deleteLog(), kRadioScreensTag, QStringLiteral("delete")); });
    rpFrame(this, _session.title, {_pdfButton, remove}, _body);
    const LifetimeGuard::Token alive = _lifetime.token();
    // The id comes from _session, the log as it was handed over, which stays as it is. What the
    // backend reports later goes into _current, and the changing parts of the page are drawn from
    // that.
    _channel = _ctx->repository.subscribeToSession(_session.id, [this, alive] {
        if (alive) {
            fireAndForget(load(), kRadioScreensTag, QStringLiteral("live change"));
        }
    });
    rebuild();
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolSessionScreen::~RadioProtocolSessionScreen() {
    _lifetime.invalidate();
    if (_channel) {
        fireAndForget(_ctx->repository.unsubscribe(_channel), kRadioScreensTag, QStringLiteral("close channel"));
    }
    if (_store) {
        // The store's connection closes on the database worker, after the screen is gone.
        auto *store = _store.release();
        // The pointer is a parameter and not a capture, because parameters are kept in the
        // coroutine's own frame, while captures belong to the lambda, which is gone when this
        // destructor ends. The unique_ptr inside deletes the store once close() has finished or
        // failed.
        auto closing = [](RadioProtocolLocalStore *owned) -> QCoro::Task<void> {
            std::unique_ptr<RadioProtocolLocalStore> keep(owned);
            auto done = keep->close();
            co_await done;
        };
        fireAndForget(closing(store), kRadioScreensTag, QStringLiteral("close store"));
    }
}

QCoro::Task<void> RadioProtocolSessionScreen::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // Both requests are started before the first is awaited, so the page waits for the slower
        // one and not for both in turn.
        auto readingEntries = _ctx->repository.getEntries(_session.id);
        auto readingSession = _ctx->repository.getSession(_session.id);
        auto entriesRead = guarded(alive, std::move(readingEntries));
        QList<RadioProtocolEntry> entries = co_await entriesRead;
        auto sessionRead = guarded(alive, std::move(readingSession));
        RadioProtocolSession current = co_await sessionRead;
        // Assigned together once both answers are there. If either read fails the page keeps its
        // old pair, so entries and analysis status do not come from different loads.
        _entries = std::move(entries);
        _current = std::move(current);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Silent: the last entries and session stay.
    }
    // Cleared after a failure as well: the page then leaves the spinner and shows the log it was
    // opened with, or the values of the last good load.
    _loading = false;
    rebuild();
}

void RadioProtocolSessionScreen::rebuild() {
    // Set before the early return below, so the button is also right while the page is still
    // loading.
    _pdfButton->setEnabled(pdfEnabled());
    rpClear(_body);
    if (_loading) {
        _body->addStretch(1);
        _body->addWidget(rpSpinner(_session.title), 0, Qt::AlignCenter);
        _body->addStretch(1);
        return;
    }
    QFrame *info = rpCard(Qt::white);
    auto *column = widgets::newLayout<QVBoxLayout>(info, {16, 14, 16, 14});
    QLabel *headline = rpLabel(rpui::analysisLabel(_current), "analysis", info);
    headline->setObjectName(QStringLiteral("radio_session_headline"));
    column->addWidget(headline);
    column->addWidget(rpLabel(rpLocal(_session.startedAt, "dd.MM.yyyy HH:mm:ss"), "secondary", info));
    column->addWidget(rpLabel(rpText("radioLogAudioKept"), "small", info));
    if (_current.analysisStatus == QLatin1String("finalizing")) {
        auto *bar = new QProgressBar(info);
        bar->setRange(0, 1000);
        // Turns the share from 0 to 1 into the bar's 0 to 1000: 0.25 becomes 250. The clamp comes
        // first, because QProgressBar ignores a value outside its range and would stay where it
        // was.
        bar->setValue(int(std::clamp(_current.finalizationProgress, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        const QString text = rpText("radioLogMatching").arg(rpui::percentOf(_current.finalizationProgress));
        bar->setAccessibleName(text);
        column->addWidget(bar);
        column->addWidget(rpLabel(text, "indigoText", info));
    }
    if (_current.analysisStatus == QLatin1String("failed_finalization")) {
        // Shows the backend's own reason when there is one, and the general text otherwise.
        column->addWidget(
            rpLabel(_current.finalizationError.value_or(rpText("radioLogAnalysisFailed")), "error", info));
        QPushButton *retry = rpButton(rpText("radioLogRestartAnalysis"), QStringLiteral("refresh"),
                                      QStringLiteral("radio_session_retry"), false, kRadioScreensRed, info);
        connect(retry, &QPushButton::clicked, this,
                [this] { fireAndForget(restartAnalysis(), kRadioScreensTag, QStringLiteral("retry")); });
        column->addWidget(retry);
    }
    _body->addWidget(info);
    if (_entries.isEmpty()) {
        _body->addWidget(rpHint(QStringLiteral("chat_bubble_outline"), rpText("radioLogNoEntries")));
    }
    for (auto it = _entries.crbegin(); it != _entries.crend(); ++it) {
        // A copy for the click handler, because a live change may replace _entries while the card
        // or the edit dialog is open.
        const RadioProtocolEntry entry = *it;
        // The offset is added to the start to give a time of day: a log begun at 15:30:00 shows an
        // entry at 65000 ms as 15:31:05.
        QPushButton *card = rpEntryCard(entry, rpLocal(_current.startedAt.addMillis(entry.startOffsetMs), "HH:mm:ss"),
                                        true, QStringLiteral("edit"), nullptr);
        connect(card, &QPushButton::clicked, this,
                [this, entry] { fireAndForget(edit(entry), kRadioScreensTag, QStringLiteral("edit")); });
        _body->addWidget(card);
    }
    _body->addStretch(1);
}

// Asks for speaker and text in a dialog, saves them through the repository and loads again. The
// entry is taken by value, since the dialog may stay open across several loads that replace the
// list it came from.
QCoro::Task<void> RadioProtocolSessionScreen::edit(RadioProtocolEntry entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    column->addWidget(rpLabel(rpText("radioLogSpeaker"), "fieldLabel", body));
    auto *speaker = new QLineEdit(entry.speakerLabel.value_or(QString()), body);
    speaker->setObjectName(QStringLiteral("radio_edit_speaker"));
    speaker->setAccessibleName(rpText("radioLogSpeaker"));
    column->addWidget(speaker);
    column->addWidget(rpLabel(rpText("radioLogMessage"), "fieldLabel", body));
    auto *message = new QPlainTextEdit(entry.displayText(), body);
    message->setObjectName(QStringLiteral("radio_edit_message"));
    message->setAccessibleName(rpText("radioLogMessage"));
    // The Tab key moves on to the next field instead of going into the text, so the dialog can be
    // worked by keyboard.
    message->setTabChangesFocus(true);
    const int line = message->fontMetrics().lineSpacing();
    // The field is between three and eight lines high, with 16 pixels added. At a line spacing of
    // 18 that is 70 to 160 pixels.
    message->setMinimumHeight(line * 3 + 16);
    message->setMaximumHeight(line * 8 + 16);
    column->addWidget(message);
    auto *whole = new QCheckBox(rpText("radioLogApplyVoice"), body);
    whole->setObjectName(QStringLiteral("radio_edit_whole_voice"));
    whole->setAccessibleName(rpText("radioLogApplyVoice"));
    // Set from the start, so the correction applies to the whole voice unless the user takes the
    // tick away.
    whole->setChecked(true);
    column->addWidget(whole);
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_edit_cancel"), false);
    QPushButton *save = rpButton(rpText("radioLogSave"), {}, QStringLiteral("radio_edit_save"), true);
    auto asking = guarded(alive, rpDialog(this, rpText("radioLogEditTitle"), body, {{cancel, false}, {save, true}}));
    // The fields are read when the dialog answers; it is gone after the await.
    QPointer<QLineEdit> speakerField(speaker);
    QPointer<QPlainTextEdit> messageField(message);
    QPointer<QCheckBox> wholeField(whole);
    // Shared by the click handler, which fills it, and this coroutine, which reads it after the
    // answer. The field pointers become null when their widgets are deleted, and the handler then
    // leaves the values alone.
    auto values = std::make_shared<std::tuple<QString, QString, bool>>();
    connect(save, &QPushButton::clicked, this, [values, speakerField, messageField, wholeField] {
        if (speakerField && messageField && wholeField) {
            *values = {speakerField->text(), messageField->toPlainText(), wholeField->isChecked()};
        }
    });
    const QVariant answer = co_await asking;
    // Cancel answers false and a dismissed dialog gives an invalid value; neither saves anything.
    if (!answer.isValid() || !answer.toBool()) {
        co_return;
    }
    const auto [speakerText, messageText, applyToVoice] = *values;
    try {
        // A page without a member passes an empty id.
        auto saving = guarded(alive, _ctx->repository.updateEntry(entry, messageText, speakerText,
                                                                  _memberId.value_or(QString()), applyToVoice));
        co_await saving;
        auto loading = guarded(alive, load());
        co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A refused correction must not look saved: the entry keeps its old text and the user is told.
        widgets::CustomSnackBar::showError(this, rpText("radioLogSaveFailed"));
    }
}

QCoro::Task<void> RadioProtocolSessionScreen::restartAnalysis() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guardedFailure(alive, _ctx->repository.requestFinalization(_session.id, true));
    if (const std::exception_ptr failure = co_await asking) {
        widgets::CustomSnackBar::showError(this, rpText("radioLogFinalizationRefused"));
    }
    // Loads after a refusal too, so that the card shows the status the backend holds and not the
    // one the user acted on.
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> RadioProtocolSessionScreen::exportPdf() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!pdfEnabled()) {
        co_return;
    }
    try {
        // Lives in the coroutine's frame, so it is still there while share() is being awaited.
        RadioProtocolPdfService service(_ctx->pdfShare);
        // The window goes along as a QPointer, which turns null by itself should the window be
        // deleted while the export runs.
        auto sharing = guarded(alive, service.share(_entries, _current, QPointer<QWidget>(window())));
        co_await sharing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(this, rpText("radioLogPdfFailed"));
    }
}

// Deletes the log after a question, unless it is being recorded. On success the page reports the
// deletion and asks to be closed; on failure it stays open and shows the reason that the steps
// gave back.
QCoro::Task<void> RadioProtocolSessionScreen::deleteLog() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The deletion belongs to the account that asked for it, whoever is signed in when it is sent.
    const QString account = _ctx->accountId ? _ctx->accountId() : QString();
    // Asked twice, before the question and after it: the dialog can stay open for any length of
    // time, and the recorder's state may have changed by then. The ids are compared, so a
    // recording of another log does not stand in the way.
    const auto isRunning = [this] {
        const RadioProtocolRecordingState &state = _ctx->recording.currentState();
        return state.recording && state.session && state.session->id == _session.id;
    };
    if (isRunning()) {
        widgets::CustomSnackBar::showError(this, rpText("radioLogDeleteWhileRecording"));
        co_return;
    }
    widgets::ConfirmOptions options;
    options.cancelLabel = rpText("radioLogCancel");
    options.confirmLabel = rpText("radioLogDelete");
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(this, rpText("radioLogDeleteTitle"),
                                                                 rpText("radioLogDeleteText"), options));
    if (!co_await asking) {
        co_return;
    }
    if (isRunning()) {
        widgets::CustomSnackBar::showError(this, rpText("radioLogDeleteWhileRecording"));
        co_return;
    }
    RadioProtocolLocalStore *store = _store.get();
    RadioProtocolRepository *repository = &_ctx->repository;
    // The steps work on this copy, the store and the repository, and do not reach through the
    // page.
    const RadioProtocolSession session = _session;
    // Stages a mark on the device, deletes from the backend and takes the mark away again. A mark
    // that is left behind is not lost: the hub's load() hides the log and sends the deletion again
    // under the account stored with it.
    rpui::SessionDeletionSteps steps{
        [store, id = session.id, account] { return store->stageSessionDeletion(id, account); },
        [repository, session] { return repository->deleteSession(session); },
        [store, id = session.id] { return store->clearPendingDeletion(id); },
    };
    auto deleting = guarded(alive, rpui::deleteSession(std::move(steps)));
    const rpui::SessionDeletionResult result = co_await deleting;
    if (!result.done) {
        widgets::CustomSnackBar::showError(this, result.error);
        co_return;
    }
    // Goes out first, so the hub starts its reload while this page still exists. Closing may end
    // the page, which is why nothing follows the second signal.
    emit deleted();
    emit closeRequested();
}

// ---------------------------------------------------------------------------------------------
// Radio names

RadioProtocolAliasesScreen::RadioProtocolAliasesScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                       QString organizationId, QString memberId, QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("radio_protocol_aliases"));
    QToolButton *voices = rpAction(QStringLiteral("record_voice_over"), rpText("radioLogVoicesTitle"),
                                   QStringLiteral("radio_names_voices"));
    // Passes on the member this page was given, so samples enrolled there are stored under the
    // same one.
    connect(voices, &QToolButton::clicked, this, [this] {
        signin::push(this, new RadioProtocolVoiceProfilesScreen(_ctx, _organizationId, _memberId), false);
    });
    QToolButton *add = rpAction(QStringLiteral("add"), rpText("radioLogAddName"), QStringLiteral("radio_names_add"));
    connect(add, &QToolButton::clicked, this,
            [this] { fireAndForget(edit(std::nullopt), kRadioScreensTag, QStringLiteral("add name")); });
    rpFrame(this, rpText("radioLogNamesTitle"), {voices, add}, _body);
    rebuild();
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolAliasesScreen::~RadioProtocolAliasesScreen() {
    _lifetime.invalidate();
}

QCoro::Task<void> RadioProtocolAliasesScreen::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _ctx->repository.getAliases(_organizationId));
        // Assigned only when the read has succeeded, so a failure leaves the former list in place.
        // The spinner ends in both cases, and a first load that fails shows the hint for an empty
        // list.
        _aliases = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The list keeps its last state.
    }
    _loading = false;
    rebuild();
}

void RadioProtocolAliasesScreen::rebuild() {
    rpClear(_body);
    if (_loading) {
        _body->addStretch(1);
        _body->addWidget(rpSpinner(rpText("radioLogNamesTitle")), 0, Qt::AlignCenter);
        _body->addStretch(1);
        return;
    }
    _body->addWidget(rpHint(QStringLiteral("info_outline"), rpText("radioLogNamesInfo")));
    if (_aliases.isEmpty()) {
        _body->addWidget(rpHint(QStringLiteral("record_voice_over"), rpText("radioLogNoNames")));
    }
    for (const RadioProtocolAlias &alias : _aliases) {
        const QString subtitle = alias.aliases.join(QStringLiteral(", "));
        // The menu button stands beside the tap card and not inside it, since rpPassClicks() makes
        // everything within a card deaf to the mouse.
        auto *row = new QWidget;
        auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        QPushButton *card = rpTapCard(QStringLiteral("radio_name_") + alias.id,
                                      alias.canonicalLabel + QStringLiteral(", ") + subtitle, Qt::white, row);
        QHBoxLayout *cardRow = rpCardRow(card);
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(alias.canonicalLabel, "cardTitle", card));
        texts->addWidget(rpLabel(subtitle, "secondary", card));
        cardRow->addLayout(texts, 1);
        rpPassClicks(card);
        // The alias is copied into the handler, because a reload replaces _aliases while a menu or
        // dialog may still be open.
        connect(card, &QPushButton::clicked, this,
                [this, alias] { fireAndForget(edit(alias), kRadioScreensTag, QStringLiteral("edit name")); });
        line->addWidget(card, 1);
        auto *more = new QToolButton(row);
        more->setObjectName(QStringLiteral("radio_name_menu_") + alias.id);
        more->setIcon(widgets::icon(QStringLiteral("more_vert"), QColor(theme::AppColors::stadiumBlueGrey900), 22));
        more->setAccessibleName(rpText("radioLogActionsFor").arg(alias.canonicalLabel));
        more->setToolTip(more->accessibleName());
        more->setPopupMode(QToolButton::InstantPopup);
        more->setFixedSize(40, 40);
        auto *menu = new QMenu(more);
        QAction *editAction = menu->addAction(rpText("radioLogEdit"));
        QAction *deleteAction = menu->addAction(rpText("radioLogDelete"));
        connect(editAction, &QAction::triggered, this,
                [this, alias] { fireAndForget(edit(alias), kRadioScreensTag, QStringLiteral("edit name")); });
        connect(deleteAction, &QAction::triggered, this,
                [this, id = alias.id] { fireAndForget(remove(id), kRadioScreensTag, QStringLiteral("delete name")); });
        more->setMenu(menu);
        line->addWidget(more);
        _body->addWidget(row);
    }
    _body->addStretch(1);
}

// Turns an alias into the texts of the editor's fields, the reverse of what save() does with them.
// No alias gives empty fields, which is how a new name begins.
RadioProtocolAliasesScreen::EditorValues
RadioProtocolAliasesScreen::editorValuesOf(const std::optional<RadioProtocolAlias> &alias) {
    if (!alias) {
        return {};
    }
    EditorValues values;
    values.canonicalLabel = alias->canonicalLabel;
    values.role = alias->roleLabel.value_or(QString());
    // save() decides the type by whether this field is filled. An alias of type person without a
    // person label therefore gets its main label here: one labelled "Medic" opens with "Medic" in
    // the field and stays a person when saved unchanged. Left empty, it would turn into a call
    // sign.
    values.person = alias->personLabel                             ? *alias->personLabel
                    : alias->entityType == QLatin1String("person") ? alias->canonicalLabel
                                                                   : QString();
    // The separators must fit save(), which splits aliases at commas and phrases at line breaks. A
    // single alias can therefore not contain a comma, nor a phrase a line break.
    values.aliases = alias->aliases.join(QStringLiteral(", "));
    values.phrases = alias->phrasePatterns.join(QLatin1Char('\n'));
    return values;
}

QCoro::Task<void> RadioProtocolAliasesScreen::save(std::optional<RadioProtocolAlias> alias, EditorValues values) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A name needs its main label; blanks alone do not count. Nothing is sent then and the dialog
    // is already closed, so the entry simply stays as it was.
    if (values.canonicalLabel.trimmed().isEmpty()) {
        co_return;
    }
    // The type follows from the person field and is not asked for separately: emptying the field
    // of a person makes the name a call sign.
    const QString entityType =
        values.person.trimmed().isEmpty() ? QStringLiteral("call_sign") : QStringLiteral("person");
    auto changing = rpChangeThenReload(
        this, alive,
        _ctx->repository.saveAlias(_organizationId, _memberId, alias ? std::optional<QString>(alias->id) : std::nullopt,
                                   values.canonicalLabel, values.aliases.split(QLatin1Char(',')),
                                   values.phrases.split(QLatin1Char('\n')), entityType, values.role, values.person),
        "radioLogSaveFailed", [this] { return load(); });
    co_await changing;
}

QCoro::Task<void> RadioProtocolAliasesScreen::edit(std::optional<RadioProtocolAlias> alias) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const EditorValues initial = editorValuesOf(alias);
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    // Captures by reference, which holds because the helper is used up before the first await of
    // this coroutine.
    const auto field = [&](const char *label, const QString &value, const QString &objectName,
                           const QString &hint) -> QLineEdit * {
        column->addWidget(rpLabel(rpText(label), "fieldLabel", body));
        auto *edit = new QLineEdit(value, body);
        edit->setObjectName(objectName);
        edit->setAccessibleName(rpText(label));
        column->addWidget(edit);
        if (!hint.isEmpty()) {
            column->addWidget(rpLabel(hint, "fieldHint", body));
        }
        return edit;
    };
    QLineEdit *canonical =
        field("radioLogNameField", initial.canonicalLabel, QStringLiteral("radio_name_canonical"), {});
    QLineEdit *role =
        field("radioLogRoleField", initial.role, QStringLiteral("radio_name_role"), rpText("radioLogRoleHint"));
    QLineEdit *person =
        field("radioLogPersonField", initial.person, QStringLiteral("radio_name_person"), rpText("radioLogPersonHint"));
    QLineEdit *names =
        field("radioLogNamesField", initial.aliases, QStringLiteral("radio_name_aliases"), rpText("radioLogNamesHint"));
    column->addWidget(rpLabel(rpText("radioLogPhrasesField"), "fieldLabel", body));
    auto *phrases = new QPlainTextEdit(initial.phrases, body);
    phrases->setObjectName(QStringLiteral("radio_name_phrases"));
    phrases->setAccessibleName(rpText("radioLogPhrasesField"));
    phrases->setTabChangesFocus(true);
    const int line = phrases->fontMetrics().lineSpacing();
    // Between two and five lines high, with 16 pixels added: at a line spacing of 18 that is 52 to
    // 106 pixels.
    phrases->setMinimumHeight(line * 2 + 16);
    phrases->setMaximumHeight(line * 5 + 16);
    column->addWidget(phrases);
    column->addWidget(rpLabel(rpText("radioLogPhrasesHint"), "fieldHint", body));
    QPushButton *cancel = rpButton(rpText("radioLogCancel"), {}, QStringLiteral("radio_name_cancel"), false);
    QPushButton *saveButton = rpButton(rpText("radioLogSave"), {}, QStringLiteral("radio_name_save"), true);
    auto values = std::make_shared<EditorValues>();
    // The handler below copies plain pointers to the fields. They are children of body, so as long
    // as this pointer is not null they still exist.
    QPointer<QWidget> fields(body);
    auto asking = guarded(alive, rpDialog(this, alias ? rpText("radioLogEditName") : rpText("radioLogAddName"), body,
                                          {{cancel, false}, {saveButton, true}}));
    connect(saveButton, &QPushButton::clicked, this, [=] {
        if (fields) {
            *values = {canonical->text(), names->text(), phrases->toPlainText(), role->text(), person->text()};
        }
    });
    const QVariant answer = co_await asking;
    if (!answer.isValid() || !answer.toBool()) {
        co_return;
    }
    // Goes through save(), which checks the label, shows a refusal and loads the list again.
    auto saving = guarded(alive, save(alias, *values));
    co_await saving;
}

QCoro::Task<void> RadioProtocolAliasesScreen::remove(QString aliasId) {
    // The list is read again only if the deletion went through; a refusal leaves it as it is and
    // shows a message.
    auto changing = rpChangeThenReload(this, _lifetime.token(), _ctx->repository.deleteAlias(aliasId),
                                       "radioLogDeleteFailed", [this] { return load(); });
    co_await changing;
}

// ---------------------------------------------------------------------------------------------
// Voice profiles

namespace {

// A voice sample never stays on the device: whatever ends a recording removes its file.
void rpRemoveSample(const std::optional<QString> &path) {
    // Does nothing without a path or when the file is already gone, so several ways out of a
    // recording may call it for the same sample.
    if (path && QFile::exists(*path)) {
        QFile::remove(*path);
    }
}

} // namespace

RadioProtocolVoiceProfilesScreen::RadioProtocolVoiceProfilesScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                                   QString organizationId, QString memberId,
                                                                   QWidget *parent)
    : QWidget(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("radio_protocol_voices"));
    rpFrame(this, rpText("radioLogVoicesTitle"), {}, _body);
    rebuild();
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolVoiceProfilesScreen::~RadioProtocolVoiceProfilesScreen() {
    _lifetime.invalidate();
    stopTick();
    if (_recorder) {
        if (_recording) {
            // The recorder may name the file it has written; if it does not, the path chosen at
            // the start is used. The sample of a page closed during a recording is thrown away and
            // not enrolled.
            const std::optional<QString> stopped = _recorder->stop();
            rpRemoveSample(stopped ? stopped : _filePath);
        }
        _recorder->dispose();
    }
    // While finish() is under way the sample belongs to it: the upload may still be reading the
    // file, and finish() removes it itself when the guard ends it.
    if (!_finishing) {
        rpRemoveSample(_filePath);
    }
}

// An id of 0 stands for no timer, so this can be called whether or not one is running.
void RadioProtocolVoiceProfilesScreen::stopTick() {
    if (_tickTimer) {
        _ctx->clock.cancelTimer(_tickTimer);
        _tickTimer = 0;
    }
}

QCoro::Task<void> RadioProtocolVoiceProfilesScreen::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // Names and profiles are asked for at the same time and stored together, so a failure of
        // either leaves both lists as they were.
        auto readingAliases = _ctx->repository.getAliases(_organizationId);
        auto readingProfiles = _ctx->repository.getVoiceProfiles(_organizationId);
        auto aliasesRead = guarded(alive, std::move(readingAliases));
        QList<RadioProtocolAlias> aliases = co_await aliasesRead;
        auto profilesRead = guarded(alive, std::move(readingProfiles));
        QList<RadioProtocolVoiceProfile> profiles = co_await profilesRead;
        _aliases = std::move(aliases);
        _profiles = std::move(profiles);
        // Chooses the first name when nothing is chosen yet. A choice already made by the user is
        // kept across later loads.
        if (!_selectedAliasId && !_aliases.isEmpty()) {
            _selectedAliasId = _aliases.front().id;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _error = rpText("radioLogLoadFailed");
    }
    rebuild();
}

QCoro::Task<void> RadioProtocolVoiceProfilesScreen::startRecording() {
    // Needs a chosen name, and runs neither beside another recording nor while a sample is still
    // being enrolled.
    if (!_selectedAliasId || _recording || _processing) {
        co_return;
    }
    // A context without the permission function counts as a refusal, and so does one that cannot
    // make a recorder; both show the same text.
    const bool permitted = _ctx->microphonePermission ? _ctx->microphonePermission() : false;
    if (!permitted || !_ctx->makeSampleRecorder) {
        _error = rpText("radioLogMicrophoneRefused");
        rebuild();
        co_return;
    }
    // A fresh UUID in the name keeps a new sample from meeting the file of an earlier one.
    const QString path = QDir(_ctx->temporaryFolder)
                             .filePath(QStringLiteral("radio-profile-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    try {
        // Made on the first recording and then used again; the destructor disposes of it.
        if (!_recorder) {
            _recorder = _ctx->makeSampleRecorder();
        }
        AudioRecordSettings settings;
        settings.sampleRate = 16000;
        settings.channels = 1;
        settings.bitRate = 128000;
        settings.autoGain = true;
        settings.echoCancel = false;
        settings.noiseSuppress = false;
        settings.pauseOnInterruption = true;
        _recorder->start(settings, path);
    } catch (...) {
        // A recorder that does not start leaves the screen as it was.
        rpRemoveSample(path);
        co_return;
    }
    // The members change only after start() has returned. A failed start therefore leaves
    // _recording unset, and the page still offers to record.
    _recordingStart = _ctx->clock.now();
    _filePath = path;
    _recording = true;
    _elapsed = std::chrono::microseconds(0);
    _error.reset();
    stopTick();
    const LifetimeGuard::Token alive = _lifetime.token();
    // A function that sets a timer which calls the function again, once a second. _tickSchedule
    // holds the only lasting share; the function itself keeps a weak one, because a strong one
    // would make it own itself and it would not be freed. When finish() resets the member, the
    // lock below fails and the chain ends.
    const auto schedule = std::make_shared<std::function<void()>>();
    *schedule = [this, alive, weak = std::weak_ptr<std::function<void()>>(schedule)] {
        _tickTimer = _ctx->clock.startTimer(std::chrono::seconds(1), [this, alive, weak] {
            if (!alive) {
                return;
            }
            _tickTimer = 0;
            // The next timer is set before tick() runs. When tick() reaches the target it starts
            // finish(), which finds the new timer's id and cancels it; set afterwards, a timer
            // would remain running.
            if (auto again = weak.lock(); again && _recording) {
                (*again)();
            }
            tick();
        });
    };
    _tickSchedule = schedule;
    (*schedule)();
    rebuild();
}

void RadioProtocolVoiceProfilesScreen::tick() {
    if (!_recordingStart) {
        return;
    }
    // Measured from the start by the clock and not counted in ticks, so timers that fire late do
    // not add up to an error.
    _elapsed = std::chrono::microseconds(_recordingStart->microsTo(_ctx->clock.now()));
    // At the target the recording ends by itself. The return leaves the drawing to finish(), which
    // rebuilds the page in its new state.
    if (_elapsed >= kTarget) {
        fireAndForget(finish(), kRadioScreensTag, QStringLiteral("finish at target"));
        return;
    }
    rebuild();
}

// Ends the recording, checks the sample and enrols it for the chosen name. Whatever the outcome,
// the file is removed and the page returns to being ready, with a text in _error if it did not
// work.
QCoro::Task<void> RadioProtocolVoiceProfilesScreen::finish() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The button and the tick at the target can both call this; the second call finds _finishing
    // set and leaves the sample to the first.
    if (!_recording || _finishing) {
        co_return;
    }
    _finishing = true;
    stopTick();
    _tickSchedule.reset();
    std::optional<QString> file;
    try {
        const std::optional<QString> stopped = _recorder->stop();
        // If the recorder names no file or throws, the path chosen at the start is used, so there
        // is still a file to check and to remove.
        file = stopped ? stopped : _filePath;
    } catch (...) {
        file = _filePath;
    }
    _recording = false;
    _processing = true;
    rebuild();
    const std::optional<QString> sample = file;
    try {
        // Looks up the chosen name in the present list and takes a copy, as the reload further
        // down replaces _aliases. A name that is no longer in the list gives none and leads to the
        // error below.
        const std::optional<RadioProtocolAlias> alias = [this]() -> std::optional<RadioProtocolAlias> {
            for (const RadioProtocolAlias &candidate : _aliases) {
                if (_selectedAliasId && candidate.id == *_selectedAliasId) {
                    return candidate;
                }
            }
            return std::nullopt;
        }();
        const std::optional<std::chrono::microseconds> measured =
            sample ? rpui::pcmWavDurationOfFile(*sample) : std::nullopt;
        // Two lengths are checked, because pauseOnInterruption can leave the file shorter than the
        // time that passed on screen. Each must reach kMinimum. If the file's length cannot be
        // determined, the elapsed time decides alone.
        if (_elapsed < kMinimum || !sample || (measured && *measured < kMinimum)) {
            _error = rpText("radioLogVoiceTooShort");
        } else if (!alias) {
            _error = rpText("radioLogVoiceFailed");
        } else {
            // A name without a person label is enrolled under its main label.
            const QString person = alias->personLabel.value_or(alias->canonicalLabel);
            auto enrolling = guarded(
                alive, _ctx->repository.enrollVoiceProfile(alias->id, *sample, _memberId, _organizationId, person,
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                           alias->roleLabel.value_or(QString())));
            co_await enrolling;
            // Removed as soon as the upload is through, ahead of the reload, so the file does not
            // wait on another request.
            rpRemoveSample(sample);
            auto loading = guarded(alive, load());
            co_await loading;
        }
    } catch (const CancelledException &) {
        // The page is gone at this point, so the file is removed through the local copy of its
        // path and no member is touched.
        rpRemoveSample(sample);
        throw;
    } catch (...) {
        _error = rpui::friendlyEnrollmentError(std::current_exception());
    }
    // Covers the ways out that have not removed the file yet: too short, no name found, or a
    // failed enrolment. After a success the file is already gone and this does nothing.
    rpRemoveSample(sample);
    _filePath.reset();
    _finishing = false;
    _processing = false;
    rebuild();
}

void RadioProtocolVoiceProfilesScreen::rebuild() {
    rpClear(_body);
    _body->addWidget(rpHint(QStringLiteral("info_outline"), rpText("radioLogVoicesInfo")));

    _body->addWidget(rpLabel(rpText("radioLogPersonSelector"), "fieldLabel"));
    auto *selector = new QComboBox;
    selector->setObjectName(QStringLiteral("radio_voice_person"));
    selector->setAccessibleName(rpText("radioLogPersonSelector"));
    for (const RadioProtocolAlias &alias : _aliases) {
        // The id travels with the item as its data, so the handler below does not depend on the
        // order of _aliases.
        selector->addItem(alias.canonicalLabel, alias.id);
        if (_selectedAliasId && alias.id == *_selectedAliasId) {
            selector->setCurrentIndex(selector->count() - 1);
        }
    }
    // Locked while recording and processing, because finish() looks up the chosen name only at the
    // end. A change in between would put the sample under another name.
    selector->setEnabled(!_recording && !_processing && !_aliases.isEmpty());
    // Connected after the items are in. Adding the first item and setCurrentIndex() already emit
    // this signal, and a handler connected earlier would replace the user's choice with the first
    // name.
    connect(selector, &QComboBox::currentIndexChanged, this, [this, selector](int index) {
        if (index >= 0) {
            _selectedAliasId = selector->itemData(index).toString();
        }
    });
    _body->addWidget(selector);

    QFrame *card = rpCard(_recording ? kRadioScreensLightRed : QColor(Qt::white));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {16, 16, 16, 16});
    column->addWidget(widgets::iconLabel(_recording ? QStringLiteral("mic") : QStringLiteral("record_voice_over"),
                                         _recording ? kRadioScreensRed : kRadioScreensBlueGrey, 48, card),
                      0, Qt::AlignHCenter);
    QLabel *elapsed = rpLabel(rpui::formatMinutes(_elapsed), "voiceElapsed", card);
    elapsed->setObjectName(QStringLiteral("radio_voice_elapsed"));
    elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(elapsed);
    auto *bar = new QProgressBar(card);
    bar->setRange(0, 1000);
    // The bar is full at 150000 ms: 75 seconds give 0.5 and a value of 500. Beyond that the clamp
    // keeps it at 1000.
    const double share = std::clamp(
        double(std::chrono::duration_cast<std::chrono::milliseconds>(_elapsed).count()) / 150000.0, 0.0, 1.0);
    bar->setValue(int(share * 1000));
    bar->setTextVisible(false);
    bar->setAccessibleName(rpText("radioLogVoicesTitle"));
    column->addWidget(bar);
    QString line;
    if (_recording) {
        // The maximum with zero keeps the remaining time from going negative when the last tick
        // comes after the target.
        line = rpText("radioLogVoiceRemaining")
                   .arg(rpui::formatMinutes(
                       std::max(std::chrono::microseconds(0), std::chrono::microseconds(kTarget) - _elapsed)));
    } else if (_processing) {
        line = rpText("radioLogVoiceProcessing");
    } else {
        line = rpText("radioLogVoiceReady");
    }
    QLabel *lineLabel = rpLabel(line, "voiceLine", card);
    lineLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(lineLabel);
    // While a sample is being enrolled neither button is offered, so no new recording can be
    // started from here until finish() is through.
    if (_processing) {
        column->addWidget(rpSpinner(line), 0, Qt::AlignCenter);
    } else if (_recording) {
        QPushButton *finishButton = rpButton(rpText("radioLogVoiceFinish"), QStringLiteral("stop"),
                                             QStringLiteral("radio_voice_finish"), false, kRadioScreensRed, card);
        finishButton->setEnabled(_elapsed >= kTarget);
        connect(finishButton, &QPushButton::clicked, this,
                [this] { fireAndForget(finish(), kRadioScreensTag, QStringLiteral("finish")); });
        column->addWidget(finishButton);
    } else {
        QPushButton *record = rpButton(rpText("radioLogVoiceRecord"), QStringLiteral("mic"),
                                       QStringLiteral("radio_voice_record"), true, kRadioScreensRed, card);
        // Without a chosen name there is nothing to enrol the sample for, so the button waits for
        // one.
        record->setEnabled(_selectedAliasId.has_value());
        connect(record, &QPushButton::clicked, this,
                [this] { fireAndForget(startRecording(), kRadioScreensTag, QStringLiteral("record")); });
        column->addWidget(record);
    }
    _body->addWidget(card);
    // The text stays through later rebuilds until the next recording begins, which clears it.
    if (_error) {
        QLabel *error = rpLabel(*_error, "errorStrong");
        error->setObjectName(QStringLiteral("radio_voice_error"));
        error->setAccessibleName(*_error);
        _body->addWidget(error);
    }
    _body->addWidget(rpSection(rpText("radioLogExistingProfiles")));
    for (const RadioProtocolVoiceProfile &profile : _profiles) {
        const bool ready = profile.status == QLatin1String("ready");
        // Both figures are rounded to whole numbers: 149.6 seconds read as 150, a score of 0.87 as
        // 87. A ready profile without a score shows 0.
        const QString subtitle = ready ? rpText("radioLogProfileQuality")
                                             .arg(std::lround(profile.sampleSeconds))
                                             .arg(std::lround(profile.qualityScore.value_or(0.0) * 100.0))
                                       : rpui::friendlyProfileStatus(profile);
        QFrame *row = rpCard(Qt::white);
        QHBoxLayout *line = rpCardRow(row);
        line->addWidget(widgets::iconLabel(ready ? QStringLiteral("verified") : QStringLiteral("sync"),
                                           ready ? kRadioScreensGreen : kRadioScreensOrange, 24, row));
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(profile.displayLabel(), "bold", row));
        texts->addWidget(rpLabel(subtitle, "secondary", row));
        line->addLayout(texts, 1);
        auto *bin = new QToolButton(row);
        bin->setObjectName(QStringLiteral("radio_voice_delete_") + profile.id);
        bin->setIcon(widgets::icon(QStringLiteral("delete"), kRadioScreensRed, 22));
        bin->setAccessibleName(rpText("radioLogDeleteProfile").arg(profile.displayLabel()));
        bin->setToolTip(bin->accessibleName());
        // Captures the id alone, as a copy, since the reload after a deletion replaces _profiles.
        connect(bin, &QToolButton::clicked, this, [this, id = profile.id] {
            fireAndForget(deleteProfile(id), kRadioScreensTag, QStringLiteral("delete profile"));
        });
        line->addWidget(bin);
        row->setAccessibleName(profile.displayLabel() + QStringLiteral(", ") + subtitle);
        _body->addWidget(row);
    }
    _body->addStretch(1);
}

QCoro::Task<void> RadioProtocolVoiceProfilesScreen::deleteProfile(QString profileId) {
    // Goes through the helper that the names page uses too, so a refused deletion shows a message
    // and the profile stays listed.
    auto changing = rpChangeThenReload(this, _lifetime.token(), _ctx->repository.deleteVoiceProfile(profileId),
                                       "radioLogDeleteFailed", [this] { return load(); });
    co_await changing;
}

} // namespace quorvel
