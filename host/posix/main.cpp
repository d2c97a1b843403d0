// The `quorvel` program on Linux.
#include "app_engine.h"
#include "bundled_fonts.h"
#include "desktop_entry.h"
#include "host_command.h"
#include "posix_platform.h"
#ifdef _WIN32
#include "windows_host_platform.h"
#endif

#include "main_entry.h"

#include <QApplication>

#include <cstdio>

// Commands that need no window return before the GUI application object is built; a normal start
// runs through the host platform, whose result becomes the exit code.
int main(int argc, char **argv) {
    // The command line as started, before Qt removes the options it understands.
    std::vector<std::string> arguments(argv, argv + argc);

    const quorvel::host::HostCommand command = quorvel::host::parseHostCommand(arguments);
    if (command == quorvel::host::HostCommand::help) {
        // argv may be empty, so the usage text falls back to a fixed name.
        std::fputs(quorvel::host::hostUsage(argc > 0 ? argv[0] : "quorvel").c_str(), stdout);
        return 0;
    }
    if (command == quorvel::host::HostCommand::installDesktopEntry) {
        // applicationFilePath needs an application object; the core one is enough and needs no
        // display.
        QCoreApplication app(argc, argv);
        QString error;
        const QString dir = quorvel::host::userApplicationsDir();
        if (!quorvel::host::installDesktopEntry(QCoreApplication::applicationFilePath(), dir, &error)) {
            std::fprintf(stderr, "quorvel: could not install the desktop entry: %s\n", qPrintable(error));
            return 1;
        }
        // The entry is already written here, so a failure leaves it in place and the message says
        // where; the exit code is still 1.
        if (!quorvel::host::makeDefaultSchemeHandler(dir, &error)) {
            std::fprintf(stderr, "quorvel: the desktop entry is in %s, but qorv:// links are not assigned to it: %s\n",
                         qPrintable(dir), qPrintable(error));
            return 1;
        }
        std::printf("quorvel: qorv:// links now open with %s (desktop entry in %s)\n",
                    qPrintable(QCoreApplication::applicationFilePath()), qPrintable(dir));
        return 0;
    }

    quorvel::QuorvelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    quorvel::installFrameworkErrorHandler();
#ifdef _WIN32
    // Before the theme picks its family from the installed ones.
    quorvel::host::addBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
#endif
    quorvel::installApplicationEnvironment(app);
#ifdef _WIN32
    quorvel::host::WindowsHostPlatform platform(std::move(arguments), quorvel::host::createAppEngine);
#else
    // The copy of the arguments made at the start is moved away here, so it must not be read
    // afterwards. platform is declared after app and is therefore destroyed first, while the
    // application object still exists.
    quorvel::host::PosixHostPlatform platform(std::move(arguments), quorvel::host::createAppEngine);
#endif
    return quorvel::host::RunHostMain(platform);
}
