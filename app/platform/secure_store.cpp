#include "platform/secure_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QPointer>

#include <memory>

namespace quorvel {

namespace {

// What a finished job reported, kept before the job deletes itself.
struct KeychainOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString textData;
};

// Jobs delete themselves after finishing; we wait for their signal and keep what they said.
// A job that finishes within start() (a refusal the backend knows at once) has gone before it
// could be awaited: only a job still running is waited for.
QCoro::Task<KeychainOutcome> runJob(QKeychain::Job *job) {
    auto outcome = std::make_shared<KeychainOutcome>();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, finished](QKeychain::Job *done) {
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        if (auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(done)) {
            outcome->textData = reading->textData();
        }
        *finished = true;
    });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QPointer<QKeychain::Job> running(job);
    job->start();
    if (!*finished && running) {
        co_await qCoro(running.data(), &QKeychain::Job::finished);
    }
    co_return *outcome;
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
    const KeychainOutcome outcome = co_await runJob(job);
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError) {
        throw SecureStoreException(
            QStringLiteral("secure storage read failed: %1").arg(keychainFailure(outcome.error, outcome.errorString)));
    }
    co_return outcome.textData;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(_serviceName);
    job->setKey(key);
    job->setTextData(value);
    const KeychainOutcome outcome = co_await runJob(job);
    if (outcome.error != QKeychain::NoError) {
        throw SecureStoreException(
            QStringLiteral("secure storage write failed: %1").arg(keychainFailure(outcome.error, outcome.errorString)));
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(_serviceName);
    job->setKey(key);
    const KeychainOutcome outcome = co_await runJob(job);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throw SecureStoreException(QStringLiteral("secure storage remove failed: %1")
                                       .arg(keychainFailure(outcome.error, outcome.errorString)));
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
    if (!_available) {
        // Asking again would only bring the keychain's prompt back (a cancelled "new keyring"
        // dialog asks once more for every request) and leave the sign-in waiting on it.
        throw SecureStoreException(QStringLiteral("secure storage read skipped: the keychain is not available"));
    }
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
    if (!_available) {
        throw SecureStoreException(QStringLiteral("secure storage remove skipped: the keychain is not available"));
    }
    try {
        auto removing = _inner->remove(key);
        co_await removing;
    } catch (const SecureStoreException &) {
        noteRefusal();
        throw;
    }
}

} // namespace quorvel
