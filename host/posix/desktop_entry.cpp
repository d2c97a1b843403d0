/*
 * Makes this program the current user's handler of qorv links in two steps. installDesktopEntry
 * writes a file whose Exec line names the executable, then makeDefaultSchemeHandler asks xdg-mime
 * to assign the scheme to that file by name, so the entry must be installed first. Both report a
 * failure as false plus a reason and accept a null error pointer. runTool works the other way
 * round: an empty string means success.
 */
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

// Empty when the program ran and succeeded, else what went wrong.
QString runTool(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QStringLiteral("%1 is not installed (package xdg-utils)").arg(program);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    // Waits ten seconds at most; after a timeout the QProcess destructor kills the tool as the
    // function returns.
    if (!process.waitForFinished(10000))
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed (exit status %2): %3")
            .arg(program)
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    return {};
}
} // namespace

QString desktopEntryExecLine(const QString &executablePath) {
    // Inside a quoted argument ", `, $ and \ take a backslash; the string value itself then
    // doubles every backslash, and % is written %% so it is not a field code.
    QString quoted;
    // For /opt/a$b this loop gives /opt/a\$b and the doubling below makes it /opt/a\\$b; a
    // backslash in the path ends up as four.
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
    // One arg call fills both places at once, so a percent sign followed by a digit in the path is
    // not taken for a placeholder.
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
    // QSaveFile writes a temporary file and replaces the target only in commit, so a failure
    // leaves an earlier entry as it was.
    QSaveFile file(QDir(applicationsDir).filePath(kDesktopFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntryText(executablePath).toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool makeDefaultSchemeHandler(const QString &applicationsDir, QString *error) {
    // Only refreshes the desktop's cache; desktops without the tool read the entry directly.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        runTool(QStringLiteral("update-desktop-database"), {applicationsDir});
    const QString failure =
        runTool(QStringLiteral("xdg-mime"), {QStringLiteral("default"), kDesktopFileName, kSchemeMimeType});
    // On success this clears the caller's error text.
    if (error)
        *error = failure;
    return failure.isEmpty();
}

QString userApplicationsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

} // namespace quorvel::host
