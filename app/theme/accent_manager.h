#pragma once

#include "utils/clock.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {
class PreferencesStore;
}

namespace quorvel::theme {

// The process-wide accent colour: the primary colour of the organisation the user is signed in
// to, kept in the preferences so that it is there from the first frame of the next start.
// Components read it when they are built; a change repaints nothing by itself.
class AccentManager {
public:
    static inline const QString prefsKey = QStringLiteral("organization_primary_color_hex");

    static QColor accentColor();

    // Parses "#rrggbb", "rrggbb", "0xrrggbb" (any case): every "#", "0x" and "0X" is removed and
    // exactly six hex digits must remain. nullopt for anything else.
    static std::optional<QColor> parseHex(const QString &text);

    // Sets the accent from a hex text; a text that is not a colour leaves the accent unchanged.
    static void setFromHex(const QString &text);

    // Opens the preferences (at most 2 s) and applies a stored non-empty accent. A time-out or any
    // failure leaves the accent as it is.
    using PrefsOpener = std::function<QCoro::Task<PreferencesStore *>()>;
    static QCoro::Task<void> initFromPrefs(PrefsOpener openPrefs, Clock *clock = nullptr);

    // Sets the accent and stores the text ("#" prefixed) even when it was not a colour; a
    // failed write is ignored.
    static void setAndSaveHex(const QString &text, PreferencesStore &store);

    // Back to the brand colour; the stored value is removed (failure ignored).
    static void clearSavedAccent(PreferencesStore &store);

    // For tests: the colour a process starts with.
    static void resetForTests();
};

} // namespace quorvel::theme
