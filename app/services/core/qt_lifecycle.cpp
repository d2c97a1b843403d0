/*
 * Maps Qt's application states to resumed or paused; a value outside the enum counts as resumed.
 */
#include "services/core/qt_lifecycle.h"

namespace quorvel {

AppLifecycleState lifecycleFromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
    case Qt::ApplicationInactive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    return AppLifecycleState::resumed;
}

} // namespace quorvel
