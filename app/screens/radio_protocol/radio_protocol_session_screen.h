#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"

#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class RadioProtocolDialogs;
class RadioProtocolSessionState;

// One recorded radio log: its analysis state and entries; corrections, re-analysis, the PDF and
// the deletion.
class RadioProtocolSessionScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolSessionScreen(std::shared_ptr<RadioProtocolScreenContext> context, RadioProtocolSession session,
                               std::optional<QString> memberId, QWidget *parent = nullptr);
    ~RadioProtocolSessionScreen() override;

    RadioProtocolSessionState &state() { return *_state; }

signals:
    void closeRequested();
    // The log was deleted; the hub reloads.
    void deleted();

private:
    void rebuild();

    std::unique_ptr<RadioProtocolDialogs> _dialogs;
    RadioProtocolSessionState *_state = nullptr;
    QToolButton *_pdfButton = nullptr;
    QVBoxLayout *_body = nullptr;
};

} // namespace quorvel
