#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace quorvel {

// The local database's stream of change keys ("game:" + id, "games", "outbox" …). Emitting hands
// the key to every listener before it returns, in the order they subscribed; a key nobody
// listens to is lost. Keys carry no data: a listener reads again, and must start that read
// asynchronously rather than block the emitter. Only the Qt thread emits and listens.
class ChangeKeyBroadcaster {
public:
    using Listener = std::function<void(const QString &key)>;

    // Ends the subscription when destroyed or reset.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(ChangeKeyBroadcaster *owner, quint64 id);
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        std::weak_ptr<std::map<quint64, std::shared_ptr<Listener>>> _listeners;
        quint64 _id = 0;
    };

    ChangeKeyBroadcaster();

    [[nodiscard]] Subscription subscribe(Listener listener);
    // A listener that throws is logged; the others still get the key.
    void emitKey(const QString &key);
    std::size_t listenerCount() const { return _listeners->size(); }

private:
    std::shared_ptr<std::map<quint64, std::shared_ptr<Listener>>> _listeners;
    quint64 _nextId = 1;
};

} // namespace quorvel
