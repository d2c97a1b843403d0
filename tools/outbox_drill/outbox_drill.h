#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::drill {

// The command line of the drill, parsed.
struct DrillArguments {
    QString dataDir;
    QString url;
    QString anonKey;
    QString email;
    QString password;
    QString command; // "enqueue", "drain" or "status"
    int count = 0;
    QString textPrefix = QStringLiteral("drill");
    std::optional<QString> gameId;
    int seconds = 60;
};

// The arguments, or none with the problem in error.
std::optional<DrillArguments> parseArguments(const QStringList &arguments, QString *error);

// Runs the command against the backend; the process exit code.
int runDrill(const DrillArguments &arguments);

} // namespace quorvel::drill
