/*
 * Binds live-activity services to the signed-in account and the backend's server functions.
 * makeScreenLiveActivityService builds one without a channel, while LiveActivityWiring keeps one
 * on its own channel and replaces it through renew() when the auth state changes. Both forms look
 * up the user id and the function client through the backend pointer at call time, so the backend
 * has to outlive them.
 */
#include "startup/live_activity_wiring.h"

#include "platform/preferences_store.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"

#include <supabase/functions.h>

namespace quorvel {

namespace live_activity_wiring_detail {

QCoro::Task<int> invokeRegistration(BackendServices *backend, QString name, Json body) {
    try {
        auto calling = backend->core().client().functions().invoke(name, body);
        const supabase::FunctionResponse answer = co_await calling;
        co_return answer.status;
    } catch (const supabase::FunctionsHttpException &refused) {
        // An HTTP refusal becomes a plain status, so a 403 returns 403 just as a success returns
        // 200; other exceptions pass on to the caller.
        co_return refused.status();
    }
}

} // namespace live_activity_wiring_detail

std::unique_ptr<MatchLiveActivityService> makeScreenLiveActivityService(AppServices &services,
                                                                        BackendServices &backend) {
    MatchLiveActivityService::Dependencies deps;
    deps.preferences = &services.preferences();
    BackendServices *client = &backend;
    deps.signedInUserId = [client]() -> std::optional<QString> { return client->core().gateway().currentAuthUserId(); };
    deps.invokeFunction = [client](QString name, Json body) {
        return live_activity_wiring_detail::invokeRegistration(client, std::move(name), std::move(body));
    };
    return std::make_unique<MatchLiveActivityService>(std::move(deps));
}

LiveActivityWiring::LiveActivityWiring(AppServices &services, BackendServices &backend, ShellServices &shell)
    : _services(services), _backend(backend) {
    // Runs before subscribing, so service() is set even if no auth event ever arrives.
    renew();
    _unsubscribe = shell.subscribe([this](AuthChangeEvent event) {
        if (event.type == AuthChangeEventType::signedIn || event.type == AuthChangeEventType::initialSession ||
            event.type == AuthChangeEventType::signedOut) {
            renew();
        }
    });
}

LiveActivityWiring::~LiveActivityWiring() {
    if (_unsubscribe) {
        _unsubscribe();
    }
    // The channel is destroyed after _service, so its handler is cleared first and can't call into
    // a service that is gone.
    _channel.setHandler({});
}

void LiveActivityWiring::renew() {
    MatchLiveActivityService::Dependencies deps;
    deps.channel = &_channel;
    deps.preferences = &_services.preferences();
    BackendServices *backend = &_backend;
    deps.signedInUserId = [backend]() -> std::optional<QString> {
        return backend->core().gateway().currentAuthUserId();
    };
    deps.invokeFunction = [backend](QString name, Json body) {
        return live_activity_wiring_detail::invokeRegistration(backend, std::move(name), std::move(body));
    };
    auto next = std::make_unique<MatchLiveActivityService>(std::move(deps));
    // The new service takes the handler before the assignment destroys the old one.
    next->installHandler();
    _service = std::move(next);
}

} // namespace quorvel
