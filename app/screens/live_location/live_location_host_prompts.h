#pragma once

#include "screens/live_location/live_location_share_state.h"

#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// The share's questions as dialogs over host, its errors as snack bars there.
class LiveLocationHostPrompts final : public LiveLocationSharePrompts {
public:
    explicit LiveLocationHostPrompts(QWidget *host) : _host(host) {}

    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;
    void error(const QString &message) override;

private:
    QWidget *_host;
};

} // namespace quorvel
