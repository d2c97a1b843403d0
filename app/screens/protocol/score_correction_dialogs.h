#pragma once

#include "models/game_log.h"

#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <utility>
#include <vector>

class QPushButton;

namespace quorvel {

namespace widgets {
class DialogOverlay;
}

// The dialogs of a score correction, shared by every screen that corrects a score. Each
// completes with none when dismissed or when host went away meanwhile.
namespace score_dialogs {

// A dialog over host with body and the given buttons; each button closes it with its value.
widgets::DialogOverlay *openChoiceDialog(QWidget *host, const QString &title, QWidget *body,
                                         const QList<std::pair<QPushButton *, QVariant>> &buttons);
// Both new scores; only whole numbers from 0 to 99 close the dialog.
QCoro::Task<std::optional<std::pair<int, int>>> askScore(QPointer<QWidget> host, QString title, QString homeTeam,
                                                         QString guestTeam, int home, int guest);
// Exactly count of the goals' ids; further ticks are ignored and "Übernehmen" waits for the count.
QCoro::Task<std::optional<QStringList>> pickGoals(QPointer<QWidget> host, QString title, std::vector<GameLog> goals,
                                                  int count);
// A time of day, starting at start; help is the dialog's title (a default one when empty).
QCoro::Task<std::optional<QTime>> pickTime(QPointer<QWidget> host, QString help, QTime start);

} // namespace score_dialogs
} // namespace quorvel
