#pragma once
// Fonts shipped beside the program, for systems that have none of the theme's families installed
// (Windows has neither Inter nor DejaVu Sans).

#include <QString>

namespace quorvel::host {

// Adds every .otf and .ttf file of folder to the application's fonts; returns how many loaded.
// A missing folder adds none.
int addBundledFonts(const QString &folder);

} // namespace quorvel::host
