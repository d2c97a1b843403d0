/*
 * Draws the voice enrolment page as a pure view of RadioProtocolVoiceProfilesState. The state's
 * changed signal leads to rebuild(), which empties the body and builds it anew from the state's
 * getters: the person selector, the recording card, the last error and the list of profiles. User
 * actions go the other way, as calls on the state whose coroutines run detached through
 * fireAndForget. What they change comes back through changed, so the page keeps no copy of the
 * recording's progress.
 */
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"

#include "screens/radio_protocol/radio_protocol_dialogs.h"
#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_presentation.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_state.h"
#include "utils/fire_and_forget.h"
#include "widgets/icon_label.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace rpui = radio_protocol_ui;

// The dialogs are created in the initialiser list because the state is handed a reference to them
// and starts its first load in its own constructor.
RadioProtocolVoiceProfilesScreen::RadioProtocolVoiceProfilesScreen(std::shared_ptr<RadioProtocolScreenContext> context,
                                                                   QString organizationId, QString memberId,
                                                                   QWidget *parent)
    : QWidget(parent), _dialogs(std::make_unique<RadioProtocolDialogs>(this)) {
    setObjectName(QStringLiteral("radio_protocol_voices"));
    _state = new RadioProtocolVoiceProfilesState(std::move(context), std::move(organizationId), std::move(memberId),
                                                 *_dialogs, this);
    rpFrame(this, rpText("radioLogVoicesTitle"), {}, _body);
    connect(_state, &RadioProtocolVoiceProfilesState::changed, this, &RadioProtocolVoiceProfilesScreen::rebuild);
    // Draws the page once by hand, since anything the state emitted while it was being constructed
    // came before the connection above.
    rebuild();
}

// Deleting the state by hand is what fixes the order: as a mere QObject child it would be
// destroyed in the base class destructor, after the _dialogs member it refers to. The delete also
// takes it off the list of children, so Qt does not delete it a second time.
RadioProtocolVoiceProfilesScreen::~RadioProtocolVoiceProfilesScreen() {
    // The state drops the sample and ends its coroutines before the dialogs go.
    delete _state;
    _state = nullptr;
}

