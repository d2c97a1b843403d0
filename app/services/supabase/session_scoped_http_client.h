#pragma once

#include "services/accounts/session_mutation_scope.h"

#include <supabase/http_client.h>

#include <memory>

namespace quorvel {

// The transport of the backend client. Unscoped requests are forwarded unchanged; a request made
// under a scope is sent only to the scope's origin with the scope's bearer token, and only while
// the scope is active, so background work never reaches the backend under another identity.
class SessionScopedHttpClient final : public supabase::HttpClient,
                                      public std::enable_shared_from_this<SessionScopedHttpClient> {
public:
    explicit SessionScopedHttpClient(std::shared_ptr<supabase::HttpClient> inner);

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override;
    // The scoped send; a null scope is the same as send().
    QCoro::Task<supabase::HttpResponse> sendIn(supabase::HttpRequest request, SessionScopePtr scope);
    void close() override;

    // A transport that sends everything through this client under scope; REST clients for scoped
    // work are built on it.
    std::shared_ptr<supabase::HttpClient> scopedView(SessionScopePtr scope);

    const std::shared_ptr<supabase::HttpClient> &inner() const { return _inner; }

private:
    std::shared_ptr<supabase::HttpClient> _inner;
};

} // namespace quorvel
