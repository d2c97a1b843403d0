#pragma once

// The options of the application's root as the tests start the application; each test then sets
// what it looks at.

#include "startup/app_services.h"
#include "support/always_connected.h"
#include "support/in_memory_secure_store.h"

#include <supabase/session_store.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace quorvel::test {

// Preferences in folder, secrets and the session in memory, always on the network, in the
// foreground, and tokens refreshed only when a test asks.
inline AppServices::Options testAppOptions(const QDir &folder) {
    AppServices::Options options;
    options.preferencesPath = folder.filePath(QStringLiteral("preferences.json"));
    options.secureStore = std::make_unique<InMemorySecureStore>();
    options.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
    options.backend.reachability = std::make_unique<AlwaysConnected>();
    options.backend.autoRefreshToken = false;
    options.backend.lifecycle = AppLifecycleState::resumed;
    return options;
}

inline AppServices::Options testAppOptions(const QTemporaryDir &dir) {
    return testAppOptions(QDir(dir.path()));
}

} // namespace quorvel::test
