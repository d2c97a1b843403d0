/*
 * Runs a HomeScreenState against memory instead of a database and a backend. A test writes the
 * public fields of FakeHomeData, the state reads them through the HomeDataSource calls, and
 * counters and lists show afterwards what was asked. Calls that write games go through
 * setLocalGames, which tells the local listeners, so a refresh returns to the state as a local
 * change; emitRemote feeds the separate backend streams. Gates hold a call at its await while the
 * test changes data or identity. RecordingNavigation stands in for the real pages, and
 * HomeStateFixture wires preferences, account, clock and data source to one state. The data source
 * must outlive its subscriptions, since their destructors reach back into it.
 */
#pragma once

// A home data source in memory: a local game table, a backend game list, a realtime stream the
// test drives, an outbox, scopes and dismissals, with the calls it saw. Answers are copies,
// since co_return moves from what it names.

#include "platform/preferences_store.h"
#include "screens/home/home_screen.h"
#include "services/accounts/account_session.h"
#include "services/home/home_data_source.h"
#include "services/home/home_screen_state.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <QHash>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <memory>

namespace quorvel::test {

// An override that leaves a parameter unnamed ignores it: fetchOrganizationGames answers
// remoteGames whichever organization is asked for, while the local table is filtered by
// organizationId in gamesOf.
class FakeHomeData final : public HomeDataSource {
public:
    // One subscription to the local table. With all set it hears the whole table and uuid stays
    // empty; otherwise it hears only the games whose organizationId equals uuid.
    struct Listener final : Subscription {
        explicit Listener(FakeHomeData &owner, QString uuid, GamesListener onGames, bool all)
            : owner(&owner), uuid(std::move(uuid)), onGames(std::move(onGames)), all(all) {}
        // The caller owns the subscription and the fake keeps a bare pointer, so destroying it has
        // to take the pointer out of the list. Without this the next notifyLocal would call a dead
        // object, and listenerCount would not fall to 0 after a dispose.
        ~Listener() override { owner->_listeners.removeAll(this); }
        FakeHomeData *owner;
        QString uuid;
        GamesListener onGames;
        bool all;
    };
    // One subscription to backend changes. It keeps no organization, so emitRemote reaches it
    // whatever organization it was opened for.
    struct Stream final : Subscription {
        explicit Stream(FakeHomeData &owner, GamesListener onGames) : owner(&owner), onGames(std::move(onGames)) {}
        ~Stream() override { owner->_streams.removeAll(this); }
        FakeHomeData *owner;
        GamesListener onGames;
    };

    // State the test sets.
    bool online = true;
    bool offlineMode = false;
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    // Separate from the auth_user_id preference, though both start as viewer-1: a test can switch
    // either one alone. Without a value, nobody is signed in.
    std::optional<QString> session = QStringLiteral("viewer-1");
    std::optional<Organization> localOrganization;
    // Assigning this directly is silent and suits the setup before a start; setLocalGames makes
    // the same change and tells the listeners.
    std::vector<Game> localGames;
    // Answers fetchOrganizationGames only. emitRemote neither reads nor changes it, so a test that
    // wants both ways to agree sets both.
    std::vector<Game> remoteGames;
    std::vector<Game> joinedGames; // a private account's, as the backend has them
    std::vector<Json> outbox;
    std::vector<GameSeason> seasons;
    bool seasonsFail = false;
    // Fails organizationGamesLocalFirst only; the watch calls still deliver the local table.
    bool gamesFail = false;
    // The protocols the live-activity hand-over reads, and what it handed over.
    QHash<QString, std::vector<GameLog>> gameLogs;
    // Games whose protocol read throws. The id still lands in logReads, so a failed read counts as
    // a read.
    QSet<QString> failingLogs;
    QStringList logReads;
    // One entry for each syncLiveActivities call, an empty map included. That lets a test tell
    // "called with nothing running" from "not called": two calls, the second without running
    // games, give size 2 and an empty second entry.
    std::vector<QMap<QString, QString>> handedOver;
    std::optional<MemberRoleGameScope> remoteScope; // none: the scope read fails
    // Keyed viewer:org:member, for example "viewer-1:org-1:m1". A test that plants a scope has to
    // build the same key, or the look-up misses it.
    QHash<QString, MemberRoleGameScope> cachedScopes;
    // Set apart from outbox: queueing an operation there does not make its game a pending creation
    // here.
    QSet<QString> pendingCreations;
    QStringList dismissed;
    QHash<QString, std::vector<GameTodo>> todos;
    // When set, pendingOperations waits for it: the test changes things meanwhile.
    std::shared_ptr<Completion<void>> outboxGate;
    // When set, fetchOrganizationGames waits for it.
    std::shared_ptr<Completion<void>> fetchGate;
    // When set, fetchMemberGameScope waits for it.
    std::shared_ptr<Completion<void>> scopeGate;

