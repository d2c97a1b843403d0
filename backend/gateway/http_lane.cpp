/*
 * Serves many HTTP connections on one thread with an epoll loop. Bytes come in through readFrom,
 * parse cuts them into requests, dispatch reserves a numbered slot and calls the handler, and
 * deliver sends answers in request order, whatever order they come back in. Other threads leave
 * new sockets, answers and the stop flag under the mutex, then wake the loop through an eventfd. A
 * failed connection is only marked dead, and bury removes it later, so references to it stay valid
 * during a step. After a last answer the sending side is shut and the connection lingers before it
 * closes.
 */
#include "http_lane.h"

#include "http_server.h"
#include "input_limits.h"

#include <QHostAddress>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace quorvel::gateway {

namespace {

constexpr int kLaneMaxHeaders = 200;
constexpr std::size_t kLaneMaxChunkLine = 4096;
// A client that does not read its answers stops being read from once this much waits for it.
constexpr std::size_t kLanePauseOutputBytes = 1 << 20;
// A request's head must be complete this long after its first byte; a body may pause this long.
constexpr qint64 kLaneHeadMillis = 30000;
constexpr qint64 kLaneStallMillis = 60000;
// After a refusal, what the client still sends is read and dropped this long before closing, so
// that the refusal reaches it instead of a reset.
constexpr qint64 kLaneLingerMillis = 5000;
// Connection keys start at 1, so 0 in an event's data can stand for the wake descriptor.
constexpr quint64 kWakeKey = 0;

// The steady clock keeps the timeouts right when the system time is changed.
qint64 nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range covers both cases.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    // strchr also finds the string's closing zero, so a zero byte has to be excluded by hand.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Removes spaces and tabs only. The result is a view into the same bytes and lives no longer than
// they do.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, which a byte above 0x7f can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether a comma-separated header value lists token (case-insensitive).
bool listsToken(std::string_view value, std::string_view token) {
    // Without a comma, substr takes the whole rest and the loop ends after it. "keep-alive,
    // Upgrade" is compared as "keep-alive" and then "Upgrade".
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (equalsIgnoringCase(trimmed(value.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The comparison is exact, and a method outside the list, such as PROPFIND, becomes OTHER, so
// handlers see a fixed set of names.
QByteArray methodOf(std::string_view token) {
    static const char *const known[] = {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"};
    for (const char *m : known)
        if (token == m)
            return QByteArray(m);
    return QByteArrayLiteral("OTHER");
}

// For 413 the text is made here and the passed message is ignored, which is why callers leave it
// empty.
HttpResponse laneRefusal(int status, const std::string &message) {
    if (status == 413)
        return HttpResponse::json(
            413, Json{{"statusCode", "413"},
                      {"error", "Payload too large"},
                      {"message", "The request is larger than " + std::to_string(kMaxBodyBytes) + " bytes"}});
    return HttpResponse::json(status, Json{{"message", message}});
}

// A request head that failed to parse: its answer and the reason.
struct HeadFault {
    int status = 400;
    std::string message;
};

} // namespace

// The state of one lane, held by a shared_ptr. Answer callbacks keep only a weak reference, so one
// that comes after the lane has gone does nothing.
struct HttpLane::Loop {
    // The place of one answer in the sending order, reserved when its request is dispatched. The
    // bytes wait here while an earlier answer is missing.
    struct Slot {
        bool ready = false;
        bool head = false;
        bool close = false;
        QByteArray bytes;
    };

    // One client socket. Input is either in a head or, with inBody set, in a body whose head has
    // already been removed from `in`. Only the lane thread touches it while the loop runs.
    struct Connection {
        int fd = -1;
        quint64 key = 0;
        OpenCounts counts;
        QString remote;
        std::string in;          // received and not yet taken by a request
        std::size_t scanned = 0; // bytes of `in` already searched for the end of the head
        std::string out;         // answers waiting for the socket
        // How much of `out` is already written. The buffer is cleared once this reaches its end,
        // so a partial write moves no bytes.
        std::size_t sent = 0;
        std::deque<Slot> pending; // answers in request order; front is number `first`
        quint64 first = 0;
        // The request whose body is being read.
        bool inBody = false;
        HttpRequest request;
        bool headOnly = false;
        bool closeAfter = false;
        bool chunked = false;
        bool chunksDone = false;
        // Stays 0 without a Content-Length, which makes a body that is not chunked complete at
        // once.
        long long length = 0;
        bool expectsContinue = false;
        std::string decoded;  // a chunked body so far
        qint64 startedAt = 0; // first byte of the request being read
        qint64 lastByteAt = 0;
        // Writing its last answer, then lingering: reading and dropping until the peer closes.
        bool closing = false;
        bool lingering = false;
        qint64 lingerUntil = 0;
        bool dead = false; // to be closed once the current step ends
        // The events last registered with epoll, so that settle can skip the system call when
        // nothing has changed.
        quint32 events = 0;
    };

    // An answer from another thread. It names its connection by key, because the connection may be
    // gone when the lane reads this.
    struct Posted {
        quint64 key = 0;
        quint64 sequence = 0;
        HttpResponse response;
    };

    int index = 0;
    HttpHandler handler;
    int epollFd = -1;
    int wakeFd = -1;
    std::thread::id laneThread;

    // Shared with other threads.
    std::mutex mutex;
    bool stopping = false;
    std::vector<std::pair<int, OpenCounts>> incoming;
    std::vector<Posted> posted;

    // The lane thread's own.
    std::unordered_map<quint64, std::unique_ptr<Connection>> connections;
    // Counts up and is not reused, unlike a descriptor, so a late event or answer for a closed
    // connection finds nothing instead of a newer client.
    quint64 nextKey = 1;
    std::vector<quint64> doomed;

    // An eventfd adds its writes up, so several wakes before one read cost a single pass, in which
    // takeMail takes everything. A write refused because the counter is full loses nothing, as the
    // descriptor is then already readable.
    void wake() const {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void run() {
        laneThread = std::this_thread::get_id();
        epoll_event events[64];
        qint64 nextSweep = nowMillis() + 1000;
        for (;;) {
            const qint64 now = nowMillis();
            // With no connections nothing can time out, so the wait is unlimited. Otherwise it
            // ends at the next sweep.
            const int timeout = connections.empty() ? -1 : int(std::max<qint64>(0, nextSweep - now));
            const int n = ::epoll_wait(epollFd, events, 64, timeout);
            // After an interrupted wait n is -1, so the loop below does nothing and the sweep
            // still gets its turn.
            if (n < 0 && errno != EINTR)
                break;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeKey) {
                    quint64 count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                    if (!takeMail())
                        return closeAll();
                    continue;
                }
                // Looked up afresh, because takeMail may have removed this connection earlier in
                // the same batch of events.
                const auto found = connections.find(events[i].data.u64);
                if (found == connections.end())
                    continue;
                Connection &c = *found->second;
                if (events[i].events & EPOLLOUT) {
                    flush(c);
                    // Requests that waited behind a full output go on once it has drained.
                    if (!c.dead && !c.in.empty())
                        parse(c);
                }
                if (!c.dead && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                    readFrom(c);
                // Reading and writing can both change what the connection has to wait for, so this
                // comes after them.
                settle(c);
            }
            if (nowMillis() >= nextSweep) {
                sweep(nowMillis());
                nextSweep = nowMillis() + 1000;
            }
            bury();
        }
        closeAll();
    }

    // New connections and answers from other threads; false once the lane stops.
    bool takeMail() {
        std::vector<std::pair<int, OpenCounts>> arrived;
        std::vector<Posted> answers;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
            // Swapping empties both lists in a moment, so other threads do not wait on the lock
            // while sockets are worked on.
            arrived.swap(incoming);
            answers.swap(posted);
        }
        for (auto &[fd, counts] : arrived)
            open(fd, std::move(counts));
        for (Posted &p : answers) {
            const auto found = connections.find(p.key);
            if (found == connections.end())
                continue;
            deliver(*found->second, p.sequence, std::move(p.response));
            // This answer did not come from a socket event, so without this call an answer written
            // only in part would have no EPOLLOUT to continue it.
            settle(*found->second);
        }
        bury();
        return true;
    }

    // Takes over the descriptor and the counts. On failure, release closes the one and gives back
    // the others.
    void open(int fd, OpenCounts counts) {
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->key = nextKey++;
        c->counts = std::move(counts);
        const int flags = ::fcntl(fd, F_GETFL, 0);
        const int one = 1;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // A blocking socket would let one slow client hold up the whole lane.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            release(*c);
            return;
        }
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
            c->remote = QHostAddress(reinterpret_cast<sockaddr *>(&peer)).toString();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = c->key;
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            release(*c);
            return;
        }
        c->events = EPOLLIN;
        const quint64 key = c->key;
        connections.emplace(key, std::move(c));
    }

    // Gives the connection's share back to each counter. Resetting fd and clearing the counts
    // makes a second call harmless.
    static void release(Connection &c) {
        if (c.fd >= 0)
            ::close(c.fd);
        c.fd = -1;
        for (const auto &count : c.counts)
            count->fetch_sub(1);
        c.counts.clear();
    }

    // Runs when the loop ends and again from the destructor. The first pass empties the map and
    // the lists, so the second deals only with what came later.
    void closeAll() {
        for (auto &[key, c] : connections)
            release(*c);
        connections.clear();
        std::lock_guard lock(mutex);
        for (auto &[fd, counts] : incoming) {
            ::close(fd);
            for (const auto &count : counts)
                count->fetch_sub(1);
        }
        incoming.clear();
        posted.clear();
    }

    // Called between steps, when nothing holds a reference to a connection any more.
    void bury() {
        for (const quint64 key : doomed) {
            const auto found = connections.find(key);
            if (found == connections.end())
                continue;
            release(*found->second);
            connections.erase(found);
        }
        doomed.clear();
    }

    // Only records the key, so a caller may go on using the reference and sweep may go on
    // iterating. The test keeps a key from being listed twice.
    void kill(Connection &c) {
        if (!c.dead) {
            c.dead = true;
            doomed.push_back(c.key);
        }
    }

    // The events the connection waits for now.
    void settle(Connection &c) {
        if (c.dead)
            return;
        const bool writing = c.sent < c.out.size();
        quint32 wanted = 0;
        if (writing)
            wanted |= EPOLLOUT;
        // With 1048576 or more unsent bytes reading stops, and below that it resumes. EPOLLIN has
        // to be dropped, not just ignored: epoll is level-triggered here and would report the same
        // unread input again at once. A closing connection is read again only when it lingers.
        if (c.lingering || (!c.closing && (!writing || c.out.size() - c.sent < kLanePauseOutputBytes)))
            wanted |= EPOLLIN;
        if (wanted == c.events)
            return;
        epoll_event ev{};
        ev.events = wanted;
        ev.data.u64 = c.key;
        if (::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev) != 0)
            return kill(c);
        c.events = wanted;
    }

    void readFrom(Connection &c) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                if (c.lingering) {
                    // A read that does not fill the buffer has emptied the socket for now. The
                    // bytes themselves are dropped.
                    if (std::size_t(n) < sizeof chunk)
                        return;
                    continue;
                }
                const qint64 now = nowMillis();
                // Starts the head's clock on its first byte only. Restarting it on later bytes
                // would let a head that trickles in last without limit.
                if (c.in.empty() && !c.inBody)
                    c.startedAt = now;
                c.lastByteAt = now;
                c.in.append(chunk, std::size_t(n));
                parse(c);
                // After a short read a further recv is not needed, since level-triggered epoll
                // reports later bytes. A full buffer means there may be more.
                if (c.dead || c.closing || std::size_t(n) < sizeof chunk)
                    return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0 && errno == EINTR)
                continue;
            // Closed by the peer, or failed: whatever is still to come for it is dropped.
            return kill(c);
        }
    }

    // Takes every complete request out of `in`, in order.
    void parse(Connection &c) {
        // Pipelined requests wait while their answers pile up for a client that does not read.
        while (!c.dead && !c.closing && c.out.size() - c.sent < kLanePauseOutputBytes) {
            if (!c.inBody) {
                // The end mark may be split between two reads, so the search steps back three
                // bytes: with 100 bytes already searched it starts at 97.
                const std::size_t from = c.scanned >= 3 ? c.scanned - 3 : 0;
                const std::size_t end = c.in.find("\r\n\r\n", from);
                if (end == std::string::npos) {
                    c.scanned = c.in.size();
                    if (c.in.size() > kMaxRequestHeadBytes)
                        refuse(c, 431, "The request head is too large");
                    return;
                }
                if (end + 4 > kMaxRequestHeadBytes)
                    return refuse(c, 431, "The request head is too large");
                // The view keeps the CRLF of the last header line (end + 2) and leaves out the
                // empty line, so readHead can count on a CRLF after every line.
                if (const std::optional<HeadFault> fault = readHead(c, std::string_view(c.in).substr(0, end + 2)))
                    return refuse(c, fault->status, fault->message);
                c.in.erase(0, end + 4);
                c.scanned = 0;
                c.inBody = true;
            }
            if (!readBody(c))
                return;
            c.inBody = false;
            // Pipelined bytes may already lie in `in`, and readFrom starts the clock only when
            // `in` is empty, so the next head's time is counted from here.
            c.startedAt = nowMillis();
            dispatch(c);
        }
    }

    // Fills c.request from a head (its lines, each ending in CRLF); a fault when it is malformed.
    std::optional<HeadFault> readHead(Connection &c, std::string_view head) {
        const std::size_t lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd + 2);
        const std::size_t s1 = line.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6. A missing second space or a third one
        // makes the line malformed.
        const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
        if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
            return HeadFault{400, "Malformed request line"};
        const std::string_view method = line.substr(0, s1);
        std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
        const std::string_view version = line.substr(s2 + 1);
        if (method.empty() || method.size() > 20 ||
            !std::all_of(method.begin(), method.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
            return HeadFault{400, "Malformed request method"};
        if (version != "HTTP/1.1" && version != "HTTP/1.0")
            return HeadFault{505, "HTTP version not supported"};
        for (const char ch : target)
            if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f)
                return HeadFault{400, "Malformed request target"};
        // An absolute target names the path after its authority.
        for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
            if (target.size() >= scheme.size() && equalsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
                target.remove_prefix(scheme.size());
                const std::size_t slash = target.find_first_of("/?");
                target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
                break;
            }
        }
        if (target.empty() || (target.front() != '/' && target.front() != '?' && target != "*"))
            return HeadFault{400, "Malformed request target"};
        target = target.substr(0, target.find('#'));
        const std::size_t question = target.find('?');
        const std::string_view rawPath = target.substr(0, question);
        const std::string_view rawQuery =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

        HttpRequest req;
        req.method = methodOf(method);
        // Decoded only after the split at '?', so an encoded %3F stays part of the path.
        // fromRawData copies nothing, but the decoded result is a new array.
        req.path = QString::fromUtf8(
            QByteArray::fromPercentEncoding(QByteArray::fromRawData(rawPath.data(), qsizetype(rawPath.size()))));
        req.query = parseQueryString(QByteArray(rawQuery.data(), qsizetype(rawQuery.size())));
        req.remoteAddress = c.remote;

        bool hasLength = false;
        bool hasEncoding = false;
        bool chunked = false;
        long long length = 0;
        bool keepAlive = version == "HTTP/1.1";
        bool expectsContinue = false;
        bool upgrade = false;
        int count = 0;
        while (!head.empty()) {
            const std::size_t end = head.find("\r\n");
            const std::string_view field = head.substr(0, end);
            head.remove_prefix(end + 2);
            // The 201st header is refused.
            if (++count > kLaneMaxHeaders)
                return HeadFault{431, "Too many request headers"};
            const std::size_t colon = field.find(':');
            if (colon == 0 || colon == std::string_view::npos)
                return HeadFault{400, "Malformed request header"};
            const std::string_view name = field.substr(0, colon);
            if (!std::all_of(name.begin(), name.end(), [](char ch) { return isTokenChar(ch); }))
                return HeadFault{400, "Malformed request header"};
            const std::string_view value = trimmed(field.substr(colon + 1));
            for (const char ch : value)
                if (ch == '\r' || ch == '\n' || ch == '\0')
                    return HeadFault{400, "Malformed request header"};
            if (equalsIgnoringCase(name, "content-length")) {
                long long parsed = 0;
                // Fifteen digits stay far below the range of long long, so the sum below cannot
                // overflow. Signs, spaces and lists are refused by the digit test.
                if (value.empty() || value.size() > 15 ||
                    !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                    return HeadFault{400, "Malformed Content-Length"};
                for (const char ch : value)
                    parsed = parsed * 10 + (ch - '0');
                // Repeated headers are compared as numbers: 5 and 05 agree, 5 and 6 are refused.
                if (hasLength && parsed != length)
                    return HeadFault{400, "Conflicting Content-Length"};
                hasLength = true;
                length = parsed;
            } else if (equalsIgnoringCase(name, "transfer-encoding")) {
                // A second Transfer-Encoding header is refused too, even when both say chunked.
                if (hasEncoding || !equalsIgnoringCase(value, "chunked"))
                    return HeadFault{501, "Only the chunked transfer coding is supported"};
                hasEncoding = true;
                chunked = true;
            } else if (equalsIgnoringCase(name, "connection")) {
                // When one value lists both words, close wins.
                if (listsToken(value, "close"))
                    keepAlive = false;
                else if (listsToken(value, "keep-alive"))
                    keepAlive = true;
            } else if (equalsIgnoringCase(name, "expect")) {
                expectsContinue = equalsIgnoringCase(value, "100-continue");
            } else if (equalsIgnoringCase(name, "upgrade")) {
                upgrade = listsToken(value, "websocket");
            }
            req.headers.append(qMakePair(QByteArray(name.data(), qsizetype(name.size())),
                                         QByteArray(value.data(), qsizetype(value.size()))));
        }
        // Checked after the loop, so the order of the two headers makes no difference. Together
        // they would give two different ends for the same body.
        if (hasLength && hasEncoding)
            return HeadFault{400, "Content-Length and Transfer-Encoding together"};
        if (length > kMaxBodyBytes)
            return HeadFault{413, {}};
        if (upgrade)
            return HeadFault{400, "A websocket upgrade must be the first request of its connection"};

        // The connection changes only after the last check. The request holds copies of the header
        // bytes, because parse erases the head from `in` right afterwards.
        c.request = std::move(req);
        c.headOnly = c.request.method == "HEAD";
        c.closeAfter = !keepAlive;
        c.chunked = chunked;
        c.chunksDone = false;
        c.length = length;
        c.decoded.clear();
        c.expectsContinue = expectsContinue && version == "HTTP/1.1";
        return std::nullopt;
    }

    // True once the body is complete in c.request.body.
    bool readBody(Connection &c) {
        if (!c.chunked) {
            // The body gathers in `in` until it is whole. Bytes beyond the length belong to the
            // next request and stay there.
            if (c.in.size() < std::size_t(c.length)) {
                askToContinue(c);
                return false;
            }
            c.request.body = QByteArray(c.in.data(), qsizetype(c.length));
            c.in.erase(0, std::size_t(c.length));
            return true;
        }
        // Walks over the finished chunks in `in`. They are erased together once the data runs out,
        // which saves moving the buffer for each small chunk.
        std::size_t at = 0;
        bool complete = false;
        while (!complete) {
            if (!c.chunksDone) {
                const std::size_t lineEnd = c.in.find("\r\n", at);
                if (lineEnd == std::string::npos) {
                    // Bounds a size line that does not end: more than 4096 bytes without a CRLF
                    // are refused.
                    if (c.in.size() - at > kLaneMaxChunkLine) {
                        refuse(c, 400, "Malformed chunk");
                        return false;
                    }
                    break;
                }
                std::string_view sizeText = std::string_view(c.in).substr(at, lineEnd - at);
                // An extension after ';' is cut off, so "1A;x=y" leaves "1A". Twelve hex digits
                // are 48 bits, which long long holds easily.
                sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
                if (sizeText.empty() || sizeText.size() > 12) {
                    refuse(c, 400, "Malformed chunk");
                    return false;
                }
                long long size = 0;
                for (const char ch : sizeText) {
                    const int digit =
                        std::isxdigit(static_cast<unsigned char>(ch))
                            ? (std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (ch | 0x20) - 'a' + 10)
                            : -1;
                    if (digit < 0) {
                        refuse(c, 400, "Malformed chunk");
                        return false;
                    }
                    // "1A" gives 1, then 1 * 16 + 10 = 26.
                    size = size * 16 + digit;
                }
                if (size == 0) {
                    // The zero chunk ends the data. Everything up to it is erased, because the
                    // trailer code below looks at the start of `in`.
                    c.chunksDone = true;
                    at = lineEnd + 2;
                    c.in.erase(0, at);
                    at = 0;
                    continue;
                }
                // Tested on the size line, before the data has to arrive, so an oversized body is
                // refused without being buffered. Exactly kMaxBodyBytes still passes.
                if (c.decoded.size() + std::size_t(size) > std::size_t(kMaxBodyBytes)) {
                    refuse(c, 413, {});
                    return false;
                }
                const std::size_t dataStart = lineEnd + 2;
                // Waits for the whole chunk and its CRLF. `at` still points to the size line,
                // which is read again next time. With "1A" at the start, the data begins at 4 and
                // 4 + 26 + 2 = 32 bytes are needed.
                if (c.in.size() < dataStart + std::size_t(size) + 2)
                    break;
                if (c.in.compare(dataStart + std::size_t(size), 2, "\r\n") != 0) {
                    refuse(c, 400, "Malformed chunk");
                    return false;
                }
                c.decoded.append(c.in, dataStart, std::size_t(size));
                at = dataStart + std::size_t(size) + 2;
                continue;
            }
            // Trailer fields, which nothing here reads, end with an empty line.
            if (c.in.compare(0, 2, "\r\n") == 0) {
                c.in.erase(0, 2);
                complete = true;
                break;
            }
            const std::size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > kMaxRequestHeadBytes) {
                    refuse(c, 431, "The request head is too large");
                    return false;
                }
                // The partial trailer stays in `in`, and chunksDone brings the next call straight
                // back to it.
                return false;
            }
            c.in.erase(0, end + 4);
            complete = true;
        }
        if (!complete) {
            // Drops the chunks already copied to `decoded`, leaving an unfinished one at the start
            // for the next call.
            c.in.erase(0, at);
            askToContinue(c);
            return false;
        }
        c.request.body = QByteArray::fromStdString(c.decoded);
        c.decoded.clear();
        return true;
    }

    // A client that waits for leave to send its body gets it once, when no earlier answer is due.
    void askToContinue(Connection &c) {
        // While an earlier answer is due, an interim line sent now would come ahead of it and be
        // out of order.
        if (!c.expectsContinue || !c.pending.empty())
            return;
        c.expectsContinue = false;
        c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        flush(c);
    }

    void dispatch(Connection &c) {
        Slot slot;
        slot.head = c.headOnly;
        slot.close = c.closeAfter;
        c.pending.push_back(std::move(slot));
        // The new slot is the last one: with first at 5 and three slots after the push, its number
        // is 7.
        const quint64 sequence = c.first + c.pending.size() - 1;
        if (c.closeAfter)
            c.closing = true; // nothing after this request is read
        HttpAnswer answer = [key = c.key, sequence, self = weakSelf](HttpResponse resp) {
            const std::shared_ptr<Loop> alive = self.lock();
            if (!alive)
                return;
            // On the lane's own thread the connection can be used directly, without the mutex or a
            // wake. The connection is still looked up, as it may have ended since the request.
            if (std::this_thread::get_id() == alive->laneThread) {
                const auto found = alive->connections.find(key);
                if (found != alive->connections.end())
                    alive->deliver(*found->second, sequence, std::move(resp));
                return;
            }
            {
                std::lock_guard lock(alive->mutex);
                if (alive->stopping)
                    return;
                // Queued under the same lock that guards stopping, so nothing is added once the
                // lane has been told to stop.
                alive->posted.push_back(Posted{key, sequence, std::move(resp)});
            }
            alive->wake();
        };
        // Moved out before the handler runs, so the request belongs to the handler alone and the
        // connection starts the next one blank.
        HttpRequest request = std::move(c.request);
        c.request = HttpRequest();
        handler(index, std::move(request), std::move(answer));
    }

    void deliver(Connection &c, quint64 sequence, HttpResponse resp) {
        // Drops answers for numbers already sent or not yet given out. The first comparison also
        // keeps the unsigned subtraction from wrapping.
        if (c.dead || sequence < c.first || sequence - c.first >= c.pending.size())
            return;
        Slot &slot = c.pending[std::size_t(sequence - c.first)];
        // The first answer to a request counts; a repeated one is ignored.
        if (slot.ready)
            return;
        slot.bytes = serializeResponse(resp, slot.head, slot.close);
        slot.ready = true;
        // Sends the unbroken run of ready answers at the front. If 6 is answered before 5, it
        // waits, and the answer to 5 then releases both.
        while (!c.pending.empty() && c.pending.front().ready) {
            Slot done = std::move(c.pending.front());
            c.pending.pop_front();
            ++c.first;
            c.out.append(done.bytes.constData(), std::size_t(done.bytes.size()));
            if (done.close) {
                c.closing = true;
                // Nothing may follow an answer that closes the connection, so later slots are
                // dropped. Their answers then fail the range test above.
                c.pending.clear();
                break;
            }
        }
        flush(c);
    }

    // Answers the request being read with a refusal, then closes after the linger.
    void refuse(Connection &c, int status, const std::string &message) {
        // Stops parse and drops the rest of the input, since no reliable start of a next request
        // is known after a bad one. The refusal takes a slot like any answer and so waits for the
        // earlier ones.
        c.closing = true;
        c.in.clear();
        Slot slot;
        slot.close = true;
        c.pending.push_back(std::move(slot));
        deliver(c, c.first + c.pending.size() - 1, laneRefusal(status, message));
    }

    void flush(Connection &c) {
        while (c.sent < c.out.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error handled below; without it
            // SIGPIPE could end the process.
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The socket is full. What is left stays in `out`, and settle then asks for EPOLLOUT
            // to continue it.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            return kill(c);
        }
        c.out.clear();
        c.sent = 0;
        // Closing alone is not enough: slots still pending mean answers to come. The lingering
        // test keeps the shutdown from running twice.
        if (c.closing && c.pending.empty() && !c.lingering) {
            // Everything is written: the peer sees the end after the last answer.
            ::shutdown(c.fd, SHUT_WR);
            c.lingering = true;
            c.lingerUntil = nowMillis() + kLaneLingerMillis;
        }
    }

    // Runs about once a second, so a limit can be overrun by about that much. A connection that
    // times out is closed without an answer.
    void sweep(qint64 now) {
        for (auto &[key, connection] : connections) {
            Connection &c = *connection;
            if (c.dead)
                continue;
            if (c.lingering) {
                if (now >= c.lingerUntil)
                    kill(c);
                continue;
            }
            if (c.closing)
                continue;
            // Only a request part way in has a clock; an idle keep-alive connection has none.
            if (!c.inBody && !c.in.empty() && now - c.startedAt > kLaneHeadMillis)
                kill(c);
            else if (c.inBody && now - c.lastByteAt > kLaneStallMillis)
                kill(c);
        }
    }

    std::weak_ptr<Loop> weakSelf;
};

