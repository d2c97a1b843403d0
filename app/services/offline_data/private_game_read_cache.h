#pragma once

#include "services/offline_data/signed_in_session.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

class ConnectivityService;
class LocalDatabaseService;
class PreferencesStore;

// What the private reads ask of the connectivity service.
class ReadConnectivity {
public:
    virtual ~ReadConnectivity() = default;
    virtual bool allowsInteractiveReads() const = 0;
    virtual bool authenticationRequired() const = 0;
};

class ConnectivityReadState final : public ReadConnectivity {
public:
    explicit ConnectivityReadState(ConnectivityService &connectivity) : _connectivity(connectivity) {}
    bool allowsInteractiveReads() const override;
    bool authenticationRequired() const override;

private:
    ConnectivityService &_connectivity;
};

// What every private read cache of the process shares: the newest load or invalidation of a scope
// wins, and snapshot writes and deletions run one after another in the order they were queued.
struct PrivateGameReadCacheState {
    QHash<QString, qint64> generations;
    QSet<QString> invalidatedScopes;
    std::shared_ptr<Completion<void>> writeTail = [] {
        auto done = std::make_shared<Completion<void>>();
        done->setValue();
        return done;
    }();
};

// The lists of a private account that no organisation mirror holds (its joined games, its
// invitations): read from the backend under a short limit, kept as the last confirmed snapshot in
// the entity cache, and answered from that snapshot when the connection does not allow
// interactive reads or the backend is briefly unreachable. An answer that arrives after the
// signed-in account, member or token changed is neither returned nor stored.
class PrivateGameReadCache {
public:
    using BackendRead = std::function<QCoro::Task<Json>()>;
    using Invalidation = std::function<QCoro::Task<void>()>;

    struct Dependencies {
        PrivateGameReadCacheState *state = nullptr;
        const SignedInSession *session = nullptr;
        PreferencesStore *preferences = nullptr;
        const AccountSession *account = nullptr; // the signed-in member, over the same preferences
        LocalDatabaseService *localDb = nullptr;
        const ReadConnectivity *connectivity = nullptr;
        Clock *clock = nullptr; // default: Clock::system()
    };

    static constexpr std::chrono::seconds kReadLimit{6};
    static constexpr qint64 kMaxSnapshotAgeSeconds = 2592000; // 30 days
    static constexpr const char *kSnapshotTable = "private_account_list_snapshots";
    static constexpr const char *kSnapshotOrganization = "_private";

    // Error codes of the failures this cache raises itself.
    static constexpr const char *kReauthenticate = "private_read_reauthenticate";
    static constexpr const char *kAccountChanged = "private_read_account_changed";
    static constexpr const char *kInvalidAnswer = "private_read_invalid_answer";

    explicit PrivateGameReadCache(Dependencies deps);

    QCoro::Task<std::vector<Json>> load(QString listKey, QString memberId, BackendRead read);
    QCoro::Task<void> invalidate(QString memberId, QString listKey, std::optional<QString> authUserId = std::nullopt);
    // Taken before a mutation; run after it succeeded, it invalidates the member's invitations and
    // games, but only when the account it was taken under was signed in consistently.
    Invalidation captureMutationInvalidation(std::optional<QString> memberId = std::nullopt);

    static std::vector<Json> rowsOf(const Json &value);

private:
    struct Request {
        QString scope;
        qint64 generation = 0;
        QString memberId;
        QString listKey;
        QString authUserId;
        std::optional<QString> sessionUserId;
        std::optional<QString> accessToken;
    };

    std::optional<QString> preference(const char *key) const;
    bool ownsRequest(const Request &request) const;
    QCoro::Task<std::vector<Json>> cached(Request request);
    QCoro::Task<void> invalidateMemberLists(QString memberId, QString authUserId);
    QCoro::Task<void> _write(std::function<QCoro::Task<void>()> operation);

    PrivateGameReadCacheState &_state;
    const SignedInSession &_session;
    PreferencesStore &_preferences;
    const AccountSession &_account;
    LocalDatabaseService &_localDb;
    const ReadConnectivity &_connectivity;
    Clock &_clock;
};

} // namespace quorvel
