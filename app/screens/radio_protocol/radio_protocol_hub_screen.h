#pragma once

#include "screens/radio_protocol/radio_protocol_context.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class RadioProtocolDialogs;
class RadioProtocolHubState;
struct RadioProtocolRecordingArguments;
struct RadioProtocolSession;

// The entry screen of the AI radio log: the running recording, the active match days, a test
// recording for the radio managers, and the organisation's recordings.
class RadioProtocolScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                        std::optional<QString> memberId, bool canManage, QWidget *parent = nullptr);
    ~RadioProtocolScreen() override;

    RadioProtocolHubState &state() { return *_state; }

signals:
    void closeRequested();

private:
    void rebuild();
    void openRecording(const RadioProtocolRecordingArguments &arguments);
    void openSession(const RadioProtocolSession &session);

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    std::unique_ptr<RadioProtocolDialogs> _dialogs;
    RadioProtocolHubState *_state = nullptr;
    QVBoxLayout *_list = nullptr;
    QToolButton *_namesButton = nullptr;
};

} // namespace quorvel
