#pragma once

// The screen tests' pictures: with $QUORVEL_RENDER_DIR set, a widget is saved at the two window
// sizes the screens are checked at, so a look can be compared before and after a change.

#include <QDir>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace quorvel::test {

// How a picture's file is named after the screen: <name>_1280.png or <name>_1280x720.png.
enum class ShotNaming { width, widthAndHeight };

// Saves widget at 1280x720 and 1920x1080 into $QUORVEL_RENDER_DIR, running settle after each
// resize, and leaves it at 1280x720; false (and nothing done) when the folder is not set.
inline bool renderAtBothSizes(QWidget &widget, const QString &name, ShotNaming naming,
                              const std::function<void()> &settle) {
    const QString dir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (dir.isEmpty()) {
        return false;
    }
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        widget.resize(size);
        settle();
        const QString file = naming == ShotNaming::width
                                 ? QStringLiteral("%1_%2.png").arg(name).arg(size.width())
                                 : QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height());
        widget.grab().save(QDir(dir).filePath(file));
    }
    widget.resize(1280, 720);
    return true;
}

} // namespace quorvel::test
