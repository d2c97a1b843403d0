#pragma once

#include "screens/core/my_app.h"
#include "services/accounts/accounts_services.h"
#include "startup/startup_steps.h"

namespace quorvel {

// The accounts services of this process, built on first use over the process-wide gateway,
// preferences and keychain.
AccountsServices &processAccounts();

// The start-up's calls into the accounts subsystem (session restore, device registration),
// filled in where steps has none.
StartupSteps withAccountsStartupSteps(StartupSteps steps);

// The root component's calls into the accounts subsystem (the intentional sign-out stamp),
// filled in where hooks has none.
MyAppHooks withAccountsHooks(MyAppHooks hooks);

} // namespace quorvel
