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

// Two wirings that include each other call each other; one opens the other's pages by name instead.
// The pairs listed here are the ones still to be untangled: a new pair fails, and so does a listed
// one that is gone (take it off the list).
TEST(WiringIncludes, NoTwoWiringsIncludeEachOther) {
    const QSet<QString> remaining{
        QStringLiteral("gameday_wiring <-> sign_in_wiring"),
        QStringLiteral("home_frame_wiring <-> notifications_wiring"),
        QStringLiteral("home_frame_wiring <-> sign_in_wiring"),
        QStringLiteral("notifications_wiring <-> sign_in_wiring"),
    };
    const QHash<QString, QSet<QString>> includes = wiringIncludes();
    ASSERT_FALSE(includes.isEmpty());
    QSet<QString> pairs;
    for (auto it = includes.cbegin(); it != includes.cend(); ++it) {
        for (const QString &other : it.value()) {
            if (it.key() < other && includes.value(other).contains(it.key())) {
                pairs.insert(it.key() + QStringLiteral(" <-> ") + other);
            }
        }
    }
    for (const QString &pair : pairs - remaining) {
        ADD_FAILURE() << "include each other: " << pair.toStdString();
    }
    for (const QString &pair : remaining - pairs) {
        ADD_FAILURE() << "no longer include each other, take off the list: " << pair.toStdString();
    }
}

} // namespace
