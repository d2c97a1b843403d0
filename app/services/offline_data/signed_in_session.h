#pragma once

#include <QString>

#include <optional>

namespace quorvel {

class SupabaseService;

// The backend client's current session as background work that caches per viewer compares it
// before each step and after each wait.
class SignedInSession {
public:
    virtual ~SignedInSession() = default;
    virtual std::optional<QString> userId() const = 0;
    virtual std::optional<QString> accessToken() const = 0;
};

class GatewaySignedInSession final : public SignedInSession {
public:
    explicit GatewaySignedInSession(SupabaseService &gateway) : _gateway(gateway) {}
    std::optional<QString> userId() const override;
    std::optional<QString> accessToken() const override;

private:
    SupabaseService &_gateway;
};

} // namespace quorvel
