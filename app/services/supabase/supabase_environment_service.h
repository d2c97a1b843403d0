#pragma once

#include "platform/preferences_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Backend environments. Only production is ever compared against: outside it the debug
// output is printed and kept.
enum class SupabaseEnvironment { production, development };

QString supabaseEnvironmentName(SupabaseEnvironment environment);
// "production" is production; every other name is treated as a non-production environment.
SupabaseEnvironment supabaseEnvironmentFromName(const QString &name);

struct SupabaseEnvironmentConfig {
    SupabaseEnvironment environment = SupabaseEnvironment::production;
    QString url; // base address without a trailing "/"
    QString anonKey;
    bool isOverride = false;

    bool isProduction() const { return environment == SupabaseEnvironment::production; }
    bool operator==(const SupabaseEnvironmentConfig &) const = default;
};

// Hands out the backend configuration, which is fixed at build time. A former device-local
// environment override is removed on every resolve so the built-in configuration always wins.
class SupabaseEnvironmentService {
public:
    static inline const QString overridePreferenceKey = QStringLiteral("qorv_supabase_environment_override");

    // The preferences hold the former override.
    explicit SupabaseEnvironmentService(PreferencesStore &preferences);

    static SupabaseEnvironmentConfig compileTimeDefaultConfig();

    // Removes the stored override (a store failure propagates), then yields the built-in
    // configuration.
    QCoro::Task<SupabaseEnvironmentConfig> resolveConfig();

private:
    PreferencesStore &_preferences;
};

// The configuration the running process uses: the built-in one until start-up has resolved it.
const SupabaseEnvironmentConfig &activeSupabaseConfig();
void setActiveSupabaseConfig(SupabaseEnvironmentConfig config);
QString supabaseUrl();
QString supabaseAnonKey();

} // namespace quorvel
