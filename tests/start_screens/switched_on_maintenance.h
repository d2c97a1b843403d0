#pragma once

// The maintenance service as the notice's tests start it: switched on with a blank title, the
// network at hand, its state read once.

#include "platform/preferences_store.h"
#include "services/maintenance/maintenance_mode_service.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"

#include <QTemporaryDir>

namespace quorvel {

class SwitchedOnMaintenance {
public:
    SwitchedOnMaintenance() : prefs(dir.filePath(QStringLiteral("p.json"))), service(prefs, dependencies(clock)) {
        test::runTask(service.start());
    }

    test::FakeClock clock;
    QTemporaryDir dir;
    PreferencesStore prefs;
    MaintenanceModeService service;

private:
    static MaintenanceModeService::Dependencies dependencies(test::FakeClock &clock) {
        MaintenanceModeService::Dependencies deps;
        deps.readState = []() -> QCoro::Task<Json> {
            co_return Json::parse(R"({"id":1,"enabled":true,"title":"  "})");
        };
        deps.canUseNetwork = [] { return true; };
        deps.clock = &clock;
        return deps;
    }
};

} // namespace quorvel
