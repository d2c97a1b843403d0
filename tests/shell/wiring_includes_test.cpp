#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The wirings (by file name without extension) each file of app/startup includes.
QHash<QString, QSet<QString>> wiringIncludes() {
    const QDir folder(QStringLiteral(QUORVEL_SOURCE_DIR "/app/startup"));
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s+"startup/([^"]+)\.h")"),
                                            QRegularExpression::MultilineOption);
    QHash<QString, QSet<QString>> includes;
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files)) {
        QFile source(file.filePath());
        if (!source.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << file.filePath().toStdString();
            continue;
        }
        const QString text = QString::fromUtf8(source.readAll());
        for (auto match = include.globalMatch(text); match.hasNext();) {
            const QString other = match.next().captured(1);
            if (other != file.completeBaseName()) {
                includes[file.completeBaseName()].insert(other);
            }
        }
    }
    return includes;
}

// Two wirings that include each other call each other; one opens the other's pages by name, or both
// reach what they share through an interface below them, instead.
TEST(WiringIncludes, NoTwoWiringsIncludeEachOther) {
    const QHash<QString, QSet<QString>> includes = wiringIncludes();
    ASSERT_FALSE(includes.isEmpty());
    for (auto it = includes.cbegin(); it != includes.cend(); ++it) {
        for (const QString &other : it.value()) {
            if (it.key() < other && includes.value(other).contains(it.key())) {
                ADD_FAILURE() << "include each other: " << (it.key() + QStringLiteral(" <-> ") + other).toStdString();
            }
        }
    }
}

} // namespace
