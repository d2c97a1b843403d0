// quorvel-backend: the local stand-in of the hosted backend.
//   quorvel-backend [--host 127.0.0.1] [--port N] ...   serve
//   quorvel-backend make-key ROLE                         print an API key for ROLE
// Secrets come from the environment (QUORVEL_BACKEND_DB, QUORVEL_BACKEND_JWT_SECRET,
// QUORVEL_BACKEND_ANON_KEY, QUORVEL_BACKEND_SERVICE_KEY) so they never show in a process list.

#include "gateway.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace quorvel::gateway;

// Runs in a fixed order: process-wide setup, options, environment, then either make-key or
// serving. It returns 2 for a missing setting or wrong make-key usage, 1 when the port cannot be
// bound or a database error gets this far, 0 after make-key, and otherwise the result of the event
// loop.
int main(int argc, char **argv) {
    // Every connection is a descriptor: the default soft limit of 1024 would end accepting long
    // before the connection bounds refuse anyone.
    raiseOpenFileLimit();
    // The main thread gets its event dispatcher when the application object is built, so this call
    // would come too late for that thread below the next line.
    preferPlainEventDispatcher();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-backend"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Local stand-in of the hosted backend (REST, procedures, auth)."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve (default) or make-key ROLE"));
    QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Listen address (loopback by default)."),
                            QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Listen port (0: any free port)."),
                            QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption storage(QStringLiteral("storage-dir"), QStringLiteral("Folder for stored objects."),
                               QStringLiteral("dir"));
    QCommandLineOption publicUrl(QStringLiteral("public-url"), QStringLiteral("Address clients use (token issuer)."),
                                 QStringLiteral("url"));
    QCommandLineOption expiry(QStringLiteral("jwt-expiry"), QStringLiteral("Access token lifetime in seconds."),
                              QStringLiteral("seconds"), QStringLiteral("3600"));
    QCommandLineOption reuse(QStringLiteral("refresh-reuse-interval"),
                             QStringLiteral("Seconds an old refresh token stays usable."), QStringLiteral("seconds"),
                             QStringLiteral("10"));
    QCommandLineOption cost(QStringLiteral("bcrypt-cost"), QStringLiteral("bcrypt cost of new password hashes."),
                            QStringLiteral("cost"), QStringLiteral("10"));
    QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("Write the listening port to this file."),
                                QStringLiteral("file"));
    QCommandLineOption workers(
        QStringLiteral("workers"),
        QStringLiteral("Threads reading and answering requests, each with its own database connection."),
        QStringLiteral("count"), QStringLiteral("8"));
    // The defaults above are texts, so value() gives either the default or what the user typed,
    // and the same conversions below serve both.
    p.addOptions({host, port, storage, publicUrl, expiry, reuse, cost, portFile, workers});
    // process() ends the program itself on --help or an unknown option, so the code below runs
    // only with options that were parsed.
    p.process(app);

    GatewayConfig c;
    c.dbConninfo = qEnvironmentVariable("QUORVEL_BACKEND_DB").toStdString();
    c.jwtSecret = qgetenv("QUORVEL_BACKEND_JWT_SECRET");
    c.anonKey = qgetenv("QUORVEL_BACKEND_ANON_KEY");
    c.serviceKey = qgetenv("QUORVEL_BACKEND_SERVICE_KEY");
    // Checked before the command is looked at, because make-key signs with this secret as well.
    if (c.jwtSecret.size() < 32) {
        std::fprintf(stderr, "QUORVEL_BACKEND_JWT_SECRET must be set (at least 32 characters)\n");
        return 2;
    }
    const QStringList args = p.positionalArguments();
    // This branch stands before the check of the database and the keys, so a key can be made with
    // the secret alone, before the other variables exist.
    if (!args.isEmpty() && args.first() == QLatin1String("make-key")) {
        if (args.size() != 2) {
            std::fprintf(stderr, "usage: quorvel-backend make-key ROLE\n");
            return 2;
        }
        // The key goes to stdout while messages go to stderr, so a script can capture the output
        // as it is.
        std::printf("%s\n", makeApiKey(c.jwtSecret, args[1].toStdString()).constData());
        return 0;
    }
    // An unset variable reads as empty, so unset and empty are refused alike.
    if (c.dbConninfo.empty() || c.anonKey.isEmpty() || c.serviceKey.isEmpty()) {
        std::fprintf(stderr,
                     "QUORVEL_BACKEND_DB, QUORVEL_BACKEND_ANON_KEY and QUORVEL_BACKEND_SERVICE_KEY must be set\n");
        return 2;
    }
    c.address = QHostAddress(p.value(host));
    c.port = quint16(p.value(port).toUInt());
    // Neither this option nor public-url has a default, so the config gets an empty string where
    // one is not given.
    c.storageDir = p.value(storage);
    c.publicUrl = p.value(publicUrl);
    c.jwtExpirySeconds = p.value(expiry).toInt();
    c.refreshReuseIntervalSeconds = p.value(reuse).toInt();
    c.bcryptCost = p.value(cost).toInt();
    // Text that is not a number converts to 0 and so becomes 1 worker; 200 becomes 64.
    c.workers = std::clamp(p.value(workers).toInt(), 1, 64);
    try {
        // Built inside the try, so a PgError from its construction or from listen() ends in the
        // message below. Being declared after app, it is also destroyed first, while the
        // application object still exists.
        Gateway gateway(c);
        // With --port 0 the system picks the port, so the number to report is the one returned
        // here, not the option. 0 means that listening failed.
        const quint16 bound = gateway.listen();
        if (!bound) {
            std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(p.value(host)), qPrintable(p.value(port)));
            return 1;
        }
        // Written only after the port is bound, so a script that started the program with --port 0
        // can read the real number from the file. Truncating drops a number left by an earlier
        // run.
        if (p.isSet(portFile)) {
            QFile f(p.value(portFile));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QByteArray::number(bound) + "\n");
        }
        std::fprintf(stderr, "quorvel-backend listening on %s:%u\n", qPrintable(p.value(host)), unsigned(bound));
        return app.exec();
    } catch (const PgError &e) {
        std::fprintf(stderr, "database: %s\n", e.message.c_str());
        return 1;
    }
}
