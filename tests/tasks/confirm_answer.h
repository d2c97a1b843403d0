#pragma once

// Answering the confirmation a task list asks before it deletes, as a member would.

#include "support/coro_test.h"
#include "widgets/app_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <chrono>

namespace quorvel::test {

// Clicks accept or cancel in the confirmation that opens in window, noting first its shown texts
// in message; false when none opened within limit or it did not go.
inline bool answerConfirmIn(QWidget &window, bool accept, QString *message = nullptr,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    widgets::DialogOverlay *dialog = nullptr;
    if (!pollUntil([&] { return (dialog = window.findChild<widgets::DialogOverlay *>()) != nullptr; }, limit)) {
        return false;
    }
    if (message) {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->isVisibleTo(dialog->window()) && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        *message = texts.join(QLatin1Char('|'));
    }
    auto *button = dialog->findChild<QPushButton *>(accept ? QStringLiteral("app_confirm_accept")
                                                           : QStringLiteral("app_confirm_cancel"));
    if (!button) {
        return false;
    }
    button->click();
    QPointer<widgets::DialogOverlay> gone(dialog);
    return pollUntil([&] { return gone.isNull() || !gone->isVisible(); }, limit);
}

} // namespace quorvel::test
