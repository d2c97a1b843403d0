#pragma once

// The data refresh as the screen tests run it: a coordinator over a transport that never reports
// a change, so a screen refreshes only when the test says the data changed.

#include "screens/core/app_navigator.h"
#include "services/sync/global_data_refresh.h"
#include "support/coro_test.h"
#include "support/still_navigator.h"

#include <QWidget>

#include <memory>

namespace quorvel::test {

class SilentRefreshTransport final : public DataRefreshTransport {
public:
    QCoro::Task<std::unique_ptr<DataRefreshSubscription>> subscribe(std::function<void(DataRefreshArea)>,
                                                                    std::function<void()>, DataRefreshScope) override {
        std::unique_ptr<DataRefreshSubscription> handle = std::make_unique<Handle>();
        co_return handle;
    }
    struct Handle final : DataRefreshSubscription {
        QCoro::Task<void> close() override { co_return; }
    };
};

// The coordinator, active for scope and installed as the application's refresh through refresh.
inline std::shared_ptr<DataRefreshCoordinator> installSilentRefresh(GlobalDataRefresh &refresh, Clock &clock,
                                                                    const DataRefreshScope &scope) {
    auto coordinator = std::make_shared<DataRefreshCoordinator>(std::make_shared<SilentRefreshTransport>(), &clock);
    runTask(coordinator->activate(scope));
    refresh.setCoordinator(coordinator);
    GlobalDataRefresh::setInstance(&refresh);
    return coordinator;
}

// After the test: the navigator's pages go while the refresh is still installed, then the
// refresh and the kit's answers.
inline void clearRefreshStage(AppNavigator &navigator) {
    navigator.resetTo(new QWidget);
    drainEvents();
    GlobalDataRefresh::setInstance(nullptr);
    resetKitProviders();
}

} // namespace quorvel::test
