/*
 * Lets the live-location services be tested over a real local database with the backend and the
 * device's positions under the test's control. The fake backend logs its calls as text and can
 * park one on a completion until the test releases it; the fake device passes positions and
 * failures straight to the registered listeners. The fixture wires both, with a clock and a
 * connectivity switch, into the location service and the sharing service built on it. A test sets
 * fields on the fakes, drives the services, then checks the log, the rows, the cache or the stored
 * share. At the end, held calls are released and events drained before the services are destroyed.
 */
#pragma once

#include "gameday/club_game.h"
#include "local_db/local_db_fixture.h"
#include "support/fake_clock.h"
#include "support/switched_read_connectivity.h"

#include "models/game.h"
#include "platform/geo_location_service.h"
#include "services/live_location/live_location_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/repositories/offline_write_context.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <map>
#include <utility>

namespace quorvel::test {

// Lets every held call go on; the list is emptied first, as a released call may be held again.
inline void releaseHolds(std::vector<std::shared_ptr<Completion<void>>> &holds) {
    // The exchanged vector lives until the loop ends, so a call that is held again during setValue
    // lands in the caller's list and cannot disturb the iteration.
    for (auto &hold : std::exchange(holds, {})) {
        hold->setValue();
    }
}

// The backend's rows by game and member; every call is logged. With holdUpserts set, each upsert
// waits until released; refuseCode makes upserts fail with that code.
struct FakeLiveRemote final : LiveLocationRemote {
    struct FakeStream final : Subscription {
        // Shared with the Feed entry of the same subscription, so the test can still see that the
        // feed was closed once the stream object is gone.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        void cancel() override { *cancelled = true; }
        ~FakeStream() override { *cancelled = true; }
    };
    // A game without an entry is answered as nullopt, which is different from an empty status.
    std::map<QString, QString> statuses; // game id → status
    std::map<std::pair<QString, QString>, Json> rows;
    // Entries are a word, a space and the game id. An upsert logs "upsert" on arrival and
    // "upserted" when its row is stored, so a held or refused one leaves just the first.
    QStringList calls;
    int statusReads = 0;
    bool holdStatus = false;
    bool holdUpserts = false;
    QString refuseCode;
    std::vector<std::shared_ptr<Completion<void>>> held;
    // One completion serves all held status reads, while held upserts get one each. It is not
    // replaced after its release.
    std::shared_ptr<Completion<void>> statusHold = std::make_shared<Completion<void>>();
    // The open feeds, their listeners, in order of subscription.
    struct Feed {
        QString gameId;
        std::function<void(const Json &)> onRows;
        std::function<void(std::exception_ptr)> onError;
        std::shared_ptr<bool> cancelled;
    };
    std::vector<Feed> feeds;

    ~FakeLiveRemote() override { releaseAll(); }
    // Leaves holdStatus and holdUpserts as they are, so an upsert that arrives later is held
    // again. The isDone check is needed because a test may have set the status completion itself.
    void releaseAll() {
        releaseHolds(held);
        if (!statusHold->isDone()) {
            statusHold->setValue();
        }
    }
    // Closed feeds stay in the list and are told apart by their flag: feeds.size() is the number
    // of subscriptions ever made, this the number still open.
    int openFeeds() const {
        int open = 0;
        for (const auto &feed : feeds) {
            open += *feed.cancelled ? 0 : 1;
        }
        return open;
    }

