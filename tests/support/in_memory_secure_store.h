#pragma once

#include "platform/secure_store.h"

#include <QHash>

namespace quorvel::test {

// SecureStore that keeps its secrets in memory; failNext makes the next call fail as a
// keychain would.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        throwIfFailing();
        if (!_values.contains(key)) {
            co_return std::nullopt;
        }
        co_return _values.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        throwIfFailing();
        _values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        throwIfFailing();
        _values.remove(key);
        co_return;
    }

    void failNext(QString message = QStringLiteral("keychain unavailable")) { _failure = std::move(message); }
    // Every call fails while set, as on a desktop without a Secret Service.
    void setBroken(bool broken) { _broken = broken; }
    const QHash<QString, QString> &values() const { return _values; }

private:
    void throwIfFailing() {
        if (_broken) {
            throw SecureStoreException(QStringLiteral("secure storage failed: no keychain service answers"));
        }
        if (!_failure.isEmpty()) {
            const QString message = std::exchange(_failure, QString());
            throw SecureStoreException(message);
        }
    }

    QHash<QString, QString> _values;
    QString _failure;
    bool _broken = false;
};

} // namespace quorvel::test
