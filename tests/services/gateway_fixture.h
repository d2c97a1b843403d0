/*
 * Shared base for tests that talk to the backend through a fake HTTP server. GatewayFixture builds
 * a real client and a real gateway over one transport and one fake clock, while the outbox and the
 * network state are fakes that a test can read and steer. A test queues the server's answers first
 * and then runs the request, since running a task waits for its end. The client survives
 * rebuildGateway() with its session, but makeGateway() replaces it.
 */
#pragma once

#include "fake_http_server.h"
#include "loopback_client_options.h"

#include "services/connectivity/connectivity_service.h"
#include "services/outbox/outbox_queue.h"
#include "services/supabase/session_scoped_http_client.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/started_task.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace quorvel::test {

// The library's clock over the same FakeClock, so request limits and the gateway's timers move together.
class SharedLibraryClock final : public supabase::Clock {
public:
    // Keeps a reference, so the fake clock must outlive this object.
    explicit SharedLibraryClock(FakeClock &fake) : _fake(fake) {}
    // Whole milliseconds, cut off and not rounded: 1999 microseconds give 1.
    qint64 nowMillis() const override { return _fake.now().microsSinceEpoch() / 1000; }
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        // Returns the fake clock's own id, which is why cancelTimer() can pass it straight back.
        return _fake.startTimer(delay, std::move(callback));
    }
    void cancelTimer(TimerId id) override { _fake.cancelTimer(id); }

private:
    FakeClock &_fake;
};

// Records what the gateway queues; can be told to fail like a full disk.
class RecordingOutbox final : public OutboxQueue {
public:
    QCoro::Task<void> add(outbox::QueuedPayload payload) override {
        // Checked before recording, so a failed add leaves no trace in the list. As this is a
        // coroutine, the exception reaches whoever awaits the task.
        if (failAdds) {
            throw AppException(QStringLiteral("database is locked"));
        }
        added.push_back({payload.typeText(), payload.stored()});
        co_return;
    }
    QCoro::Task<int> pendingCount() override {
        // Counted before the possible failure, so failed reads are included.
        ++countReads;
        if (failCount) {
            throw AppException(QStringLiteral("database is locked"));
        }
        co_return pending;
    }

    std::vector<std::pair<QString, Json>> added;
    bool failAdds = false;
    bool failCount = false;
    int pending = 0;
    int countReads = 0;
};

class FakeReachability final : public NetworkReachability {
public:
    bool isConnected() const override { return connected; }
    void report(bool value) {
        // Set before the signal, so a slot that asks isConnected() gets the new value. The signal
        // is sent even if the value did not change.
        connected = value;
        emit connectedChanged(value);
    }
    bool connected = true;
};

// A token answer valid for one hour, given both as a duration and as a point in time: nowSeconds
// of 1000 gives expires_at 4600. The time must come from the client's own clock, or the session
// could look expired at once.
inline nlohmann::ordered_json sessionJson(const QString &userId, const QString &access, qint64 nowSeconds) {
    return {{"access_token", access.toStdString()},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"expires_at", nowSeconds + 3600},
            {"refresh_token", ("refresh-" + access).toStdString()},
            {"user", {{"id", userId.toStdString()}, {"email", (userId + "@example.org").toStdString()}}}};
}

inline bool spinUntil(const std::function<bool()> &done, int deadlineMs = 60000) {
    return pollUntil(done, std::chrono::milliseconds(deadlineMs));
}

// A backend client on the fake server over the session-scoped transport, and a gateway over it.
class GatewayFixture : public ::testing::Test {
protected:
    void SetUp() override { makeGateway(); }

    void makeGateway(ConnectivityService *connectivity = nullptr) {
        // The gateway holds a plain pointer to the client, so it goes first.
        gateway.reset();
        client.reset();
        scopedHttp = std::make_shared<SessionScopedHttpClient>(std::make_shared<supabase::QtHttpClient>());
        supabase::ClientOptions options = loopbackClientOptions(server, &libraryClock);
        // The same transport is passed to the gateway in rebuildGateway(), so the client and the
        // gateway work on one session scope.
        options.http = scopedHttp;
        options.autoRefreshToken = false;
        options.timeout = std::chrono::seconds(60);
        client = std::make_unique<supabase::SupabaseClient>(options);
        rebuildGateway(connectivity);
    }

    // A new gateway over the same client (its session kept), offline as connectivity says, that
    // records its actions in auditLog where a test passes one.
    void rebuildGateway(ConnectivityService *connectivity = nullptr, AuditLog *auditLog = nullptr) {
        // The old gateway is destroyed before the new one is built, so the two do not exist side
        // by side over one client.
        gateway.reset();
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        deps.scopedHttp = scopedHttp;
        deps.connectivity = connectivity;
        deps.offlineQueue = outbox;
        deps.auditLog = auditLog;
        deps.clock = &clock;
        // Read when the gateway is built: a test that sets writeLease must rebuild the gateway
        // afterwards.
        deps.writeLease = writeLease;
        gateway = std::make_unique<SupabaseService>(deps);
    }

    void signIn(const QString &userId, const QString &access) {
        // Must be queued before the sign-in, which waits for its answer. Answers left over from
        // earlier would be taken first.
        server.enqueue(CannedResponse::json(200, sessionJson(userId, access, libraryClock.nowSeconds())));
        runTask(client->auth().signInWithPassword({userId + QStringLiteral("@example.org"), {}, QStringLiteral("pw")}));
    }

    FakeHttpServer server;
    FakeClock clock;
    SharedLibraryClock libraryClock{clock};
    // Kept when the gateway is rebuilt, so its records and counts add up over all gateways of a
    // test.
    std::shared_ptr<RecordingOutbox> outbox = std::make_shared<RecordingOutbox>();
    std::shared_ptr<SessionScopedHttpClient> scopedHttp;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    const OfflineWriteLease *writeLease = nullptr; // none: queued writes are not bounded
};

} // namespace quorvel::test
