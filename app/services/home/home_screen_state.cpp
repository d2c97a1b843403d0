/*
 * Holds the state behind the home screen: the shown organisation, the active and upcoming games,
 * their tasks, and the timers that refresh them. start() loads the stored preferences and then the
 * organisation, whose UUID the game loads and listeners need; game lists bound for the screen pass
 * through processGames, which applies the member's scope and the dismissed ids. The coroutines
 * share the members without locks, so they test a lifetime token after suspending, and those that
 * write games to the local store also test that the account is still the one they began for.
 * dispose() invalidates the token and stops timers, subscriptions and connections.
 */
#include "services/home/home_screen_state.h"

#include "models/member.h"
#include "services/accounts/account_session.h"
#include "services/gameday/match_live_activity_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString kHomeTag = QStringLiteral("HomeScreen");

// Lets a trace tell an absent value from an empty one: nullopt prints as null, a present empty
// string prints as nothing.
QString nullText(const std::optional<QString> &value) {
    return value ? *value : QStringLiteral("null");
}

} // namespace

// A repeating timer on the clock: each tick re-arms it before running the callback.
class HomeScreenState::Periodic {
public:
    // The constructor arms the timer without running the callback, so the first tick comes one
    // full interval later. A caller that wants the work at once has to do it itself, as start()
    // does with checkPermissions().
    Periodic(Clock &clock, std::chrono::milliseconds interval, std::function<void()> tick)
        : _clock(clock), _interval(interval), _tick(std::move(tick)) {
        arm();
    }
    // The pending callback captures this, so it must be cancelled before the object is gone.
    // Re-arming stores the new id in _id, which therefore names the timer still pending, not the
    // first one.
    ~Periodic() { _clock.cancelTimer(_id); }
    // A copy would hold the same timer id and cancel the original's timer in its destructor, while
    // the armed callback went on pointing at the original.
    Periodic(const Periodic &) = delete;
    Periodic &operator=(const Periodic &) = delete;

private:
    void arm() {
        _id = _clock.startTimer(_interval, [this] {
            // With the next tick scheduled before the callback runs, a callback that throws does
            // not end the repetition, and the interval counts from the start of a tick rather than
            // from its end.
            arm();
            _tick();
        });
    }

    // Kept by reference and still used by the destructor, so the clock must outlive this object.
    Clock &_clock;
    std::chrono::milliseconds _interval;
    std::function<void()> _tick;
    Clock::TimerId _id = 0;
};

// The data source, preferences, account and clock are kept as references and must outlive this
// object. Nothing is loaded and no timer runs until start() is called.
HomeScreenState::HomeScreenState(HomeDataSource &data, PreferencesStore &preferences, AccountSession &account,
                                 Clock &clock, HomeScreenArguments arguments, QObject *parent)
    : QObject(parent), _data(data), _preferences(preferences), _account(account), _clock(clock),
      _arguments(std::move(arguments)) {}

// dispose() returns at once on a second call, so an owner may call it earlier and still destroy
// the object normally.
HomeScreenState::~HomeScreenState() {
    dispose();
}

// Runs the change and then emits changed() before returning, which is why callers may capture
// locals by reference. When the home is no longer mounted the change itself is skipped, not just
// the signal, so work that must happen regardless does not belong in it.
void HomeScreenState::setHomeState(const std::function<void()> &change) {
    if (!isMounted()) {
        return;
    }
    change();
    emit changed();
}

void HomeScreenState::homeTrace(const QString &text) const {
    appLog(QStringLiteral("[HomeScreen] ") + text);
}

std::optional<QString> HomeScreenState::prefString(const QString &key) const {
    try {
        return _preferences.getString(key);
    } catch (...) {
        return std::nullopt; // a wrong-typed value reads as missing here
    }
}

// The member set on this screen wins over the one stored with the account. The result is empty
// when neither is known, and callers take that as having no member.
QString HomeScreenState::effectiveMemberId() const {
    if (!_memberId.isEmpty()) {
        return _memberId;
    }
    return _account.member().storedMemberId().value_or(QString());
}

// Either source is enough: the flag set by loadPreferences() or the preference as it reads now, so
// a type stored as private later counts without a reload. A missing preference compares unequal
// and does not make the account private.
bool HomeScreenState::isPrivateNow() const {
    return _isPrivateAccount || prefString(QStringLiteral("account_type")) == u"private";
}

// Work on a tick needs a mounted home, a resumed app and the home as the current route. If no
// route callback was set, the screen counts as being in front.
bool HomeScreenState::shouldRunHomePeriodicWork() const {
    return isMounted() && _data.lifecycleState() == AppLifecycleState::resumed &&
           (!_routeIsCurrent || _routeIsCurrent());
}

// ---- lifecycle ----