    // What the fake saw.
    int organizationReads = 0;
    int fetches = 0;
    int replaces = 0;
    int upserts = 0;
    // The list handed to the last upsertGames call, not the merged table, so a test sees which
    // games the caller held back.
    std::vector<Game> lastUpserted;
    // Grows over all purge calls until the test clears it, and takes ids as passed, even when no
    // such game is in the table.
    QSet<QString> purged;
    QSet<QString> purgedMedia;
    QStringList todoReads;
    QStringList logoSyncs;

    int listenerCount() const { return int(_listeners.size()); }
    int streamCount() const { return int(_streams.size()); }
    // A backend change: every stream hears the complete list.
    void emitRemote(const std::vector<Game> &games) {
        // Iterates over a copy, because a callback may open or drop a stream and so change
        // _streams. A stream opened during the round is not called in it.
        const auto streams = _streams;
        for (Stream *stream : streams) {
            stream->onGames(games);
        }
    }
    void setLocalGames(std::vector<Game> games) {
        localGames = std::move(games);
        notifyLocal();
    }

    bool isOnline() const override { return online; }
    bool appOfflineMode() const override { return offlineMode; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }
    std::optional<QString> sessionUserId() const override { return session; }
    QCoro::Task<std::vector<GameSeason>> gameSeasonsLocalFirst(QString) override {
        // A throw inside one of these coroutines does not leave the call itself; the task holds it
        // and raises it where the caller awaits.
        if (seasonsFail) {
            throw std::runtime_error("seasons unreadable");
        }
        co_return std::vector<GameSeason>(seasons);
    }
    QCoro::Task<std::vector<GameLog>> fetchGameLogs(QString gameId) override {
        logReads << gameId;
        if (failingLogs.contains(gameId)) {
            throw std::runtime_error("protocol not readable");
        }
        // A game without an entry gives an empty protocol, not an error; only failingLogs makes
        // the read fail.
        co_return gameLogs.value(gameId);
    }
    QCoro::Task<QVariantMap> syncLiveActivities(QMap<QString, QString> texts) override {
        handedOver.push_back(texts);
        co_return QVariantMap{{QStringLiteral("supported"), false}};
    }

    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString, std::optional<QString>,
                                                                    std::function<void(Organization)>) override {
        // Whichever id is asked for, the answer is localOrganization, and the update callback is
        // not called. Resetting the field makes look-up and record read alike come back empty.
        ++organizationReads;
        co_return std::optional<Organization>(localOrganization);
    }
    QCoro::Task<std::vector<Game>> organizationGamesLocalFirst(QString uuid, GamesListener) override {
        if (gamesFail) {
            throw std::runtime_error("games unreadable");
        }
        co_return gamesOf(uuid);
    }
    QCoro::Task<std::vector<Game>> allLocalGames() override { co_return std::vector<Game>(localGames); }
    std::unique_ptr<Subscription> watchOrganizationGames(QString uuid, GamesListener onGames, ErrorListener) override {
        auto listener = std::make_unique<Listener>(*this, uuid, std::move(onGames), false);
        _listeners.push_back(listener.get());
        // The first list is delivered synchronously, before the caller holds the returned
        // subscription, so onGames must not depend on that handle yet. The listener is already
        // registered, so a table change made inside this callback reaches it too.
        listener->onGames(gamesOf(uuid));
        return listener;
    }
    std::unique_ptr<Subscription> watchAllGames(GamesListener onGames, ErrorListener) override {
        auto listener = std::make_unique<Listener>(*this, QString(), std::move(onGames), true);
        _listeners.push_back(listener.get());
        listener->onGames(localGames);
        return listener;
    }
    QCoro::Task<std::vector<Game>> fetchOrganizationGames(QString) override {
        // Counted before the gate, so a test sees the call while it is still held. This is how it
        // can tell that a second refresh was dropped: fetches stays 1 until the gate opens.
        ++fetches;
        if (fetchGate) {
            co_await Completion<void>::wait(fetchGate);
        }
        // Read after the gate, so games the test sets while the call waits are part of the answer.
        // The scope and guest reads do the opposite and take theirs before waiting.
        co_return std::vector<Game>(remoteGames);
    }
    QCoro::Task<std::vector<Game>> fetchJoinedGames(QString) override { co_return std::vector<Game>(joinedGames); }
    // Unlike the local watches, this delivers nothing on opening; the first list comes with
    // emitRemote.
    std::unique_ptr<Subscription> streamOrganizationGames(QString, GamesListener onGames, ErrorListener) override {
        auto stream = std::make_unique<Stream>(*this, std::move(onGames));
        _streams.push_back(stream.get());
        return stream;
    }
    // As the local database does: games with queued operations keep their rows.
    QCoro::Task<void> replaceGamesForOrganization(QString uuid, std::vector<Game> games) override {
        ++replaces;
        // Keeps the rows of other organizations in front and puts the given list behind them. With
        // x of org-2 and a, b of org-1, replacing org-1 by a, c leaves x, a, c: b is gone because
        // the new list lacks it.
        std::vector<Game> next;
        for (const Game &game : localGames) {
            if (game.organizationId != uuid) {
                next.push_back(game);
            }
        }
        next.insert(next.end(), games.begin(), games.end());
        setLocalGames(std::move(next));
        co_return;
    }
    QCoro::Task<void> upsertGames(std::vector<Game> games) override {
        ++upserts;
        lastUpserted = games;
        std::vector<Game> next = localGames;
        for (const Game &game : games) {
            // Matches by id in the growing copy: a known game is overwritten in its place, an
            // unknown one is appended. Local a, b with an upsert of a, c gives the new a, then b,
            // then c. If an id occurs twice in the input, the later game wins.
            auto it = std::find_if(next.begin(), next.end(), [&](const Game &g) { return g.id == game.id; });
            if (it == next.end()) {
                next.push_back(game);
            } else {
                *it = game;
            }
        }
        setLocalGames(std::move(next));
        co_return;
    }
    QCoro::Task<std::vector<Json>> pendingOperations() override {
        if (outboxGate) {
            co_await Completion<void>::wait(outboxGate);
        }
        // Copied after the gate, so the caller gets the outbox as it stands when the wait ends.
        co_return std::vector<Json>(outbox);
    }
    // Answers what the backend held when asked.
    QCoro::Task<MemberRoleGameScope> fetchMemberGameScope(QString) override {
        // Taken before the wait on purpose: if the test holds the call with a "selected" scope and
        // then resets remoteScope, the caller still receives "selected". Reading the field after
        // the gate would turn that late answer into a failure.
        const std::optional<MemberRoleGameScope> answer = remoteScope;
        if (scopeGate) {
            co_await Completion<void>::wait(scopeGate);
        }
        if (!answer) {
            throw std::runtime_error("scope unavailable");
        }
        co_return *answer;
    }
    std::optional<MemberRoleGameScope> cachedMemberGameScope(QString viewer, QString member, QString org) override {
        // The arguments arrive as viewer, member, org, but the key puts org before member, as
        // saveMemberGameScope writes it. Swapping them in one place only would make each saved
        // scope unfindable.
        const auto it = cachedScopes.constFind(viewer + ':' + org + ':' + member);
        return it == cachedScopes.constEnd() ? std::nullopt : std::optional<MemberRoleGameScope>(*it);
    }
    void saveMemberGameScope(QString viewer, QString org, MemberRoleGameScope scope) override {
        cachedScopes.insert(viewer + ':' + org + ':' + scope.memberId, scope);
    }
    QCoro::Task<QSet<QString>> pendingGameCreationIds(QString, QString) override {
        co_return QSet<QString>(pendingCreations);
    }
    QCoro::Task<void> purgeRevokedGames(QSet<QString> ids, QString, QString) override {
        // Drops the listed games whatever organization they belong to, then tells the listeners
        // even if no row matched. Media is recorded apart in purgedMedia, so a test can check that
        // both purges were asked for.
        purged += ids;
        std::vector<Game> next;
        for (const Game &game : localGames) {
            if (!ids.contains(game.id)) {
                next.push_back(game);
            }
        }
        setLocalGames(std::move(next));
        co_return;
    }
    QCoro::Task<void> purgeRevokedGameMedia(QString, QSet<QString> ids) override {
        purgedMedia += ids;
        co_return;
    }
    QCoro::Task<std::vector<GameTodo>> gameTodosLocalFirst(QString gameId) override {
        todoReads << gameId;
        co_return todos.value(gameId);
    }
    QCoro::Task<QStringList> dismissedGameIds(QString, QString) override { co_return QStringList(dismissed); }
    QCoro::Task<void> syncOrganizationLogo(Organization organization) override {
        // An organization without a logo is logged as an empty string, so the call still shows in
        // the list.
        logoSyncs << organization.logoUrl.value_or(QString());
        co_return;
    }

