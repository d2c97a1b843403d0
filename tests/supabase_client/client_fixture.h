/*
 * Gives each test a Supabase client wired to a loopback HTTP server, a test-owned clock and an
 * in-memory session store. SetUp builds the default client; a test that needs auto-refresh or
 * another timeout calls makeClient again, which replaces the client but keeps server, clock and
 * store. signIn queues a session answer before it runs the password sign-in, because the server
 * hands out queued answers in order.
 */
#pragma once

#include "fake_http_server.h"
#include "loopback_client_options.h"

#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/library_clock.h"
#include "support/raised_by.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable byte strings in failure messages.
inline void PrintTo(const QByteArray &bytes, std::ostream *os) {
    *os << '"' << bytes.toStdString() << '"';
}
// Sits in the global namespace beside QString, because GoogleTest finds PrintTo through
// argument-dependent lookup.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quorvel::test {

// A client against the fake server, on the fake clock, with an in-memory session store.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override { makeClient(); }

    void makeClient(bool autoRefresh = false, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        supabase::ClientOptions options = loopbackClientOptions(server, &clock);
        options.sessionStore = store;
        options.autoRefreshToken = autoRefresh;
        options.timeout = timeout;
        options.clientInfo = QStringLiteral("quorvel-tests/1.0");
        client = std::make_unique<supabase::SupabaseClient>(options);
    }

    qint64 nowSeconds() const { return clock.nowSeconds(); }

    // A session answer as the auth layer sends it.
    nlohmann::ordered_json sessionJson(const QString &access, const QString &refresh, qint64 expiresIn = 3600) const {
        // expires_at is counted from the fixture's clock, so the two expiry fields agree: at
        // second 1000 with the default 3600 it is 4600.
        return {{"access_token", access.toStdString()},
                {"token_type", "bearer"},
                {"expires_in", expiresIn},
                {"expires_at", nowSeconds() + expiresIn},
                {"refresh_token", refresh.toStdString()},
                {"user",
                 {{"id", "u-1"}, {"email", "anna@example.org"}, {"user_metadata", nlohmann::ordered_json::object()}}}};
    }

    supabase::Session signIn(const QString &access = QStringLiteral("access-1"),
                             const QString &refresh = QStringLiteral("refresh-1"), qint64 expiresIn = 3600) {
        server.enqueue(CannedResponse::json(200, sessionJson(access, refresh, expiresIn)));
        const int before = static_cast<int>(server.requests().size());
        auto session =
            runTask(client->auth().signInWithPassword({QStringLiteral("anna@example.org"), {}, QStringLiteral("pw")}));
        // A sign-in costs exactly one request; a second one would use up an answer queued for a
        // later step.
        EXPECT_EQ(server.requests().size(), before + 1);
        return session;
    }

    // Members are destroyed in reverse order, so the client goes first, while the server, clock
    // and store it was given still exist.
    FakeHttpServer server;
    LibraryClock clock;
    std::shared_ptr<supabase::InMemorySessionStore> store = std::make_shared<supabase::InMemorySessionStore>();
    std::unique_ptr<supabase::SupabaseClient> client;
};

} // namespace quorvel::test
