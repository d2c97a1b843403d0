/*
 * Takes a tap on a unit through to a saved log entry, with an overlay to edit it and a sheet to
 * record audio for it. A tap builds a draft, and a coroutine shows the overlay over it and waits
 * until that closes. The widgets hold no entry data: input goes to the draft or the recorder,
 * whose change signals make the widgets redraw themselves. Photo and audio steps stop the draft's
 * countdown and resume it afterwards. Closing the screen invalidates a lifetime guard first, so
 * each coroutine resumed after that must check its token before touching members.
 */
#include "screens/gameday/gameday_entry_overlay.h"

#include "screens/gameday/game_screen_pages.h"
#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace entry_overlay {

QString entryText(const char *key) {
    return widgets::kitText(key);
}

QToolButton *entryIconButton(const QString &name, const QString &tooltip, const QString &icon, const QColor &color,
                             QWidget *parent) {
    return gameIconButton(name, tooltip, widgets::icon(icon, color, 22), {22, 44, false}, parent);
}

// Fills the whole width by height area and crops what sticks out, instead of leaving bars. Height
// comes before width in the parameters. Bytes that cannot be decoded, empty ones included, give a
// null pixmap, which leaves the photo label blank.
QPixmap roundedPreview(const QByteArray &bytes, int height, int width) {
    QImage image;
    if (!image.loadFromData(bytes)) {
        return {};
    }
    // Expanding scales by the larger of the two ratios: a 400 x 300 image for a 320 x 100 area
    // becomes 320 x 240, not 133 x 100.
    const QImage cover = image.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(width, height);
    // A new pixmap's content is undefined, so the corners outside the clip must be made
    // transparent explicitly.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width, height), 8, 8);
    painter.setClipPath(clip);
    // Centres the crop through offsets that are zero or negative: 240 scaled rows in an area of
    // 100 start at -70, so 70 rows are lost at the top and 70 at the bottom.
    painter.drawImage(QPoint((width - cover.width()) / 2, (height - cover.height()) / 2), cover);
    return out;
}

} // namespace entry_overlay

using namespace entry_overlay;

// --- The overlay ---------------------------------------------------------------------------------

namespace {

// The start of the dialog's body. The overlay's constructor appends its own widgets to this same
// column, so the layout has to remain a QVBoxLayout.
QWidget *entryBody(const QString &unitName) {
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0}, 10);
    auto *unit = new QLabel(unitName, body);
    unit->setObjectName(QStringLiteral("gameday_draft_unit"));
    unit->setWordWrap(true);
    column->addWidget(unit);
    return body;
}

} // namespace

