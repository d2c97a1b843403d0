#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class AppServices;
class BackendServices;

// The screens' environments ask the same few things of the running application; these answer
// them once.

// Whether the backend may be asked now: no offline mode the user chose, and the connection is up.
bool backendReachable(AppServices &services, BackendServices &backend);
// Raises the transport error the screens show as "offline" when the backend may not be asked.
void requireBackendReachable(AppServices &services, BackendServices &backend);
// A plain download of url through the gateway's client: the body of an answer in the 2xx range,
// nothing for any other answer.
QCoro::Task<std::optional<QByteArray>> downloadBytes(BackendServices &backend, QString url);
// Reloads the signed-in member's rights, for the club named (none when organizationId is empty).
QCoro::Task<void> reloadMemberPermissions(AppServices &services, QString memberId, QString organizationId);
// Whether the application is in front of the user (not suspended or hidden).
bool applicationInForeground();

// Builds Screen over environment and hands the environment to the screen, which deletes it.
template <typename Screen, typename Environment, typename... Arguments>
Screen *screenOwningEnvironment(Environment *environment, Arguments &&...arguments) {
    auto *screen = new Screen(*environment, std::forward<Arguments>(arguments)...);
    environment->setParent(screen);
    return screen;
}

// Builds Screen over a shared environment that the screen keeps alive, as the pages it opens may.
template <typename Screen, typename Environment, typename... Arguments>
Screen *screenHoldingEnvironment(std::shared_ptr<Environment> environment, Arguments &&...arguments) {
    auto *screen = new Screen(*environment, std::forward<Arguments>(arguments)...);
    environment->holdWith(screen);
    return screen;
}

} // namespace quorvel
