#pragma once

#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class ClubBrandingService;

// The published club brands the notices list, as the branding service holds them, and their reload.
class ClubBrandNoticesState : public QObject {
    Q_OBJECT

public:
    explicit ClubBrandNoticesState(ClubBrandingService &clubs, QObject *parent = nullptr);
    ~ClubBrandNoticesState() override;

    ClubBrandingService &clubs() const { return _clubs; }
    bool reloading() const { return _reloading; }

    // The service's first read, once the page is up.
    void start();
    // A failure is told through failed(); the list stays as it was.
    QCoro::Task<void> reload();

signals:
    void changed();
    void failed(const QString &text);

private:
    ClubBrandingService &_clubs;
    bool _reloading = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
