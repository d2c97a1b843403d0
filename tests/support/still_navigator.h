#pragma once

// The screen tests' stage: the light theme, no animations, the navigator at the smaller window
// size, so what a test clicks or saves as a picture is where it ends up at once.

#include "screens/core/app_navigator.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <QApplication>

namespace quorvel::test {

inline void stillNavigator(AppNavigator &navigator) {
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    navigator.resize(1280, 720);
    navigator.setAnimationsEnabled(false);
}

// The kit's animation and language answers back to their defaults after a test.
inline void resetKitProviders() {
    widgets::KitEnvironment::setAnimationsEnabledProvider({});
    widgets::KitEnvironment::setLanguageProvider({});
}

} // namespace quorvel::test
