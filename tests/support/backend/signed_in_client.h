#pragma once

// A client of the backend signed in by password, as another device or a modified application
// talks to it, past the screens.

#include "backend_harness.h"
#include "domain_seed.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel::test {

// Signed in at the gateway at url (empty: the suite's own); throws what the sign-in threw. Its
// token is refreshed only when a test asks.
inline std::unique_ptr<supabase::SupabaseClient> signedInClient(BackendHarness &b, const QString &email,
                                                                const QString &password, const QString &url = {}) {
    supabase::ClientOptions o;
    o.url = QUrl(url.isEmpty() ? b.url() : url);
    o.anonKey = QString::fromLatin1(b.anonKey());
    o.autoRefreshToken = false;
    auto client = std::make_unique<supabase::SupabaseClient>(o);
    runTask(client->auth().signInWithPassword({email, {}, password}));
    return client;
}

// The same, as a seeded member, on the suite's gateway.
inline std::unique_ptr<supabase::SupabaseClient> signedInClient(BackendHarness &b, const SeededMember &member) {
    return signedInClient(b, QString::fromStdString(member.email), QString::fromStdString(member.password));
}

} // namespace quorvel::test