HttpLane::HttpLane(int index, HttpHandler handler)
    : _loop(std::make_shared<Loop>()), _load(std::make_shared<std::atomic<int>>(0)) {
    _loop->index = index;
    _loop->handler = std::move(handler);
    // Weak, so the loop does not keep itself alive. It must be set before the first dispatch,
    // which copies it into the answers.
    _loop->weakSelf = _loop;
    _loop->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    _loop->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    // qFatal ends the program, so a lane that has been constructed has both descriptors.
    if (_loop->epollFd < 0 || _loop->wakeFd < 0 || ::epoll_ctl(_loop->epollFd, EPOLL_CTL_ADD, _loop->wakeFd, &ev) != 0)
        qFatal("[gateway] an HTTP lane could not set up its readiness loop: %s", std::strerror(errno));
}

HttpLane::~HttpLane() {
    {
        std::lock_guard lock(_loop->mutex);
        // Set before the wake, so that the loop sees it when it takes its mail. The descriptors
        // are closed only after the wait, because the loop still uses them.
        _loop->stopping = true;
    }
    _loop->wake();
    wait();
    // The loop's thread has gone; what it left (or what came before it started) is closed here.
    _loop->closeAll();
    ::close(_loop->epollFd);
    ::close(_loop->wakeFd);
}

void HttpLane::take(int descriptor, OpenCounts counts) {
    {
        std::lock_guard lock(_loop->mutex);
        // The counts are moved away only in this branch, so the refusal below still has them to
        // give back. A descriptor of -1 marks the socket as handed over.
        if (!_loop->stopping) {
            _loop->incoming.emplace_back(descriptor, std::move(counts));
            descriptor = -1;
        }
    }
    if (descriptor >= 0) {
        ::close(descriptor);
        for (const auto &count : counts)
            count->fetch_sub(1);
        return;
    }
    // Called after the lock is released, so the woken lane does not have to wait for it.
    _loop->wake();
}

void HttpLane::run() {
    // Released on the lane's own thread, before the loop starts, so whoever acquires it knows that
    // run has begun.
    _running.release();
    _loop->run();
}

} // namespace quorvel::gateway
