#pragma once

#include "platform/preferences_store.h"
#include "services/supabase/supabase_environment_service.h"
#include "utils/app_log.h"
#include "utils/completion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quorvel::test {

// A preferences store in a temporary folder; restores the log sink and the active backend
// configuration that a start-up under test replaces.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() : _previousSink(setAppLogSink({})) { setAppLogSink(_previousSink); }
    ~ShellFixture() override {
        setAppLogSink(std::move(_previousSink));
        setActiveSupabaseConfig(SupabaseEnvironmentService::compileTimeDefaultConfig());
    }

    QString prefsPath() const { return _dir.filePath(QStringLiteral("preferences.json")); }
    PreferencesStore &prefs() {
        if (!_prefs) {
            _prefs = std::make_unique<PreferencesStore>(prefsPath());
        }
        return *_prefs;
    }

    static SupabaseEnvironmentConfig developmentConfig() {
        SupabaseEnvironmentConfig config;
        config.environment = SupabaseEnvironment::development;
        config.url = QStringLiteral("http://127.0.0.1:54321");
        config.anonKey = QStringLiteral("test-key");
        return config;
    }

    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    AppLogSink _previousSink;
};

// Work that only finishes when the test releases it (so no coroutine frame outlives the test).
class Gate {
public:
    QCoro::Task<void> wait() {
        auto state = _state;
        co_await Completion<void>::wait(state);
    }
    // A step that hangs until the test releases the gate, then answers value.
    template <typename T> QCoro::Task<T> waitThen(T value) {
        co_await wait();
        co_return value;
    }
    void release() { _state->setValue(); }
    void fail(const QString &message) { _state->setError(std::make_exception_ptr(AppException(message))); }

private:
    std::shared_ptr<Completion<void>> _state = std::make_shared<Completion<void>>();
};

} // namespace quorvel::test
