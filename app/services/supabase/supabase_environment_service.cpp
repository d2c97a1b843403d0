/*
 * Builds the backend configuration from build-time constants and holds the one the process uses in
 * a single shared slot. resolveConfig() only returns a configuration; it takes effect for
 * supabaseUrl() and supabaseAnonKey() once passed to setActiveSupabaseConfig().
 */
#include "services/supabase/supabase_environment_service.h"

#include "config/backend_build_config.h"
#include "utils/errors.h"

namespace quorvel {

QString supabaseEnvironmentName(SupabaseEnvironment environment) {
    switch (environment) {
    case SupabaseEnvironment::production:
        return QStringLiteral("production");
    case SupabaseEnvironment::development:
        return QStringLiteral("development");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("production");
}

SupabaseEnvironment supabaseEnvironmentFromName(const QString &name) {
    // Case and surrounding spaces are ignored, so " Production " matches, but "prod" and an empty
    // name give development.
    return name.trimmed().compare(u"production", Qt::CaseInsensitive) == 0 ? SupabaseEnvironment::production
                                                                           : SupabaseEnvironment::development;
}

SupabaseEnvironmentService::SupabaseEnvironmentService(PreferencesStore &preferences) : _preferences(preferences) {}

SupabaseEnvironmentConfig SupabaseEnvironmentService::compileTimeDefaultConfig() {
    SupabaseEnvironmentConfig config;
    config.environment = supabaseEnvironmentFromName(QString::fromUtf8(QUORVEL_BUILD_BACKEND_ENVIRONMENT));
    config.url = QString::fromUtf8(QUORVEL_BUILD_BACKEND_URL).trimmed();
    // Trimming comes first so that trailing spaces cannot hide a slash. The loop drops every
    // trailing slash: "base//" becomes "base".
    while (config.url.endsWith(u'/')) {
        config.url.chop(1);
    }
    config.anonKey = QString::fromUtf8(QUORVEL_BUILD_BACKEND_ANON_KEY).trimmed();
    config.isOverride = false;
    return config;
}

QCoro::Task<SupabaseEnvironmentConfig> SupabaseEnvironmentService::resolveConfig() {
    // The removal comes first, so when it fails the awaiting caller gets the exception and no
    // configuration.
    if (!_preferences.remove(overridePreferenceKey)) {
        throw AppException(QStringLiteral("could not remove %1 from the preferences").arg(overridePreferenceKey));
    }
    co_return compileTimeDefaultConfig();
}

namespace {
// A function-local static is built on first use, so code running during static initialisation can
// already read it.
SupabaseEnvironmentConfig &activeConfigSlot() {
    static SupabaseEnvironmentConfig config = SupabaseEnvironmentService::compileTimeDefaultConfig();
    return config;
}
} // namespace

// The reference stays valid, but its contents change with setActiveSupabaseConfig(); copy it to
// keep a snapshot.
const SupabaseEnvironmentConfig &activeSupabaseConfig() {
    return activeConfigSlot();
}
void setActiveSupabaseConfig(SupabaseEnvironmentConfig config) {
    activeConfigSlot() = std::move(config);
}
QString supabaseUrl() {
    return activeSupabaseConfig().url;
}
QString supabaseAnonKey() {
    return activeSupabaseConfig().anonKey;
}

} // namespace quorvel
