/*
 * Support for the account flow tests: ways to run a coroutine and observe how it ends, and
 * ready-made services over fakes. startTask lets a task proceed while the test goes on and reports
 * through a shared Running state; failureOf drives one to its end and returns its error text.
 * AuthFixture wires an authentication service to fakes that a test can script or inspect.
 * FakeOwnAccountBackend logs its asynchronous calls in order and answers sign-in, password and
 * session calls from handlers the test must set first.
 */
#pragma once

#include "accounts_fakes.h"

#include "services/accounts/auth_service.h"
#include "services/accounts/own_account_backend.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/in_memory_secure_store.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quorvel::test {

// A task driven to its end on its own; the state tells the test how it ended.
template <typename T> struct Running {
    // void can't be stored in an optional, so int takes its place and stays empty. For such tasks,
    // success shows as done being true with error null.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    bool done = false;
};
template <typename T> std::shared_ptr<Running<T>> startTask(QCoro::Task<T> task) {
    auto state = std::make_shared<Running<T>>();
    // The lambda captures nothing and takes both arguments by value, because the lambda object is
    // gone after this statement while its coroutine may still be suspended. Captures would dangle;
    // parameters live in the coroutine frame.
    auto driving = [](QCoro::Task<T> t, std::shared_ptr<Running<T>> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
            } else {
                s->value = co_await t;
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        // Set last on both paths, so once done is true either the result or the error is already
        // in place.
        s->done = true;
    }(std::move(task), state);
    // The task handle is dropped here without being awaited. A QCoro task starts at once and runs
    // on without its handle, and the state stays alive through the coroutine's own shared pointer.
    Q_UNUSED(driving);
    return state;
}

// The pointer must not be null. Only exceptions derived from std::exception are turned into text;
// others pass through to the caller.
inline QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// What the task fails with, as the flows show it; "<no failure>" when it succeeds.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return QStringLiteral("<no failure>");
}

// An authentication service over a scripted backend, recording neighbours and audit, and a fake clock.
struct AuthFixture {
    // Runs after all members below exist, so the service can take references to them.
    AuthFixture() { auth = fakeAuthService(backend, prefs, session, keychain, audit, neighbours, clock); }

    FakeAccountsBackend backend;
    // Declared before prefs, which takes its file path from it. Each fixture gets its own
    // directory, so preferences don't leak between tests.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
    AccountSession session{prefs};
    InMemorySecureStore keychain;
    RecordingAudit audit;
    RecordingNeighbours neighbours;
    FakeClock clock;
    std::unique_ptr<AuthService> auth;
};

// The storage, recovery and phone parts of the backend client, recorded.
class FakeOwnAccountBackend final : public OwnAccountBackend {
public:
    // An unset handler throws std::bad_function_call when invoked. The call is logged beforehand,
    // so calls shows it even then.
    std::function<QCoro::Task<supabase::Session>(QString phone, QString password)> onPhoneSignIn;
    std::function<QCoro::Task<Json>(QString password)> onUpdatePassword;
    std::function<QCoro::Task<std::optional<supabase::Session>>(QString token)> onSetSession;
    QStringList calls;

    QCoro::Task<supabase::Session> signInWithPhone(QString phone, QString password) override {
        calls << QStringLiteral("phoneSignIn:") + phone;
        auto signingIn = onPhoneSignIn(phone, password);
        co_return co_await signingIn;
    }
    QCoro::Task<Json> updatePassword(QString password) override {
        calls << QStringLiteral("updatePassword");
        auto updating = onUpdatePassword(password);
        co_return co_await updating;
    }
    QCoro::Task<std::optional<supabase::Session>> setSessionFromRefreshToken(QString token) override {
        calls << QStringLiteral("setSession:") + token;
        auto setting = onSetSession(token);
        co_return co_await setting;
    }
    QString restOrigin() const override { return QStringLiteral("http://127.0.0.1:54321"); }
    QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType) override {
        // Logs the size, not the content: 12 bytes of image/png to "a.png" in bucket "pics" read
        // "upload:pics/a.png:image/png:12".
        calls << QStringLiteral("upload:%1/%2:%3:%4").arg(bucket, path, contentType).arg(bytes.size());
        co_return;
    }
    QCoro::Task<void> removeObject(QString bucket, QString path) override {
        calls << QStringLiteral("remove:%1/%2").arg(bucket, path);
        co_return;
    }
    QCoro::Task<QString> signedUrl(QString bucket, QString path, int seconds) override {
        calls << QStringLiteral("sign:%1/%2:%3").arg(bucket, path).arg(seconds);
        co_return QStringLiteral("https://signed/") + path;
    }
};

} // namespace quorvel::test
