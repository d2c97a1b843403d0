#pragma once

// A home data source in memory: a local game table, a backend game list, a realtime stream the
// test drives, an outbox, scopes and dismissals, with the calls it saw. Answers are copies,
// since co_return moves from what it names.

#include "services/home/home_data_source.h"
#include "utils/completion.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

#include <memory>

namespace quorvel::test {

class FakeHomeData final : public HomeDataSource {
public:
    struct Listener final : Subscription {
        explicit Listener(FakeHomeData &owner, QString uuid, GamesListener onGames, bool all)
            : owner(&owner), uuid(std::move(uuid)), onGames(std::move(onGames)), all(all) {}
        ~Listener() override { owner->_listeners.removeAll(this); }
        FakeHomeData *owner;
        QString uuid;
        GamesListener onGames;
        bool all;
    };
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
    std::optional<QString> session = QStringLiteral("viewer-1");
    std::optional<Organization> localOrganization;
    std::vector<Game> localGames;
    std::vector<Game> remoteGames;
    std::vector<Json> outbox;
    std::optional<MemberRoleGameScope> remoteScope; // none: the scope read fails
    QHash<QString, MemberRoleGameScope> cachedScopes;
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
    std::vector<Game> lastUpserted;
    QSet<QString> purged;
    QSet<QString> purgedMedia;
    QStringList todoReads;
    QStringList logoSyncs;

    int listenerCount() const { return int(_listeners.size()); }
    int streamCount() const { return int(_streams.size()); }
    // A backend change: every stream hears the complete list.
    void emitRemote(const std::vector<Game> &games) {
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

    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString, std::optional<QString>,
                                                                    std::function<void(Organization)>) override {
        ++organizationReads;
        co_return std::optional<Organization>(localOrganization);
    }
    QCoro::Task<std::vector<Game>> organizationGamesLocalFirst(QString uuid, GamesListener) override {
        co_return gamesOf(uuid);
    }
    QCoro::Task<std::vector<Game>> allLocalGames() override { co_return std::vector<Game>(localGames); }
    std::unique_ptr<Subscription> watchOrganizationGames(QString uuid, GamesListener onGames, ErrorListener) override {
        auto listener = std::make_unique<Listener>(*this, uuid, std::move(onGames), false);
        _listeners.push_back(listener.get());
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
        ++fetches;
        if (fetchGate) {
            co_await Completion<void>::wait(fetchGate);
        }
        co_return std::vector<Game>(remoteGames);
    }
    std::unique_ptr<Subscription> streamOrganizationGames(QString, GamesListener onGames, ErrorListener) override {
        auto stream = std::make_unique<Stream>(*this, std::move(onGames));
        _streams.push_back(stream.get());
        return stream;
    }
    // As the local database does: games with queued operations keep their rows.
    QCoro::Task<void> replaceGamesForOrganization(QString uuid, std::vector<Game> games) override {
        ++replaces;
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
        co_return std::vector<Json>(outbox);
    }
    // Answers what the backend held when asked.
    QCoro::Task<MemberRoleGameScope> fetchMemberGameScope(QString) override {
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
        logoSyncs << organization.logoUrl.value_or(QString());
        co_return;
    }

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
        const auto listeners = _listeners;
        for (Listener *listener : listeners) {
            listener->onGames(listener->all ? localGames : gamesOf(listener->uuid));
        }
    }

    QList<Listener *> _listeners;
    QList<Stream *> _streams;
};

} // namespace quorvel::test
