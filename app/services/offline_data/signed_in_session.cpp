/*
 * Answers who is signed in and with which token by asking the gateway anew on each call, and turns
 * an empty user id or token into none.
 */
#include "services/offline_data/signed_in_session.h"

#include "services/supabase/supabase_service.h"

namespace quorvel {

std::optional<QString> GatewaySignedInSession::userId() const {
    const auto id = _gateway.currentAuthUserId();
    return id && !id->isEmpty() ? id : std::nullopt;
}

std::optional<QString> GatewaySignedInSession::accessToken() const {
    const auto session = _gateway.client().auth().currentSession();
    if (!session || session->accessToken.isEmpty()) {
        return std::nullopt;
    }
    return session->accessToken;
}

} // namespace quorvel
