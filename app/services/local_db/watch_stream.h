#pragma once

#include "services/local_db/change_key_broadcaster.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// One listener's view of a table slice: read once, then again for every change key equal to the
// watched key, one read at a time and one read per key. The stream subscribes before its first
// read, so a change committed while that read runs is not missed: it causes one more read. A
// failing first read ends the stream with its error; a failing re-read is passed on and the
// stream goes on. Destroying the stream (or cancel) ends it; a read still running is dropped.
template <typename T> class WatchStream {
public:
    using Reader = std::function<QCoro::Task<T>()>;
    using DataListener = std::function<void(const T &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    WatchStream(ChangeKeyBroadcaster &changes, QString key, Reader reader)
        : _state(std::make_shared<State>()), _changes(&changes) {
        _state->key = std::move(key);
        _state->reader = std::move(reader);
    }
    WatchStream(WatchStream &&) noexcept = default;
    WatchStream &operator=(WatchStream &&) noexcept = default;
    ~WatchStream() { cancel(); }

    const QString &key() const { return _state->key; }

    // Starts the stream; a second call does nothing.
    void listen(DataListener onData, ErrorListener onError = {}) {
        if (!_state || _state->listening) {
            return;
        }
        _state->listening = true;
        _state->onData = std::move(onData);
        _state->onError = std::move(onError);
        std::weak_ptr<State> weak = _state;
        _state->subscription = _changes->subscribe([weak](const QString &key) {
            auto state = weak.lock();
            if (state && !state->cancelled && key == state->key) {
                ++state->pendingReads;
                pump(state);
            }
        });
        ++_state->pendingReads;
        pump(_state);
    }

    void cancel() {
        if (_state) {
            _state->cancelled = true;
            _state->subscription.reset();
        }
    }
    bool isCancelled() const { return !_state || _state->cancelled; }

private:
    struct State {
        QString key;
        Reader reader;
        DataListener onData;
        ErrorListener onError;
        ChangeKeyBroadcaster::Subscription subscription;
        bool listening = false;
        bool cancelled = false;
        bool reading = false;
        bool firstDone = false;
        int pendingReads = 0;
    };

    static void pump(std::shared_ptr<State> state) {
        if (state->reading) {
            return;
        }
        state->reading = true;
        fireAndForget(drain(std::move(state)), QStringLiteral("LocalDatabase"), QStringLiteral("watch read"));
    }

    // Started without awaiting: it owns the state while it runs and catches every failure.
    static QCoro::Task<void> drain(std::shared_ptr<State> state) {
        while (!state->cancelled && state->pendingReads > 0) {
            --state->pendingReads;
            const bool first = !state->firstDone;
            state->firstDone = true;
            std::exception_ptr failure;
            std::optional<T> value;
            try {
                auto reading = state->reader();
                value.emplace(co_await reading);
            } catch (...) {
                failure = std::current_exception();
            }
            if (state->cancelled) {
                break;
            }
            try {
                if (failure) {
                    if (first) {
                        state->cancelled = true;
                        state->subscription.reset();
                    }
                    if (state->onError) {
                        state->onError(failure);
                    } else {
                        appLog(QStringLiteral("[LocalDatabase] Watch of \"%1\" failed: %2")
                                   .arg(state->key, errorText(failure)));
                    }
                } else if (state->onData) {
                    state->onData(*value);
                }
            } catch (...) {
                appLog(QStringLiteral("[LocalDatabase] Watch listener of \"%1\" failed: %2")
                           .arg(state->key, errorText(std::current_exception())));
            }
        }
        state->reading = false;
    }

    std::shared_ptr<State> _state;
    ChangeKeyBroadcaster *_changes;
};

} // namespace quorvel
