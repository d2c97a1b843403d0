/*
 * Serves the home screen by forwarding its reads, writes and live feeds to the local database, the
 * local-first read service, the backend operations and the device helpers handed over at
 * construction. The constructor also passes service changes on as signals of the base class, so
 * the screen listens to one object. One-off results come back as coroutine tasks, while live feeds
 * are subscription objects whose destruction cancels the feed. Where an optional service is
 * absent, a method gives an empty or neutral answer, except for legal consents and the two counts,
 * which throw so that absence is not taken for a real answer.
 */
#include "services/home/gateway_home_data_source.h"

#include "services/accounts/device_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/qt_lifecycle.h"
#include "services/gameday/match_live_activity_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/purge_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/offline_data/cache_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "utils/errors.h"

#include <QGuiApplication>

namespace quorvel {

namespace {

// Owns a local database watch behind the base class: the screen holds a plain Subscription, and
// the virtual destructor cancels the stream. stream() lets listenTo start listening once the
// stream has reached its final place.
template <typename T> class WatchSubscription final : public HomeDataSource::Subscription {
public:
    explicit WatchSubscription(WatchStream<T> stream) : _stream(std::move(stream)) {}
    ~WatchSubscription() override { _stream.cancel(); }
    WatchStream<T> &stream() { return _stream; }

private:
    WatchStream<T> _stream;
};

// Ties a backend feed to the lifetime of this object. The inner subscription may be null, in which
// case there is nothing to cancel.
class RealtimeSubscription final : public HomeDataSource::Subscription {
public:
    explicit RealtimeSubscription(std::unique_ptr<TableStreamSource::Subscription> inner) : _inner(std::move(inner)) {}
    ~RealtimeSubscription() override {
        if (_inner) {
            _inner->cancel();
        }
    }

private:
    std::unique_ptr<TableStreamSource::Subscription> _inner;
};

template <typename T>
std::unique_ptr<HomeDataSource::Subscription> listenTo(WatchStream<T> stream, HomeDataSource::GamesListener onGames,
                                                       HomeDataSource::ErrorListener onError) {
    // The stream is moved into the heap object before listening starts, so the listener is
    // registered on the instance that the destructor later cancels. GamesListener takes its vector
    // by value, so the callback works on its own copy.
    auto subscription = std::make_unique<WatchSubscription<T>>(std::move(stream));
    subscription->stream().listen([onGames](const T &games) { onGames(games); }, std::move(onError));
    return subscription;
}

// The cached lists the home tiles count; without them a count fails as unavailable, `what` saying
// which list.
SupabaseCacheService &homeCachedLists(SupabaseCacheService *lists, const QString &what) {
    // Called inside coroutines, so the exception does not escape at the call of unitCount() or
    // competitionCount(); their task stores it and raises it where the caller awaits.
    if (!lists) {
        throw AppException(what, QStringLiteral("home_lists_unavailable"));
    }
    return *lists;
}

} // namespace

// Each source is optional here; without it the matching signal is not emitted. The Qt connections
// have this as receiver and end with it, whereas the permission listener is no Qt connection and
// needs the handle kept in _permissionsListening.
GatewayHomeDataSource::GatewayHomeDataSource(Dependencies deps) : _deps(std::move(deps)) {
    if (_deps.connectivity) {
        connect(_deps.connectivity, &ConnectivityService::changed, this, &HomeDataSource::connectivityChanged);
    }
    if (_deps.permissions) {
        _permissionsListening = _deps.permissions->addListener([this] { emit permissionsChanged(); });
    }
    if (_deps.mirrorProgress) {
        connect(_deps.mirrorProgress, &MirrorProgressBoard::changed, this, &HomeDataSource::mirrorDownloadChanged);
    }
    // qGuiApp is null when no GUI application object exists; lifecycleChanged then stays silent
    // and lifecycleState() reports resumed.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { emit lifecycleChanged(lifecycleFromQt(state)); });
    }
}

// Defined here because the unique_ptr member needs the complete MatchLiveActivityService to delete
// it, and the header has just a forward declaration.
GatewayHomeDataSource::~GatewayHomeDataSource() = default;

MirrorDownloadState GatewayHomeDataSource::mirrorDownload() const {
    return _deps.mirrorProgress ? _deps.mirrorProgress->state() : MirrorDownloadState{};
}

bool GatewayHomeDataSource::isOnline() const {
    return _deps.connectivity && _deps.connectivity->isOnline();
}

// An unset preference and a store that throws both read as false, so a failed read does not turn
// offline mode on.
bool GatewayHomeDataSource::appOfflineMode() const {
    try {
        return _deps.preferences->getBool(ConnectivityService::offlineModeKey).value_or(false);
    } catch (...) {
        return false;
    }
}