// The draft is held by reference and has to outlive the overlay. The widgets are built in the
// order they appear, with all of them present before the draft's signal is connected, because
// refresh() touches nearly every one.
GameDayEntryOverlay::GameDayEntryOverlay(QWidget *host, UnitEntryDraft &draft, QString unitName)
    : widgets::DialogOverlay(host,
                             new widgets::AppDialog(entryText("entryTitle"), QStringLiteral("description"),
                                                    std::nullopt, entryBody(unitName), {}),
                             false),
      _draft(draft) {
    setObjectName(QStringLiteral("gameday_draft_overlay"));
    QWidget *body = dialog()->body();
    // An unchecked cast that relies on entryBody() having created a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(body->layout());

    _message = new QLabel(body);
    _message->setObjectName(QStringLiteral("gameday_draft_text"));
    _message->setWordWrap(true);
    _message->setAccessibleName(entryText("entryMessageName"));
    column->addWidget(_message);

    _fieldLabel = new QLabel(entryText("entryFieldLabel"), body);
    _fieldLabel->setObjectName(QStringLiteral("gameday_draft_message_label"));
    column->addWidget(_fieldLabel);
    _field = new QPlainTextEdit(body);
    _field->setObjectName(QStringLiteral("gameday_draft_message"));
    _field->setAccessibleName(entryText("entryFieldLabel"));
    // Tab moves on to the next control instead of being written into the message, so the dialog
    // can be walked through by keyboard.
    _field->setTabChangesFocus(true);
    // Room for three lines plus 18 pixels: a line spacing of 16 gives 3 * 16 + 18 = 66.
    _field->setFixedHeight(3 * _field->fontMetrics().lineSpacing() + 18);
    _fieldLabel->setBuddy(_field);
    // Fires for setPlainText() as well as for typing, so text put in by openField() reaches the
    // draft this way too. It cannot loop, since refresh() does not write to the field.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { _draft.typeText(_field->toPlainText()); });
    column->addWidget(_field);

    _photo = new QLabel(body);
    _photo->setObjectName(QStringLiteral("gameday_draft_photo"));
    _photo->setAccessibleName(entryText("entryPhotoPreview"));
    _photo->setFixedHeight(100);
    column->addWidget(_photo);

    _audio = new QWidget(body);
    _audio->setObjectName(QStringLiteral("gameday_draft_audio_done"));
    auto *audioRow = widgets::newLayout<QHBoxLayout>(_audio, {0, 0, 0, 0});
    auto *mic = new QLabel(_audio);
    mic->setPixmap(widgets::iconPixmap(QStringLiteral("mic_none"), QColor(theme::AppColors::brand), 20));
    audioRow->addWidget(mic);
    auto *done = new QLabel(entryText("entryRecordingComplete"), _audio);
    done->setObjectName(QStringLiteral("gameday_draft_audio_done_text"));
    audioRow->addWidget(done, 1);
    column->addWidget(_audio);

    auto *buttons = new QWidget(body);
    auto *row = widgets::newLayout<QHBoxLayout>(buttons, {0, 0, 0, 0}, 8);
    _edit = new QPushButton(QStringLiteral("✎ ") + entryText("entryEdit"), buttons);
    _edit->setObjectName(QStringLiteral("gameday_draft_edit"));
    _edit->setAccessibleName(entryText("entryEdit"));
    _edit->setMinimumHeight(44);
    _edit->setCursor(Qt::PointingHandCursor);
    // Editing is switched on before the field is filled, so the draft is already in that state
    // when openField() refreshes. The empty argument opens the field with the present text and
    // nothing typed.
    connect(_edit, &QPushButton::clicked, this, [this] {
        _draft.startEditing();
        openField(QString());
    });
    row->addWidget(_edit);
    const QColor navy(theme::AppColors::brand);
    _camera = entryIconButton(QStringLiteral("gameday_draft_camera"), entryText("entryCamera"),
                              QStringLiteral("photo_camera"), navy, buttons);
    // The overlay does no picking or recording itself. These three signals are answered by
    // GameDayUnitEntries, which owns the coroutines for them.
    connect(_camera, &QToolButton::clicked, this, &GameDayEntryOverlay::cameraRequested);
    row->addWidget(_camera);
    _gallery = entryIconButton(QStringLiteral("gameday_draft_gallery"), entryText("entryGallery"),
                               QStringLiteral("photo_library"), navy, buttons);
    connect(_gallery, &QToolButton::clicked, this, &GameDayEntryOverlay::galleryRequested);
    row->addWidget(_gallery);
    _record = entryIconButton(QStringLiteral("gameday_draft_audio"), entryText("entryRecordAudio"),
                              QStringLiteral("mic_none"), navy, buttons);
    connect(_record, &QToolButton::clicked, this, &GameDayEntryOverlay::audioRequested);
    row->addWidget(_record);
    row->addStretch(1);
    column->addWidget(buttons);

    // The countdown commits the entry by itself; it says so in words, with the way to stop it.
    _countdown = new QWidget(body);
    auto *countdownRow =
        widgets::styleBox<QHBoxLayout>(_countdown, QStringLiteral("gameday_draft_countdown"), {12, 6, 6, 6}, 8);
    _countdownText = new QLabel(_countdown);
    _countdownText->setObjectName(QStringLiteral("gameday_draft_countdown_text"));
    _countdownText->setWordWrap(true);
    countdownRow->addWidget(_countdownText, 1);
    _countdownStop = new QPushButton(entryText("entryCountdownStop"), _countdown);
    _countdownStop->setObjectName(QStringLiteral("gameday_draft_countdown_stop"));
    _countdownStop->setAccessibleName(entryText("entryCountdownStop"));
    _countdownStop->setMinimumHeight(40);
    _countdownStop->setCursor(Qt::PointingHandCursor);
    connect(_countdownStop, &QPushButton::clicked, this, [this] { _draft.stopCountdown(); });
    countdownRow->addWidget(_countdownStop);
    column->addWidget(_countdown);

    // Cancel gives the entry up before it is stored; a tap on a unit by mistake leaves no entry.
    auto *actions = new QWidget(body);
    auto *actionRow = widgets::newLayout<QHBoxLayout>(actions, {0, 0, 0, 0}, 8);
    _cancel = new QPushButton(entryText("entryCancel"), actions);
    _cancel->setObjectName(QStringLiteral("gameday_draft_cancel"));
    _cancel->setAccessibleName(entryText("entryCancel"));
    _cancel->setAccessibleDescription(entryText("entryCancelNote"));
    _cancel->setToolTip(entryText("entryCancelNote"));
    _cancel->setMinimumHeight(46);
    _cancel->setCursor(Qt::PointingHandCursor);
    connect(_cancel, &QPushButton::clicked, this, [this] { _draft.discard(); });
    actionRow->addWidget(_cancel, 1);
    _save = widgets::AppPopup::makePrimaryButton(entryText("entrySave"), std::nullopt, actions);
    _save->setObjectName(QStringLiteral("gameday_draft_save"));
    _save->setAccessibleName(entryText("entrySave"));
    _save->setMinimumHeight(46);
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_draft.finish(), QStringLiteral("GameDay"), QStringLiteral("entry save")); });
    actionRow->addWidget(_save, 2);
    column->addWidget(actions);

    // Connected only now, when every widget refresh() uses exists; filling the field below may
    // already make the draft report a change.
    connect(&_draft, &UnitEntryDraft::changed, this, &GameDayEntryOverlay::refresh);
    if (_draft.editing()) {
        // A text kept from an overlay that closed before it was stored.
        _field->setPlainText(_draft.text());
    }
    refresh();
}

