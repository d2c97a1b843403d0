/*
 * Shows one recorded log and rebuilds its whole body whenever the session state emits changed.
 * User actions go the other way: the buttons and entry cards start coroutines on the state, which
 * asks its questions through the dialogs owned here. The state's deleted signal is passed on and
 * followed by a request to close. The dialogs must exist before the state is created and must
 * outlive it.
 */
#include "screens/radio_protocol/radio_protocol_session_screen.h"

#include "screens/radio_protocol/radio_protocol_dialogs.h"
#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_presentation.h"
#include "screens/radio_protocol/radio_protocol_session_state.h"
#include "utils/fire_and_forget.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace rpui = radio_protocol_ui;

RadioProtocolSessionScreen::RadioProtocolSessionScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                       RadioProtocolSession session, std::optional<QString> memberId,
                                                       QWidget *parent)
    : QWidget(parent), _dialogs(std::make_unique<RadioProtocolDialogs>(this)) {
    setObjectName(QStringLiteral("radio_protocol_session"));
    // Taken before the session is moved into the state, as the frame still needs it below.
    const QString title = session.title;
    _state =
        new RadioProtocolSessionState(std::move(context), std::move(session), std::move(memberId), *_dialogs, this);
    _pdfButton =
        rpAction(QStringLiteral("picture_as_pdf"), rpText("radioLogExportPdf"), QStringLiteral("radio_session_pdf"));
    // With _state as the context object, Qt drops this connection when the state is deleted, so
    // the lambda cannot run with a dead state.
    connect(_pdfButton, &QToolButton::clicked, _state, [this] {
        fireAndForget(_state->exportPdf(QPointer<QWidget>(window())), kRadioScreensTag, QStringLiteral("pdf"));
    });
    QToolButton *remove =
        rpAction(QStringLiteral("delete"), rpText("radioLogDelete"), QStringLiteral("radio_session_delete"));
    connect(remove, &QToolButton::clicked, _state,
            [this] { fireAndForget(_state->deleteLog(), kRadioScreensTag, QStringLiteral("delete")); });
    // Sets _body, which rebuild fills, so it has to come before the first rebuild.
    rpFrame(this, title, {_pdfButton, remove}, _body);
    connect(_state, &RadioProtocolSessionState::changed, this, &RadioProtocolSessionScreen::rebuild);
    // Listeners hear of the deletion before they are asked to close the screen.
    connect(_state, &RadioProtocolSessionState::deleted, this, [this] {
        emit deleted();
        emit closeRequested();
    });
    rebuild();
}

// Left to Qt, the state would be deleted as a child in the QWidget destructor, after the _dialogs
// member is already gone. Deleting it here also takes it off the child list, so it is not deleted
// twice.
RadioProtocolSessionScreen::~RadioProtocolSessionScreen() {
    // The state's coroutines end before the dialogs they may be waiting on.
    delete _state;
    _state = nullptr;
}

void RadioProtocolSessionScreen::rebuild() {
    const RadioProtocolSession &opened = _state->openedSession();
    const RadioProtocolSession &current = _state->currentSession();
    // The button sits outside _body and survives the clearing, so it is updated on each rebuild,
    // including the one that returns early with the spinner.
    _pdfButton->setEnabled(_state->pdfEnabled());
    rpClear(_body);
    if (_state->loading()) {
        _body->addStretch(1);
        _body->addWidget(rpSpinner(opened.title), 0, Qt::AlignCenter);
        _body->addStretch(1);
        return;
    }
    QFrame *info = rpCard(Qt::white);
    auto *column = widgets::newLayout<QVBoxLayout>(info, {16, 14, 16, 14});
    QLabel *headline = rpLabel(rpui::analysisLabel(current), "analysis", info);
    headline->setObjectName(QStringLiteral("radio_session_headline"));
    column->addWidget(headline);
    column->addWidget(rpLabel(rpLocal(opened.startedAt, "dd.MM.yyyy HH:mm:ss"), "secondary", info));
    column->addWidget(rpLabel(rpText("radioLogAudioKept"), "small", info));
    if (current.analysisStatus == QLatin1String("finalizing")) {
        auto *bar = new QProgressBar(info);
        bar->setRange(0, 1000);
        // The fraction is scaled to thousandths and cut to a whole number: 0.4567 gives 456, and
        // 1.2 is first clamped to 1.0 and gives 1000.
        bar->setValue(int(std::clamp(current.finalizationProgress, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        const QString text = rpText("radioLogMatching").arg(rpui::percentOf(current.finalizationProgress));
        // The bar draws no text of its own, so the same sentence serves as its accessible name and
        // as the label below it.
        bar->setAccessibleName(text);
        column->addWidget(bar);
        column->addWidget(rpLabel(text, "indigoText", info));
    }
    // A missing error message falls back to a general text. The restart button exists just in this
    // status.
    if (current.analysisStatus == QLatin1String("failed_finalization")) {
        column->addWidget(rpLabel(current.finalizationError.value_or(rpText("radioLogAnalysisFailed")), "error", info));
        QPushButton *retry = rpButton(rpText("radioLogRestartAnalysis"), QStringLiteral("refresh"),
                                      QStringLiteral("radio_session_retry"), false, rpRed(), info);
        connect(retry, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->restartAnalysis(), kRadioScreensTag, QStringLiteral("retry")); });
        column->addWidget(retry);
    }
    _body->addWidget(info);
    if (_state->entries().isEmpty()) {
        _body->addWidget(rpHint(QStringLiteral("chat_bubble_outline"), rpText("radioLogNoEntries")));
    }
    // Walks the list backwards, so entries A, B, C appear as C, B, A with the last one on top.
    for (auto it = _state->entries().crbegin(); it != _state->entries().crend(); ++it) {
        // The click handler keeps its own copy, because a later load replaces the state's list
        // while the card may still be visible.
        const RadioProtocolEntry entry = *it;
        // Offsets count milliseconds from the start of the recording: a start shown as 14:05:10
        // and an offset of 65000 give 14:06:15.
        QPushButton *card = rpEntryCard(entry, rpLocal(current.startedAt.addMillis(entry.startOffsetMs), "HH:mm:ss"),
                                        true, QStringLiteral("edit"), nullptr);
        connect(card, &QPushButton::clicked, _state,
                [this, entry] { fireAndForget(_state->correct(entry), kRadioScreensTag, QStringLiteral("edit")); });
        _body->addWidget(card);
    }
    // Takes up the spare height so that the cards stay together at the top.
    _body->addStretch(1);
}

} // namespace quorvel