void HomeScreenState::start() {
    // A second call would connect the signals again and replace running timers, so it is ignored.
    if (_started) {
        return;
    }
    _started = true;
    // This is a first choice for the user that dismissed games are stored under; loadDismissed()
    // replaces it when a login identifier is found in the preferences.
    _userIdentifier = _arguments.loginIdentifier.value_or(_arguments.organizationId);
    _memberId = _arguments.memberId.value_or(QString());
    _showSetupTutorial = _arguments.setupTutorial;
    homeTrace(QStringLiteral("init widget org=%1 member=%2 login=%3 authUser=%4")
                  .arg(_arguments.organizationId, nullText(_arguments.memberId), nullText(_arguments.loginIdentifier),
                       nullText(_data.sessionUserId())));
    fireAndForget(registerDeviceSession(), kHomeTag, QStringLiteral("device session"));
    // Has to come before the organisation branches below: it fills _memberId and the private flag,
    // and the organisation and game loads compare stored identities with the former and choose
    // their path by the latter.
    loadPreferences();
    if (!_arguments.organization) {
        startOrganizationLoad();
    } else {
        // With the UUID already equal to the seed's id, ensureOrganizationUuidResolved() returns
        // early during the seeded refresh. The games are then started by
        // prepareDashboardDataAfterOrganization(), which that refresh launches itself.
        _organizationUuid = _arguments.organization->id;
        showOrganization(*_arguments.organization);
        fireAndForget(refreshSeededOrganization(*_arguments.organization), kHomeTag,
                      QStringLiteral("seeded organization refresh"));
    }
    restoreLockedGameIfNeeded();
    // The timer keeps ticking while the home is covered, paused or offline; such ticks are skipped
    // and not made up for. After a return to the foreground the wait for fresh games is therefore
    // at most one interval.
    _gamesRefreshTimer = std::make_unique<Periodic>(_clock, kGamesRefreshInterval, [this] {
        if (shouldRunHomePeriodicWork() && _data.isOnline()) {
            ++_workCounts.gamesRefreshes;
            fireAndForget(refreshGames(), kHomeTag, QStringLiteral("games refresh"));
        }
    });
    checkPermissions();
    _permissionsRefreshTimer = std::make_unique<Periodic>(_clock, kPermissionsRefreshInterval, [this] {
        if (shouldRunHomePeriodicWork() && _data.isOnline()) {
            ++_workCounts.permissionChecks;
            checkPermissions();
        }
    });
    fireAndForget(loadDisplaySettings(), kHomeTag, QStringLiteral("display settings"));
    loadDashboardShortcuts();
    refreshNotificationBadge();
    _notificationHeartbeatTimer = std::make_unique<Periodic>(_clock, kNotificationHeartbeat, [this] {
        ++_workCounts.heartbeats;
        refreshNotificationBadge();
    });
    // The connections are kept so that dispose() can cut them while the object still exists; Qt's
    // automatic disconnection would come only with its destruction.
    _connections.push_back(
        connect(&_data, &HomeDataSource::connectivityChanged, this, &HomeScreenState::onConnectivityChanged));
    _connections.push_back(
        connect(&_data, &HomeDataSource::lifecycleChanged, this, &HomeScreenState::onLifecycleChanged));
    // A right granted or taken elsewhere shows without waiting for the next minute's check, and a
    // game taken out of the member's scope leaves the list at once.
    _connections.push_back(connect(&_data, &HomeDataSource::permissionsChanged, this, [this] {
        checkPermissions();
        if (isMounted()) {
            fireAndForget(refreshMemberGameScope(), kHomeTag, QStringLiteral("game scope refresh"));
        }
    }));
    // Remembered so that onConnectivityChanged() can tell a switch of the offline mode from a mere
    // change of connection.
    _appOfflineMode = _data.appOfflineMode();
    // Which of the two delayed checks runs is decided now, not when the delay has passed.
    const bool updateCheckToo = !_appOfflineMode;
    auto alive = _lifetime.token();
    _delayedCheck = _clock.startTimer(kDelayedCheck, [this, alive, updateCheckToo] {
        // The timer has fired, so its id is cleared before anything else; otherwise dispose()
        // would try to cancel a timer that is no longer pending.
        _delayedCheck = 0;
        if (!alive || !isMounted()) {
            return;
        }
        checkConsentGate(false);
        if (updateCheckToo) {
            startUpdateCheck();
        }
    });
    _consentRecheckTimer = std::make_unique<Periodic>(_clock, kConsentRecheckInterval, [this] {
        // Neither the lifecycle nor the connection gates this one; only a covered screen does.
        if (isMounted() && !_isLoggingOut && (!_routeIsCurrent || _routeIsCurrent())) {
            ++_workCounts.consentChecks;
            checkConsentGate(true);
        }
    });
}

void HomeScreenState::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    if (_started) {
        homeTrace(QStringLiteral("dispose"));
    }
    // The token goes first, so a callback or coroutine that gets its turn while the rest is being
    // taken down already finds it dead and leaves the members alone.
    _lifetime.invalidate();
    _localGamesSubscription.reset();
    _remoteGamesSubscription.reset();
    _gamesRefreshTimer.reset();
    _permissionsRefreshTimer.reset();
    _consentRecheckTimer.reset();
    _notificationHeartbeatTimer.reset();
    // Zero stands for no pending timer, here and for _suggestionRetry. The periodic timers need no
    // such test because their destructors cancel them.
    if (_delayedCheck != 0) {
        _clock.cancelTimer(_delayedCheck);
        _delayedCheck = 0;
    }
    if (_suggestionRetry != 0) {
        _clock.cancelTimer(_suggestionRetry);
        _suggestionRetry = 0;
    }
    for (const QMetaObject::Connection &connection : _connections) {
        disconnect(connection);
    }
    _connections.clear();
}

void HomeScreenState::loadPreferences() {
    try {
        const QString memberId = effectiveMemberId();
        _isPrivateAccount = prefString(QStringLiteral("account_type")) == u"private";
        homeTrace(QStringLiteral("prefs loaded accountType=%1 member=%2 orgUuid=%3")
                      .arg(nullText(prefString(QStringLiteral("account_type"))), memberId,
                           nullText(_account.member().storedOrganizationUuid())));
        if (_isPrivateAccount) {
            // Private accounts are never shown the setup tutorial.
            _arguments.setupTutorial = false;
            _showSetupTutorial = false;
        }
        // Without a member there are no keys to read, so the name and number keep the values they
        // had and no background load starts.
        if (memberId.isEmpty()) {
            return;
        }
        if (_memberId.isEmpty()) {
            _memberId = memberId;
        }
        // The keys carry the member id: for m7 the name is read from member_name_m7 and the number
        // from member_number_m7. A missing entry and one made of spaces both end up empty, and an
        // empty name or number starts the background load below.
        _memberName = prefString(QStringLiteral("member_name_") + memberId).value_or(QString()).trimmed();
        QString number = prefString(QStringLiteral("member_number_") + memberId).value_or(QString()).trimmed();
        // The sign-in keeps the signed-in member's number without the id.
        if (number.isEmpty() && _account.member().storedMemberId() == memberId) {
            number = prefString(QStringLiteral("member_number")).value_or(QString()).trimmed();
        }
        _memberNumber = number;
        if (_memberName.isEmpty() || _memberNumber.isEmpty()) {
            fireAndForget(loadMemberDataInBackground(), kHomeTag, QStringLiteral("member data"));
        }
    } catch (...) {
        homeTrace(QStringLiteral("member/prefs initialization ERROR error=") + errorText(std::current_exception()));
    }
}

// Leaving the foreground needs no action here, since the games and permissions ticks read the
// lifecycle state themselves through shouldRunHomePeriodicWork().
void HomeScreenState::onLifecycleChanged(AppLifecycleState state) {
    if (!isMounted() || state != AppLifecycleState::resumed) {
        return;
    }
    // The games are not reloaded here; the next refresh tick does that.
    checkConsentGate(true);
    restoreLockedGameIfNeeded();
    refreshNotificationBadge();
}

