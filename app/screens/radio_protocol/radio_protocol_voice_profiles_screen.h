/*
 * Declares the voice enrolment page, which owns both the dialogs and the state that refers to
 * them.
 */
#pragma once

#include "screens/radio_protocol/radio_protocol_context.h"

#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace quorvel {

class RadioProtocolDialogs;
class RadioProtocolVoiceProfilesState;

// Enrols voice profiles: a 2:30 sample of a radio name's voice, and the organisation's profiles.
class RadioProtocolVoiceProfilesScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolVoiceProfilesScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                                     QString memberId, QWidget *parent = nullptr);
    // Defined in the source file, where RadioProtocolDialogs is a complete type, as its unique_ptr
    // needs.
    ~RadioProtocolVoiceProfilesScreen() override;

    RadioProtocolVoiceProfilesState &state() { return *_state; }

signals:
    void closeRequested();

private:
    void rebuild();

    std::unique_ptr<RadioProtocolDialogs> _dialogs;
    // Owned through the Qt parent, yet deleted explicitly in the destructor while _dialogs still
    // exists.
    RadioProtocolVoiceProfilesState *_state = nullptr;
    QVBoxLayout *_body = nullptr;
};

} // namespace quorvel
