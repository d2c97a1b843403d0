#include "desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel::host {

namespace {
const QString kDesktopFileName = QStringLiteral("quorvel.desktop");
const QString kSchemeMimeType = QStringLiteral("x-scheme-handler/qorv");

void runIfPresent(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    QProcess process;
    process.start(path, arguments);
    process.waitForFinished(10000);
}
} // namespace

QString desktopEntryExecLine(const QString &executablePath) {
    // Inside a quoted argument ", `, $ and \ take a backslash; the string value itself then
    // doubles every backslash, and % is written %% so it is not a field code.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + QStringLiteral("\" %u");
}

QString desktopEntryText(const QString &executablePath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=quorvel\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "NoDisplay=false\n"
                          "Categories=Office;\n"
                          "MimeType=%2;\n")
        .arg(desktopEntryExecLine(executablePath), kSchemeMimeType);
}

bool installDesktopEntry(const QString &executablePath, const QString &applicationsDir, QString *error) {
    if (!QDir().mkpath(applicationsDir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(applicationsDir);
        return false;
    }
    QSaveFile file(QDir(applicationsDir).filePath(kDesktopFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntryText(executablePath).toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void makeDefaultSchemeHandler(const QString &applicationsDir) {
    runIfPresent(QStringLiteral("update-desktop-database"), {applicationsDir});
    runIfPresent(QStringLiteral("xdg-mime"), {QStringLiteral("default"), kDesktopFileName, kSchemeMimeType});
}

QString userApplicationsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

} // namespace quorvel::host