void HomeScreenState::onConnectivityChanged() {
    if (!isMounted()) {
        return;
    }
    const bool offlineMode = _data.appOfflineMode();
    // changed() is emitted when the offline mode flips, not for each connectivity signal, so a
    // flickering connection does not redraw the screen.
    if (offlineMode != _appOfflineMode) {
        setHomeState([&] { _appOfflineMode = offlineMode; });
    }
    if (offlineMode || !_data.hasReliableConnectivity()) {
        return;
    }
    // A gate that reached no decision offline decides as soon as the connection is reliable.
    if (!_complianceGateChecked) {
        checkConsentGate(false);
    }
    // Connectivity signals can arrive in quick succession. The two flags keep a second suggestion
    // from starting while one runs or after one is done.
    if (!_setupTutorialSuggestionRunning && !_setupTutorialSuggestionDone) {
        fireAndForget(maybeSuggestSetupTutorial(), kHomeTag, QStringLiteral("setup suggestion"));
    }
}

// ---- organisation ----

void HomeScreenState::startOrganizationLoad() {
    // The load carries the number it was started with. If it starts as 1 and showOrganization()
    // raises the counter to 2 meanwhile, its comparison fails and neither its result nor its error
    // replaces what is shown.
    const int generation = ++_organizationGeneration;
    _organizationLoad = OrganizationLoad::waiting;
    _organizationError.clear();
    fireAndForget(initOrganizationFuture(generation), kHomeTag, QStringLiteral("organization load"));
}

// The waiting state and the cleared error reach the listeners with a single changed(). The games
// are loaded alongside instead of after the organisation, so they are tried again even if the
// organisation load fails.
void HomeScreenState::reloadOrganization() {
    setHomeState([this] { startOrganizationLoad(); });
    fireAndForget(loadUpcomingGames(), kHomeTag, QStringLiteral("games load"));
}

// Emits nothing itself: start() calls it directly, while the later callers wrap it in
// setHomeState() so that listeners hear of the new organisation.
void HomeScreenState::showOrganization(const Organization &organization) {
    ++_organizationGeneration; // a load still running no longer decides what is shown
    _organization = organization;
    _organizationLoad = OrganizationLoad::ready;
    _organizationError.clear();
}

QCoro::Task<void> HomeScreenState::initOrganizationFuture(int generation) {
    auto alive = _lifetime.token();
    homeTrace(QStringLiteral("organization init begin widgetOrg=") + _arguments.organizationId);
    // Comes first because the UUID is passed on to the organisation lookup. It handles its own
    // failures, so the load goes on with just the text id when no UUID was found.
    co_await loadOrganizationUuid();
    if (!alive) {
        co_return;
    }
    homeTrace(QStringLiteral("organization uuid loaded value=") + nullText(_organizationUuid));
    try {
        auto loading = loadOrganizationWithCache();
        const Organization organization = co_await loading;
        if (!alive) {
            co_return;
        }
        homeTrace(QStringLiteral("organization init complete id=%1 name=%2").arg(organization.id, organization.name));
        // A fresh row delivered through the callback raises the generation, so the local row
        // returned here does not overwrite it. The check concerns just what is shown; the
        // dashboard data is prepared in either case.
        if (generation == _organizationGeneration) {
            setHomeState([&] { showOrganization(organization); });
        }
        fireAndForget(prepareDashboardDataAfterOrganization(), kHomeTag, QStringLiteral("dashboard data"));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        // The CancelledException of a closed home also lands in this handler, and the token test
        // drops it. An error of a load that has been superseded is dropped by the generation test.
        if (alive && generation == _organizationGeneration) {
            setHomeState([&] {
                _organizationLoad = OrganizationLoad::failed;
                _organizationError = error;
            });
        }
    }
}

// Separates two outcomes that the caller treats differently. Without a UUID it returns a default
// ShortcutSeason; once a UUID exists the organisation counts as known, even when no season fits or
// reading them fails, and the season is then left empty.
QCoro::Task<HomeScreenState::ShortcutSeason> HomeScreenState::resolveShortcutSeason() {
    auto alive = _lifetime.token();
    if (_organizationUuid.value_or(QString()).isEmpty()) {
        co_await loadOrganizationUuid();
        if (!alive) {
            co_return ShortcutSeason{};
        }
    }
    const QString uuid = _organizationUuid.value_or(QString());
    if (uuid.isEmpty()) {
        co_return ShortcutSeason{};
    }
    ShortcutSeason result{true, std::nullopt};
    try {
        auto reading = _data.gameSeasonsLocalFirst(uuid);
        const std::vector<GameSeason> seasons = co_await reading;
        if (!alive) {
            co_return result;
        }
        QStringList seasonIds;
        // The seasons of the games on the dashboard help the resolver choose. Both lists are read
        // after the await, so they are the ones shown at that moment; an id that occurs in several
        // games is passed several times.
        for (const std::vector<Game> *list : {&_activeGames, &_upcomingGames}) {
            for (const Game &game : *list) {
                seasonIds << game.seasonId;
            }
        }
        // One reading of the clock serves both the date and the time, so a call around midnight
        // cannot mix two days.
        const QDateTime now = _clock.now().toLocal().toQDateTime().toLocalTime();
        result.season =
            resolveDashboardGameSeason(currentGameSeasonString(now.date()), uuid,
                                       QList<GameSeason>(seasons.begin(), seasons.end()), seasonIds, now, now.date());
        if (result.season) {
            homeTrace(QStringLiteral("opening game overview season=%1 cachedSeasons=%2")
                          .arg(result.season->id)
                          .arg(seasons.size()));
        }
    } catch (...) {
        homeTrace(QStringLiteral("opening game overview fallback after error=") + errorText(std::current_exception()));
        result.season.reset();
    }
    co_return result;
}

QCoro::Task<void> HomeScreenState::openCurrentSeasonGames() {
    auto alive = _lifetime.token();
    auto resolving = resolveShortcutSeason();
    const ShortcutSeason target = co_await resolving;
    // Resolving the season suspends, so the home may have closed or its UI may be absent by now;
    // in that case nothing is opened.
    if (!alive || !isMounted() || !_ui) {
        co_return;
    }
    if (!target.organizationKnown) {
        _ui->showOrganizationNotFound();
        co_return;
    }
    _ui->openSeasonGames(target.season);
}

