/*
 * Lets a test exchange single realtime frames with the gateway and see exactly what comes back.
 * The constructor opens the connection and waits until it is up or has failed, so a test checks
 * connected() before sending. Incoming texts are parsed into a growing list in order of arrival,
 * which await() searches and a test may also inspect directly. Socket events arrive through Qt's
 * event loop, so the waits go through spinUntil().
 */
#pragma once

// A bare websocket on the gateway's realtime path, for frames no client library would send.

#include "backend_harness.h"
#include "support/coro_test.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel::test {

inline bool spinUntil(const std::function<bool()> &done, int millis = 10000) {
    return pollUntil(done, std::chrono::milliseconds(millis));
}

class RawRealtimeSocket {
public:
    RawRealtimeSocket(const QString &httpUrl, const QByteArray &apiKey, const QString &vsn) {
        // Connected before open(), so that no early frame is missed. Parsing runs without
        // exceptions: text that is not JSON is stored as a discarded value.
        QObject::connect(&_ws, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames.push_back(BackendJson::parse(text.toStdString(), nullptr, false));
        });
        QString url = httpUrl;
        url.replace(QLatin1String("http://"), QLatin1String("ws://"));
        url += QStringLiteral("/realtime/v1/websocket?apikey=") + QString::fromLatin1(apiKey);
        if (!vsn.isEmpty())
            url += QStringLiteral("&vsn=") + vsn;
        _ws.open(QUrl(url));
        // A failed connection ends this wait as well.
        spinUntil([this] {
            return _ws.state() != QAbstractSocket::ConnectingState && _ws.state() != QAbstractSocket::HostLookupState;
        });
    }
    ~RawRealtimeSocket() { _ws.abort(); }

    bool connected() const { return _ws.state() == QAbstractSocket::ConnectedState; }
    // Waits for the server to close; true when it did.
    bool closed() {
        return spinUntil([this] { return _ws.state() == QAbstractSocket::UnconnectedState; });
    }
    QWebSocketProtocol::CloseCode closeCode() const { return _ws.closeCode(); }
    QString closeReason() const { return _ws.closeReason(); }

    void sendText(const QString &text) { _ws.sendTextMessage(text); }
    void send(const BackendJson &frame) { sendText(QString::fromStdString(frame.dump())); }

    // The first frame from index `from` on that matches, waiting for it.
    std::optional<BackendJson> await(const std::function<bool(const BackendJson &)> &match, std::size_t from = 0) {
        std::optional<BackendJson> found;
        spinUntil([&] {
            // Frames that arrived before the call count too. After the time limit the result is
            // empty.
            for (std::size_t i = from; i < frames.size() && !found; ++i)
                if (match(frames[i]))
                    found = frames[i];
            return found.has_value();
        });
        return found;
    }

    std::vector<BackendJson> frames;

private:
    QWebSocket _ws;
};

} // namespace quorvel::test