    QCoro::Task<std::optional<QString>> loadGameStatus(QString gameId) override {
        // Counted before the hold, so a test can check how many reads began while they are still
        // waiting.
        ++statusReads;
        calls << QStringLiteral("status ") + gameId;
        if (holdStatus) {
            auto hold = statusHold;
            co_await Completion<void>::wait(hold);
        }
        // Looked up after the hold: the answer is the status at the time of release, not at the
        // time of the call.
        const auto it = statuses.find(gameId);
        co_return it == statuses.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> upsertLocation(Json row) override {
        const QString game = QString::fromStdString(row["game_id"].get<std::string>());
        const QString member = QString::fromStdString(row["member_id"].get<std::string>());
        calls << QStringLiteral("upsert ") + game;
        if (holdUpserts) {
            auto hold = std::make_shared<Completion<void>>();
            held.push_back(hold);
            co_await Completion<void>::wait(hold);
        }
        // Read after the hold as well, so a code set while an upsert waits still refuses it. The
        // row and the "upserted" entry are then skipped.
        if (!refuseCode.isEmpty()) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, refuseCode,
                                             QStringLiteral("new row violates row-level security policy"));
        }
        calls << QStringLiteral("upserted ") + game;
        rows[{game, member}] = row;
    }
    QCoro::Task<void> deleteLocation(QString gameId, QString memberId) override {
        calls << QStringLiteral("delete ") + gameId;
        // Erasing a missing row does nothing, but the call is logged either way. Deletes are not
        // held or refused.
        rows.erase({gameId, memberId});
        co_return;
    }
    std::unique_ptr<Subscription> streamGameLocations(QString gameId, std::function<void(const Json &)> onRows,
                                                      std::function<void(std::exception_ptr)> onError) override {
        auto stream = std::make_unique<FakeStream>();
        feeds.push_back({gameId, std::move(onRows), std::move(onError), stream->cancelled});
        calls << QStringLiteral("feed ") + gameId;
        return stream;
    }
};

// Positions from the test: the stream's listeners, and one answer for currentPosition, held
// until released when holdCurrent is set.
struct FakeGeo final : GeoLocationService {
    struct FakeSubscription final : GeoPositionSubscription {
        FakeGeo *owner = nullptr;
        // The place in both of the owner's lists. Cancelling blanks the two entries instead of
        // erasing them, because erasing would shift the index of later subscriptions.
        int index = 0;
        void cancel() override {
            // The owner is cleared by the first cancel, so the destructor's cancel does nothing
            // after an explicit one. Until then the subscription writes into the FakeGeo, which
            // must outlive it.
            if (owner) {
                owner->listeners[index] = {};
                owner->errorListeners[index] = {};
                owner = nullptr;
            }
        }
        ~FakeSubscription() override { cancel(); }
    };
    LocationPermissionState permission = LocationPermissionState::granted;
    std::optional<GeoPosition> current;
    bool holdCurrent = false;
    std::vector<std::shared_ptr<Completion<void>>> currentHolds;
    std::vector<PositionListener> listeners;
    std::vector<ErrorListener> errorListeners;
    int permissionAsks = 0;

    ~FakeGeo() override { releaseCurrent(); }
    void releaseCurrent() { releaseHolds(currentHolds); }
    int activeStreams() const {
        int active = 0;
        for (const auto &listener : listeners) {
            active += listener ? 1 : 0;
        }
        return active;
    }
    void move(double lat, double lng, double accuracy = 4) {
        GeoPosition position;
        position.latitude = lat;
        position.longitude = lng;
        position.accuracy = accuracy;
        // Runs over a copy because a listener may subscribe or cancel while it is called. One that
        // is cancelled midway by an earlier listener still gets this position.
        for (const auto &listener : std::vector<PositionListener>(listeners)) {
            if (listener) {
                listener(position);
            }
        }
    }

    // The device's source fails as a real one does.
    void fail(GeoSourceProblem problem) {
        // Copied for the same reason as in move. A failure leaves the subscriptions in place, so a
        // position can follow it.
        for (const auto &listener : std::vector<ErrorListener>(errorListeners)) {
            if (listener) {
                listener(std::make_exception_ptr(GeoSourceError(QStringLiteral("source failed"), problem)));
            }
        }
    }

    QCoro::Task<LocationPermissionState> ensurePermission() override {
        ++permissionAsks;
        co_return permission;
    }
    QCoro::Task<std::optional<GeoPosition>> currentPosition() override {
        if (holdCurrent) {
            auto hold = std::make_shared<Completion<void>>();
            currentHolds.push_back(hold);
            co_await Completion<void>::wait(hold);
        }
        // Read after the hold, so a test can set the position while the call is waiting.
        co_return current;
    }
    std::unique_ptr<GeoPositionSubscription> backgroundPositionStream(PositionListener onPosition,
                                                                      ErrorListener onError) override {
        auto subscription = std::make_unique<FakeSubscription>();
        subscription->owner = this;
        // The size before the push is the new entry's index; both lists have to grow together for
        // it to fit each of them.
        subscription->index = static_cast<int>(listeners.size());
        listeners.push_back(std::move(onPosition));
        errorListeners.push_back(std::move(onError));
        return subscription;
    }
};