// Tries the UUID stored with the account first and, when online, looks the organisation up by its
// stored text id. Failure is not reported to the caller: _organizationUuid simply stays as it was,
// and callers read that member afterwards.
QCoro::Task<void> HomeScreenState::loadOrganizationUuid() {
    auto alive = _lifetime.token();
    try {
        const QString stored = _account.member().organizationUuid();
        if (!stored.isEmpty()) {
            _organizationUuid = stored;
            co_return;
        }
        if (_data.appOfflineMode() || !_data.isOnline()) {
            co_return;
        }
        const QString textId = _account.member().organizationId();
        if (textId.isEmpty()) {
            co_return;
        }
        std::optional<Organization> found;
        try {
            // initOrganizationFuture() waits for this lookup, so the limit bounds how long a slow
            // answer can hold up the organisation load. A timeout is handled like any other failed
            // lookup.
            auto reading = withTimeLimit(_data.organizationLocalFirst(textId, std::nullopt, {}), kOrganizationUuidLimit,
                                         _clock, kHomeTag, QStringLiteral("Organization fetch timeout"));
            found = co_await reading;
        } catch (...) {
            homeTrace(QStringLiteral("Failed to fetch organization UUID: ") + errorText(std::current_exception()));
            co_return;
        }
        if (!alive || !found) {
            co_return;
        }
        // Only a stored identity that belongs to this member is completed.
        if (_account.member().memberId() == _memberId) {
            // If the stored identity belongs to another member, the UUID found is not even used
            // for this screen. ensureOrganizationUuidResolved() differs here: it takes the UUID
            // over in any case and guards just the storing.
            _organizationUuid = found->id;
            _account.remember({.organizationUuid = found->id});
        }
    } catch (...) {
        homeTrace(QStringLiteral("Error loading organization UUID: ") + errorText(std::current_exception()));
    }
}

// Delivers up to two answers: the row it returns, and a fresh row handed to the callback. Since
// the task must yield an Organization, it ends in an exception otherwise: CancelledException for a
// closed home, AppException when no row was found.
QCoro::Task<Organization> HomeScreenState::loadOrganizationWithCache() {
    auto alive = _lifetime.token();
    homeTrace(QStringLiteral("organization load start textId=%1 uuid=%2 offline=%3 online=%4")
                  .arg(_arguments.organizationId, nullText(_organizationUuid),
                       _data.appOfflineMode() ? QStringLiteral("true") : QStringLiteral("false"),
                       _data.isOnline() ? QStringLiteral("true") : QStringLiteral("false")));
    // The callback does not depend on this coroutine still running, so it carries its own copy of
    // the token and tests it before using this.
    std::function<void(Organization)> onFresh = [this, alive](Organization fresh) {
        if (!alive || !isMounted()) {
            return;
        }
        ensureOrganizationUuidResolved(fresh);
        setHomeState([&] { showOrganization(fresh); });
        syncLogo(fresh);
    };
    auto reading = _data.organizationLocalFirst(_arguments.organizationId, _organizationUuid, onFresh);
    const std::optional<Organization> organization = co_await reading;
    if (!alive) {
        throw CancelledException();
    }
    homeTrace(QStringLiteral("organization local-first result=") +
              (organization ? QStringLiteral("row") : QStringLiteral("null")));
    if (!organization) {
        homeTrace(QStringLiteral("organization load failed: no local-first result"));
        throw AppException(QStringLiteral("Organization konnte nicht geladen werden"),
                           QStringLiteral("home_organization_unavailable"));
    }
    ensureOrganizationUuidResolved(*organization);
    syncLogo(*organization);
    co_return *organization;
}

// Called for the seed, for the returned row and for a fresh row, often with the same id. The early
// return keeps those repeats from restarting the game load and the listeners; a new id starts
// both.
void HomeScreenState::ensureOrganizationUuidResolved(const Organization &organization) {
    if (_organizationUuid == organization.id) {
        return;
    }
    _organizationUuid = organization.id;
    // The stored identity is completed only when it belongs to this organisation and member.
    if (_account.member().memberId() == _memberId) {
        const QString storedText = _account.member().organizationId();
        const QString storedUuid = _account.member().organizationUuid();
        // An id may be held in either stored field, so both ids are looked for in both. With
        // club-a and an empty UUID stored, an organisation with id u1 and text id club-a matches
        // through the second test. The isEmpty() tests matter because an empty id would otherwise
        // match an empty stored field.
        const QStringList known{storedText, storedUuid};
        if ((!organization.id.isEmpty() && known.contains(organization.id)) ||
            (!organization.organizationId.isEmpty() && known.contains(organization.organizationId))) {
            _account.remember({.organizationUuid = organization.id});
        }
    }
    fireAndForget(loadUpcomingGames(), kHomeTag, QStringLiteral("games load"));
    _localGamesSubscription.reset();
    fireAndForget(listenGames(), kHomeTag, QStringLiteral("games listener"));
}

QCoro::Task<void> HomeScreenState::prepareDashboardDataAfterOrganization() {
    auto alive = _lifetime.token();
    // Runs before the games so that dismissed ones are filtered out of the first list instead of
    // appearing briefly. It may also replace _memberId, which decides the game scope used by the
    // next step.
    co_await loadDismissed();
    if (!alive) {
        co_return;
    }
    homeTrace(QStringLiteral("dismissed games loaded"));
    co_await loadUpcomingGames();
    if (!alive) {
        co_return;
    }
    homeTrace(QStringLiteral("upcoming games load scheduled"));
    co_await listenGames();
    if (alive) {
        homeTrace(QStringLiteral("games listener attached"));
    }
}

// Takes the organisation by value because the coroutine goes on after the caller's reference may
// be gone. If the refresh fails, the seed stays on screen and no failed state is set.
QCoro::Task<void> HomeScreenState::refreshSeededOrganization(Organization organization) {
    auto alive = _lifetime.token();
    ensureOrganizationUuidResolved(organization);
    syncLogo(organization);
    fireAndForget(prepareDashboardDataAfterOrganization(), kHomeTag, QStringLiteral("dashboard data"));
    try {
        auto loading = loadOrganizationWithCache();
        const Organization loaded = co_await loading;
        if (alive) {
            setHomeState([&] { showOrganization(loaded); });
        }
    } catch (const CancelledException &) {
        // The home went away meanwhile: nothing of it may be touched, not even its log.
        throw;
    } catch (...) {
        homeTrace(QStringLiteral("seeded organization refresh failed: ") + errorText(std::current_exception()));
    }
}

