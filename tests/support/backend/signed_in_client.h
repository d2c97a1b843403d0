#pragma once

#include "backend_harness.h"
#include "domain_seed.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <QString>
#include <QUrl>

#include <memory>

namespace quorvel::test {

// A backend client on the suite's gateway, signed in as member; its token is refreshed only when a
// test asks.
inline std::unique_ptr<supabase::SupabaseClient> signedInClient(BackendHarness &b, const SeededMember &member) {
    supabase::ClientOptions options;
    options.url = QUrl(b.url());
    options.anonKey = QString::fromLatin1(b.anonKey());
    options.autoRefreshToken = false;
    auto client = std::make_unique<supabase::SupabaseClient>(options);
    runTask(client->auth().signInWithPassword(
        {QString::fromStdString(member.email), {}, QString::fromStdString(member.password)}));
    return client;
}

} // namespace quorvel::test
