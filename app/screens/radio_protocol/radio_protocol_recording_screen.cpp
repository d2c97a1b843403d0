/*
 * Shows one recording from start to stop and redraws itself from its state object. User actions go
 * to the state as coroutines, the state emits changed, and rebuild() reads the recorder, backend
 * session, progress and entries again. The status card is built anew each time, while controls and
 * entries are compared by a text key and replaced only on a difference. The dialogs must outlive
 * the state, which holds a reference to them.
 */
#include "screens/radio_protocol/radio_protocol_recording_screen.h"

#include "screens/radio_protocol/radio_protocol_dialogs.h"
#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_presentation.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/icon_label.h"
#include "widgets/list_screen_kit.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace rpui = radio_protocol_ui;

namespace {

// The level meter: three fixed zones (too quiet, good, too loud) under a white veil drawn from
// the right down to the current level, and the peak as a black line.
class RadioLevelBar : public QWidget {
public:
    // Holds a snapshot: the values never change, and a new level arrives with a new bar when the
    // status card is rebuilt.
    RadioLevelBar(double level, double peak, bool active, QWidget *parent)
        : QWidget(parent), _level(level), _peak(peak), _active(active) {
        setFixedHeight(54);
        setMinimumWidth(120);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // 48 high with 3 free above and below in the fixed height of 54, so the peak line, drawn
        // over the full height, sticks out on both sides.
        const QRectF bar(0, 3, width(), 48);
        const double w = bar.width();
        // The zones end at 0.40 and 0.87 of the width, where normalizedLevel places the verdict's
        // limits of -36 and -8 dB (24/60 and about 52/60). Changing a limit in levelVerdict means
        // changing these shares too.
        painter.fillRect(QRectF(bar.left(), bar.top(), w * 0.40, bar.height()),
                         QColor(theme::AppColors::statusUnknown));
        painter.fillRect(QRectF(bar.left() + w * 0.40, bar.top(), w * 0.47, bar.height()),
                         QColor(theme::AppColors::success));
        painter.fillRect(QRectF(bar.left() + w * 0.87, bar.top(), w * 0.13, bar.height()),
                         QColor(theme::AppColors::warningStrong));
        const double level = _active ? rpui::normalizedLevel(_level) : 0.0;
        // The veil covers what the level has not reached: at -30 dB the level is 0.5, so on a
        // width of 300 the right 150 are veiled. An inactive meter has level 0 and is veiled
        // completely.
        const double veil = w * (1.0 - level);
        // Drawn after the zones, so they shine through faintly; the more opaque veil of an
        // inactive meter dims them further.
        painter.fillRect(QRectF(bar.right() - veil, bar.top(), veil, bar.height()),
                         theme::withOpacity(QColor(theme::AppColors::surface), (_active ? 215 : 235) / 255.0));
        // Painted after the veil, otherwise a peak to the right of the current level would be
        // dimmed.
        if (_active) {
            painter.fillRect(QRectF(rpui::peakMarkerLeft(_peak, w), 0, 3, 54), Qt::black);
        }
    }

private:
    double _level;
    double _peak;
    bool _active;
};

QWidget *rpLevelMeter(const RadioProtocolRecordingState &state) {
    // A paused recording counts as inactive: the value becomes a dash and the verdict says so,
    // whatever amplitude the recorder still holds.
    const bool active = state.recording && !state.paused;
    const QString verdict = rpui::levelVerdict(state.amplitude, active);
    const QString value = rpui::levelValueText(state.amplitude, active);
    QFrame *panel = rpCard(rpPanel());
    panel->setObjectName(QStringLiteral("radio_card"));
    panel->setAccessibleName(rpText("radioLogAudioLevel") + QStringLiteral(": ") + verdict);
    // The name already carries the verdict, so the description adds the dB figure while there is
    // one.
    panel->setAccessibleDescription(active ? value : verdict);
    auto *column = widgets::newLayout<QVBoxLayout>(panel, {12, 10, 12, 10});
    auto *top = new QHBoxLayout;
    top->addWidget(widgets::iconLabel(QStringLiteral("equalizer"), QColor(theme::AppColors::textSecondary), 20, panel));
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

// Goes back from the colour of a PipelineStatus to the name used in the sheet. It must use the
// same palette entries as pipelineStatus; a colour it does not know becomes blueGrey.
QString rpPipelineTone(const QColor &colour) {
    if (colour == QColor(theme::AppColors::dangerStrong)) {
        return QStringLiteral("red");
    }
    if (colour == QColor(theme::AppColors::accentIndigo)) {
        return QStringLiteral("indigo");
    }
    return colour == QColor(theme::AppColors::successMark) ? QStringLiteral("green") : QStringLiteral("blueGrey");
}

// Without a default branch, a compiler can warn when a new symbol is not handled. The timer case
// leaves the switch and shares the final return.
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
        break;
    }
    return QStringLiteral("timer");
}

} // namespace

