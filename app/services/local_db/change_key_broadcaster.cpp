/*
 * Hands change keys to subscribed listeners and lets each subscription end itself. The broadcaster
 * owns the listener map, while a subscription holds a weak reference and its id, so either may be
 * destroyed first. Emitting walks a snapshot but checks the live map before each call.
 */
#include "services/local_db/change_key_broadcaster.h"

#include "utils/app_log.h"
#include "utils/errors.h"

#include <utility>
#include <vector>

namespace quorvel {

ChangeKeyBroadcaster::Subscription::Subscription(ChangeKeyBroadcaster *owner, quint64 id)
    : _listeners(owner->_listeners), _id(id) {}

ChangeKeyBroadcaster::Subscription::Subscription(Subscription &&other) noexcept
    : _listeners(std::move(other._listeners)), _id(std::exchange(other._id, 0)) {}

ChangeKeyBroadcaster::Subscription &ChangeKeyBroadcaster::Subscription::operator=(Subscription &&other) noexcept {
    // Without this check, a self-move would reset the subscription and lose it.
    if (this != &other) {
        reset();
        _listeners = std::move(other._listeners);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

void ChangeKeyBroadcaster::Subscription::reset() {
    // The lock fails once the broadcaster is gone, and then nothing is left to erase.
    if (auto listeners = _listeners.lock(); listeners && _id != 0) {
        listeners->erase(_id);
    }
    _id = 0;
    _listeners.reset();
}

ChangeKeyBroadcaster::ChangeKeyBroadcaster()
    : _listeners(std::make_shared<std::map<quint64, std::shared_ptr<Listener>>>()) {}

ChangeKeyBroadcaster::Subscription ChangeKeyBroadcaster::subscribe(Listener listener) {
    // Ids only grow, so the map's order is the order of subscribing; they start at 1 because 0
    // marks an empty subscription.
    const quint64 id = _nextId++;
    _listeners->emplace(id, std::make_shared<Listener>(std::move(listener)));
    return Subscription(this, id);
}

void ChangeKeyBroadcaster::emitKey(const QString &key) {
    // Listeners may subscribe or cancel while the key goes round; those who cancel before their
    // turn do not get it, those who subscribe now get the next key.
    std::vector<std::pair<quint64, std::shared_ptr<Listener>>> snapshot(_listeners->begin(), _listeners->end());
    // Keeps the map alive should a listener destroy the broadcaster during the loop.
    auto listeners = _listeners;
    for (const auto &[id, listener] : snapshot) {
        if (!listeners->contains(id)) {
            continue;
        }
        try {
            (*listener)(key);
        } catch (...) {
            appLog(QStringLiteral("[LocalDatabase] Change listener failed on \"%1\": %2")
                       .arg(key, errorText(std::current_exception())));
        }
    }
}

} // namespace quorvel
