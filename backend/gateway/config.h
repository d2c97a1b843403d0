#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <string>

namespace quorvel::gateway {

// Settings of one gateway process. The secret and the keys are per installation (scripts/backend
// generates them); nothing here has a built-in credential.
struct GatewayConfig {
    std::string dbConninfo;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray jwtSecret;
    QByteArray anonKey;
    QByteArray serviceKey;
    QString storageDir; // root of the stored objects' files (the state folder's storage/)
    QString publicUrl;  // e.g. http://127.0.0.1:54321; the token issuer is publicUrl + "/auth/v1"
    int jwtExpirySeconds = 3600;
    int refreshReuseIntervalSeconds = 10;
    int bcryptCost = 10;
    // Multiplies the roles' statement time limits. Production keeps them (1); the test gateway
    // widens them, so that a machine slowed by other work gives a late answer rather than a
    // cancelled statement that a test would read as a refusal.
    double statementTimeoutScale = 1;
    // Sign-in back-off per account and address pair: after the free failures each further one
    // doubles the wait before the next attempt (from the base up to the maximum).
    int signInFreeFailures = 5;
    int signInBackoffBaseSeconds = 2;
    int signInBackoffMaxSeconds = 900;
    int attemptWindowSeconds = 86400; // failures older than this no longer count
    int otpExpirySeconds = 3600;
    // Threads reading and answering requests, each with its own database connection.
    int workers = 8;
    // Open connections at once, in total and from one client address; more are refused with 503.
    int maxConnections = 2048;
    int maxConnectionsPerAddress = 512;
    // Open realtime sockets from one client address; a socket past them is closed at once.
    int realtimeSocketsPerAddress = 100;
};

} // namespace quorvel::gateway
