#pragma once
// The hand-over between host processes of one user through a local socket: the second start
// sends the framed record and waits, with a time limit, for the running instance's answer.

#include "core/hand_over.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace quorvel::host {

// One socket per user, in that user's runtime folder, so users of one machine never reach each
// other's window.
QString defaultHandOverServerName();

// True when a running instance took the record (answered that it handled it) within timeoutMs.
bool sendHandOverRecord(const QString &serverName, const HandOverRecord &record, int timeoutMs);

class HandOverServer : public QObject {
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const std::u16string &link)>;

    HandOverServer(QString serverName, LinkHandler onLink, QObject *parent = nullptr);

    // Starts listening; a socket left behind by an instance that died is removed, a live
    // instance keeps its name (this one then receives no hand-overs).
    bool listen();
    bool isListening() const { return _server.isListening(); }

private:
    void onNewConnection();

    QString _serverName;
    LinkHandler _onLink;
    QLocalServer _server;
};

} // namespace quorvel::host
