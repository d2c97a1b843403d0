#pragma once

// The workspace screen tests' environment: kWsMember of kWsOrg signed in with every right, the
// screen in the light theme with German texts.

#include "fake_game_unified_environment.h"
#include "support/fake_environment_test.h"
#include "support/screen_in_window.h"

namespace quorvel::test {

class WorkspaceEnvironmentTest : public FakeEnvironmentTest<FakeGameUnifiedEnvironment> {
protected:
    void openWorkspaceScreenEnvironment() {
        useLightGermanLook();
        openEnvironment(kWsMember, kWsOrg);
        env->permissions = {QStringLiteral("admin")};
    }
};

} // namespace quorvel::test
