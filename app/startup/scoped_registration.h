#pragma once

#include <functional>
#include <utility>

namespace quorvel {

// Makes one object T's process-wide instance until this member is destroyed. Declared right
// after the object it names, so the instance is withdrawn just before the object goes.
template <typename T> class InstanceRegistration {
public:
    InstanceRegistration() = default;
    InstanceRegistration(const InstanceRegistration &) = delete;
    InstanceRegistration &operator=(const InstanceRegistration &) = delete;
    ~InstanceRegistration() {
        if (_registered) {
            T::setInstance(nullptr);
        }
    }

    void set(T &object) {
        T::setInstance(&object);
        _registered = true;
    }

private:
    bool _registered = false;
};

// Undoes one link between objects (a listener, a hook, a network) when this member is destroyed;
// declared after the later of the two objects, so the link goes before either of them.
class ScopedUndo {
public:
    ScopedUndo() = default;
    ScopedUndo(const ScopedUndo &) = delete;
    ScopedUndo &operator=(const ScopedUndo &) = delete;
    ~ScopedUndo() {
        if (_undo) {
            _undo();
        }
    }

    void set(std::function<void()> undo) { _undo = std::move(undo); }

private:
    std::function<void()> _undo;
};

} // namespace quorvel
