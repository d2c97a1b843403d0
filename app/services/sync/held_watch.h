#pragma once

#include <QObject>

#include <memory>
#include <utility>

namespace quorvel {

// A watch handed to a screen: the stream, subscription or handle inside ends with it.
template <typename Base, typename W> class HeldWatch final : public Base {
public:
    explicit HeldWatch(W watch) : _watch(std::move(watch)) {}

private:
    W _watch;
};

template <typename Base, typename W> std::unique_ptr<Base> holdWatch(W watch) {
    return std::make_unique<HeldWatch<Base, W>>(std::move(watch));
}

// Keeps held alive until owner (a screen, usually) is destroyed, after the owner's own destructor ran.
class HeldByObject final : public QObject {
public:
    HeldByObject(std::shared_ptr<void> held, QObject *owner) : QObject(owner), _held(std::move(held)) {}

private:
    std::shared_ptr<void> _held;
};

inline void holdWith(QObject *owner, std::shared_ptr<void> held) {
    new HeldByObject(std::move(held), owner);
}

} // namespace quorvel