    // Permissions, guests, consents and the rest of the background work.
    bool reliable = true;
    QStringList cachedKeys;
    QStringList freshKeys;
    // Fails both fetchPermissions and reloadPermissions; cachedPermissions still answers from
    // cachedKeys. Only the reload adds to permissionReloads.
    bool permissionsFail = false;
    int permissionReloads = 0;
    QHash<QString, QMap<QString, bool>> guests;
    // When set, guestPermissions waits for it (a guest answer that never comes).
    std::shared_ptr<Completion<void>> guestGate;
    QHash<QString, Game> gamesById;
    int gameReads = 0;
    std::optional<LegalConsentTimes> organizationConsents;
    std::optional<LegalConsentTimes> memberConsents;
    int consentReads = 0;
    QStringList consentLanguages;
    QStringList deviceRegistrations;
    std::vector<Member> members;
    int units = 0;
    int competitions = 0;

    bool hasReliableConnectivity() const override { return reliable && online && !offlineMode; }
    QCoro::Task<QStringList> cachedPermissions(QString, std::optional<QString>) override {
        co_return QStringList(cachedKeys);
    }
    QCoro::Task<QStringList> fetchPermissions(QString) override {
        if (permissionsFail) {
            throw std::runtime_error("permissions unavailable");
        }
        co_return QStringList(freshKeys);
    }
    QCoro::Task<QStringList> reloadPermissions(QString) override {
        ++permissionReloads;
        if (permissionsFail) {
            throw std::runtime_error("permissions unavailable");
        }
        co_return QStringList(freshKeys);
    }
    QCoro::Task<std::optional<QMap<QString, bool>>> guestPermissions(QString, QString gameId) override {
        // A game without an entry answers nullopt, which differs from an entry with an empty map.
        // As with the scope, the answer is fixed before the gate, so later changes to guests do
        // not reach a waiting call.
        const auto it = guests.constFind(gameId);
        const std::optional<QMap<QString, bool>> answer =
            it == guests.constEnd() ? std::nullopt : std::optional<QMap<QString, bool>>(*it);
        if (guestGate) {
            co_await Completion<void>::wait(guestGate);
        }
        co_return answer;
    }
    QCoro::Task<std::optional<Game>> gameLocalFirst(QString gameId) override {
        // Counts misses as well: an id that is not in gamesById still adds one and answers
        // nullopt. localGames is not consulted.
        ++gameReads;
        const auto it = gamesById.constFind(gameId);
        co_return it == gamesById.constEnd() ? std::nullopt : std::optional<Game>(*it);
    }
    QCoro::Task<LegalConsentTimes> organizationLegalConsents(QString, QString language) override {
        co_return readConsents(organizationConsents, language);
    }
    QCoro::Task<LegalConsentTimes> memberLegalConsents(QString, QString language) override {
        co_return readConsents(memberConsents, language);
    }
    // Either read is counted with its language and fails while the test stored no times.
    LegalConsentTimes readConsents(const std::optional<LegalConsentTimes> &stored, const QString &language) {
        // Counting comes before the check, so a failed read is still visible with its language.
        // The throw passes through the calling coroutine into its task.
        ++consentReads;
        consentLanguages << language;
        if (!stored) {
            throw std::runtime_error("consents unavailable");
        }
        return *stored;
    }
    QCoro::Task<void> registerDeviceSession(QString member, QString org) override {
        // Logged as member:org, for example "m1:org-1".
        deviceRegistrations << member + ':' + org;
        co_return;
    }
    QCoro::Task<std::vector<Member>> membersLocalFirst(QString) override { co_return std::vector<Member>(members); }
    QCoro::Task<std::optional<Member>> localMember(QString id) override {
        for (const Member &member : members) {
            if (member.id == id) {
                co_return std::optional<Member>(member);
            }
        }
        co_return std::nullopt;
    }
    QCoro::Task<int> unitCount(QString) override { co_return int(units); }
    QCoro::Task<int> competitionCount(QString) override { co_return int(competitions); }

private:
    std::vector<Game> gamesOf(const QString &uuid) const {
        std::vector<Game> out;
        for (const Game &game : localGames) {
            if (game.organizationId == uuid) {
                out.push_back(game);
            }
        }
        return out;
    }
    void notifyLocal() {
        // A copy, since a callback may add or drop subscriptions and change _listeners underneath
        // the loop.
        const auto listeners = _listeners;
        for (Listener *listener : listeners) {
            // Both branches give the callback a temporary list of its own, so a callback that sets
            // the local games again does not alter the list it is reading.
            listener->onGames(listener->all ? localGames : gamesOf(listener->uuid));
        }
    }

