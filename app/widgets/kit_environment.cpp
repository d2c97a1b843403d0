/*
 * Stores the functions the shell supplies and calls them anew at each query, so a changed setting
 * takes effect at the next call. Language goes to the localisation code; the other two live in
 * function-local statics, ready even for a setter that runs during static initialisation.
 */
#include "widgets/kit_environment.h"

namespace quorvel::widgets {

namespace {
KitEnvironment::FlagProvider &animationsProvider() {
    static KitEnvironment::FlagProvider provider;
    return provider;
}
KitEnvironment::ScaleProvider &scaleProvider() {
    static KitEnvironment::ScaleProvider provider;
    return provider;
}
} // namespace

void KitEnvironment::setLanguageProvider(LanguageProvider provider) {
    setActiveLanguageProvider(std::move(provider));
}
void KitEnvironment::setAnimationsEnabledProvider(FlagProvider provider) {
    animationsProvider() = std::move(provider);
}
void KitEnvironment::setTextScaleProvider(ScaleProvider provider) {
    scaleProvider() = std::move(provider);
}

QString KitEnvironment::languageCode() {
    return activeLanguageCode();
}

bool KitEnvironment::animationsEnabled() {
    const auto &provider = animationsProvider();
    return provider ? provider() : true;
}

double KitEnvironment::textScale() {
    const auto &provider = scaleProvider();
    const double scale = provider ? provider() : 1.0;
    // Zero, a negative number and NaN all fail the comparison and give 1.0.
    return scale > 0 ? scale : 1.0;
}

} // namespace quorvel::widgets
