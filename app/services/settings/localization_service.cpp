/*
 * Keeps the chosen language in step with the preferences store and maps requested locales to
 * supported ones. initialize must run before a language is chosen; it loads the stored tag or
 * falls back to German. setLanguage then writes the store, updates the locale and emits changed,
 * in that order.
 */
#include "services/settings/localization_service.h"

#include "utils/errors.h"
#include "utils/required_instance.h"

namespace quorvel {

LocalizationService::LocalizationService(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), _prefs(preferences) {}

namespace {
LocalizationService *g_localizationService = nullptr;
}

LocalizationService &LocalizationService::instance() {
    return requireInstance<AppException>(g_localizationService,
                                         QStringLiteral("The application's localisation is not built."));
}

void LocalizationService::setInstance(LocalizationService *instance) {
    g_localizationService = instance;
}

const QList<AppLocale> &LocalizationService::supportedLocales() {
    static const QList<AppLocale> locales = {AppLocale{QStringLiteral("de"), {}}, AppLocale{QStringLiteral("en"), {}}};
    return locales;
}

QCoro::Task<void> LocalizationService::initialize() {
    // Nothing is stored until the person chooses: until then the start shows the language
    // selection, in German.
    const std::optional<QString> stored = _prefs.getString(languagePreferenceKey);
    _locale = stored ? AppLocale::fromTag(*stored) : AppLocale{QStringLiteral("de"), {}};
    _isInitialized = true;
    co_return;
}

bool LocalizationService::isFirstLaunch() const {
    // Asks the store itself, so the answer turns false as soon as a choice has been written.
    return _isInitialized && !_prefs.contains(languagePreferenceKey);
}

QCoro::Task<void> LocalizationService::setLanguage(QString languageCode) {
    // On a first launch even the current language has to pass: choosing "de" equals the default,
    // but it must be stored or the language selection would appear again at the next start.
    if (!isFirstLaunch() && languageCode == this->languageCode()) {
        co_return;
    }
    if (!_isInitialized) {
        throw AppException(QStringLiteral("LocalizationService.setLanguage called before initialize"));
    }
    // Written first, so a failed write leaves the locale as it was and sends no notice.
    if (!_prefs.setString(languagePreferenceKey, languageCode)) {
        throw AppException(QStringLiteral("could not store %1").arg(languagePreferenceKey));
    }
    _locale = AppLocale::fromTag(languageCode);
    emit changed();
}

AppLocale LocalizationService::localeResolutionCallback(const std::optional<AppLocale> &requested,
                                                        const QList<AppLocale> &supported) {
    const AppLocale german{QStringLiteral("de"), {}};
    if (!requested) {
        return german;
    }
    for (const AppLocale &candidate : supported) {
        // Only the language code is compared, and the supported entry is returned, so any other
        // part of the request is dropped.
        if (candidate.languageCode == requested->languageCode) {
            return candidate;
        }
    }
    return german;
}

} // namespace quorvel
