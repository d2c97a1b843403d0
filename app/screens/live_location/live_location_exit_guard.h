#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/live_location/live_location_share_state.h"
#include "services/live_location/live_location_sharing_service.h"

#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// Signing out and switching accounts ask first while the member shares the own position, and
// then stop the share, so that it never outlives the account that started it.
class LiveLocationShareExitGuard final : public LiveLocationExitGuard {
public:
    explicit LiveLocationShareExitGuard(LiveLocationSharingService &sharing) : _sharing(sharing) {}

    // True when the caller may go on: nothing was shared, or the user confirmed and it stopped.
    QCoro::Task<bool> confirmAndStopIfNeeded(QWidget *context, Action action) override;
    QCoro::Task<void> stopIfNeeded() override;

    // "LiveLocationExitAction." and the value's name.
    static QString actionName(Action action);

private:
    LiveLocationSharingService &_sharing;
};

} // namespace quorvel