void HomeScreenState::syncLogo(const Organization &organization) {
    // The device's one logo cache: shared with the welcome screens and the saved accounts.
    fireAndForget(_data.syncOrganizationLogo(organization), kHomeTag, QStringLiteral("Logo cache sync"));
}

// ---- games ----

QCoro::Task<void> HomeScreenState::loadUpcomingGames() {
    auto alive = _lifetime.token();
    if (!isMounted()) {
        co_return;
    }
    if (_gamesLoadFailed) {
        setHomeState([this] { _gamesLoadFailed = false; });
    }
    if (!isPrivateNow()) {
        const QString textId = _account.member().organizationId();
        // With neither a UUID nor a text id there is no organisation to load for, so this returns
        // before touching the loading flag.
        if (!_organizationUuid && textId.isEmpty()) {
            co_return;
        }
        setHomeState([this] { _isLoadingGames = true; });
        if (!_organizationUuid) {
            // Loads again once the UUID is resolved.
            setHomeState([this] { _isLoadingGames = false; });
            co_return;
        }
        const QString uuid = *_organizationUuid;
        // processGames() filters by the member's scope, so the scope has to be up to date before a
        // list is handed to it. The wait may outlast the home, hence the token test.
        co_await refreshMemberGameScope();
        if (!alive) {
            co_return;
        }
        try {
            // Rows that arrive here also go to the live activities, while the list returned by the
            // read below goes to the dashboard alone. A successful delivery clears an earlier
            // failure as well.
            HomeDataSource::GamesListener onFresh = [this, alive](std::vector<Game> fresh) {
                if (!alive || !isMounted()) {
                    return;
                }
                if (_gamesLoadFailed) {
                    setHomeState([this] { _gamesLoadFailed = false; });
                }
                processGamesFromList(fresh);
                fireAndForget(syncLiveActivitiesFromFreshGames(fresh), kHomeTag, QStringLiteral("live activities"));
            };
            auto reading = _data.organizationGamesLocalFirst(uuid, onFresh);
            const std::vector<Game> games = co_await reading;
            if (!alive) {
                co_return;
            }
            processGamesFromList(games);
            setHomeState([this] { _gamesLoadFailed = false; });
        } catch (...) {
            appLog(QStringLiteral("[HomeScreen] Failed to fetch games: ") + errorText(std::current_exception()));
            if (alive) {
                // The games already shown stay in place; the flag marks the failure as lasting
                // state, and the signal announces it once.
                setHomeState([this] { _gamesLoadFailed = true; });
                emit gamesLoadFailedNotice();
            }
        }
        if (alive) {
            setHomeState([this] { _isLoadingGames = false; });
        }
        co_return;
    }
    // A private account sees the games of its local copy.
    _memberSeesAllGames = true;
    if (effectiveMemberId().isEmpty()) {
        co_return;
    }
    // Noted before the first await, so that the rows fetched below are stored only if the same
    // account is still signed in.
    const QString viewer = prefString(QStringLiteral("auth_user_id")).value_or(QString());
    try {
        auto reading = _data.allLocalGames();
        const std::vector<Game> games = co_await reading;
        if (!alive) {
            co_return;
        }
        processGamesFromList(games);
        // An empty local copy keeps the loading state on while the backend is asked, and a filled
        // one ends it at once: with 0 stored games the flag stays true, with 3 it becomes false.
        // The end of the function clears it in both cases.
        setHomeState([this, none = games.empty()] { _isLoadingGames = none; });
        // The stored copies of the joined games are the host club's as they were when stored: a
        // game finished since would stay upcoming until the backend's rows replace them.
        if (_data.isOnline()) {
            auto fetching =
                withTimeLimit(_data.fetchJoinedGames(effectiveMemberId()), kGamesFetchLimit, _clock, kHomeTag);
            std::vector<Game> joined = co_await fetching;
            if (!alive) {
                co_return;
            }
            co_await syncLiveActivitiesFromFreshGames(joined);
            // The joined games are written to the local store rather than passed to
            // processGames(). They reach the lists when the store is read or watched again.
            if (alive && !joined.empty() && isCurrentViewer(viewer)) {
                co_await upsertRemoteGamesWithoutPendingMutations(std::move(joined), viewer);
            }
            if (alive && _gamesLoadFailed) {
                setHomeState([this] { _gamesLoadFailed = false; });
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Failed to fetch private invited games: ") +
               errorText(std::current_exception()));
        if (alive) {
            setHomeState([this] { _gamesLoadFailed = true; });
            emit gamesLoadFailedNotice();
        }
    }
    if (alive) {
        setHomeState([this] { _isLoadingGames = false; });
    }
}

// Quiet counterpart of loadUpcomingGames(), run by the timer: it writes to the local store and
// logs a failure without setting a flag or sending a notice. _isRefreshingGames stops a tick from
// starting a second refresh while a slow one is still running.
QCoro::Task<void> HomeScreenState::refreshGames() {
    if (_isRefreshingGames || !isMounted()) {
        co_return;
    }
    _isRefreshingGames = true;
    auto alive = _lifetime.token();
    // The refresh belongs to the account it began for: after every await it goes on only while
    // that account and organisation are still the current ones, so nothing it read is written
    // into the next account's file.
    const QString viewer = prefString(QStringLiteral("auth_user_id")).value_or(QString());
    try {
        if (!isPrivateNow() && _organizationUuid) {
            const QString uuid = *_organizationUuid;
            // Evaluated anew at each use. The token is tested first, so the members are not read
            // once the home is gone.
            const auto current = [this, alive, viewer, uuid] { return alive && isCurrentGameCacheScope(viewer, uuid); };
            co_await refreshMemberGameScope();
            if (current()) {
                auto fetching = withTimeLimit(_data.fetchOrganizationGames(uuid), kGamesFetchLimit, _clock, kHomeTag);
                std::vector<Game> games = co_await fetching;
                if (current()) {
                    co_await syncLiveActivitiesFromFreshGames(games);
                }
                if (current()) {
                    // Games with unsent local changes must not be overwritten by backend rows.
                    // Without such changes the organisation's stored games are replaced as a
                    // whole; otherwise the rows are upserted and the pending games left out.
                    const QSet<QString> pending = co_await pendingGameIds();
                    if (current() && pending.isEmpty()) {
                        co_await _data.replaceGamesForOrganization(uuid, std::move(games));
                    } else if (current()) {
                        co_await upsertRemoteGamesWithoutPendingMutations(std::move(games), viewer);
                    }
                }
            }
        } else if (isPrivateNow() && !effectiveMemberId().isEmpty()) {
            // A private account's stored games are only ever upserted, never replaced.
            auto fetching =
                withTimeLimit(_data.fetchJoinedGames(effectiveMemberId()), kGamesFetchLimit, _clock, kHomeTag);
            std::vector<Game> joined = co_await fetching;
            if (alive && isCurrentViewer(viewer)) {
                co_await syncLiveActivitiesFromFreshGames(joined);
            }
            if (alive && isCurrentViewer(viewer) && !joined.empty()) {
                co_await upsertRemoteGamesWithoutPendingMutations(std::move(joined), viewer);
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Game refresh failed: ") + errorText(std::current_exception()));
    }
    // The branches above fall through to this point and errors are caught, so the flag is released
    // after a failure too. An early co_return inside the try would leave it set and block later
    // refreshes.
    if (alive) {
        _isRefreshingGames = false;
    }
}

QCoro::Task<void> HomeScreenState::listenGames() {
    if (!_organizationUuid || !isMounted()) {
        co_return;
    }
    // Both subscriptions end before the first await, so the old listeners deliver nothing while
    // the new scope is being fetched.
    _localGamesSubscription.reset();
    _remoteGamesSubscription.reset();
    const QString uuid = *_organizationUuid;
    const QString viewer = prefString(QStringLiteral("auth_user_id")).value_or(QString());
    auto alive = _lifetime.token();
    HomeDataSource::ErrorListener onLocalError = [](std::exception_ptr error) {
        appLog(QStringLiteral("[HomeScreen] Local games watch failed: ") + errorText(error));
    };
    // A private account watches its local store across organisations and gets no remote stream;
    // its backend rows come through loadUpcomingGames() and refreshGames().
    if (isPrivateNow()) {
        _memberSeesAllGames = true;
        _localGamesSubscription = _data.watchAllGames(
            [this, alive](std::vector<Game> games) {
                if (alive) {
                    processGames(games);
                }
            },
            onLocalError);
        co_return;
    }
    co_await refreshMemberGameScope();
    // The organisation may have been switched during the wait. A call that resumes for the former
    // one must not replace the subscriptions made for the new one.
    if (!alive || !isMounted() || _organizationUuid != uuid) {
        co_return;
    }
    // Feeds processGames() directly, so a change in the store updates the lists without starting
    // the task and guest permission loads that processGamesFromList() adds.
    _localGamesSubscription = _data.watchOrganizationGames(
        uuid,
        [this, alive](std::vector<Game> games) {
            if (alive) {
                processGames(games);
            }
        },
        onLocalError);
    // Rows from the stream go into the local store and reach the screen through the local watch.
    // The viewer and UUID of the time of subscribing travel along, so that applyRemoteGames() can
    // reject rows meant for an account that has since been left.
    _remoteGamesSubscription = _data.streamOrganizationGames(
        uuid,
        [this, alive, viewer, uuid](std::vector<Game> games) {
            if (alive) {
                fireAndForget(applyRemoteGames(std::move(games), viewer, uuid), kHomeTag,
                              QStringLiteral("Remote game cache update"));
            }
        },
        [](std::exception_ptr error) {
            // Losing the stream is just logged: the local watch goes on, and the refresh timer
            // still brings backend rows.
            appLog(QStringLiteral("[HomeScreen] Remote game stream unavailable: ") + errorText(error));
        });
}

// The arguments are taken by value because the function suspends several times after the listener
// has returned. The account and organisation are tested again after the steps that suspend, so
// that nothing is written under a changed identity.
QCoro::Task<void> HomeScreenState::applyRemoteGames(std::vector<Game> games, QString viewerId,
                                                    QString organizationUuid) {
    auto alive = _lifetime.token();
    try {
        co_await refreshMemberGameScope();
        if (!alive || !isCurrentGameCacheScope(viewerId, organizationUuid)) {
            co_return;
        }
        co_await syncLiveActivitiesFromFreshGames(games);
        if (!alive || !isCurrentGameCacheScope(viewerId, organizationUuid)) {
            co_return;
        }
        const QSet<QString> pending = co_await pendingGameIds();
        // The account or the organisation may have changed while the outbox was read.
        if (!alive || !isCurrentGameCacheScope(viewerId, organizationUuid)) {
            co_return;
        }
        if (pending.isEmpty()) {
            co_await _data.replaceGamesForOrganization(organizationUuid, std::move(games));
        } else {
            co_await upsertRemoteGamesWithoutPendingMutations(std::move(games), viewerId);
        }
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Remote game cache update failed: ") + errorText(std::current_exception()));
    }
}

bool HomeScreenState::isCurrentViewer(const QString &viewerId) const {
    return isMounted() && prefString(QStringLiteral("auth_user_id")).value_or(QString()) == viewerId;
}

// Stricter than isCurrentViewer(): the shown organisation, the signed-in user and the organisation
// stored with the account must agree with the values captured earlier. Missing preferences read as
// empty, so a viewer captured as empty still matches while none is stored.
bool HomeScreenState::isCurrentGameCacheScope(const QString &viewerId, const QString &organizationUuid) const {
    return isMounted() && _organizationUuid == organizationUuid &&
           prefString(QStringLiteral("auth_user_id")).value_or(QString()) == viewerId &&
           _account.member().storedOrganizationUuid().value_or(QString()) == organizationUuid;
}

QCoro::Task<QSet<QString>> HomeScreenState::pendingGameIds() {
    auto reading = _data.pendingOperations();
    const std::vector<Json> operations = co_await reading;
    co_return pendingGameIdsOf(operations);
}

QCoro::Task<void> HomeScreenState::upsertRemoteGamesWithoutPendingMutations(std::vector<Game> games, QString viewerId) {
    auto alive = _lifetime.token();
    // Read again although callers may have done so just before, because a change may have been
    // queued in the meantime. The viewer is tested after this wait for the same reason.
    const QSet<QString> pending = co_await pendingGameIds();
    if (!alive || !isCurrentViewer(viewerId)) {
        co_return;
    }
    std::vector<Game> writable;
    // For fetched games A, B and C with a change pending on B, A and C are written and B keeps its
    // local version.
    for (Game &game : games) {
        if (!pending.contains(game.id)) {
            writable.push_back(std::move(game));
        }
    }
    co_await _data.upsertGames(std::move(writable));
}

QCoro::Task<void> HomeScreenState::syncLiveActivitiesFromFreshGames(std::vector<Game> games) {
    const std::optional<QString> user = _data.sessionUserId();
    if (!user || user->isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    std::vector<QString> live;
    // Filtering by scope comes first, so a game the member may not see gets neither a log request
    // nor a live activity.
    for (const Game &game : filterGamesForMemberScope(games, _memberSeesAllGames, _memberGameScope)) {
        if (MatchLiveActivityService::isActive(game)) {
            live.push_back(game.id);
        }
    }
    // The protocols are read side by side: every task runs from its creation on.
    std::vector<QCoro::Task<QString>> reads;
    reads.reserve(live.size());
    for (const QString &gameId : live) {
        reads.push_back(latestLiveActivityText(gameId));
    }
    QMap<QString, QString> latest;
    for (std::size_t i = 0; i < live.size(); ++i) {
        // The results are collected in the order of the ids, so the total wait is about that of
        // the slowest read, not their sum. The reads turn their own errors into empty texts, so
        // one failure does not lose the others.
        latest.insert(live[i], co_await std::move(reads[i]));
    }
    // The texts were gathered for the user noted at the start; after a sign-out or a change of
    // user they are discarded.
    if (!alive || !isMounted() || _data.sessionUserId() != user) {
        co_return;
    }
    ++_workCounts.liveActivityHandOvers;
    // Stored before the hand-over, which moves the map away.
    _lastLiveActivityTexts = latest;
    auto handing = _data.syncLiveActivities(std::move(latest));
    const QVariantMap answer = co_await handing;
    if (alive) {
        // An answer without this key gives an invalid QVariant, which toBool() turns into false.
        _liveActivitiesSupported = answer.value(QStringLiteral("supported")).toBool();
    }
}

// A failed or timed-out request and a game without a suitable entry both give an empty text, so
// the game stays among the live ones in either case.
QCoro::Task<QString> HomeScreenState::latestLiveActivityText(QString gameId) {
    try {
        auto reading = withTimeLimit(_data.fetchGameLogs(gameId), kGameLogsFetchLimit, _clock, kHomeTag);
        const std::vector<GameLog> logs = co_await reading;
        co_return MatchLiveActivityService::recentLogFor(logs).value_or(QString());
    } catch (...) {
        co_return QString();
    }
}

// Returns true when the shown lists changed, which processGamesFromList() uses to decide on
// follow-up loads. False means that nothing was assigned and no signal sent.
bool HomeScreenState::processGames(const std::vector<Game> &games) {
    const std::vector<Game> scoped = filterGamesForMemberScope(games, _memberSeesAllGames, _memberGameScope);
    DashboardGameGroups groups =
        resolveDashboardGames(_dismissedGameIds, scoped, _clock.now().toLocal().toQDateTime().toLocalTime());
    if (!isMounted()) {
        return false;
    }
    // The local watch can report rows that match what is shown. Both groups must be equal to skip
    // the update; a game moving from upcoming to active changes them and passes.
    if (sameDashboardGames(_activeGames, groups.active) && sameDashboardGames(_upcomingGames, groups.upcoming)) {
        return false;
    }
    setHomeState([&] {
        _activeGames = std::move(groups.active);
        _upcomingGames = std::move(groups.upcoming);
    });
    return true;
}

void HomeScreenState::processGamesFromList(const std::vector<Game> &games) {
    if (!processGames(games)) {
        return;
    }
    std::vector<Game> shown = _activeGames;
    shown.insert(shown.end(), _upcomingGames.begin(), _upcomingGames.end());
    // This call copies the list and the next one moves it, so their order matters.
    fireAndForget(loadTodosForGames(shown), kHomeTag, QStringLiteral("dashboard tasks"));
    fireAndForget(loadDashboardGuestPermissions(std::move(shown)), kHomeTag, QStringLiteral("guest permissions"));
}

// ---- game scope ----

QString HomeScreenState::scopeViewerId() const {
    // The live session decides; the stored id is the fallback when there is no session user or its
    // id is empty.
    if (auto user = _data.sessionUserId(); user && !user->isEmpty()) {
        return *user;
    }
    return prefString(QStringLiteral("auth_user_id")).value_or(QString());
}

QCoro::Task<void> HomeScreenState::refreshMemberGameScope() {
    auto alive = _lifetime.token();
    // Set before the first await, so the filter already uses the right mode while the scope is
    // being fetched. A private account needs no scope and stops here.
    _memberSeesAllGames = isPrivateNow();
    if (_memberSeesAllGames) {
        co_return;
    }
    const QString organization = _organizationUuid.value_or(QString());
    // The screen's member has priority and the stored one fills in. When the answer arrives, an
    // empty _memberId is therefore accepted as unchanged, while a different one discards the
    // answer.
    const QString member = !_memberId.trimmed().isEmpty() ? _memberId.trimmed() : _account.member().memberId();
    const QString viewer = scopeViewerId();
    if (organization.isEmpty() || member.isEmpty() || viewer.isEmpty()) {
        // Scope and key are cleared together. A key left behind would match again once the same
        // identity returned, and the cached scope would not be read.
        _memberGameScope.reset();
        _memberGameScopeKey.reset();
        co_return;
    }
    // For viewer u1, organisation o1 and member m7 the key is u1:o1:m7. Switching to m8 changes
    // it, so the scope cached for m8, or none, takes the place of m7's at once.
    const QString key = viewer + QLatin1Char(':') + organization + QLatin1Char(':') + member;
    if (_memberGameScopeKey != key) {
        _memberGameScope = _data.cachedMemberGameScope(viewer, member, organization);
        _memberGameScopeKey = key;
    }
    // Offline, the cached scope read above remains in force.
    if (!_data.isOnline() || _data.appOfflineMode()) {
        co_return;
    }
    try {
        auto fetching = withTimeLimit(_data.fetchMemberGameScope(member), kGameScopeLimit, _clock, kHomeTag);
        const MemberRoleGameScope scope = co_await fetching;
        // An answer for an account or organisation that is no longer shown changes nothing.
        if (!alive || !isMounted() || _organizationUuid.value_or(QString()) != organization ||
            (!_memberId.isEmpty() && _memberId.trimmed() != member) || scopeViewerId() != viewer) {
            co_return;
        }
        // The new scope is saved and applied before the purge, and the local games are read again
        // after it, so the list processed at the end no longer holds the purged ones.
        _data.saveMemberGameScope(viewer, organization, scope);
        _memberGameScope = scope;
        co_await removeGamesOutsideConfirmedScope(organization, scope, viewer);
        if (!alive) {
            co_return;
        }
        auto reading = _data.allLocalGames();
        const std::vector<Game> all = co_await reading;
        if (!alive || !isMounted()) {
            co_return;
        }
        // The local store can hold games of several organisations, so the list is narrowed to this
        // one before it is shown.
        std::vector<Game> own;
        for (const Game &game : all) {
            if (game.organizationId == organization) {
                own.push_back(game);
            }
        }
        processGamesFromList(own);
    } catch (...) {
        // Callers await this before loading or storing games. Because the error ends here, they go
        // on with the scope they had.
        appLog(QStringLiteral("[HomeScreen] Game scope refresh failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> HomeScreenState::removeGamesOutsideConfirmedScope(QString organizationUuid, MemberRoleGameScope scope,
                                                                    QString viewerId) {
    // Other modes do not limit the member to a list of ids, so a game missing from gameIds says
    // nothing there and must not be purged.
    if (scope.scopeMode != u"selected") {
        co_return;
    }
    // The data source is the home's own: a home closed meanwhile ends the purge, which the next
    // scope check starts again.
    auto alive = _lifetime.token();
    auto reading = guarded(alive, _data.allLocalGames());
    const std::vector<Game> all = co_await reading;
    // A game created on this device and not yet sent cannot be in the backend's scope, so its
    // absence there does not mean that access was withdrawn.
    auto creations = guarded(alive, _data.pendingGameCreationIds(organizationUuid, viewerId));
    const QSet<QString> pendingCreations = co_await creations;
    QSet<QString> revoked;
    // With A and B in the scope, and A, B, C and D stored for this organisation, a pending
    // creation of D leaves C as the one revoked game. Games of other organisations are not
    // considered.
    for (const Game &game : all) {
        if (game.organizationId == organizationUuid && !scope.gameIds.contains(game.id) &&
            !pendingCreations.contains(game.id)) {
            revoked.insert(game.id);
        }
    }
    auto purging = guarded(alive, _data.purgeRevokedGames(revoked, organizationUuid, viewerId));
    co_await purging;
    // Media are cleaned up when something was revoked and the same user is still signed in.
    if (revoked.isEmpty() || _data.sessionUserId() != viewerId) {
        co_return;
    }
    try {
        // Caught separately, so that a failed media cleanup does not stop the scope refresh, which
        // still has to reload the list.
        co_await _data.purgeRevokedGameMedia(viewerId, revoked);
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Revoked game media cleanup deferred: ") +
               errorText(std::current_exception()));
    }
}

// ---- game details ----

QCoro::Task<void> HomeScreenState::loadDismissed() {
    if (!_organizationUuid) {
        co_return;
    }
    auto alive = _lifetime.token();
    // The stored login has priority over the one passed to the screen, and the organisation id is
    // the last resort. The order matters because dismissed games are looked up under this
    // identifier.
    if (auto login = prefString(QStringLiteral("login_identifier")); login && !login->isEmpty()) {
        _userIdentifier = *login;
    } else if (_userIdentifier.isEmpty()) {
        _userIdentifier = _arguments.organizationId;
    }
    // A stored member id replaces the one set on this screen, so the scope refreshes that follow
    // use it.
    if (auto member = _account.member().storedMemberId(); member && !member->isEmpty()) {
        _memberId = *member;
    }
    QStringList ids;
    try {
        const QString user = _userIdentifier.isEmpty() ? *_organizationUuid : _userIdentifier;
        auto reading = _data.dismissedGameIds(*_organizationUuid, user);
        ids = co_await reading;
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Failed to load dismissed games: ") + errorText(std::current_exception()));
    }
    if (alive) {
        setHomeState([&] { _dismissedGameIds = QSet<QString>(ids.begin(), ids.end()); });
    }
}

QCoro::Task<void> HomeScreenState::loadTodosForGames(std::vector<Game> games) {
    // One run at a time; a list that arrives while another is being worked through is skipped
    // here.
    if (!_showTodoInfo || _isLoadingTodos || !isMounted()) {
        co_return;
    }
    _isLoadingTodos = true;
    auto alive = _lifetime.token();
    // Taken once for the whole run, so the entries loaded in it share the time the run began. The
    // monotonic clock keeps their age right when the system time is changed.
    const qint64 now = _clock.monotonicMillis();
    QSet<QString> listed;
    for (const Game &game : games) {
        listed.insert(game.id);
    }
    // Drops the tasks of games that are no longer listed. erase() returns the following iterator,
    // so the loop header must not advance it again.
    for (auto it = _todosByGame.begin(); it != _todosByGame.end();) {
        it = listed.contains(it.key()) ? std::next(it) : _todosByGame.erase(it);
    }
    for (const Game &game : games) {
        if (!alive) {
            co_return;
        }
        const auto known = _todosByGame.constFind(game.id);
        // An entry loaded at 1000 and checked at 5000 is 4000 ms old, and is kept as long as
        // kTodoReloadAfter is greater than that. A game without an entry goes straight to the
        // read.
        if (known != _todosByGame.constEnd() && now - known->loadedAtMillis < kTodoReloadAfter.count()) {
            continue;
        }
        try {
            auto reading = _data.gameTodosLocalFirst(game.id);
            std::vector<GameTodo> todos = co_await reading;
            if (!alive) {
                co_return;
            }
            // True when at least one task is not done; an empty list gives false. It is worked out
            // before the next line moves the tasks away.
            const bool open = std::any_of(todos.begin(), todos.end(), [](const GameTodo &todo) { return !todo.done; });
            setHomeState([&] { _todosByGame.insert(game.id, DashboardGameTodos{std::move(todos), open, now}); });
        } catch (...) {
            // One game's tasks failing leaves its earlier entry; the others go on.
        }
    }
    // The returns inside the loop leave the flag set, but they happen just when the home is gone,
    // so no later run is held up by it.
    if (alive) {
        _isLoadingTodos = false;
    }
}

// The frame shows the inbox service's count, which keeps itself fresh; nothing to ask here.
void HomeScreenState::refreshNotificationBadge() {}

} // namespace quorvel
