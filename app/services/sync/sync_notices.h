#pragma once

#include <QObject>
#include <QString>

namespace quorvel {

// What the sending of queued operations tells the open screens besides the data it changed: a
// phase step that another device had made already is dropped, and the game's screen says so.
class SyncNotices final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void phaseStepDoneElsewhere(const QString &gameId);
};

} // namespace quorvel
