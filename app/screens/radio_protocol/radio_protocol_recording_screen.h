#pragma once

#include "screens/radio_protocol/radio_protocol_context.h"
#include "screens/radio_protocol/radio_protocol_recording_state.h"

#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace quorvel {

class RadioProtocolDialogs;

// Starts a recording or attaches to the running one and shows it live: elapsed time, level,
// the pipeline's state, the controls and the transcribed messages.
class RadioProtocolRecordingScreen : public QWidget {
    Q_OBJECT

public:
    using Arguments = RadioProtocolRecordingArguments;

    RadioProtocolRecordingScreen(std::shared_ptr<RadioProtocolScreenContext> context, Arguments arguments,
                                 QWidget *parent = nullptr);
    ~RadioProtocolRecordingScreen() override;

    RadioProtocolRecordingScreenState &state() { return *_state; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void fillControls();
    void fillEntries();

    std::unique_ptr<RadioProtocolDialogs> _dialogs;
    RadioProtocolRecordingScreenState *_state = nullptr;
    bool _startScheduled = false;
    QVBoxLayout *_body = nullptr;
    QWidget *_frame = nullptr;
    QWidget *_statusHost = nullptr;
    QWidget *_controlsHost = nullptr;
    QWidget *_entriesHost = nullptr;
    QString _controlsKey;
    QString _entriesKey;
    bool _entriesShown = false;
};

} // namespace quorvel
