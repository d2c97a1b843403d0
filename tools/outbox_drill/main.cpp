/*
 * Command line entry of the drill: parses the arguments and returns the result of runDrill as the
 * exit code.
 */
#include "outbox_drill.h"
#include "platform/memory_allocator.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    // No window is ever shown; the application objects only need a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to happen before QApplication is constructed, which loads the platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QString error;
    const auto arguments = quorvel::drill::parseArguments(app.arguments().mid(1), &error);
    if (!arguments) {
        std::fprintf(stderr,
                     "%s\nusage: quorvel-outbox-drill --data DIR --url URL --key ANON_KEY --email E --password P "
                     "(enqueue N [--text PREFIX] [--game ID] | drain [--seconds S] | status)\n",
                     qPrintable(error));
        // 2 marks a wrong command line, 1 a run that failed.
        return 2;
    }
    return quorvel::drill::runDrill(*arguments);
}
