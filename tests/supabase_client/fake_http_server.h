#pragma once

// A tiny HTTP/1.1 server on loopback for the backend client's tests: it records every request
// exactly as it arrived and answers with canned responses, or stalls, or drops the connection.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>

namespace quorvel::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent, still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const;
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
    nlohmann::ordered_json json() const;
};

struct CannedResponse {
    enum class Mode { Answer, Stall, Close, Garbage };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Answer;

    static CannedResponse json(int status, const nlohmann::ordered_json &body,
                               QList<QPair<QByteArray, QByteArray>> headers = {});
    static CannedResponse empty(int status, QList<QPair<QByteArray, QByteArray>> headers = {});
    static CannedResponse stall() { return {0, {}, {}, Mode::Stall}; }
    static CannedResponse close() { return {0, {}, {}, Mode::Close}; }
    // Answers anything (a TLS hello, say) with bytes that are not what the client expects.
    static CannedResponse garbage() { return {0, {}, {}, Mode::Garbage}; }
};

class FakeHttpServer : public QObject {
public:
    FakeHttpServer();
    ~FakeHttpServer() override;

    QUrl url() const;
    quint16 port() const { return _server.serverPort(); }

    // Answers in order of arrival; when the queue is empty the handler answers, or 404.
    void enqueue(CannedResponse response) { _queue.push_back(std::move(response)); }
    void setHandler(std::function<CannedResponse(const RecordedRequest &)> handler) { _handler = std::move(handler); }

    const QList<RecordedRequest> &requests() const { return _requests; }
    // Spins the event loop until count requests arrived or the deadline passed.
    bool waitForRequests(int count, int deadlineMs = 5000);

private:
    void onConnection();
    void process(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const CannedResponse &response);

    QTcpServer _server;
    std::deque<CannedResponse> _queue;
    std::function<CannedResponse(const RecordedRequest &)> _handler;
    QList<RecordedRequest> _requests;
    QHash<QTcpSocket *, QByteArray> _buffers;
};

// A loopback port that nothing listens on.
quint16 unusedPort();

} // namespace quorvel::test
