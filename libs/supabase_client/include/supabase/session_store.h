#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace supabase {

// Where the auth client keeps its session between runs. The application backs it with the
// platform's secure store; the session is a secret and never belongs in plain preferences.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Keeps sessions for the life of the process only.
class InMemorySessionStore final : public SessionStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = _values.constFind(key);
        co_return it == _values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        _values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        _values.remove(key);
        co_return;
    }
    const QHash<QString, QString> &values() const { return _values; }

private:
    QHash<QString, QString> _values;
};

} // namespace supabase
