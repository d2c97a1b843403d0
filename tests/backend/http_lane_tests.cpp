// The HTTP lane's own request reader, driven over a socket pair with raw bytes: what real clients
// send (keep-alive, pipelining, chunked bodies, 100-continue, HTTP/1.0) reaches the handler
// intact, answers go out in request order whichever thread gives them, and every malformed or
// oversized request is refused alone without stalling the lane.
#include "http_lane.h"
#include "input_limits.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel::gateway;

namespace {

// The client end of a connection the lane serves.
class Peer {
public:
    // The peer keeps one end and hands the other to the lane. If no pair can be made, _fd stays -1
    // and the first send() returns false, which stops the test at its ASSERT.
    explicit Peer(HttpLane &lane) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            _fd = fds[0];
            lane.take(fds[1], {});
        }
    }
    // Closes only the client's end. Leaving a Peer's scope is therefore how a test makes a client
    // go away.
    ~Peer() {
        if (_fd >= 0)
            ::close(_fd);
    }
    // MSG_NOSIGNAL turns a write to a connection the lane has closed into a false result; without
    // it SIGPIPE would end the whole test program. A partial write counts as a failure too.
    bool send(const std::string &bytes) const {
        return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until done(received) holds, the peer closes, or the time passes.
    std::string readUntil(const std::function<bool(const std::string &)> &done, int millis = 2000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        // done() sees everything received so far and is asked before the first poll, so bytes left
        // over from an earlier call can satisfy it without waiting.
        while (!done(_received) && !_closed && std::chrono::steady_clock::now() < until) {
            pollfd p{_fd, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is checked again even when nothing
            // arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
            // Zero is the peer's orderly close and a negative value an error; both end reading for
            // good, since _closed is never reset.
            if (n <= 0)
                _closed = true;
            else
                _received.append(chunk, std::size_t(n));
        }
        // Returns all bytes since the connection opened, not just the new ones.
        return _received;
    }
    // count is the total for the connection: after readAnswers(2), the next single answer is
    // readAnswers(3). When the time runs out the text holds fewer, so callers check what they got.
    std::string readAnswers(int count, int millis = 2000) {
        return readUntil([count](const std::string &s) { return answersIn(s) >= count; }, millis);
    }
    // The condition never holds, so this reads until the lane closes or two seconds pass; a
    // connection left open costs the full wait and gives false.
    bool closedByLane() {
        readUntil([](const std::string &) { return false; });
        return _closed;
    }
    // Complete answers in s (each has a Content-Length).
    static int answersIn(const std::string &s) {
        // Walks from head to head, using each Content-Length to jump over the body. A head
        // followed by "Content-Length: 5", the blank line and "hel" counts 0 until the last two
        // bytes arrive.
        int count = 0;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = s.find("\r\n\r\n", at);
            if (end == std::string::npos)
                return count;
            const std::string head = s.substr(at, end - at);
            const std::size_t length = head.find("Content-Length: ");
            // 16 is the length of "Content-Length: "; stoul stops at the line end after the
            // digits. A head without the field has no body to skip.
            const std::size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
            // An interim 100 answer is stepped over without being counted, since the real answer
            // is still to come.
            if (head.rfind("HTTP/1.1 100", 0) != 0) {
                if (s.size() < end + 4 + body)
                    return count;
                ++count;
            }
            at = end + 4 + body;
        }
    }

private:
    int _fd = -1;
    std::string _received;
    bool _closed = false;
};

// Answers each request with what it read: method, path, query pairs and body. "/later" answers
// are kept for the test to give.
struct EchoLane {
    EchoLane()
        : lane(3, [this](int index, HttpRequest req, HttpAnswer answer) {
              // An array of pairs and not an object, so that repeated keys and their order stay
              // visible to the test.
              Json query = Json::array();
              for (const auto &[k, v] : req.query)
                  query.push_back({k, v});
              Json echo = {
                  {"lane", index},  {"method", req.method.toStdString()}, {"path", req.path.toStdString()},
                  {"query", query}, {"body", req.body.toStdString()},     {"host", req.header("host").toStdString()}};
              HttpResponse resp = HttpResponse::json(200, echo);
              if (req.path == QLatin1String("/later")) {
                  {
                      // The lock covers only the hand-over. answer and resp are moved away here,
                      // so the handler has to return before the direct answer below.
                      std::lock_guard lock(mutex);
                      later.emplace_back(std::move(answer), std::move(resp));
                  }
                  laterArrived.notify_all();
                  return;
              }
              answer(std::move(resp));
          }) {
        // Started in the constructor's body, when mutex, laterArrived and later exist; they are
        // declared after lane, and the handler uses them.
        lane.start();
    }
    HttpLane lane;
    std::mutex mutex;
    std::condition_variable laterArrived;
    // Guarded by mutex. Each entry pairs the callback with the response it is to be given, so a
    // test can answer whenever it wants.
    std::vector<std::pair<HttpAnswer, HttpResponse>> later;
};

