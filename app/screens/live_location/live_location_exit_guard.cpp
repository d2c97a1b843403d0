#include "screens/live_location/live_location_exit_guard.h"

#include "screens/live_location/live_location_host_prompts.h"

namespace quorvel {

QString LiveLocationShareExitGuard::actionName(Action action) {
    return action == Action::switchAccount ? QStringLiteral("LiveLocationExitAction.switchAccount")
                                           : QStringLiteral("LiveLocationExitAction.logout");
}

QCoro::Task<bool> LiveLocationShareExitGuard::confirmAndStopIfNeeded(QWidget *context, Action action) {
    // The question is asked over the page that asks to leave, for this one call.
    LiveLocationHostPrompts prompts(context);
    LiveLocationShareState state(_sharing, prompts);
    auto asking = state.confirmAndStop(action);
    co_return co_await asking;
}

QCoro::Task<void> LiveLocationShareExitGuard::stopIfNeeded() {
    return _sharing.stop();
}

} // namespace quorvel
