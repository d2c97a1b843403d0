#pragma once

#include "widgets/material_icons.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel::widgets {
class DialogOverlay;
}

namespace quorvel::admin {

// The console's question before an action: the icon on a pale tile in the accent colour (red for
// a destructive action, blue otherwise), the title, the message, an optional extra control, then
// cancel and confirm. True only for the confirm button; cancel, Escape and a tap beside the dialog
// give false.
struct AdminConfirmOptions {
    std::optional<QString> confirmLabel; // default "Delete"
    std::optional<QString> cancelLabel;  // default "Cancel"
    bool destructive = true;
    QWidget *extra = nullptr;
    QString icon = QStringLiteral("warning_amber");
};

class AdminConfirmDialog {
public:
    static QColor accentFor(bool destructive);
    // Opens the dialog over host's window; the caller awaits the answer with answer().
    static widgets::DialogOverlay *open(QWidget *host, const QString &message, const QString &title,
                                        AdminConfirmOptions options = {});
    static QCoro::Task<bool> answer(widgets::DialogOverlay *overlay);
    // The text an edit dialog closes with; none when it closes with nothing (Cancel, Escape).
    static QCoro::Task<std::optional<QString>> textAnswer(widgets::DialogOverlay *overlay);
    // Both in one: no answer (false) when host is gone.
    static QCoro::Task<bool> show(QPointer<QWidget> host, QString message, QString title,
                                  AdminConfirmOptions options = {});
};

} // namespace quorvel::admin