// which counts from 0, and answer must hold at least which + 1 complete answers. With a head that
// ends at 60 and a length of 20, the next answer is looked for from 60 + 4 + 20 = 84. Interim
// answers are not skipped here, unlike in answersIn().
Json bodyOf(const std::string &answer, int which = 0) {
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        const std::size_t end = answer.find("\r\n\r\n", at);
        const std::size_t length = std::stoul(answer.substr(answer.find("Content-Length: ", at) + 16));
        if (i == which)
            return Json::parse(answer.substr(end + 4, length));
        at = end + 4 + length;
    }
}

} // namespace

TEST(HttpLane, ReadsWhatClientsSendAndAnswersInOrder) {
    EchoLane echo;
    Peer peer(echo.lane);
    // Two requests in one write; the first carries a body, the second a chunked one with a
    // chunk extension and a trailer.
    ASSERT_TRUE(peer.send("POST /rest/v1/a%20b?select=x,y&name=eq.A+B&name=eq.%C3%A4 HTTP/1.1\r\nHost: h\r\n"
                          "Content-Length: 5\r\n\r\nhello"
                          "PUT /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3;note=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n"));
    const std::string answers = peer.readAnswers(2);
    ASSERT_EQ(Peer::answersIn(answers), 2) << answers;
    const Json first = bodyOf(answers, 0);
    EXPECT_EQ(first["lane"], 3);
    EXPECT_EQ(first["method"], "POST");
    EXPECT_EQ(first["path"], "/rest/v1/a b");
    // In the query both "+" and percent codes are decoded, the comma stays as it is, and the
    // repeated name keeps both values in order.
    EXPECT_EQ(first["query"], Json::parse(R"([["select","x,y"],["name","eq.A B"],["name","eq.ä"]])"));
    EXPECT_EQ(first["body"], "hello");
    EXPECT_EQ(first["host"], "h");
    const Json second = bodyOf(answers, 1);
    EXPECT_EQ(second["method"], "PUT");
    // The chunks of 3 and 2 bytes are joined; neither the extension "note=1" nor the trailer may
    // leak into the body.
    EXPECT_EQ(second["body"], "abcde");

    // A body that arrives a byte at a time, on the same connection.
    const std::string slow = "POST /slow HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz";
    // One write per character, so that the request line, the headers and the body can each be
    // split between reads.
    for (const char ch : slow)
        ASSERT_TRUE(peer.send(std::string(1, ch)));
    // The third answer on this connection, hence a total of 3 and index 2.
    EXPECT_EQ(bodyOf(peer.readAnswers(3), 2)["body"], "xyz");

    // HEAD: the length of the answer, no body.
    Peer head(echo.lane);
    // The HEAD answer declares a length but brings no body, which would throw answersIn() off; the
    // wait therefore looks for the path echoed by the GET behind it.
    ASSERT_TRUE(head.send("HEAD /h HTTP/1.1\r\n\r\nGET /g HTTP/1.1\r\n\r\n"));
    const std::string headAnswers = head.readUntil([](const std::string &s) { return s.find("\"/g\"") != s.npos; });
    EXPECT_EQ(headAnswers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The echo body would hold "/h" in quotes, so finding it would mean that a body was sent for
    // the HEAD.
    EXPECT_EQ(headAnswers.find("\"/h\""), std::string::npos) << headAnswers;
}

TEST(HttpLane, AnswersFromOtherThreadsKeepRequestOrder) {
    EchoLane echo;
    Peer peer(echo.lane);
    ASSERT_TRUE(peer.send("GET /later HTTP/1.1\r\n\r\nGET /now HTTP/1.1\r\n\r\n"));
    // The second is answered at once, but waits behind the first.
    {
        std::unique_lock lock(echo.mutex);
        // Waits until the handler has stored the first answer; before that there is nothing to
        // give.
        ASSERT_TRUE(echo.laterArrived.wait_for(lock, std::chrono::seconds(5), [&] { return !echo.later.empty(); }));
    }
    // The wait ends early at the first byte; otherwise it watches 200 ms of silence while the
    // second answer is held back.
    EXPECT_EQ(Peer::answersIn(peer.readUntil([](const std::string &s) { return !s.empty(); }, 200)), 0);
    std::thread([&echo] {
        std::lock_guard lock(echo.mutex);
        // ASSERT leaves only this lambda. The thread is still joined, and the answer count below
        // then fails as well.
        ASSERT_EQ(echo.later.size(), 1u);
        echo.later[0].first(std::move(echo.later[0].second));
        // A second answer to the same request is dropped.
        echo.later[0].first(HttpResponse::json(500, Json::object()));
    }).join();
    const std::string answers = peer.readAnswers(2);
    ASSERT_EQ(Peer::answersIn(answers), 2) << answers;
    EXPECT_EQ(bodyOf(answers, 0)["path"], "/later");
    EXPECT_EQ(bodyOf(answers, 1)["path"], "/now");
    EXPECT_EQ(answers.find("HTTP/1.1 500"), std::string::npos);
}

TEST(HttpLane, ClosesWhenTheClientAsks) {
    EchoLane echo;
    // HTTP/1.1 closes because the header says so, HTTP/1.0 because that is its default. The
    // request pipelined behind the first one must go unanswered.
    const std::vector<std::string> requests = {
        "GET /a HTTP/1.1\r\nConnection: close\r\n\r\nGET /never HTTP/1.1\r\n\r\n",
        "GET /a HTTP/1.0\r\n\r\n",
    };
    for (const std::string &request : requests) {
        Peer peer(echo.lane);
        ASSERT_TRUE(peer.send(request));
        const std::string answers = peer.readAnswers(1);
        EXPECT_NE(answers.find("Connection: close\r\n"), std::string::npos) << request;
        EXPECT_TRUE(peer.closedByLane()) << request;
        // The connection is already closed, so this returns at once with all that was ever
        // received.
        EXPECT_EQ(peer.readAnswers(2).find("/never"), std::string::npos);
    }
    // HTTP/1.0 that asks to stay open does.
    Peer kept(echo.lane);
    // The answer to the second request proves that the connection stayed open after the first.
    ASSERT_TRUE(kept.send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\nConnection: "
                          "keep-alive\r\n\r\n"));
    EXPECT_EQ(Peer::answersIn(kept.readAnswers(2)), 2);
}