RadioProtocolRecordingScreen::RadioProtocolRecordingScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                           Arguments arguments, QWidget *parent)
    : QWidget(parent), _dialogs(std::make_unique<RadioProtocolDialogs>(this)) {
    setObjectName(QStringLiteral("radio_protocol_recording"));
    // Takes the dialogs by reference, so they are created in the initialiser list before it. The
    // arguments are moved away here, which is why the title below is asked of the state.
    _state = new RadioProtocolRecordingScreenState(std::move(context), std::move(arguments), *_dialogs, this);
    _startScheduled = _state->startsOnShow();
    // Sets _body, which rebuild() needs for its first run.
    _frame = rpFrame(this, _state->title(), {}, _body);
    connect(_state, &RadioProtocolRecordingScreenState::changed, this, &RadioProtocolRecordingScreen::rebuild);
    // Draws the first picture directly, without waiting for a changed signal.
    rebuild();
}

// The state is a child of this widget and would otherwise be deleted by the base class destructor,
// which runs after the member _dialogs is gone.
RadioProtocolRecordingScreen::~RadioProtocolRecordingScreen() {
    // The state's coroutines end before the dialogs they may be waiting on.
    delete _state;
    _state = nullptr;
}

void RadioProtocolRecordingScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_startScheduled) {
        // Cleared before the start, so showing the screen again, for example after it was hidden,
        // does not start a second recording.
        _startScheduled = false;
        fireAndForget(_state->start(), kRadioScreensTag, QStringLiteral("start"));
    }
}

void RadioProtocolRecordingScreen::rebuild() {
    const RadioProtocolRecordingState &recorder = _state->recorder();
    // The cast relies on rpFrame returning a BaseListScreen; a different frame there would break
    // it without a compile error.
    auto *frame = static_cast<widgets::BaseListScreen *>(_frame);
    // Until a session exists, the title given to rpFrame stays.
    if (recorder.session) {
        frame->headerBar()->setTitle(recorder.session->title);
    }
    // Runs once, in the call from the constructor. The three hosts then stay in place and only
    // their contents change, so a part can be replaced without moving the others.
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
        // Takes up the spare height at the bottom, so the parts stay together at the top.
        _body->addStretch(1);
    }
    // The status card follows every state; controls and entries are replaced only when they
    // change, so that the keyboard focus stays on them while the level moves.
    rpClear(_statusHost->layout());
    const bool recording = recorder.recording;
    // The ground follows the recording flag alone, so a paused recording keeps the light red and
    // differs by its icon and text.
    QFrame *status = rpCard(recording ? rpLightRed() : QColor(Qt::white));
    auto *column = widgets::newLayout<QVBoxLayout>(status, {16, 16, 16, 16}, 10);
    column->addWidget(widgets::iconLabel(recorder.paused ? QStringLiteral("pause") : QStringLiteral("mic"),
                                         recording ? rpRed() : rpBlueGrey(), 56, status),
                      0, Qt::AlignHCenter);
    QLabel *elapsed =
        rpLabel(rpui::formatElapsed(std::chrono::duration_cast<std::chrono::microseconds>(recorder.elapsed)), "elapsed",
                status);
    elapsed->setObjectName(QStringLiteral("radio_recording_elapsed"));
    elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(elapsed);
    // Paused is asked first because the recording flag may be set at the same time, as
    // fillControls() also assumes.
    const QString stateText = recorder.paused ? rpText("radioLogRecordingPaused")
                              : recording     ? rpText("radioLogRecordingActive")
                                              : rpText("radioLogRecordingStopped");
    QLabel *stateLabel = rpLabel(stateText, "state", status);
    stateLabel->setObjectName(QStringLiteral("radio_recording_state"));
    stateLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(stateLabel);
    column->addWidget(rpLevelMeter(recorder));

    const rpui::PipelineStatus pipeline = rpui::pipelineStatus(recorder, _state->backendSession(), _state->progress());
    auto *box = new QFrame(status);
    box->setObjectName(QStringLiteral("radio_pipeline"));
    // The status's colour is one of four: the sheet tints the box and its text by its name.
    const QString tone = rpPipelineTone(pipeline.color);
    // Set while the box is new. Qt does not restyle a shown widget when a property used by the
    // sheet changes, but a fresh box on each rebuild needs no such step.
    box->setProperty("radioPipeline", tone);
    box->setAccessibleName(pipeline.text);
    auto *boxColumn = new QVBoxLayout(box);
    auto *boxRow = new QHBoxLayout;
    boxRow->addWidget(widgets::iconLabel(rpStatusIcon(pipeline.symbol), pipeline.color, 20, box));
    QLabel *pipelineText = rpLabel(pipeline.text, "pipeline", box);
    // The text is a widget of its own to the sheet, so it carries the property too.
    pipelineText->setProperty("radioPipeline", tone);
    pipelineText->setObjectName(QStringLiteral("radio_pipeline_text"));
    boxRow->addWidget(pipelineText, 1);
    boxColumn->addLayout(boxRow);
    if (pipeline.offersRetry) {
        QPushButton *retry = rpButton(rpText("radioLogRestartAnalysis"), QStringLiteral("refresh"),
                                      QStringLiteral("radio_recording_retry"), false, rpRed(), box);
        // Keeps a second click from starting another retry while one runs.
        retry->setEnabled(!_state->retrying());
        // The changed signal may replace this button while its click is still being handled;
        // rpClear defers the deletion, so the button lives until the handler has returned.
        connect(retry, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->retryFinalization(), kRadioScreensTag, QStringLiteral("retry")); });
        boxColumn->addWidget(retry);
    }
    column->addWidget(box);
    if (recorder.error) {
        // Shows a fixed text from the catalogue, not the content of the error.
        QLabel *note = rpLabel(rpText("radioLogUploadNote"), "uploadNote", status);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
    }
    _statusHost->layout()->addWidget(status);

    // One digit for each flag: not starting, recording and paused gives "011". These are the
    // values fillControls() depends on; another one used there must join the key, or the old
    // buttons would stay.
    const QString controlsKey = QStringLiteral("%1%2%3").arg(_state->starting()).arg(recording).arg(recorder.paused);
    if (controlsKey != _controlsKey) {
        _controlsKey = controlsKey;
        rpClear(_controlsHost->layout());
        fillControls();
    }
    QStringList entriesKey;
    for (const RadioProtocolEntry &entry : _state->entries()) {
        // One line for each entry, in list order, so a new, removed, reordered or corrected entry
        // changes the joined text. The id alone would miss a text that is revised later.
        entriesKey << entry.id + QLatin1Char('|') + entry.displaySpeaker() + QLatin1Char('|') + entry.displayText() +
                          QLatin1Char('|') + entry.analysisState + QString::number(entry.needsReview);
    }
    const QString joinedEntries = entriesKey.join(QLatin1Char('\n'));
    // With no entries the joined text is empty and equals an unset key, so the flag makes sure
    // that the first run still draws the hint.
    if (!_entriesShown || joinedEntries != _entriesKey) {
        _entriesShown = true;
        _entriesKey = joinedEntries;
        rpClear(_entriesHost->layout());
        // A difference in one entry rebuilds the whole list, after the old cards have been taken
        // out.
        fillEntries();
    }
}

