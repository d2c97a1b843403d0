#pragma once

// One lane of the HTTP server: a thread that serves the connections dealt to it with a readiness
// loop and a request reader of its own. A keep-alive request then costs one read and one write
// besides the handler's own work; Qt's socket and request classes cost as much again in system
// calls, posted events and copies. Websocket upgrades never come here: they stay with the
// listening server, which hands them to the realtime server.
//
// Every bound is checked while the bytes arrive: the head's size and time, the declared or
// decoded body size, a body that stops arriving, and what waits to be sent to a client that does
// not read. A refused request is answered, the connection is closed after a short linger, and
// nothing else on the lane is held up.

#include "http_types.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::gateway {

// Called once per request, from any thread.
using HttpAnswer = std::function<void(HttpResponse)>;
// Called on the thread that read the request.
using HttpHandler = std::function<void(int lane, HttpRequest, HttpAnswer)>;
// Counters an open connection holds one of; each is decremented when it closes.
using OpenCounts = std::vector<std::shared_ptr<std::atomic<int>>>;

// The status line, headers and body of an answer. head: a HEAD request's answer (no body);
// close: the connection closes after it.
QByteArray serializeResponse(const HttpResponse &resp, bool head, bool close);

// The largest request head (request line and header fields) a lane reads; a larger one is
// refused with 431.
inline constexpr std::size_t kMaxRequestHeadBytes = 128 * 1024;

class HttpLane final : public QThread {
public:
    HttpLane(int index, HttpHandler handler);
    // Stops the loop and closes every connection; answers still to come are dropped.
    ~HttpLane() override;
    HttpLane(const HttpLane &) = delete;
    HttpLane &operator=(const HttpLane &) = delete;

    // From any thread: serve this accepted descriptor, which the lane owns from now on.
    void take(int descriptor, OpenCounts counts);
    // Open connections of this lane, for dealing.
    const std::shared_ptr<std::atomic<int>> &load() const { return _load; }
    // Returns once the started thread runs. Qt sets up a thread's event dispatcher (descriptors of
    // its own) before run(): a lane still starting when descriptors run out ends the process.
    void waitUntilRunning() { _running.acquire(); }

protected:
    void run() override;

private:
    struct Loop;
    std::shared_ptr<Loop> _loop;
    std::shared_ptr<std::atomic<int>> _load;
    QSemaphore _running;
};

} // namespace quorvel::gateway
