// The `quorvel` program on Linux.
#include "app_engine.h"
#include "desktop_entry.h"
#include "posix_platform.h"

#include "main_entry.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    // The command line as started, before Qt removes the options it understands.
    std::vector<std::string> arguments(argv, argv + argc);

    if (argc == 2 && std::strcmp(argv[1], "--install-desktop-entry") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        const QString dir = quorvel::host::userApplicationsDir();
        if (!quorvel::host::installDesktopEntry(QCoreApplication::applicationFilePath(), dir, &error)) {
            std::fprintf(stderr, "quorvel: could not install the desktop entry: %s\n", qPrintable(error));
            return 1;
        }
        quorvel::host::makeDefaultSchemeHandler(dir);
        std::printf("quorvel: qorv:// links now open with %s (desktop entry in %s)\n",
                    qPrintable(QCoreApplication::applicationFilePath()), qPrintable(dir));
        return 0;
    }

    quorvel::QuorvelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    quorvel::installFrameworkErrorHandler();
    quorvel::installApplicationEnvironment(app);
    quorvel::host::PosixHostPlatform platform(std::move(arguments), quorvel::host::createAppEngine);
    return quorvel::host::RunHostMain(platform);
}
