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

} // namespace

namespace {
SecureStore *g_instance = nullptr;
}

SecureStore &SecureStore::instance() {
    if (!g_instance) {
        throw SecureStoreException(QStringLiteral("The secure store is not open."));
    }
    return *g_instance;
}

void SecureStore::setInstance(SecureStore *store) {
    g_instance = store;
}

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
        throw SecureStoreException(QStringLiteral("secure storage read failed: %1").arg(errorString));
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
        throw SecureStoreException(QStringLiteral("secure storage write failed: %1").arg(errorString));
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
        throw SecureStoreException(QStringLiteral("secure storage remove failed: %1").arg(errorString));
    }
}

} // namespace quorvel
