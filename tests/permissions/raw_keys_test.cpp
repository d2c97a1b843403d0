// No code outside the rulebook module names a permission key: screens, services and repositories
// ask actions, and list keys only as the rulebook module hands them out.

#include "services/permissions/permission_keys.h"
#include "services/permissions/rulebook.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

QSet<QString> everyKey() {
    QSet<QString> keys;
    for (const rights::Rule &rule : rights::rulebook()) {
        for (const QString &key : rights::roleKeysOf(rule) + rights::guestKeysOf(rule)) {
            keys.insert(key);
        }
    }
    for (const QString &key : rights::allPermissionKeys()) {
        keys.insert(key);
    }
    keys.remove(QStringLiteral("*"));
    // Keys that are plain words ("admin", "chat", "default", "settings") name other things as well
    // (a settings category, a count, a layout's default): only the compound keys are searched.
    for (auto it = keys.begin(); it != keys.end();) {
        it = it->contains(QLatin1Char('_')) ? std::next(it) : keys.erase(it);
    }
    return keys;
}

TEST(RawPermissionKeysTest, NoCodeOutsideTheRulebookModuleNamesAKey) {
    const QSet<QString> keys = everyKey();
    ASSERT_GT(keys.size(), 60);
    // The same text as a push kind and as the name of the chat screen, not as a key.
    const QSet<QString> allowed{
        QStringLiteral("app/services/notifications/notification_kinds.cpp gameday_chat"),
        QStringLiteral("app/services/sync/notification_push_service.cpp gameday_chat"),
        QStringLiteral("app/services/gameday/screen_presence_service.h gameday_chat"),
    };
    const QString root = QStringLiteral(QUORVEL_SOURCE_DIR);
    // A literal made of keys alone, one or a space-separated list.
    static const QRegularExpression literal(QStringLiteral("\"([a-z0-9_ ]+)\""));
    QStringList found;
    int files = 0;
    for (const char *folder : {"app", "host", "libs"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(root.size() + 1);
            if (path.startsWith(QLatin1String("app/services/permissions/")) ||
                path.contains(QLatin1String("generated"))) {
                continue;
            }
            QFile file(root + QLatin1Char('/') + path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype n = 0; n < lines.size(); ++n) {
                for (auto match = literal.globalMatch(lines[n]); match.hasNext();) {
                    const QStringList words = match.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    for (const QString &word : words) {
                        if (keys.contains(word) && !allowed.contains(path + QLatin1Char(' ') + word)) {
                            found << QStringLiteral("%1:%2 %3").arg(path).arg(n + 1).arg(word);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << "raw permission keys (ask an action, or list keys through "
                                    "services/permissions/permission_keys.h):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
