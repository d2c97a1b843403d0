/*
 * Declares the prompts implementation that shows the radio log's questions over a given widget, so
 * the states can wait for answers without knowing any dialog.
 */
#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <QString>

#include <optional>

class QWidget;

namespace quorvel {

// The radio log's questions as dialogs over a screen, its notices as snack bars.
class RadioProtocolDialogs final : public RadioProtocolPrompts {
public:
    explicit RadioProtocolDialogs(QWidget *host) : _host(host) {}

    QCoro::Task<bool> confirmRecording() override;
    QCoro::Task<std::optional<int>> chooseTestSeconds() override;
    QCoro::Task<std::optional<RadioProtocolCorrection>> correctEntry(RadioProtocolEntry entry) override;
    QCoro::Task<std::optional<RadioProtocolAliasValues>> editAlias(std::optional<RadioProtocolAlias> alias) override;
    QCoro::Task<bool> confirmDeletion() override;
    void error(const QString &text) override;

private:
    // Not owned, and used by each call, so it has to outlive this object; the hub screen passes
    // itself and owns the dialogs.
    QWidget *_host;
};

} // namespace quorvel
