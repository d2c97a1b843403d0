/*
 * Asks the user for a pair of scores, a fixed number of goals or a time of day, each as a
 * coroutine that ends when its dialog closes. A body widget goes into an AppDialog on a
 * DialogOverlay, the overlay opens, and the coroutine waits on its completion. Buttons close the
 * overlay with a QVariant, and an invalid one means cancelled and becomes nullopt. The host may be
 * destroyed during the wait, so it is tested before anything is built and again afterwards. Scores
 * travel in the closing value, while picked goals and the time sit in shared pointers that outlive
 * the widgets.
 */
#include "screens/protocol/score_correction_dialogs.h"

#include "services/protocol/protocol_log_search.h"
#include "widgets/app_dialog.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

namespace quorvel::score_dialogs {

namespace {

QString dialogText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

// Returns with the overlay already open, so callers take its completion afterwards. An invalid
// QVariant in buttons marks a cancel button, since the callers here test only whether the result
// is valid.
widgets::DialogOverlay *openChoiceDialog(QWidget *host, const QString &title, QWidget *body,
                                         const QList<std::pair<QPushButton *, QVariant>> &buttons) {
    QList<QWidget *> actions;
    for (const auto &entry : buttons) {
        actions << entry.first;
    }
    auto *dialog = new widgets::AppDialog(title, std::nullopt, std::nullopt, body, actions);
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    for (const auto &[button, value] : buttons) {
        if (value.isValid()) {
            // The overlay is the context object, so the connection ends with it and the captured
            // pointer is not used after its deletion.
            QObject::connect(button, &QPushButton::clicked, overlay, [overlay, value] { overlay->closeWith(value); });
        } else {
            QObject::connect(button, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QVariant()); });
        }
    }
    overlay->open();
    return overlay;
}

// The strings are taken by value because the coroutine suspends until the dialog closes, when
// references to the caller's arguments could already dangle.
QCoro::Task<std::optional<std::pair<int, int>>> askScore(QPointer<QWidget> host, QString title, QString homeTeam,
                                                         QString guestTeam, int home, int guest) {
    if (!host) {
        co_return std::nullopt;
    }
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setSpacing(12);
    QList<QLineEdit *> fields;
    // The order counts: home comes first, so fields[0] is home and fields[1] is guest in the click
    // handler below.
    const std::pair<QString, int> sides[] = {{homeTeam, home}, {guestTeam, guest}};
    int index = 0;
    for (const auto &[team, score] : sides) {
        auto *cell = new QVBoxLayout;
        auto *label = new QLabel(team, body);
        auto *field = new QLineEdit(QString::number(score), body);
        // The post-increment compares the old value: index 0 names the home field, and the next
        // pass sees 1 and names the guest field.
        field->setObjectName(index++ == 0 ? QStringLiteral("score_correction_home")
                                          : QStringLiteral("score_correction_guest"));
        field->setAccessibleName(team);
        label->setBuddy(field);
        cell->addWidget(label);
        cell->addWidget(field);
        row->addLayout(cell);
        fields << field;
    }
    auto *next = new QPushButton(dialogText("scoreCorrectionNext"));
    next->setObjectName(QStringLiteral("score_correction_next"));
    auto *dialog = new widgets::AppDialog(title, QStringLiteral("emoji_events"), std::nullopt, body, {next});
    auto *overlay = new widgets::DialogOverlay(host, dialog, true);
    QObject::connect(next, &QPushButton::clicked, overlay, [overlay, fields] {
        // toInt clears its flag for an empty or non-numeric text, which would otherwise pass as a
        // score of 0. With trimming, " 3 " counts as 3, while "100" parses but fails the range
        // test and leaves the dialog open.
        bool homeOk = false;
        bool guestOk = false;
        const int h = fields[0]->text().trimmed().toInt(&homeOk);
        const int g = fields[1]->text().trimmed().toInt(&guestOk);
        // Only whole numbers from 0 to 99 close the sheet.
        if (homeOk && guestOk && h >= 0 && h <= 99 && g >= 0 && g <= 99) {
            // A QPoint carries both numbers through one QVariant, x for home and y for guest: 3
            // and 2 travel as (3, 2) and come back as the pair {3, 2}.
            overlay->closeWith(QVariant::fromValue(QPoint(h, g)));
        }
    });
    overlay->open();
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    if (!host || !result.isValid()) {
        co_return std::nullopt;
    }
    const QPoint score = result.toPoint();
    co_return std::make_pair(score.x(), score.y());
}