    // Not owned: the unique_ptr handed to the caller is. An entry is valid until that subscription
    // is destroyed.
    QList<Listener *> _listeners;
    QList<Stream *> _streams;
};

// Where the home screen's entries led; pages it opens are plain widgets the test can close.
class RecordingNavigation final : public HomeNavigation {
public:
    ~RecordingNavigation() override {
        // The widgets have no parent, so those still open are deleted here. QPointer turns null
        // when a widget was destroyed elsewhere, and deleting null does nothing.
        for (const QPointer<QWidget> &widget : pages) {
            delete widget.data();
        }
    }
    QWidget *openGameDay(QWidget *, const Game &game) override {
        opened << game.id;
        return page(QStringLiteral("gameday:") + game.id);
    }
    void openSwitchAccount(QWidget *) override { ++switches; }
    void openOwnAccount(QWidget *) override { ++ownAccount; }
    QWidget *openGameManagement(QWidget *, const Game &game) override {
        return page(QStringLiteral("management:") + game.id);
    }
    QWidget *openGameFinish(QWidget *, const Game &game, std::function<void(bool)> finished) override {
        // Keeps the callback so that the test can play the end of the finish page by calling
        // finish with true or false. A later opening replaces it.
        finish = std::move(finished);
        return page(QStringLiteral("finish:") + game.id);
    }
    QWidget *openRestrictedSettings(QWidget *) override { return page(QStringLiteral("settings")); }
    QCoro::Task<void> signOut(QWidget *) override {
        ++signOuts;
        co_return;
    }
    void openShortcut(QWidget *, DashboardShortcut shortcut, const QString &, const QString &) override {
        shortcuts << dashboardShortcutStoredText(shortcut);
    }
    void openSeasonGames(QWidget *, const QString &, const QString &, std::optional<GameSeason> season) override {
        // Goes into the same list as openShortcut, so the order of both kinds is kept. A season
        // with id s1 gives "season:s1", no season gives "season:list".
        shortcuts << QStringLiteral("season:") + (season ? season->id : QStringLiteral("list"));
    }
    void openPositionQrScanner(QWidget *) override { ++qrScans; }
    void openSetupSettings(QWidget *) override { log << QStringLiteral("setupSettings"); }
    void openTutorials(QWidget *) override { log << QStringLiteral("tutorials"); }