// The live-location services over a real local database, a fake backend, connection and device.
class LiveLocationTest : public LocalDbTest {
protected:
    // The base comes first because the database service used below is its work. The sharing
    // service is built on the location service, so that one has to exist before it.
    void SetUp() override {
        LocalDbTest::SetUp();
        signIn(kViewer);
        LiveLocationService::Dependencies deps;
        deps.localDb = service.get();
        deps.remote = &remote;
        deps.connectivity = &connectivity;
        deps.clock = &clock;
        deps.currentUserId = [] { return std::optional<QString>(kViewer); };
        deps.unhandledError = [this](std::exception_ptr) { ++unhandled; };
        live = std::make_unique<LiveLocationService>(std::move(deps));
        sharing = std::make_unique<LiveLocationSharingService>(*live, geo, *prefs, *accountSession);
        // Both games are live on the backend from the start, so the status gate lets their writes
        // through. They are not in the local database until addGame puts them there.
        remote.statuses[kGameA] = QStringLiteral("first_half");
        remote.statuses[kGameB] = QStringLiteral("second_half");
    }
    // Releasing and draining first lets waiting calls finish while the services they belong to
    // still exist. The sharing service goes before the location service it was built on.
    void TearDown() override {
        remote.releaseAll();
        geo.releaseCurrent();
        drainEvents();
        sharing.reset();
        live.reset();
    }

    void addGame(const QString &id, const QString &org = kOrg) {
        runTask(service->games().upsertGames(
            {clubGame(id, org, QStringLiteral("FC Home"), QStringLiteral("SV Gast"), QStringLiteral("first_half"))}));
    }
    std::vector<Json> cached(const QString &org = kOrg) {
        return runTask(service->entityCache().readCachedEntities(org, LiveLocationService::kTable, kViewer));
    }
    // Sorted, so that expectations do not depend on the order in which the cache lists its rows.
    QStringList cachedIds(const QString &org = kOrg) {
        QStringList ids;
        for (const Json &row : cached(org)) {
            ids << QString::fromStdString(row.value("id", std::string()));
        }
        ids.sort();
        return ids;
    }
    // Flipping the switch alone tells the services nothing; the notice is what makes them look
    // again. The device's offline mode is the separate field connectivity.offline.
    void goOffline() {
        connectivity.network = false;
        live->notifyConnectivityChanged();
    }
    void goOnline() {
        connectivity.network = true;
        live->notifyConnectivityChanged();
    }
    static LiveShareSession share(const QString &game, const QString &member = kMember) {
        LiveShareSession session;
        session.orgUuid = kOrg;
        session.gameId = game;
        session.memberId = member;
        session.memberLabel = QStringLiteral("Max Muster");
        session.homeAbbr = QStringLiteral("FCH");
        session.guestAbbr = QStringLiteral("SVG");
        return session;
    }
    std::optional<Json> persisted() const {
        const auto text = prefs->getString(LiveLocationSharingService::kSessionKey);
        return text ? std::optional<Json>(json::parse(text->toUtf8())) : std::nullopt;
    }

    // The signed-in user and the member differ on purpose: the cache is read per user, while
    // location rows belong to a member.
    static inline const QString kViewer = QStringLiteral("user-1");
    static inline const QString kOrg = QStringLiteral("org-1");
    static inline const QString kMember = QStringLiteral("member-1");
    static inline const QString kGameA = QStringLiteral("game-a");
    static inline const QString kGameB = QStringLiteral("game-b");

    // The clock and the fakes are declared before the services that point to them, so they are
    // destroyed after them.
    FakeClock clock;
    FakeLiveRemote remote;
    SwitchedReadConnectivity connectivity;
    FakeGeo geo;
    int unhandled = 0;
    std::unique_ptr<LiveLocationService> live;
    std::unique_ptr<LiveLocationSharingService> sharing;
};

} // namespace quorvel::test
