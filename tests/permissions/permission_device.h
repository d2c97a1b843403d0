/*
 * Gives a test one object that holds a signed-in client, preferences in a temporary directory, a
 * snapshot store and the two permission services. A service asks its backend adapter, which counts
 * the procedure call and passes it to the client; role changes come back over the same client's
 * realtime connection. The services keep raw pointers to the device's members, so construction
 * order matters, and the live updates are stopped before anything is destroyed.
 */
#pragma once

// One signed-in device with the application's own permission services over the real gateway, as
// the screens ask them.

#include "backend_harness.h"
#include "signed_in_client.h"

#include "services/accounts/account_session.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace quorvel::test {

// What both permission backends of one device ask its own signed-in backend client: who is
// signed in, and the procedures (counted).
template <typename Backend> class ClientBackend : public Backend {
public:
    // Borrows the client, which has to outlive this adapter.
    explicit ClientBackend(supabase::SupabaseClient &client) : _client(client) {}
    std::optional<QString> currentUserId() const override {
        const auto session = _client.auth().currentSession();
        return session ? std::optional<QString>(session->userId()) : std::nullopt;
    }
    QCoro::Task<Json> rpc(QString name, Json params) override {
        // Counted before the request runs, so a refused call counts too.
        ++calls;
        auto query = _client.rpc(name, params);
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        co_return response.data;
    }

    int calls = 0;

protected:
    supabase::SupabaseClient &_client;
};

class ClientPermissionBackend final : public ClientBackend<PermissionBackend> {
public:
    using ClientBackend::ClientBackend;
    // Null without a request, so it does not disturb the count of calls.
    QCoro::Task<Json> memberContext(QString) override { co_return Json(nullptr); }
};

class ClientGuestBackend final : public ClientBackend<GuestPermissionBackend> {
public:
    using ClientBackend::ClientBackend;
    std::optional<QString> accessToken() const override {
        // Read from the session at each call, so a renewed token is picked up.
        const auto session = _client.auth().currentSession();
        return session ? std::optional<QString>(session->accessToken) : std::nullopt;
    }
    QCoro::Task<Json> guestAccessRows(QString, QString) override { co_return Json::array(); }
};

// One signed-in device: backend client, preferences, snapshot store and permission service.
struct Device {
    // live: the permission service follows role changes over realtime channels (else by its poll).
    Device(BackendHarness &b, const SeededMember &member, bool live = true)
        : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        // The client comes first: both adapters and the channel source keep a reference to it.
        client = signedInClient(b, member);
        backend = std::make_unique<ClientPermissionBackend>(*client);
        if (live) {
            realtime = std::make_unique<SupabaseRealtimeChannelSource>(client->realtime());
        }
        // The store function returns null, so this device has no local database and its snapshots
        // stay in the preferences.
        snapshots = std::make_unique<PermissionSnapshotService>([] { return nullptr; }, prefs, Clock::system());
        EffectivePermissionService::Dependencies deps;
        deps.backend = backend.get();
        deps.preferences = &prefs;
        deps.snapshots = snapshots.get();
        deps.lease = &lease;
        deps.mayRefresh = [] { return true; };
        // Yields null when live is false, since the channel source was then not created.
        deps.realtime = [this]() -> RealtimeChannelSource * { return realtime.get(); };
        permissions = std::make_unique<EffectivePermissionService>(deps);
        prefs.setString(QStringLiteral("member_id"), QString::fromStdString(member.memberId));
        prefs.setString(QStringLiteral("auth_user_id"), backend->currentUserId().value_or(QString()));
        guestBackend = std::make_unique<ClientGuestBackend>(*client);
        GameGuestPermissionService::Dependencies g;
        g.backend = guestBackend.get();
        g.preferences = &prefs;
        g.session = &session;
        g.snapshots = snapshots.get();
        // Only records the game, so a test can see that clearing was asked for.
        g.clearGameMedia = [this](QString gameId) -> QCoro::Task<void> {
            clearedGames << gameId;
            co_return;
        };
        guests = std::make_unique<GameGuestPermissionService>(g);
    }
    // Leaves the channels as sign-out does, while the socket still answers.
    ~Device() { runTask(permissions->stopLiveUpdates()); }
    bool joined() const {
        const QList<supabase::RealtimeChannel *> channels = client->realtime().channels();
        // Four channels, one for each role table and one for the game scopes. The size check
        // matters because all_of is true for an empty list, which would report a device as joined
        // before it opened a channel.
        return channels.size() == 4 && std::all_of(channels.begin(), channels.end(), [](auto *channel) {
                   return channel->state() == supabase::RealtimeChannel::State::Joined;
               });
    }

    // Members are destroyed in reverse order, so the services go before the adapters, stores and
    // client they point to.
    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession session{prefs};
    OfflineWriteLease lease{Clock::system()};
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<ClientPermissionBackend> backend;
    std::unique_ptr<SupabaseRealtimeChannelSource> realtime;
    std::unique_ptr<PermissionSnapshotService> snapshots;
    std::unique_ptr<EffectivePermissionService> permissions;
    std::unique_ptr<ClientGuestBackend> guestBackend;
    std::unique_ptr<GameGuestPermissionService> guests;
    QStringList clearedGames;
};

} // namespace quorvel::test
