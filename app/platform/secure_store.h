#pragma once

#include "utils/errors.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The platform keychain could not carry out a request. Callers see this; the store never falls
// back to keeping a secret in plain text.
class SecureStoreException : public AppException {
public:
    using AppException::AppException;
};

// Secrets (sessions, saved-account credentials) in the operating system's protected store.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // nullopt when nothing is stored under key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a missing key is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // False once the keychain refused a request in this run: nothing secret can be kept.
    virtual bool available() const { return true; }
};

// SecureStore over qtkeychain: the Windows credential store, libsecret or KWallet.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName = QStringLiteral("Quorvel"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _serviceName;
};

// The application's keychain with a memory of its refusals: the first refused request (no Secret
// Service on a Linux desktop, say) makes it unavailable for the rest of the run, tells the
// listener once, and every later request is refused at once instead of half-storing a sign-in
// or asking the keychain's prompt again.
class WatchedSecureStore final : public SecureStore {
public:
    explicit WatchedSecureStore(std::unique_ptr<SecureStore> inner);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    bool available() const override { return _available; }

    // Called once when the store becomes unavailable, at once when it already is.
    void setUnavailableListener(std::function<void()> listener);

private:
    void noteRefusal();

    std::unique_ptr<SecureStore> _inner;
    bool _available = true;
    bool _told = false;
    std::function<void()> _listener;
};

} // namespace quorvel
