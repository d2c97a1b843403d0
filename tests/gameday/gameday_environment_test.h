#pragma once

// The game-day tests' environment: kMember of kOrg, every game of the club in the member's role
// scope.

#include "fake_gameday_environment.h"
#include "support/fake_environment_test.h"
#include "support/screen_in_window.h"

namespace quorvel::test {

class GameDayEnvironmentTest : public FakeEnvironmentTest<FakeGameDayEnvironment> {
protected:
    void openGameDayEnvironment() {
        openEnvironment(kMember, kOrg);
        env->scope = MemberRoleGameScope{kMember, QStringLiteral("role"), QStringLiteral("all"), {}, false, true};
    }
    // The same for a screen test, in the light theme with German texts.
    void openGameDayScreenEnvironment() {
        useLightGermanLook();
        openGameDayEnvironment();
    }
};

} // namespace quorvel::test
