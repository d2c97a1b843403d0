#pragma once

#include "platform/secure_store.h"

#include <QStringList>

#include <optional>

namespace quorvel {

// The passwords of saved accounts in the system keychain, one entry per identifier and
// organisation. Entries filed under older key forms are still found and then copied to the
// current form; deleting removes every form. Keychain failures reach the caller.
class SecureStorageService {
public:
    static inline const QString keyPrefix = QStringLiteral("saved_account_password:");

    explicit SecureStorageService(SecureStore &store) : _store(store) {}

    // identifier and organisation part (the UUID when given, else the id), trimmed, lower case.
    static QString buildAccountKey(const QString &identifier, const QString &organizationId,
                                   const std::optional<QString> &organizationUuid);
    // Current key first, then the older forms, without repeats.
    static QStringList candidateKeys(const QString &identifier, const QString &organizationId,
                                     const std::optional<QString> &organizationUuid);

    QCoro::Task<void> savePassword(QString identifier, QString organizationId, std::optional<QString> organizationUuid,
                                   QString password);
    QCoro::Task<std::optional<QString>> readPassword(QString identifier, QString organizationId,
                                                     std::optional<QString> organizationUuid);
    QCoro::Task<void> deletePassword(QString identifier, QString organizationId,
                                     std::optional<QString> organizationUuid);
    // False once the keychain refused a request in this run.
    bool available() const { return _store.available(); }

private:
    SecureStore &_store;
};

} // namespace quorvel