QCoro::Task<std::optional<QStringList>> pickGoals(QPointer<QWidget> host, QString title, std::vector<GameLog> goals,
                                                  int count) {
    if (!host) {
        co_return std::nullopt;
    }
    auto *body = new QWidget;
    body->setMinimumWidth(440);
    auto *list = new QVBoxLayout(body);
    auto *cancel = new QPushButton(dialogText("scoreCorrectionCancel"));
    auto *apply = new QPushButton(dialogText("scoreCorrectionApply"));
    apply->setObjectName(QStringLiteral("score_correction_apply"));
    apply->setEnabled(false);
    // Shared by the tick handlers and the coroutine, so the ids can still be read once the check
    // boxes are gone. They stand in the order of ticking, not of the list.
    auto picked = std::make_shared<QStringList>();
    for (const GameLog &goal : goals) {
        auto *box = new QCheckBox(goal.message + QLatin1Char('\n') + protocolClockTime(goal.occurredAt), body);
        box->setObjectName(QStringLiteral("score_correction_goal_") + goal.id);
        const QString id = goal.id;
        QObject::connect(box, &QCheckBox::toggled, box, [box, id, picked, count, apply](bool on) {
            if (on && picked->size() >= count) {
                // Beyond the number a tick is ignored.
                const QSignalBlocker block(box);
                box->setChecked(false);
                return;
            }
            if (on) {
                picked->append(id);
            } else {
                picked->removeAll(id);
            }
            // Only the exact number enables the button: with count 2 it is off after one tick, on
            // after two and off again when one is removed.
            apply->setEnabled(picked->size() == count);
        });
        list->addWidget(box);
    }
    auto *overlay = openChoiceDialog(host, title, body, {{cancel, QVariant()}, {apply, QVariant(true)}});
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    // Cancelling leaves ids in picked, so the result must be valid before the list is used.
    if (!host || !result.isValid() || picked->size() != count) {
        co_return std::nullopt;
    }
    co_return *picked;
}

QCoro::Task<std::optional<QTime>> pickTime(QPointer<QWidget> host, QString help, QTime start) {
    if (!host) {
        co_return std::nullopt;
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    auto *edit = new QTimeEdit(start, body);
    edit->setObjectName(QStringLiteral("game_logs_time_picker"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    const QString title = help.isEmpty() ? dialogText("gameLogsPickTime") : help;
    edit->setAccessibleName(title);
    column->addWidget(edit);
    auto *cancel = new QPushButton(dialogText("gameLogsCancel"));
    auto *ok = new QPushButton(dialogText("gameLogsOk"));
    ok->setObjectName(QStringLiteral("game_logs_time_ok"));
    auto *overlay = openChoiceDialog(host, title, body, {{cancel, QVariant()}, {ok, QVariant(true)}});
    // The edit belongs to the dialog, which is deleted after it closed; its time is kept here.
    auto chosen = std::make_shared<QTime>(start);
    // The signal fires only on a change, so chosen starts as start: confirming 14:05 untouched
    // returns 14:05.
    QObject::connect(edit, &QTimeEdit::timeChanged, edit, [chosen](QTime time) { *chosen = time; });
    auto completion = overlay->completion();
    auto closing = widgets::awaitOverlay(completion);
    const QVariant result = co_await closing;
    if (!host || !result.isValid()) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

} // namespace quorvel::score_dialogs