// Expects an empty host. Starting goes before recording, so the spinner stands in place of the
// buttons until the start is over. When neither holds, the host stays empty.
void RadioProtocolRecordingScreen::fillControls() {
    auto *host = static_cast<QVBoxLayout *>(_controlsHost->layout());
    const RadioProtocolRecordingState &recorder = _state->recorder();
    if (_state->starting()) {
        host->addWidget(rpSpinner(rpText("radioLogRecordingTitle")), 0, Qt::AlignCenter);
    } else if (recorder.recording) {
        auto *controls = new QHBoxLayout;
        // The buttons have no parent yet; adding their row to the host's layout below makes them
        // children of the host. Both variants call the same toggle and differ in text, icon and
        // object name.
        QPushButton *pause = recorder.paused ? rpButton(rpText("radioLogResume"), QStringLiteral("play_arrow"),
                                                        QStringLiteral("radio_recording_resume"), false)
                                             : rpButton(rpText("radioLogPause"), QStringLiteral("pause"),
                                                        QStringLiteral("radio_recording_pause"), false);
        connect(pause, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->togglePause(), kRadioScreensTag, QStringLiteral("pause or resume")); });
        QPushButton *stop = rpButton(rpText("radioLogStop"), QStringLiteral("stop"),
                                     QStringLiteral("radio_recording_stop"), true, rpRed());
        connect(stop, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->stop(), kRadioScreensTag, QStringLiteral("stop")); });
        controls->addWidget(pause, 1);
        controls->addWidget(stop, 1);
        host->addLayout(controls);
    }
}

void RadioProtocolRecordingScreen::fillEntries() {
    auto *host = static_cast<QVBoxLayout *>(_entriesHost->layout());
    if (_state->entries().isEmpty()) {
        host->addWidget(rpHint(QStringLiteral("chat_bubble_outline"), rpText("radioLogNoEntries")));
    }
    // Walks the list from its end, so the entry added last stands at the top.
    for (auto it = _state->entries().crbegin(); it != _state->entries().crend(); ++it) {
        QPushButton *card =
            rpEntryCard(*it, rpui::formatElapsed(std::chrono::milliseconds(it->startOffsetMs)), false, {}, nullptr);
        host->addWidget(card);
    }
}

} // namespace quorvel