// Runs on every changed signal, which during a recording means about once a second. Widgets made
// here live only until the next run, so nothing outside may hold on to them, and whatever must
// survive belongs in the state.
void RadioProtocolVoiceProfilesScreen::rebuild() {
    rpClear(_body);
    _body->addWidget(rpHint(QStringLiteral("info_outline"), rpText("radioLogVoicesInfo")));

    _body->addWidget(rpLabel(rpText("radioLogPersonSelector"), "fieldLabel"));
    auto *selector = new QComboBox;
    selector->setObjectName(QStringLiteral("radio_voice_person"));
    selector->setAccessibleName(rpText("radioLogPersonSelector"));
    for (const RadioProtocolAlias &alias : _state->aliases()) {
        selector->addItem(alias.canonicalLabel, alias.id);
        if (_state->selectedAliasId() && alias.id == *_state->selectedAliasId()) {
            selector->setCurrentIndex(selector->count() - 1);
        }
    }
    // Locked while recording and processing because finish() looks up the selected alias only when
    // the sample ends; a change in between would file the voice under another name.
    selector->setEnabled(!_state->recording() && !_state->processing() && !_state->aliases().isEmpty());
    // Connected after the items are in: adding the first item to an empty combo box already
    // changes the current index, and would otherwise call select() while the list is being filled.
    connect(selector, &QComboBox::currentIndexChanged, this, [this, selector](int index) {
        // Qt reports -1 when no item is current, which has no alias id to pass on.
        if (index >= 0) {
            _state->select(selector->itemData(index).toString());
        }
    });
    _body->addWidget(selector);

    QFrame *card = rpCard(_state->recording() ? rpLightRed() : QColor(Qt::white));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {16, 16, 16, 16});
    column->addWidget(
        widgets::iconLabel(_state->recording() ? QStringLiteral("mic") : QStringLiteral("record_voice_over"),
                           _state->recording() ? rpRed() : rpBlueGrey(), 48, card),
        0, Qt::AlignHCenter);
    QLabel *elapsed = rpLabel(rpui::formatMinutes(_state->elapsed()), "voiceElapsed", card);
    elapsed->setObjectName(QStringLiteral("radio_voice_elapsed"));
    elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(elapsed);
    auto *bar = new QProgressBar(card);
    bar->setRange(0, 1000);
    // The bar's full length, 150000 ms, is the state's kTarget of 150 seconds, so the two must
    // change together. At 75 seconds the share is 75000 / 150000 = 0.5 and the bar stands at 500
    // of 1000; the clamp holds it at 1000 once the target is passed.
    const double share = std::clamp(
        double(std::chrono::duration_cast<std::chrono::milliseconds>(_state->elapsed()).count()) / 150000.0, 0.0, 1.0);
    bar->setValue(int(share * 1000));
    bar->setTextVisible(false);
    bar->setAccessibleName(rpText("radioLogVoicesTitle"));
    column->addWidget(bar);
    QString line;
    if (_state->recording()) {
        // Counts down to the target: 30 seconds in, 120 are left. The lower bound of zero keeps a
        // late tick from showing a negative time.
        line = rpText("radioLogVoiceRemaining")
                   .arg(rpui::formatMinutes(std::max(
                       std::chrono::microseconds(0),
                       std::chrono::microseconds(RadioProtocolVoiceProfilesState::kTarget) - _state->elapsed())));
    } else if (_state->processing()) {
        line = rpText("radioLogVoiceProcessing");
    } else {
        line = rpText("radioLogVoiceReady");
    }
    QLabel *lineLabel = rpLabel(line, "voiceLine", card);
    lineLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(lineLabel);
    // The card ends in one of three ways: a spinner while the sample is processed, the finish
    // button while recording, the record button otherwise. finish() clears recording before it
    // sets processing, so the first two never apply together.
    if (_state->processing()) {
        column->addWidget(rpSpinner(line), 0, Qt::AlignCenter);
    } else if (_state->recording()) {
        QPushButton *finishButton = rpButton(rpText("radioLogVoiceFinish"), QStringLiteral("stop"),
                                             QStringLiteral("radio_voice_finish"), false, rpRed(), card);
        finishButton->setEnabled(_state->elapsed() >= RadioProtocolVoiceProfilesState::kTarget);
        connect(finishButton, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->finish(), kRadioScreensTag, QStringLiteral("finish")); });
        column->addWidget(finishButton);
    } else {
        QPushButton *record = rpButton(rpText("radioLogVoiceRecord"), QStringLiteral("mic"),
                                       QStringLiteral("radio_voice_record"), true, rpRed(), card);
        // startRecording() returns silently without a selected alias, so the button is disabled
        // rather than doing nothing when pressed.
        record->setEnabled(_state->selectedAliasId().has_value());
        connect(record, &QPushButton::clicked, _state,
                [this] { fireAndForget(_state->startRecording(), kRadioScreensTag, QStringLiteral("record")); });
        column->addWidget(record);
    }
    _body->addWidget(card);
    // The state clears its error only when a new recording starts, so the message survives the
    // redraws until then.
    if (const std::optional<QString> failure = _state->errorText()) {
        QLabel *error = rpLabel(*failure, "errorStrong");
        error->setObjectName(QStringLiteral("radio_voice_error"));
        error->setAccessibleName(*failure);
        _body->addWidget(error);
    }
    _body->addWidget(rpSection(rpText("radioLogExistingProfiles")));
    for (const RadioProtocolVoiceProfile &profile : _state->profiles()) {
        const bool ready = profile.status == QLatin1String("ready");
        // A ready profile shows rounded figures: 149.6 seconds become 150 and a score of 0.87
        // becomes 87. A missing score shows as 0. A profile in any other status shows that status
        // in words.
        const QString subtitle = ready ? rpText("radioLogProfileQuality")
                                             .arg(std::lround(profile.sampleSeconds))
                                             .arg(std::lround(profile.qualityScore.value_or(0.0) * 100.0))
                                       : rpui::friendlyProfileStatus(profile);
        QFrame *row = rpCard(Qt::white);
        QHBoxLayout *line = rpCardRow(row);
        line->addWidget(widgets::iconLabel(ready ? QStringLiteral("verified") : QStringLiteral("sync"),
                                           ready ? rpGreen() : rpOrange(), 24, row));
        auto *texts = new QVBoxLayout;
        texts->addWidget(rpLabel(profile.displayLabel(), "bold", row));
        texts->addWidget(rpLabel(subtitle, "secondary", row));
        line->addLayout(texts, 1);
        auto *bin = new QToolButton(row);
        bin->setObjectName(QStringLiteral("radio_voice_delete_") + profile.id);
        bin->setIcon(widgets::icon(QStringLiteral("delete"), rpRed(), 22));
        bin->setAccessibleName(rpText("radioLogDeleteProfile").arg(profile.displayLabel()));
        bin->setToolTip(bin->accessibleName());
        // The id is captured by value because profile refers into the state's list, which load()
        // replaces.
        connect(bin, &QToolButton::clicked, _state, [this, id = profile.id] {
            fireAndForget(_state->deleteProfile(id), kRadioScreensTag, QStringLiteral("delete profile"));
        });
        line->addWidget(bin);
        // Gives the whole card one accessible name, with the label and the status together.
        row->setAccessibleName(profile.displayLabel() + QStringLiteral(", ") + subtitle);
        _body->addWidget(row);
    }
    _body->addStretch(1);
}

} // namespace quorvel