// Opens the field with the draft's text, a separating space where needed, and the typed character.
// "Goal" with "a" becomes "Goal a", and "Goal" with nothing becomes "Goal ". With a typed space no
// second one is added, and an empty text or one ending in a space gets none either.
void GameDayEntryOverlay::openField(const QString &typed) {
    // Written on after the log line, never before it.
    QString text = _draft.text();
    if (!text.isEmpty() && !text.back().isSpace() && !(typed.size() == 1 && typed.front().isSpace())) {
        text += QLatin1Char(' ');
    }
    _field->setPlainText(text + typed);
    // setPlainText() leaves the cursor at the start, so without this the next key would be written
    // before the log line.
    _field->moveCursor(QTextCursor::End);
    refresh();
    // Comes after refresh(), which makes the field visible.
    _field->setFocus();
}

// Sees the keys that the focused child left unhandled. Enter and Escape carry control characters,
// which isPrint() refuses, so they go on to the base class along with Ctrl, Alt and Meta
// shortcuts. Shift is let through for capitals.
void GameDayEntryOverlay::keyPressEvent(QKeyEvent *event) {
    // Typing with the text not yet open goes into the entry, after its log line.
    const QString typed = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && typed.size() == 1 && typed.front().isPrint() && !_draft.showsField() && !_draft.saving() &&
        !_draft.closing()) {
        // The draft is not told to start editing here; it learns of the text through the field's
        // textChanged connection.
        openField(typed);
        event->accept();
        return;
    }
    widgets::DialogOverlay::keyPressEvent(event);
}

