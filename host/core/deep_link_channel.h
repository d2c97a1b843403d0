#pragma once
// Passes handed-over links to the application on "qorv/deep_link" as the method "deepLink".
// A link that arrives before the application listens is kept and delivered, in order, once it
// does: the second start that brought it has already ended and cannot send it again.

#include "engine.h"

#include <deque>
#include <string>
#include <vector>

namespace quorvel::host {

class DeepLinkChannel {
public:
    explicit DeepLinkChannel(Engine &engine);
    DeepLinkChannel(const DeepLinkChannel &) = delete;
    DeepLinkChannel &operator=(const DeepLinkChannel &) = delete;

    // Nothing for an empty link. A link that is not valid UTF-16 is sent as an empty text.
    void forwardDeepLink(std::u16string_view link);

    // The application started listening on a channel (from the engine).
    void onChannelListened(const std::string &channel);

    std::size_t pendingCount() const { return _pending.size(); }

private:
    void flush();

    Engine &_engine;
    std::deque<std::vector<std::uint8_t>> _pending;
};

} // namespace quorvel::host
