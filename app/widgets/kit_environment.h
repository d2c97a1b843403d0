#pragma once

#include "generated_l10n/app_localizations.h"

#include <QString>

#include <functional>

namespace quorvel::widgets {

// What the kit needs to know of the running application without depending on the shell:
// the active language, whether animations run, and the user's text scale. The shell installs
// its providers once at start-up; until then the kit speaks German, animates, and uses scale 1.
class KitEnvironment {
public:
    using LanguageProvider = std::function<QString()>; // "de", "en", ...
    using FlagProvider = std::function<bool()>;
    using ScaleProvider = std::function<double()>;

    // An empty function restores the default.
    static void setLanguageProvider(LanguageProvider provider);
    static void setAnimationsEnabledProvider(FlagProvider provider);
    static void setTextScaleProvider(ScaleProvider provider);

    static QString languageCode();
    static bool isEnglish() { return languageCode() == QStringLiteral("en"); }
    static bool animationsEnabled();
    static double textScale();

    // ms when animations run, otherwise zero.
    static int duration(int ms) { return animationsEnabled() ? ms : 0; }
};

// The catalogue text of key in the active language (English while the English texts are active,
// otherwise German).
inline QString kitText(const char *key) {
    return activeText(key);
}

} // namespace quorvel::widgets
