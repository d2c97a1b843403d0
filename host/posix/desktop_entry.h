#pragma once
// Registers the "qorv" URL scheme for the current user through a desktop entry. Done only on
// the user's request, since it changes which program opens links for the whole session.

#include <QString>

namespace quorvel::host {

// The Exec line for the executable: the path quoted and escaped as desktop entries require,
// then the URL field code.
QString desktopEntryExecLine(const QString &executablePath);

QString desktopEntryText(const QString &executablePath);

// Writes "quorvel.desktop" into applicationsDir. Returns false, with a reason in error, when the
// file cannot be written.
bool installDesktopEntry(const QString &executablePath, const QString &applicationsDir, QString *error);

// Makes the installed entry the user's handler of x-scheme-handler/qorv through xdg-mime. False,
// with the reason in error, when xdg-mime is missing or fails.
bool makeDefaultSchemeHandler(const QString &applicationsDir, QString *error);

// $XDG_DATA_HOME/applications, by default ~/.local/share/applications.
QString userApplicationsDir();

} // namespace quorvel::host