TEST(HttpLane, GivesLeaveToSendTheBody) {
    EchoLane echo;
    Peer peer(echo.lane);
    // Only the head is sent. A lane that waited for the body without a word would leave both sides
    // waiting.
    ASSERT_TRUE(peer.send("POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    const std::string interim =
        peer.readUntil([](const std::string &s) { return s.find("\r\n\r\n") != std::string::npos; });
    // Compared as a whole, so that a final answer sent too early would fail here.
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(peer.send("body"));
    // The interim answer has to be cut off first: it has no Content-Length, and bodyOf() would
    // take the length of the answer behind it.
    EXPECT_EQ(bodyOf(peer.readAnswers(1).substr(interim.size()))["body"], "body");
}

TEST(HttpLane, RefusesMalformedAndOversizedRequestsAlone) {
    EchoLane echo;
    struct Case {
        const char *what;
        std::string bytes;
        int status;
    };
    // Oversized bodies are only declared, one byte over the limit and, for chunks, in hexadecimal;
    // no body follows, so the refusal has to come from the number. In the chunk without its line
    // end, size 1 covers "a", and "b" stands where the line end is due. The endless head has no
    // blank line, so its size alone must trigger the answer.
    const std::vector<Case> cases = {
        {"declared body over the limit",
         "POST /p HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n", 413},
        {"chunked body over the limit",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             QByteArray::number(kMaxBodyBytes + 1, 16).toStdString() + "\r\n",
         413},
        {"length and chunking together", "POST /p HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"conflicting lengths", "POST /p HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"length that is not a number", "POST /p HTTP/1.1\r\nContent-Length: -3\r\n\r\n", 400},
        {"another transfer coding", "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"malformed chunk size", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk without its line end", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 400},
        {"request line with four parts", "GET / x HTTP/1.1\r\n\r\n", 400},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", 400},
        {"another HTTP version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"target that is not a path", "GET index.html HTTP/1.1\r\n\r\n", 400},
        {"header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"folded header line", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", 400},
        {"space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        {"bare line feed in a value", "GET / HTTP/1.1\r\nX-A: 1\n2\r\n\r\n", 400},
        {"head that never ends", "GET / HTTP/1.1\r\nX-A: " + std::string(kMaxRequestHeadBytes + 10, 'a'), 431},
        {"too many headers",
         "GET / HTTP/1.1\r\n" +
             [] {
                 // 300 lines of at most 10 characters stay under 3,000 in all, so this case is
                 // about the number of headers.
                 std::string h;
                 for (int i = 0; i < 300; ++i)
                     h += "X-" + std::to_string(i) + ": v\r\n";
                 return h;
             }() +
             "\r\n",
         431},
        {"websocket upgrade on a served connection", "GET /realtime HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        // A new connection for each case, because every refusal is expected to close its own.
        Peer peer(echo.lane);
        ASSERT_TRUE(peer.send(c.bytes)) << c.what;
        const std::string answer = peer.readAnswers(1);
        // The space after the status is part of the comparison, and rfind from position 0 makes it
        // a test of the beginning only.
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
            << c.what << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
        EXPECT_TRUE(peer.closedByLane()) << c.what;
    }
    // The refused bodies were never read into memory, and the lane serves on.
    Peer after(echo.lane);
    ASSERT_TRUE(after.send("GET /still HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(after.readAnswers(1))["path"], "/still");
}

// A client that pipelines requests and reads none of the answers holds at most about a
// megabyte of them; once it reads, the rest are answered in order.
TEST(HttpLane, PipelinedRequestsWaitForAClientThatDoesNotRead) {
    // 40 answers of 128 KiB are 5 MiB, about five times what the lane may hold for this client.
    constexpr int kRequests = 40;
    // Raised under the mutex so that the waiting test cannot miss the signal, and atomic because
    // it is also read without the lock.
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable called;
    HttpLane lane(1, [&](int, HttpRequest req, HttpAnswer answer) {
        // The probe is answered without being counted, so calls stands for the flooding client
        // alone.
        if (req.path == QLatin1String("/probe")) {
            answer(HttpResponse::raw(200, "probe", "text/plain"));
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++calls;
        }
        called.notify_all();
        // The path at the end of the body marks each answer, as in "x/7", so that the order can be
        // checked later.
        answer(HttpResponse::raw(200, QByteArray(128 * 1024, 'x') + req.path.toUtf8(), "text/plain"));
    });
    lane.start();
    Peer peer(lane);
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    // All 40 requests together are under 800 bytes, so this write does not depend on the lane
    // reading them.
    ASSERT_TRUE(peer.send(requests));
    // A megabyte of answers is eight of them: once the lane has made those, a probe on another
    // connection of the same lane is answered only after the lane has gone as far as it will.
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(20), [&] { return calls.load() >= 8; }));
    }
    Peer probe(lane);
    ASSERT_TRUE(probe.send("GET /probe HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(Peer::answersIn(probe.readAnswers(1, 20000)), 1);
    // A loose bound: 19 answers are about 2.4 MiB and fewer than half of the requests. A lane that
    // never paused would have gone on towards 40.
    EXPECT_LT(calls.load(), 20);
    // Reading is what lets the lane go on, so the remaining handler calls happen during this wait.
    const std::string answers = peer.readAnswers(kRequests, 20000);
    ASSERT_EQ(Peer::answersIn(answers), kRequests);
    EXPECT_EQ(calls.load(), kRequests);
    std::size_t at = 0;
    for (int i = 0; i + 1 < kRequests; ++i) {
        // Body i runs straight into the next status line, and requiring that line keeps "x/1" from
        // matching "x/10". Searching on from the last hit makes the order count.
        at = answers.find("x/" + std::to_string(i) + "HTTP/1.1 ", at);
        EXPECT_NE(at, std::string::npos) << i;
    }
    // Nothing follows the last answer, so it is compared apart from the loop; "x/39" is four
    // characters.
    EXPECT_EQ(answers.substr(answers.size() - 4), "x/" + std::to_string(kRequests - 1));
}

TEST(HttpLane, AClientThatGoesAwayMidRequestLeavesTheOthersServed) {
    EchoLane echo;
    {
        // The block ends both connections through the destructors: one with 4 of 100 body bytes
        // sent, the other in the middle of its request line.
        Peer gone(echo.lane);
        ASSERT_TRUE(gone.send("POST /p HTTP/1.1\r\nContent-Length: 100\r\n\r\npart"));
        Peer half(echo.lane);
        ASSERT_TRUE(half.send("GET /p HTT"));
    }
    Peer peer(echo.lane);
    ASSERT_TRUE(peer.send("GET /x HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(peer.readAnswers(1))["path"], "/x");
}
