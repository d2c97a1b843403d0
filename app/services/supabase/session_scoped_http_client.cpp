/*
 * Forwards HTTP requests to a wrapped transport and adds checks around those made under a session
 * scope. A scoped view passes its requests to sendIn with the scope it holds, so code that knows
 * only the transport interface gets the same checks. A mismatched request, or a scope that ended
 * during the send, surfaces as SessionMutationInterrupted.
 */
#include "services/supabase/session_scoped_http_client.h"

namespace quorvel {

namespace {

class ScopedView final : public supabase::HttpClient {
public:
    ScopedView(std::shared_ptr<SessionScopedHttpClient> client, SessionScopePtr scope)
        : _client(std::move(client)), _scope(std::move(scope)) {}

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        return _client->sendIn(std::move(request), _scope);
    }

private:
    std::shared_ptr<SessionScopedHttpClient> _client;
    SessionScopePtr _scope;
};

} // namespace

SessionScopedHttpClient::SessionScopedHttpClient(std::shared_ptr<supabase::HttpClient> inner)
    : _inner(std::move(inner)) {}

QCoro::Task<supabase::HttpResponse> SessionScopedHttpClient::send(supabase::HttpRequest request) {
    return _inner->send(std::move(request));
}

QCoro::Task<supabase::HttpResponse> SessionScopedHttpClient::sendIn(supabase::HttpRequest request,
                                                                    SessionScopePtr scope) {
    if (!scope) {
        auto response = co_await _inner->send(std::move(request));
        co_return response;
    }
    scope->check();
    const auto authorization = request.header("authorization");
    const bool sameOrigin = SessionMutationScope::originOf(request.url) == scope->origin();
    const bool sameToken = authorization.has_value() && *authorization == ("Bearer " + scope->accessToken().toUtf8());
    // The empty-token test is separate because an empty scope token would otherwise match a bare
    // "Bearer " header.
    if (!sameOrigin || !sameToken || scope->accessToken().isEmpty()) {
        throw SessionMutationInterrupted();
    }
    // The transport reads the whole body; a response that arrives after the switch is dropped.
    auto response = co_await _inner->send(std::move(request));
    // The request has already gone out by this point, so the exception does not mean that the
    // server changed nothing.
    if (!scope->isActive()) {
        throw SessionMutationInterrupted();
    }
    co_return response;
}

void SessionScopedHttpClient::close() {
    _inner->close();
}

std::shared_ptr<supabase::HttpClient> SessionScopedHttpClient::scopedView(SessionScopePtr scope) {
    // Needs this client to be owned by a shared_ptr already; the view then shares that ownership
    // and keeps the client alive.
    return std::make_shared<ScopedView>(shared_from_this(), std::move(scope));
}

} // namespace quorvel
