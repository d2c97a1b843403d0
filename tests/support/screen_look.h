#pragma once

// A screen test's look at its window, as a reader and as a member would see it: the reader walk's
// faults and, when asked for, a picture to compare before and after a change.

#include "support/accessibility_walk.h"

#include <QDir>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quorvel::test {

// $QUORVEL_RENDER_DIR, made if it is missing; empty when no pictures are asked for.
inline QString renderFolder() {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    return folder;
}

// A picture's file name: <stem>_<language>_<width>x<height>.png.
inline QString shotName(const QString &stem, const QString &language, QSize size) {
    return QStringLiteral("%1_%2_%3x%4.png").arg(stem, language).arg(size.width()).arg(size.height());
}

// Notes each fault the reader walk finds in window after label, and saves the window's picture as
// file in folder when a folder is set.
inline void lookAt(QWidget &window, const AccessibilityWalk &walk, const QString &label, const QString &folder,
                   const QString &file, QStringList &faults) {
    for (const QString &fault : walk.faults(&window)) {
        faults << label + QStringLiteral(": ") + fault;
    }
    if (!folder.isEmpty()) {
        window.grab().save(QDir(folder).filePath(file));
    }
}

} // namespace quorvel::test
