#pragma once

#include "services/core/service_errors.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace quorvel {

// Background work ended because the account or session it began with is no longer the active one.
class SessionMutationInterrupted : public StateError {
public:
    static QString text() {
        return QStringLiteral(
            "Kontowechsel während der Synchronisation. Die Aktion bleibt beim ursprünglichen Konto vorgemerkt.");
    }
    SessionMutationInterrupted() : StateError(text()) {}
};

// Binds background work to the account and session it began with. C++ has no value that follows a
// co_await by itself, so the scope is an explicit object: work that must stay with its session
// takes a SessionScopePtr and hands it to the HTTP layer, which refuses requests made under
// another identity. A null pointer means "no scope": requests pass unchanged.
class SessionMutationScope {
public:
    using IsActive = std::function<bool()>;

    SessionMutationScope(IsActive isActive, QString accessToken, QString origin, bool queueFallback = true)
        : _isActive(std::move(isActive)), _accessToken(std::move(accessToken)), _origin(std::move(origin)),
          _queueFallback(queueFallback) {}

    bool isActive() const { return _isActive && _isActive(); }
    const QString &accessToken() const { return _accessToken; }
    // scheme://host:port of the backend's REST address when the work began.
    const QString &origin() const { return _origin; }
    // Whether a gateway write under this scope may queue itself when the backend cannot be
    // reached. The outbox worker's scope says no: a queued copy behind newer operations would
    // reorder them and skip the worker's own back-off.
    bool queueFallback() const { return _queueFallback; }

    void check() const {
        if (!isActive()) {
            throw SessionMutationInterrupted();
        }
    }

    // Runs body only while the scope is active and returns its result only when the scope is still
    // active afterwards.
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> body) const {
        check();
        if constexpr (std::is_void_v<T>) {
            co_await body();
            check();
        } else {
            T value = co_await body();
            check();
            co_return value;
        }
    }

    // The origin form used for comparisons ("https://host:443").
    static QString originOf(const QUrl &url);

private:
    IsActive _isActive;
    QString _accessToken;
    QString _origin;
    bool _queueFallback = true;
};

using SessionScopePtr = std::shared_ptr<const SessionMutationScope>;

} // namespace quorvel
