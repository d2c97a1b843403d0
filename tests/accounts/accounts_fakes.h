/*
 * Stands in for the server, the audit log and the neighbouring services, so that account code can
 * be tested without a network. A test sets handlers and flags on the fakes, runs the service under
 * test, and then reads what was recorded, in the order the calls were made. The backend also holds
 * the current session, which a successful sign-in replaces and most sign-outs clear.
 * fakeAuthService ties the fakes to a real AuthService through pointers, so they must outlive the
 * service it returns.
 */
#pragma once

#include "services/accounts/account_neighbours.h"
#include "services/accounts/accounts_backend.h"
#include "services/accounts/auth_service.h"
#include "services/audit/audit_log.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace quorvel::test {

// inline lets several test sources include this header and still share one definition of each
// constant.
inline const QString kAdminEmail = QStringLiteral("admin@quorvel.local");
inline const QString kOrgUuid = QStringLiteral("d0000000-0000-4000-8000-000000000001");

// A backend whose answers the test scripts: each call runs the handler set for it (or fails
// plainly when none is set) and is recorded.
class FakeAccountsBackend final : public AccountsBackend {
public:
    // One recorded request. The body depends on the kind: an object for a sign-in, the scope as a
    // number for a sign-out, null for a refresh. Check the kind before reading the body by key.
    struct Call {
        QString kind; // signIn, signOut, refresh, function:<name>, select:<table>, insert:<table>, update:<table>,
                      // rpc:<name>
        Json body;
    };

    // What currentSession returns. A test may set it directly to begin signed in.
    std::optional<supabase::Session> session;
    std::function<QCoro::Task<supabase::Session>(QString email, QString password)> onSignIn;
    std::function<QCoro::Task<void>(supabase::SignOutScope)> onSignOut;
    // This handler and onFunction have no default answer. If one is called while unset, the empty
    // std::function throws std::bad_function_call, so a test that gets that far has to set it.
    std::function<QCoro::Task<std::optional<supabase::Session>>()> onRefresh;
    std::function<QCoro::Task<EdgeFunctionResponse>(QString name, Json body)> onFunction;
    std::function<QCoro::Task<Json>(QString table, RowFilters filters)> onSelect;
    std::function<QCoro::Task<Json>(QString name, Json params)> onRpc;
    std::vector<Call> calls;

    // Compares the whole kind, so calls with a name need it included, as in "select:members".
    int count(const QString &kind) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.kind == kind; }));
    }

    std::optional<supabase::Session> currentSession() const override { return session; }
    // The attempt is recorded before its outcome is known, and without the password. With no
    // handler set, every sign-in fails with invalid_credentials.
    QCoro::Task<supabase::Session> signInWithPassword(QString email, QString password) override {
        calls.push_back({QStringLiteral("signIn"), Json{{"email", email}}});
        if (!onSignIn) {
            throw supabase::BackendException(supabase::ErrorSource::Auth, 400, QStringLiteral("invalid_credentials"),
                                             QStringLiteral("Invalid login credentials"));
        }
        auto signingIn = onSignIn(email, password);
        supabase::Session signedIn = co_await signingIn;
        // Reached only on success: a handler that throws leaves the earlier session in place.
        session = signedIn;
        co_return signedIn;
    }
    QCoro::Task<void> signOut(supabase::SignOutScope scope) override {
        calls.push_back({QStringLiteral("signOut"), Json(static_cast<int>(scope))});
        // The session goes before the handler runs, so it is gone even when the handler then
        // fails. Signing out the other devices leaves it alone.
        if (scope != supabase::SignOutScope::Others) {
            session.reset();
        }
        if (onSignOut) {
            auto signingOut = onSignOut(scope);
            co_await signingOut;
        }
    }
    // Hands the result back without storing it: the session member keeps its old value after a
    // refresh.
    QCoro::Task<std::optional<supabase::Session>> refreshSession() override {
        calls.push_back({QStringLiteral("refresh"), nullptr});
        auto refreshing = onRefresh();
        std::optional<supabase::Session> refreshed = co_await refreshing;
        co_return refreshed;
    }
    QCoro::Task<EdgeFunctionResponse> invokeFunction(QString name, Json body) override {
        calls.push_back({QStringLiteral("function:") + name, body});
        auto calling = onFunction(name, body);
        EdgeFunctionResponse response = co_await calling;
        co_return response;
    }
    // The column list and the limit are ignored; a handler sees only the table and the filters,
    // and without one the answer is an empty list.
    QCoro::Task<Json> select(QString table, QString, RowFilters filters, int) override {
        Json described = Json::object();
        for (const RowFilter &f : filters) {
            // A filter is recorded under its operator and column, so one on id for equality
            // becomes "eq.id". Two filters with the same operator and column share a key, and the
            // later one wins.
            described[(f.op == RowFilter::Op::eq ? "eq." : "neq.") + f.column.toStdString()] = f.value;
        }
        calls.push_back({QStringLiteral("select:") + table, described});
        if (!onSelect) {
            co_return Json::array();
        }
        auto reading = onSelect(table, filters);
        Json rows = co_await reading;
        co_return rows;
    }
    QCoro::Task<void> insert(QString table, Json row) override {
        calls.push_back({QStringLiteral("insert:") + table, row});
        co_return;
    }
    // The filters are not recorded, so a test can check which values were written but not which
    // rows were meant.
    QCoro::Task<void> update(QString table, Json values, RowFilters) override {
        calls.push_back({QStringLiteral("update:") + table, values});
        co_return;
    }
    QCoro::Task<Json> rpc(QString name, Json params) override {
        calls.push_back({QStringLiteral("rpc:") + name, params});
        // Without a handler the answer is null, unlike select, which answers with an empty list.
        if (!onRpc) {
            co_return Json(nullptr);
        }
        auto calling = onRpc(name, params);
        Json answer = co_await calling;
        co_return answer;
    }
};

