/*
 * Builds the keychain keys for an account's password and uses them to save, read and delete it.
 * Saving writes only the first candidate key, while reading and deleting walk the whole candidate
 * list. A key form dropped from that list would therefore be neither found nor removed.
 */
#include "services/accounts/secure_storage_service.h"

namespace quorvel {

namespace {
// A missing UUID and a blank one both come back empty, so callers need only isEmpty().
QString trimmedUuid(const std::optional<QString> &uuid) {
    return uuid ? uuid->trimmed() : QString();
}
} // namespace

QString SecureStorageService::buildAccountKey(const QString &identifier, const QString &organizationId,
                                              const std::optional<QString> &organizationUuid) {
    const QString uuid = trimmedUuid(organizationUuid);
    // Identifier " Max " with id "12" gives "max::12"; adding UUID "AB-1" gives "max::ab-1".
    const QString organization = uuid.isEmpty() ? organizationId.trimmed() : uuid;
    return identifier.trimmed().toLower() + QStringLiteral("::") + organization.toLower();
}

QStringList SecureStorageService::candidateKeys(const QString &identifier, const QString &organizationId,
                                                const std::optional<QString> &organizationUuid) {
    const QString id = identifier.trimmed();
    const QString org = organizationId.trimmed();
    const QString uuid = trimmedUuid(organizationUuid);
    QStringList keys{keyPrefix + buildAccountKey(identifier, organizationId, organizationUuid)};
    const auto add = [&keys](const QString &key) {
        // For "max" and "12" without a UUID all forms coincide, leaving a single key.
        if (!keys.contains(key)) {
            keys.append(key);
        }
    };
    if (!uuid.isEmpty()) {
        add(keyPrefix + id + QStringLiteral("::") + uuid);
    }
    // Added even when a UUID is given, so a password saved under the plain id is still found.
    add(keyPrefix + id + QStringLiteral("::") + org);
    add(keyPrefix + id.toLower() + QStringLiteral("::") + org);
    return keys;
}

QCoro::Task<void> SecureStorageService::savePassword(QString identifier, QString organizationId,
                                                     std::optional<QString> organizationUuid, QString password) {
    const QString key = keyPrefix + buildAccountKey(identifier, organizationId, organizationUuid);
    auto writing = _store.write(key, password);
    co_await writing;
}

QCoro::Task<std::optional<QString>> SecureStorageService::readPassword(QString identifier, QString organizationId,
                                                                       std::optional<QString> organizationUuid) {
    const QStringList keys = candidateKeys(identifier, organizationId, organizationUuid);
    for (const QString &key : keys) {
        auto reading = _store.read(key);
        const std::optional<QString> value = co_await reading;
        // An empty entry counts as missing, so it cannot hide a password under a later key.
        if (!value || value->isEmpty()) {
            continue;
        }
        // The first key then answers the next read at once; the older entry stays until
        // deletePassword.
        if (key != keys.first()) {
            auto copying = _store.write(keys.first(), *value);
            co_await copying;
        }
        co_return value;
    }
    co_return std::nullopt;
}

QCoro::Task<void> SecureStorageService::deletePassword(QString identifier, QString organizationId,
                                                       std::optional<QString> organizationUuid) {
    const QStringList keys = candidateKeys(identifier, organizationId, organizationUuid);
    for (const QString &key : keys) {
        auto removing = _store.remove(key);
        co_await removing;
    }
}

} // namespace quorvel