    // Closes the page opened under name (as its back action would).
    bool close(const QString &name) {
        // An unknown name and a page already destroyed both yield null here, and the call returns
        // false.
        QWidget *widget = pages.value(name);
        if (!widget) {
            return false;
        }
        pages.remove(name);
        delete widget;
        return true;
    }

    QStringList opened;
    QStringList log;
    QStringList shortcuts;
    int switches = 0;
    int ownAccount = 0;
    int signOuts = 0;
    int qrScans = 0;
    std::function<void(bool)> finish;
    QHash<QString, QPointer<QWidget>> pages;

private:
    QWidget *page(const QString &name) {
        // The name, a kind and mostly a game id such as "gameday:a", is both the log entry and the
        // key that close expects.
        log << name;
        auto *widget = new QWidget;
        pages.insert(name, widget);
        return widget;
    }
};

// The club's uuid in the home state tests' local table.
inline const QString kHomeOrg = QStringLiteral("org-1");

// The home screen state's tests: member m1 of club 4711 signed in on this device, the club in the
// local table, a fake clock and the data source in memory.
class HomeStateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The file lies in this fixture's temporary directory, so no preference carries over from
        // one test to the next.
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        account = std::make_unique<AccountSession>(*prefs);
        prefs->setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        // With the UUID stored, the state needs no look-up for it and reads the organization once;
        // a test that removes this key sees two reads.
        prefs->setString(QStringLiteral("organization_uuid"), kHomeOrg);
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-1"));
        Organization organization;
        organization.id = kHomeOrg;
        organization.organizationId = QStringLiteral("4711");
        organization.name = QStringLiteral("FC Demo");
        data.localOrganization = organization;
    }
    // Ends the state before any fixture member goes. The callbacks given in attach may capture
    // members of a derived fixture, and those are destroyed before this class's own state member
    // would be.
    void TearDown() override { state.reset(); }

    // The state for club 4711 and member m1 unless arguments name a club, handed to attach (the
    // screen's side of it) and started, its first events run.
    HomeScreenState &startState(HomeScreenArguments arguments, const std::function<void(HomeScreenState &)> &attach) {
        // Only an empty club id brings in the defaults, and then the member id is overwritten too.
        // Arguments that name a club are passed on as they are, even with an empty member id.
        if (arguments.organizationId.isEmpty()) {
            arguments.organizationId = QStringLiteral("4711");
            arguments.memberId = QStringLiteral("m1");
        }
        // The new state is built before the assignment destroys an old one. A test that starts
        // twice resets state first, so that the two do not overlap on the same data source and
        // clock.
        state = std::make_unique<HomeScreenState>(data, *prefs, *account, clock, std::move(arguments));
        // Must come before start, so that what the screen supplies, such as the check for the
        // current route, is in place when the first work runs.
        attach(*state);
        state->start();
        drainEvents();
        return *state;
    }

    // The order matters for destruction, which runs backwards: state goes first, then the data
    // source, clock, account and preferences it was built from, and the directory last.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> account;
    FakeClock clock{Timestamp::parse(u"2026-01-10T12:00:00Z")};
    FakeHomeData data;
    std::unique_ptr<HomeScreenState> state;
};

} // namespace quorvel::test
