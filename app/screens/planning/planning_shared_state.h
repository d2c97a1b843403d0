#pragma once

#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>

namespace quorvel {

enum class PlanningNoticeKind { success, error, info };

// What the planning states share: the notice the screen shows as a snack bar, and a change of the
// catalogue with its notices and its reload.
class PlanningState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void notice(quorvel::PlanningNoticeKind kind, const QString &text);

protected:
    // The write, then successText and the reload; failureText when the write fails. Answers
    // whether the write went through. A gone owner ends the coroutine after the write.
    QCoro::Task<bool> change(LifetimeGuard::Token alive, QCoro::Task<void> write, QString failureText,
                             QString successText, std::function<QCoro::Task<void>()> reload);
};

} // namespace quorvel