// Brings every widget in line with the draft and runs on each of its change signals. The field's
// content is left alone on purpose: rewriting it while the member types would reset the cursor and
// the undo history.
void GameDayEntryOverlay::refresh() {
    const bool editing = _draft.showsField();
    const bool saving = _draft.saving();
    _message->setVisible(!editing);
    // A text of nothing but blanks would show an empty line, so the message the draft was built
    // with stands in for it.
    _message->setText(_draft.text().trimmed().isEmpty() ? _draft.draft().message : _draft.text());
    _fieldLabel->setVisible(editing);
    _field->setVisible(editing);
    const bool hasPhoto = _draft.photo().has_value();
    _photo->setVisible(hasPhoto);
    if (hasPhoto) {
        // The preview spans the dialog less 48 pixels, but at least 120, which also covers a
        // dialog that has no real width yet: a width of 400 gives 352, one of 100 gives 120. The
        // height of 100 matches the label's fixed height.
        const int width = std::max(120, dialog()->width() - 48);
        _photo->setPixmap(roundedPreview(_draft.photoBytes(), 100, width));
    }
    _audio->setVisible(!_draft.audioPath().isEmpty());
    for (QWidget *button :
         {static_cast<QWidget *>(_edit), static_cast<QWidget *>(_camera), static_cast<QWidget *>(_gallery),
          static_cast<QWidget *>(_record), static_cast<QWidget *>(_save)}) {
        button->setEnabled(!saving);
    }
    // Stricter than the buttons above: once the entry is committed or the overlay is closing,
    // there is nothing left that cancelling could give up.
    _cancel->setEnabled(!saving && !_draft.closing() && !_draft.committed());
    _edit->setVisible(!editing);
    const int secondsLeft = _draft.secondsLeft();
    // Zero seconds means no countdown is running, and the words and the stop button disappear
    // together.
    _countdown->setVisible(secondsLeft > 0);
    if (secondsLeft > 0) {
        const QString countdown = entryText("entryCountdown").arg(secondsLeft);
        _countdownText->setText(countdown);
        _countdownText->setAccessibleName(countdown);
    }
    // Last, because showing and hiding widgets above changes the room the body needs.
    layoutSurface();
}

// --- The recorder sheet --------------------------------------------------------------------------

