#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

// Jobs delete themselves after finishing; we only wait for their signal.
template <typename JobT> QCoro::Task<void> runJob(JobT *job) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// qtkeychain reports an unreachable Secret Service (no session bus, no keyring daemon) only as
// "Unknown error"; say what is missing instead.
QString keychainFailure(QKeychain::Error error, const QString &errorString) {
    if (error == QKeychain::NoBackendAvailable ||
        (error == QKeychain::OtherError && (errorString.isEmpty() || errorString == u"Unknown error"))) {
        return QStringLiteral("no keychain service answers (a Secret Service such as GNOME Keyring or KWallet on "
                              "the session bus)");
    }
    return errorString;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName) : _serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(_serviceName);
    job->setKey(key);
    QString value;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QObject::connect(job, &QKeychain::Job::finished, job, [&value, &error, &errorString](QKeychain::Job *finished) {
        error = finished->error();
        errorString = finished->errorString();
        value = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
    });
    co_await runJob(job);
    if (error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (error != QKeychain::NoError) {
        throw SecureStoreException(
            QStringLiteral("secure storage read failed: %1").arg(keychainFailure(error, errorString)));
    }
    co_return value;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(_serviceName);
    job->setKey(key);
    job->setTextData(value);
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QObject::connect(job, &QKeychain::Job::finished, job, [&error, &errorString](QKeychain::Job *finished) {
        error = finished->error();
        errorString = finished->errorString();
    });
    co_await runJob(job);
    if (error != QKeychain::NoError) {
        throw SecureStoreException(
            QStringLiteral("secure storage write failed: %1").arg(keychainFailure(error, errorString)));
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(_serviceName);
    job->setKey(key);
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QObject::connect(job, &QKeychain::Job::finished, job, [&error, &errorString](QKeychain::Job *finished) {
        error = finished->error();
        errorString = finished->errorString();
    });
    co_await runJob(job);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        throw SecureStoreException(
            QStringLiteral("secure storage remove failed: %1").arg(keychainFailure(error, errorString)));
    }
}

WatchedSecureStore::WatchedSecureStore(std::unique_ptr<SecureStore> inner) : _inner(std::move(inner)) {}

void WatchedSecureStore::noteRefusal() {
    _available = false;
    if (!_told && _listener) {
        _told = true;
        _listener();
    }
}

void WatchedSecureStore::setUnavailableListener(std::function<void()> listener) {
    _listener = std::move(listener);
    if (!_available) {
        noteRefusal();
    }
}

QCoro::Task<std::optional<QString>> WatchedSecureStore::read(QString key) {
    try {
        auto reading = _inner->read(key);
        std::optional<QString> value = co_await reading;
        co_return value;
    } catch (const SecureStoreException &) {
        noteRefusal();
        throw;
    }
}

QCoro::Task<void> WatchedSecureStore::write(QString key, QString value) {
    if (!_available) {
        throw SecureStoreException(QStringLiteral("secure storage write skipped: the keychain is not available"));
    }
    try {
        auto writing = _inner->write(key, value);
        co_await writing;
    } catch (const SecureStoreException &) {
        noteRefusal();
        throw;
    }
}

QCoro::Task<void> WatchedSecureStore::remove(QString key) {
    try {
        auto removing = _inner->remove(key);
        co_await removing;
    } catch (const SecureStoreException &) {
        noteRefusal();
        throw;
    }
}

} // namespace quorvel
