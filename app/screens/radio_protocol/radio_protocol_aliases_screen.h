/*
 * Declares the widget that lists the radio names, redraws them from its state object and holds the
 * dialogs which that state uses.
 */
#pragma once

#include "screens/radio_protocol/radio_protocol_context.h"

#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace quorvel {

class RadioProtocolAliasesState;
class RadioProtocolDialogs;

// The organisation's radio names: hints that map call signs and phrases to people and roles.
class RadioProtocolAliasesScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolAliasesScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                               QString memberId, QWidget *parent = nullptr);
    // Defined in the source file, where RadioProtocolDialogs is complete, as the unique_ptr needs
    // for deleting it.
    ~RadioProtocolAliasesScreen() override;

    RadioProtocolAliasesState &state() { return *_state; }

signals:
    void closeRequested();

private:
    void rebuild();

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    std::unique_ptr<RadioProtocolDialogs> _dialogs;
    // Owned here and deleted explicitly in the destructor, before _dialogs goes.
    RadioProtocolAliasesState *_state = nullptr;
    QVBoxLayout *_body = nullptr;
};

} // namespace quorvel
