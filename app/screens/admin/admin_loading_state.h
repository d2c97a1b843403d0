#pragma once

#include "utils/lifetime_guard.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>

namespace quorvel::admin {

// The reads of a console page that shows only progress while it reads. A read gets the token of
// this state; a failure other than a cancel goes to failed and the page keeps what it had; done
// then lets the page render. A cancel passes through, as the page may be gone.
class AdminLoadingState : public QObject {
    Q_OBJECT

public:
    using Read = std::function<QCoro::Task<void>(LifetimeGuard::Token alive)>;
    using Failed = std::function<void(std::exception_ptr)>;

    using QObject::QObject;

    QCoro::Task<void> read(Read read, Failed failed, std::function<void()> done);

private:
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