GameDayAudioSheetBody::GameDayAudioSheetBody(EntryAudioRecorder &recorder, widgets::SheetOverlay *sheet,
                                             EntryAudioRecorder::OnRecorded onRecorded)
    : _recorder(recorder), _sheet(sheet), _onRecorded(std::move(onRecorded)) {
    // The sheet body is a view of the recorder: buttons call the recorder, and its changed signal
    // leads back to refresh(). The recorder is held by reference and must outlive this widget;
    // recordAudio() releases it after the sheet has closed.
    setObjectName(QStringLiteral("gameday_audio_sheet"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 14);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("gameday_audio_panel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto *panelColumn = widgets::newLayout<QVBoxLayout>(_panel, {16, 16, 16, 16});
    _elapsed = new QLabel(_panel);
    _elapsed->setObjectName(QStringLiteral("gameday_audio_elapsed"));
    _elapsed->setAlignment(Qt::AlignCenter);
    _elapsed->setAccessibleName(entryText("entryAudioElapsed"));
    panelColumn->addWidget(_elapsed);
    _status = new QLabel(_panel);
    _status->setObjectName(QStringLiteral("gameday_audio_status"));
    _status->setAlignment(Qt::AlignCenter);
    panelColumn->addWidget(_status);
    column->addWidget(_panel);

    auto *buttons = new QWidget(this);
    auto *row = widgets::newLayout<QHBoxLayout>(buttons, {0, 0, 0, 0}, 16);
    row->addStretch(1);
    const QColor navy(theme::AppColors::brand);
    const QColor red(theme::AppColors::danger);
    _start = entryIconButton(QStringLiteral("gameday_audio_start"), entryText("entryAudioStart"),
                             QStringLiteral("play_arrow"), navy, buttons);
    connect(_start, &QToolButton::clicked, this, &GameDayAudioSheetBody::pressStart);
    _pause = entryIconButton(QStringLiteral("gameday_audio_pause"), entryText("entryAudioPause"),
                             QStringLiteral("pause"), navy, buttons);
    connect(_pause, &QToolButton::clicked, this, [this] { _recorder.pause(); });
    _stop = entryIconButton(QStringLiteral("gameday_audio_stop"), entryText("entryAudioStop"), QStringLiteral("stop"),
                            red, buttons);
    connect(_stop, &QToolButton::clicked, this, [this] { _recorder.stop(); });
    _delete = entryIconButton(QStringLiteral("gameday_audio_delete"), entryText("entryAudioDelete"),
                              QStringLiteral("delete_outline"), red, buttons);
    connect(_delete, &QToolButton::clicked, this, [this] { _recorder.remove(); });
    for (QToolButton *button : {_start, _pause, _stop, _delete}) {
        button->setFixedSize(52, 52);
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addWidget(buttons);

    auto *actions = new QWidget(this);
    auto *actionRow = widgets::newLayout<QHBoxLayout>(actions, {0, 0, 0, 0});
    _cancel = new QPushButton(entryText("entryAudioCancel"), actions);
    _cancel->setObjectName(QStringLiteral("gameday_audio_cancel"));
    _cancel->setMinimumHeight(46);
    // The recorder is cancelled before the sheet closes, since closing resumes recordAudio(),
    // which goes on to clean the recorder up.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        _recorder.cancel();
        if (_sheet) {
            _sheet->closeWith(QVariant());
        }
    });
    actionRow->addWidget(_cancel, 1);
    _save = new widgets::AppSheetPrimaryButton(entryText("entrySave"), {}, false, std::nullopt, actions);
    _save->setObjectName(QStringLiteral("gameday_audio_save"));
    _save->setAccessibleName(entryText("entrySave"));
    _save->setOnPressed([this] { _recorder.handOver(_onRecorded); });
    // The outcome of handOver() arrives here and not in the press handler. The sheet closes only
    // after a successful hand-over; after a failed one it stays open with the error shown.
    connect(&_recorder, &EntryAudioRecorder::handOverDone, this, [this](bool handed) {
        if (!handed) {
            widgets::CustomSnackBar::showError(this, entryText("entryAudioHandOverFailed"));
        } else if (_sheet) {
            _sheet->closeWith(QVariant(true));
        }
    });
    actionRow->addWidget(_save, 1);
    column->addWidget(actions);

    connect(&_recorder, &EntryAudioRecorder::changed, this, &GameDayAudioSheetBody::refresh);
    refresh();
}

// Every exception is caught here because Qt does not support exceptions passing out of a slot. A
// lack of an audio input gets its own message, so that handler has to stand before the general
// one.
void GameDayAudioSheetBody::pressStart() {
    try {
        _recorder.start();
    } catch (const AudioInputMissing &) {
        // The desktop's counterpart of a missing external recorder: say what is missing.
        widgets::CustomSnackBar::showError(this, entryText("entryAudioNoMicrophone"));
    } catch (...) {
        widgets::CustomSnackBar::showError(this, entryText("entryAudioStartFailed"));
    }
}

// Recording and paused both count as live: the recording is still open, so it can be stopped and
// the panel keeps its live style. Start is locked only while recording, which means start() is
// also called from the paused and complete states.
void GameDayAudioSheetBody::refresh() {
    using Status = EntryAudioRecorder::Status;
    const Status status = _recorder.status();
    const bool live = status == Status::recording || status == Status::paused;
    _elapsed->setText(EntryAudioRecorder::elapsedText(_recorder.elapsedMs()));
    // Set as a property, so the app's style sheet can choose the look and no colours are needed
    // here.
    theme::AppTheme::setStyleProperty(_elapsed, "live", live);
    theme::AppTheme::setStyleProperty(_panel, "live", live);
    const char *statusKey = "entryAudioReady";
    switch (status) {
    case Status::recording:
        statusKey = "entryAudioRecording";
        break;
    case Status::paused:
        statusKey = "entryAudioPaused";
        break;
    case Status::complete:
        statusKey = "entryRecordingComplete";
        break;
    case Status::ready:
        break;
    }
    _status->setText(entryText(statusKey));
    _start->setEnabled(status != Status::recording);
    _pause->setEnabled(status == Status::recording);
    _stop->setEnabled(live);
    _delete->setEnabled(true);
    // Needs a recorded path and no save under way, which also prevents a second hand-over while
    // the first is running.
    _save->setEnabled(!_recorder.path().isEmpty() && !_recorder.saving());
    _save->setBusy(_recorder.saving());
}

// --- The unit tap --------------------------------------------------------------------------------

GameDayUnitEntries::GameDayUnitEntries(GameDayScreenState &state, GameEntryEnvironment &env, QWidget *host,
                                       std::function<void()> watchPendingTranscription)
    : QObject(host), _state(state), _env(env), _host(host),
      _watchPendingTranscription(std::move(watchPendingTranscription)) {}

GameDayUnitEntries::~GameDayUnitEntries() {
    closeWithScreen();
}

// Called by the screen or by the destructor; the flag makes a second call do nothing. The order
// matters: the guard is invalidated, unsaved text is copied out, the draft and the recorder are
// wound up, and only then are the overlays deleted and the text kept.
void GameDayUnitEntries::closeWithScreen() {
    if (_closed) {
        return;
    }
    _closed = true;
    // The overlays' completions resume the coroutines below; none of them may reach the screen.
    _guard.invalidate();
    std::optional<GameLog> unsaved;
    QString typed;
    if (UnitEntryDraft *draft = _draft) {
        draft->cancelTimer();
        typed = draft->text().trimmed();
        // A commit under way carries the text itself.
        if (!draft->committed() && !draft->saving() && draft->editing() && !typed.isEmpty() &&
            typed != draft->draft().message) {
            // Copied before discardUncommitted() below, as the ids are needed after the draft has
            // been wound up.
            unsaved = draft->draft();
        }
        draft->discardUncommitted();
    }
    if (EntryAudioRecorder *recorder = _recorder) {
        recorder->cleanup();
    }
    // The sheet goes before the overlay it was opened from. Both are deleted directly instead of
    // being closed, and a waiting coroutine that resumes finds its token dead and returns.
    delete _recorderSheet.data();
    delete _overlay.data();
    if (unsaved) {
        // Stored under member, game and unit, the same three values showDraftOverlay() looks it up
        // by on the next tap of that unit.
        _env.keepUnsavedText(unsaved->memberId.value_or(QString()), unsaved->gameId,
                             unsaved->unitId.value_or(QString()), typed);
        // The notice goes on the window, because the host is leaving with the screen. A host that
        // is its own window has no such place, so the text is kept without a notice.
        if (_host && _host->window() != _host) {
            widgets::CustomSnackBar::showInfo(_host->window(), entryText("entryKeptAsDraft"));
        }
    }
}

void GameDayUnitEntries::showError(const QString &message) {
    if (_host) {
        widgets::CustomSnackBar::showError(_host, message);
    }
}

// Builds the draft for a tap and stores nothing yet. Without the right to log it shows its own
// dialog and returns empty; a blank member or an exception also returns empty, after the general
// creation error.
std::optional<GameLog> GameDayUnitEntries::logUnitEntry(const GameUnit &unit) {
    if (!_state.rights().canLogEvents) {
        if (_host) {
            widgets::UnauthorizedDialog::show(_host, entryText("entryNoPermission"));
        }
        return std::nullopt;
    }
    // Has to be taken back on every path. The catch-all below swallows exceptions, so the reset
    // after it is reached even when building fails.
    _state.setDialogOpen(true);
    std::optional<GameLog> draft;
    try {
        // Read before the member is resolved, so the time that lookup takes does not shift the
        // entry's time.
        const Timestamp tap = _env.clock().now().toUtc();
        const std::optional<QString> member = _state.resolveMemberId();
        if (member && !member->trimmed().isEmpty()) {
            draft = UnitEntryDraft::buildDraft(_state.current(), unit.unitId, member->trimmed(), tap,
                                               _state.game().gameTimeSecondsNow());
        }
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Entry draft failed: ") + errorText(std::current_exception()));
        draft.reset();
    }
    _state.setDialogOpen(false);
    if (!draft) {
        showError(entryText("entryCreationFailed"));
    }
    return draft;
}

// While an overlay is open further taps are ignored, so a double tap makes one entry.
void GameDayUnitEntries::tapUnit(const GameUnit &unit) {
    if (_overlay) {
        return;
    }
    if (std::optional<GameLog> draft = logUnitEntry(unit)) {
        fireAndForget(showDraftOverlay(*draft, unit), QStringLiteral("GameDay"), QStringLiteral("entry overlay"));
    }
}

// Runs for the whole life of one overlay. Both parameters are taken by value, because the caller's
// objects may be gone once the coroutine has suspended.
QCoro::Task<void> GameDayUnitEntries::showDraftOverlay(GameLog draft, GameUnit unit) {
    if (!_host || _closed) {
        co_return;
    }
    const LifetimeGuard::Token alive = _guard.token();
    UnitEntryDraft::Hooks hooks;
    // The hooks hold weak pointers, since work started by the draft can finish after the screen is
    // gone. isOnline then answers false and the reload is skipped.
    QPointer<GameDayScreenState> state(&_state);
    hooks.isOnline = [state] { return state && state->isOnline(); };
    hooks.reloadProtocol = [state] {
        if (state) {
            emit state->game().protocolReloadRequested();
        }
    };
    QPointer<GameDayUnitEntries> self(this);
    hooks.audioReady = [self](int seconds, QString message, QString logId, bool offline, QString path) {
        if (self) {
            self->startAudioUpload(seconds, message, logId, offline, path);
        }
    };
    auto *entry = new UnitEntryDraft(_env, draft, _state.current(), _state.entryPopupSeconds(), hooks, this);
    _draft = entry;
    if (std::optional<QString> kept =
            _env.takeUnsavedText(draft.memberId.value_or(QString()), draft.gameId, draft.unitId.value_or(QString()))) {
        // The text of an entry that its screen took away before it was stored: written on, no countdown.
        entry->setText(*kept);
        // Must precede the overlay, whose constructor fills the field only if the draft is already
        // editing.
        entry->startEditing();
    }
    // A unit without its details is shown by its id.
    const QString unitName = unit.unit ? unit.unit->name : unit.unitId;
    auto *overlay = new GameDayEntryOverlay(_host, *entry, unitName);
    _overlay = overlay;
    connect(overlay, &GameDayEntryOverlay::cameraRequested, this,
            [this] { fireAndForget(choosePhoto(true), QStringLiteral("GameDay"), QStringLiteral("entry camera")); });
    connect(overlay, &GameDayEntryOverlay::galleryRequested, this,
            [this] { fireAndForget(choosePhoto(false), QStringLiteral("GameDay"), QStringLiteral("entry gallery")); });
    connect(overlay, &GameDayEntryOverlay::audioRequested, this,
            [this] { fireAndForget(recordAudio(), QStringLiteral("GameDay"), QStringLiteral("entry recorder")); });
    QPointer<GameDayEntryOverlay> shown(overlay);
    connect(entry, &UnitEntryDraft::closeRequested, overlay, [shown] {
        if (shown) {
            if (QWidget *focused = shown->focusWidget()) {
                focused->clearFocus();
            }
            shown->closeWith(QVariant(true));
        }
    });
    connect(entry, &UnitEntryDraft::failed, this, [this](UnitEntryDraft::Failure failure, QString detail) {
        showError(failure == UnitEntryDraft::Failure::upload ? entryText("entryUploadError") + detail
                                                             : entryText("entryCreationFailed"));
    });
    auto completion = overlay->completion();
    overlay->open();
    // The countdown starts only after the overlay is open, so no time runs off before the member
    // can see it.
    entry->resumeCountdown();
    co_await widgets::awaitOverlay(completion);
    // Checked before anything else after the wait: with a dead token, this object may no longer
    // exist.
    if (!alive) {
        co_return;
    }
    // An overlay closed without a commit, by whatever way, counts as giving the entry up.
    entry->discardUncommitted();
    entry->deleteLater();
}

// Lets the member pick or take a photo with the countdown stopped, so the entry is not committed
// meanwhile. The draft is held weakly because it can be deleted during the wait.
QCoro::Task<void> GameDayUnitEntries::choosePhoto(bool camera) {
    QPointer<UnitEntryDraft> draft(_draft);
    if (!draft || draft->saving()) {
        co_return;
    }
    draft->cancelTimer();
    const LifetimeGuard::Token alive = _guard.token();
    try {
        auto picking = _env.pickImage(camera, QPointer<QWidget>(_host));
        const std::optional<PickedFile> picked = co_await picking;
        // The overlay may have closed while the picker was open; the picked photo then belongs to
        // no entry and is dropped.
        if (!alive || !draft || !_overlay) {
            co_return;
        }
        if (picked) {
            QByteArray bytes = picked->bytes.value_or(QByteArray());
            // A picker may deliver just a path. If that file cannot be read, the photo is still
            // set, with empty bytes, and the preview stays blank.
            if (bytes.isEmpty()) {
                QFile file(picked->path);
                if (file.open(QIODevice::ReadOnly)) {
                    bytes = file.readAll();
                }
            }
            draft->setPhoto(*picked, bytes);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive) {
            co_return;
        }
        showError(entryText("entryImageSelectionError") + errorText(error));
    }
    // Reached after a photo, after a picker closed without one, and after an error, so the
    // countdown does not stay stopped.
    if (draft && _overlay) {
        draft->resumeCountdown();
    }
}

// Opens the recorder sheet over the entry and waits for it to close. An existing sheet blocks a
// second one, so two recorders never compete for the same draft.
QCoro::Task<void> GameDayUnitEntries::recordAudio() {
    QPointer<UnitEntryDraft> draft(_draft);
    if (!draft || draft->saving() || !_host || _recorderSheet || _closed) {
        co_return;
    }
    draft->cancelTimer();
    _state.setDialogOpen(true);
    appLog(QStringLiteral("[AUDIO RECORDER] Opening dialog for log: ") + draft->draft().id);
    const LifetimeGuard::Token alive = _guard.token();
    auto *recorder = new EntryAudioRecorder(_env, _state.current().organizationId, this);
    _recorder = recorder;
    // Passed to the recorder's handOver() when the member saves; it puts path and length into the
    // draft, or does nothing if the draft has gone.
    EntryAudioRecorder::OnRecorded onRecorded = [draft](QString path, int seconds) -> QCoro::Task<void> {
        if (draft) {
            draft->setRecording(path, seconds);
        }
        co_return;
    };
    std::shared_ptr<Completion<QVariant>> completion;
    try {
        widgets::FormSheetOptions options;
        options.isDismissible = false;
        widgets::SheetOverlay *sheet = widgets::AppFormSheet::open(
            _host,
            [recorder, onRecorded](widgets::SheetOverlay *sheet) {
                return new GameDayAudioSheetBody(*recorder, sheet, onRecorded);
            },
            QStringLiteral("mic_none"), entryText("entryRecordAudio"), options);
        _recorderSheet = sheet;
        // Keeps the completion alive in the coroutine even after the sheet itself is deleted. It
        // stays null if opening threw, and then the wait is skipped but the clean-up below still
        // runs.
        completion = sheet->completion();
    } catch (...) {
        appLog(QStringLiteral("[AUDIO RECORDER] Dialog error: ") + errorText(std::current_exception()));
        showError(entryText("entryAudioOpenFailed"));
    }
    if (completion) {
        co_await widgets::awaitOverlay(completion);
    }
    if (!alive) {
        co_return;
    }
    _state.setDialogOpen(false);
    recorder->cleanup();
    // Deferred deletion, as this can run from within the recorder's own signal: a finished
    // hand-over closes the sheet, which resumes this coroutine.
    recorder->deleteLater();
    if (draft && _overlay) {
        draft->resumeCountdown();
    }
}

// Starts the upload of a recording and returns at once. The upload is independent of overlay and
// screen: state and host are held weakly, so after they are gone it carries on without counting
// tasks or showing messages.
void GameDayUnitEntries::startAudioUpload(int seconds, QString message, QString logId, bool offline, QString path) {
    QPointer<GameDayScreenState> state(&_state);
    QPointer<QWidget> host(_host);
    EntryAudioUploadHooks hooks;
    hooks.incrementBgTasks = [state] {
        if (state) {
            state->incrementBgTasks();
        }
    };
    hooks.decrementBgTasks = [state] {
        if (state) {
            state->decrementBgTasks();
        }
    };
    hooks.isOnline = [state] { return state && state->isOnline(); };
    // Copied into the hooks, so the upload does not need this object to call it.
    hooks.watchPendingTranscription = _watchPendingTranscription;
    hooks.reloadProtocol = [state] {
        if (state) {
            emit state->game().protocolReloadRequested();
        }
    };
    hooks.info = [host](const char *key) {
        if (host) {
            widgets::CustomSnackBar::showInfo(host, entryText(key));
        }
    };
    hooks.error = [host](const char *key) {
        if (host) {
            widgets::CustomSnackBar::showError(host, entryText(key));
        }
    };
    // A copy, so the ids come from the game as it was when the upload began.
    const Game game = _state.current();
    fireAndForget(uploadEntryAudio(_env, game.id, game.organizationId, seconds, message, logId, offline, path, hooks),
                  QStringLiteral("AudioRecorder"), QStringLiteral("audio upload"));
}

} // namespace quorvel