// A task that completes only when the test says so (or never).
template <typename T> struct Gate {
    // Shared, so a copy of the gate waits on the same completion: the test can keep one copy to
    // open it while the code under test waits on another.
    std::shared_ptr<Completion<T>> state = std::make_shared<Completion<T>>();
    QCoro::Task<T> wait() const {
        auto waiting = Completion<T>::wait(state);
        co_return co_await waiting;
    }
};

// Logs the clean-up and permission calls as short entries in one list, such as "branding:" with
// the key, so a test can check their order as well as their presence. The activity check answers
// but is not logged.
class RecordingNeighbours final : public AccountNeighbours {
public:
    QCoro::Task<void> initializePermissionsForMember(QString memberId, QString, QString, bool) override {
        log.push_back(QStringLiteral("permissions:") + memberId);
        co_return;
    }
    QCoro::Task<bool> isAccountActive(QString) override {
        // When set, this decides instead of the plain flag, which lets a test delay the answer or
        // make it fail.
        if (activeCheck) {
            auto checking = activeCheck();
            co_return co_await checking;
        }
        co_return active;
    }
    QCoro::Task<void> clearAllPermissionCache() override {
        log.push_back(QStringLiteral("clearPermissions"));
        co_return;
    }
    QCoro::Task<void> clearAllCachedMedia() override {
        log.push_back(QStringLiteral("clearMedia"));
        co_return;
    }
    QCoro::Task<void> resetMemberNotifications() override {
        log.push_back(QStringLiteral("resetNotifications"));
        co_return;
    }
    void clearSavedAccent() override { log.push_back(QStringLiteral("clearAccent")); }
    QCoro::Task<void> removeOrganizationBranding(QString key) override {
        log.push_back(QStringLiteral("branding:") + key);
        co_return;
    }

    bool active = true;
    std::function<QCoro::Task<bool>()> activeCheck;
    QStringList log;
};

// Keeps the action and its context in call order and drops the other arguments.
class RecordingAudit final : public AuditLog {
public:
    QCoro::Task<void> logAction(QString action, QString, QString, QString, std::optional<QString>,
                                std::optional<QString>, Json context) override {
        entries.push_back({action, context});
        co_return;
    }
    std::vector<std::pair<QString, Json>> entries;
};

// The tokens follow from the user id: "u-1" gives "access-u-1" and "refresh-u-1", so a test can
// tell whose session it holds. The user object has no confirmation or phone fields; a test that
// needs them adds them.
inline supabase::Session fakeSession(const QString &userId, const QString &email, qint64 expiresAt) {
    supabase::Session session;
    session.accessToken = QStringLiteral("access-") + userId;
    session.refreshToken = QStringLiteral("refresh-") + userId;
    session.expiresAt = expiresAt;
    session.user = Json{{"id", userId}, {"email", email}};
    return session;
}

// An authentication service over these fakes, wired as every fixture that signs in wires one.
inline std::unique_ptr<AuthService> fakeAuthService(FakeAccountsBackend &backend, PreferencesStore &prefs,
                                                    AccountSession &session, SecureStore &keychain,
                                                    RecordingAudit &audit, RecordingNeighbours &neighbours,
                                                    Clock &clock, const QString &systemAdminEmail = {}) {
    // The values follow the field order of Dependencies, since they are given by position.
    return std::make_unique<AuthService>(AuthService::Dependencies{&backend, &prefs, &session, &keychain, &audit,
                                                                   &neighbours, &clock, systemAdminEmail});
}

} // namespace quorvel::test
