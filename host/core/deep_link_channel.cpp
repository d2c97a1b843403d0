/*
 * Links are encoded as they arrive and queued; the queue is drained after each new link and again
 * when the application starts listening.
 */
#include "deep_link_channel.h"

#include "host_constants.h"
#include "method_codec.h"
#include "text.h"

namespace quorvel::host {

DeepLinkChannel::DeepLinkChannel(Engine &engine) : _engine(engine) {}

void DeepLinkChannel::forwardDeepLink(std::u16string_view link) {
    if (link.empty())
        return;
    _pending.push_back(encodeMethodCall(kDeepLinkMethod, Utf16ToUtf8(link)));
    flush();
}

void DeepLinkChannel::onChannelListened(const std::string &channel) {
    if (channel == kDeepLinkChannel)
        flush();
}

void DeepLinkChannel::flush() {
    const std::string channel(kDeepLinkChannel);
    while (!_pending.empty()) {
        // A message leaves the queue only once send has accepted it, so a refusal keeps it and
        // those behind it in order.
        if (!_engine.send(channel, _pending.front()))
            return;
        _pending.pop_front();
    }
}

} // namespace quorvel::host
