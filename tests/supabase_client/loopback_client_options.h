#pragma once

#include "fake_http_server.h"

#include <supabase/client.h>

namespace quorvel::test {

// A backend client's options against the fake server, with the anon key the tests check for and
// the given clock; the caller adds its transport, session store and limits.
inline supabase::ClientOptions loopbackClientOptions(const FakeHttpServer &server, supabase::Clock *clock) {
    supabase::ClientOptions options;
    options.url = server.url();
    options.anonKey = QStringLiteral("anon-key");
    options.clock = clock;
    return options;
}

} // namespace quorvel::test