AppLifecycleState GatewayHomeDataSource::lifecycleState() const {
    return qGuiApp ? lifecycleFromQt(QGuiApplication::applicationState()) : AppLifecycleState::resumed;
}

// Asks the provider on each call and keeps no copy. The home screen's consent gate does not run
// when the answer is none.
std::optional<QString> GatewayHomeDataSource::sessionUserId() const {
    return _deps.sessionUserId ? _deps.sessionUserId() : std::nullopt;
}

QCoro::Task<std::optional<Organization>>
GatewayHomeDataSource::organizationLocalFirst(QString organizationId, std::optional<QString> organizationUuid,
                                              std::function<void(Organization)> onFresh) {
    LocalFirstReadService::OnFresh<Organization> fresh;
    // Without a listener fresh stays empty. Wrapping an empty std::function would make a non-empty
    // callback that throws std::bad_function_call once it is invoked.
    if (onFresh) {
        fresh = [onFresh](const Organization &organization) { onFresh(organization); };
    }
    auto reading = _deps.reads->getOrganizationLocalFirst(organizationId, false, LocalFirstReadService::Millis(30000),
                                                          fresh, organizationUuid);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> GatewayHomeDataSource::organizationGamesLocalFirst(QString organizationUuid,
                                                                                  GamesListener onFresh) {
    LocalFirstReadService::OnFresh<std::vector<Game>> fresh;
    if (onFresh) {
        fresh = [onFresh](const std::vector<Game> &games) { onFresh(games); };
    }
    auto reading =
        _deps.reads->getOrganizationGamesLocalFirst(organizationUuid, LocalFirstReadService::Millis(30000), fresh);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> GatewayHomeDataSource::allLocalGames() {
    co_return co_await _deps.localDb->games().getAllGames();
}

std::unique_ptr<HomeDataSource::Subscription>
GatewayHomeDataSource::watchOrganizationGames(QString organizationUuid, GamesListener onGames, ErrorListener onError) {
    return listenTo(_deps.localDb->games().watchOrganizationGames(organizationUuid), std::move(onGames),
                    std::move(onError));
}

std::unique_ptr<HomeDataSource::Subscription> GatewayHomeDataSource::watchAllGames(GamesListener onGames,
                                                                                   ErrorListener onError) {
    return listenTo(_deps.localDb->games().watchAllGames(), std::move(onGames), std::move(onError));
}

QCoro::Task<std::vector<Game>> GatewayHomeDataSource::fetchOrganizationGames(QString organizationUuid) {
    co_return co_await _deps.games->getAllOrganizationGamesByUuid(organizationUuid);
}

// Without the invite-code service the result is an empty list, which looks the same as an account
// that has joined no games.
QCoro::Task<std::vector<Game>> GatewayHomeDataSource::fetchJoinedGames(QString memberId) {
    if (!_deps.inviteCodes) {
        co_return {};
    }
    co_return co_await _deps.inviteCodes->listJoinedGames(memberId);
}

std::unique_ptr<HomeDataSource::Subscription>
GatewayHomeDataSource::streamOrganizationGames(QString organizationUuid, GamesListener onGames, ErrorListener onError) {
    // The caller must keep the returned object for as long as it wants updates, since its
    // destruction cancels the stream.
    return std::make_unique<RealtimeSubscription>(
        _deps.games->streamGamesByUuid(organizationUuid, std::move(onGames), std::move(onError)));
}

QCoro::Task<void> GatewayHomeDataSource::replaceGamesForOrganization(QString organizationUuid,
                                                                     std::vector<Game> games) {
    co_await _deps.localDb->games().replaceGamesForOrganization(organizationUuid, std::move(games));
}

QCoro::Task<void> GatewayHomeDataSource::upsertGames(std::vector<Game> games) {
    co_await _deps.localDb->games().upsertGames(std::move(games));
}

QCoro::Task<std::vector<Json>> GatewayHomeDataSource::pendingOperations() {
    co_return co_await _deps.outbox->getPending();
}

QCoro::Task<MemberRoleGameScope> GatewayHomeDataSource::fetchMemberGameScope(QString memberId) {
    co_return co_await _deps.roles->getMemberRoleGameScope(memberId);
}

// Reading and saving each build a short-lived MemberGameScopeCache over the same preferences
// store, so the scope is kept there and not in this object.
std::optional<MemberRoleGameScope> GatewayHomeDataSource::cachedMemberGameScope(QString viewerId, QString memberId,
                                                                                QString organizationUuid) {
    return MemberGameScopeCache(*_deps.preferences).read(viewerId, memberId, organizationUuid);
}

void GatewayHomeDataSource::saveMemberGameScope(QString viewerId, QString organizationUuid, MemberRoleGameScope scope) {
    MemberGameScopeCache(*_deps.preferences).save(viewerId, organizationUuid, scope);
}

QCoro::Task<QSet<QString>> GatewayHomeDataSource::pendingGameCreationIds(QString organizationUuid, QString viewerId) {
    co_return co_await _deps.localDb->purge().getPendingGameCreationIds(organizationUuid, viewerId);
}

QCoro::Task<void> GatewayHomeDataSource::purgeRevokedGames(QSet<QString> gameIds, QString organizationUuid,
                                                           QString viewerId) {
    co_await _deps.localDb->purge().purgeRevokedGameScope(std::move(gameIds), organizationUuid, viewerId);
}

// The media service is told what to keep, not what to delete, so the revoked set is taken away
// from what is cached. With held {a, b, c} and revoked {b, x}, keep becomes {a, c}: b is dropped,
// and x, which was not cached, has no effect.
QCoro::Task<void> GatewayHomeDataSource::purgeRevokedGameMedia(QString viewerId, QSet<QString> revokedGameIds) {
    if (!_deps.mediaPrefetch) {
        co_return;
    }
    // Made for this call alone; as a local of the coroutine it survives both awaits and is
    // destroyed when the purge has ended.
    std::unique_ptr<OfflineMediaPrefetchService> media = _deps.mediaPrefetch();
    auto cached = media->cachedGameIdsForViewer(viewerId);
    const QSet<QString> held = co_await cached;
    QSet<QString> keep;
    for (const QString &id : held) {
        if (!revokedGameIds.contains(id)) {
            keep.insert(id);
        }
    }
    co_await media->purgeRevokedGameCaches(viewerId, keep);
}

QCoro::Task<std::vector<GameTodo>> GatewayHomeDataSource::gameTodosLocalFirst(QString gameId) {
    co_return co_await _deps.reads->getGameTodosLocalFirst(gameId);
}

QCoro::Task<QStringList> GatewayHomeDataSource::dismissedGameIds(QString organizationUuid, QString userIdentifier) {
    OfflineDismissedGameRepository dismissals(_deps.writes);
    co_return co_await dismissals.read(organizationUuid, userIdentifier);
}

// A missing logoUrl and one made of blanks both count as no logo, because the absent value becomes
// an empty string and trimming removes the blanks. Without a branding cache the call has no
// effect.
QCoro::Task<void> GatewayHomeDataSource::syncOrganizationLogo(Organization organization) {
    if (!_deps.branding) {
        co_return;
    }
    // The id is preferred as cache key, and organizationId stands in when it is empty. Removing
    // and loading must use the same key, or a removed logo would leave its copy behind.
    const QString key = organization.id.isEmpty() ? organization.organizationId : organization.id;
    const QString reference = organization.logoUrl.value_or(QString()).trimmed();
    if (reference.isEmpty()) {
        // A removed logo leaves no copy behind.
        co_await _deps.branding->remove(key);
        co_return;
    }
    co_await _deps.branding->ensureLoaded(key, reference);
}

// The null test comes first because the later calls go through the pointer. isOnline() is not
// enough, as it also counts a restricted connection and ignores the offline mode preference. A
// device that is online but has no recorded ping duration still gets false.
bool GatewayHomeDataSource::hasReliableConnectivity() const {
    const ConnectivityService *connectivity = _deps.connectivity;
    return connectivity && !appOfflineMode() && connectivity->isOnline() && !connectivity->isRestricted() &&
           connectivity->lastPingDurationMs().has_value();
}

// Without a permission service the list is empty, here and in the two methods that follow. The
// home screen's permission check skips an empty cached list but applies an empty fetched one.
QCoro::Task<QStringList> GatewayHomeDataSource::cachedPermissions(QString memberId,
                                                                  std::optional<QString> organizationUuid) {
    if (!_deps.permissions) {
        co_return QStringList{};
    }
    auto reading = _deps.permissions->getCachedPermissionsForRead(memberId, organizationUuid);
    co_return co_await reading;
}

QCoro::Task<QStringList> GatewayHomeDataSource::fetchPermissions(QString memberId) {
    if (!_deps.permissions) {
        co_return QStringList{};
    }
    auto reading = _deps.permissions->getPermissions(memberId);
    co_return co_await reading;
}

QCoro::Task<QStringList> GatewayHomeDataSource::reloadPermissions(QString memberId) {
    if (!_deps.permissions) {
        co_return QStringList{};
    }
    auto reading = _deps.permissions->loadPermissionsForMember(memberId);
    co_return co_await reading;
}

// None stands for no answer, be it from a missing service or from the service itself. The home
// screen refuses on it when opening a game and leaves its per-game map unchanged when loading the
// dashboard.
QCoro::Task<std::optional<QMap<QString, bool>>> GatewayHomeDataSource::guestPermissions(QString memberId,
                                                                                        QString gameId) {
    if (!_deps.guestPermissions) {
        co_return std::nullopt;
    }
    auto reading = _deps.guestPermissions->getGuestPermissions(memberId, gameId);
    co_return co_await reading;
}

QCoro::Task<std::optional<Game>> GatewayHomeDataSource::gameLocalFirst(QString gameId) {
    auto reading = _deps.reads->getGameLocalFirst(gameId);
    co_return co_await reading;
}

// Throws instead of returning empty times: the home screen saves a returned answer over its device
// copy, while an exception makes it fall back to that copy.
QCoro::Task<LegalConsentTimes> GatewayHomeDataSource::organizationLegalConsents(QString organizationReference,
                                                                                QString language) {
    if (!_deps.legalConsents) {
        throw AppException(QStringLiteral("legal consents unavailable"), QStringLiteral("home_consents_unavailable"));
    }
    auto reading = _deps.legalConsents->getOrganizationLegalConsentTimestamps(organizationReference, language);
    co_return co_await reading;
}

QCoro::Task<LegalConsentTimes> GatewayHomeDataSource::memberLegalConsents(QString memberId, QString language) {
    if (!_deps.legalConsents) {
        throw AppException(QStringLiteral("legal consents unavailable"), QStringLiteral("home_consents_unavailable"));
    }
    auto reading = _deps.legalConsents->getMemberLegalConsentTimestamps(memberId, language);
    co_return co_await reading;
}

QCoro::Task<void> GatewayHomeDataSource::registerDeviceSession(QString memberId, QString organizationUuid) {
    if (_deps.devices) {
        auto registering = _deps.devices->registerDeviceAtLogin(memberId, organizationUuid);
        co_await registering;
    }
}

QCoro::Task<std::vector<Member>> GatewayHomeDataSource::membersLocalFirst(QString organizationUuid) {
    auto reading = _deps.reads->getMembersLocalFirst(organizationUuid);
    co_return co_await reading;
}

QCoro::Task<std::optional<Member>> GatewayHomeDataSource::localMember(QString memberId) {
    auto reading = _deps.localDb->organizations().getMemberById(memberId);
    co_return co_await reading;
}

// A failed read raises and is not turned into 0, because the setup suggestion takes 0 units and 0
// competitions as a club that is not set up yet.
QCoro::Task<int> GatewayHomeDataSource::unitCount(QString organization) {
    auto reading = homeCachedLists(_deps.cachedLists, QStringLiteral("units unavailable")).getUnitsCached(organization);
    const QList<Unit> units = co_await reading;
    co_return static_cast<int>(units.size());
}

QCoro::Task<int> GatewayHomeDataSource::competitionCount(QString organization) {
    auto reading = homeCachedLists(_deps.cachedLists, QStringLiteral("competitions unavailable"))
                       .getCompetitionsCached(organization);
    const QList<Competition> competitions = co_await reading;
    co_return static_cast<int>(competitions.size());
}

QCoro::Task<std::vector<GameSeason>> GatewayHomeDataSource::gameSeasonsLocalFirst(QString organizationUuid) {
    // Seasons are not part of the first download: a club never visited waits for the backend.
    auto reading = _deps.reads->getGameSeasonsLocalFirst(std::move(organizationUuid), {}, true);
    co_return co_await reading;
}

// Without the log service the list is empty, the same as for a game that has no entries.
QCoro::Task<std::vector<GameLog>> GatewayHomeDataSource::fetchGameLogs(QString gameId) {
    if (!_deps.gameLogs) {
        co_return {};
    }
    auto reading = _deps.gameLogs->getGameLogs(std::move(gameId));
    co_return co_await reading;
}

QCoro::Task<QVariantMap> GatewayHomeDataSource::syncLiveActivities(QMap<QString, QString> latestTextsByGameId) {
    // The bridge is created on the first call and kept for the following ones. A factory that
    // returns null leaves the member empty, so the next call tries it again; meanwhile the answer
    // is the same as without a factory.
    if (!_liveActivities && _deps.liveActivities) {
        _liveActivities = _deps.liveActivities();
    }
    if (!_liveActivities) {
        co_return QVariantMap{{QStringLiteral("supported"), false}};
    }
    auto handing = _liveActivities->syncAuthorizedGames(std::move(latestTextsByGameId));
    co_return co_await handing;
}

} // namespace quorvel
