#pragma once

#include "models/offline_conflict.h"

#include <QFrame>

#include <functional>

namespace quorvel::widgets {

// One sync conflict in the game protocol, with its ways on. It holds no state: the screen runs
// the chosen resolution and drops the card. A refusal for lack of permission has nothing to
// choose. The card's texts exist in German only.
class InlineSyncConflictCard : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> keepLocal;     // "Meine Änderung"
        std::function<void()> useServer;     // "Serverversion"
        std::function<void()> mergeManually; // "Manuell zusammenführen"
    };

    InlineSyncConflictCard(const OfflineConflict &conflict, Actions actions, QWidget *parent = nullptr);

    bool isPermissionDenied() const { return _permissionDenied; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _permissionDenied;
};

} // namespace quorvel::widgets
