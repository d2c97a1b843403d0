/*
 * Builds the navigation drawer's menu and keeps the state behind it: entry gates, names, colours,
 * picture, task badge and target season. DrawerState::open first fills the fields from preferences
 * and emits changed, so the last known state shows at once, then starts coroutines that ask the
 * backend and write their answers to both fields and preferences. The drawer can close during any
 * await, so each coroutine holds a lifetime token and touches its own members afterwards only
 * while that token is alive. drawerMenu is separate from all this: it turns a set of gates into
 * sections and keeps no state.
 */
#include "services/home/drawer_state.h"

#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace quorvel::home {

namespace {

const QString kDrawerTag = QStringLiteral("Drawer");

DrawerEntryView entryOf(DrawerEntry entry, bool selected) {
    DrawerEntryView view{entry};
    view.selected = selected;
    return view;
}

// Reads that never throw: a wrong-typed value counts as absent.
std::optional<QString> storedText(const PreferencesStore &prefs, const QString &key) {
    try {
        return prefs.getString(key);
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

// Weighted sum of the channels scaled to run from 0 for black to 1 for white, which is the scale
// drawerContrastColor's threshold of 0.1 refers to.
double brightnessOf(const QColor &c) {
    return (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()) / 255.0;
}

std::optional<QColor> drawerHexColor(const QString &text) {
    // "#RRGGBB" read as "0xffRRGGBB"; the first "#" only.
    QString hex = text;
    const qsizetype at = hex.indexOf(QLatin1Char('#'));
    if (at >= 0) {
        // The "#" gives way to a full alpha byte, so "#2196F3" becomes "ff2196F3", eight digits
        // and opaque.
        hex.replace(at, 1, QStringLiteral("ff"));
    }
    bool ok = false;
    const quint32 value = hex.toUInt(&ok, 16);
    // The length is tested as well because a longer text padded with leading zeros would still
    // parse as a number.
    if (!ok || hex.size() > 8) {
        return std::nullopt;
    }
    return QColor::fromRgba(value);
}

} // namespace

// Depends on its arguments alone, so the same gates give the same menu. Sections are added in
// display order whether or not they have entries, and the empty ones are removed at the end.
std::vector<DrawerSectionView> drawerMenu(const DrawerGates &gates, AppMenuDestination selected, int openTasks) {
    std::vector<DrawerSectionView> sections;
    DrawerSectionView top{DrawerSection::top, {}};
    top.entries.push_back(entryOf(DrawerEntry::dashboard, selected == AppMenuDestination::dashboard));
    DrawerEntryView tasks = entryOf(DrawerEntry::myTasks, selected == AppMenuDestination::myTasks);
    // A negative count is shown as zero.
    tasks.badge = std::max(0, openTasks);
    top.entries.push_back(tasks);
    sections.push_back(top);

    DrawerSectionView games{DrawerSection::gameManagement, {}};
    // The private games entry and the club's game overview stand for the same destination, so they
    // share one selected flag.
    const bool gamesSelected = selected == AppMenuDestination::gameOverview;
    // A private account gets its games entry without any permission; the gates for games, protocol
    // and radio count only for clubs.
    if (gates.privateAccount) {
        games.entries.push_back(entryOf(DrawerEntry::privateGames, gamesSelected));
    } else {
        if (gates.mayOpenGames) {
            games.entries.push_back(entryOf(DrawerEntry::gameOverview, gamesSelected));
        }
        if (gates.mayOpenProtocol) {
            games.entries.push_back(
                entryOf(DrawerEntry::protocolArchive, selected == AppMenuDestination::protocolArchive));
        }
        if (gates.radioBeta) {
            games.entries.push_back(entryOf(DrawerEntry::radioProtocol, selected == AppMenuDestination::radioProtocol));
        }
    }
    sections.push_back(games);

    // Before a live check, the stadium may show from what the last drawer of this scope learnt.
    const bool stadiumVisible =
        gates.permissionsResolved ? gates.mayOpenStadium : (gates.mayOpenStadium || gates.showStadium);
    DrawerSectionView club{DrawerSection::myClub, {}};
    if (stadiumVisible) {
        club.entries.push_back(entryOf(DrawerEntry::stadium, selected == AppMenuDestination::stadium));
    }
    sections.push_back(club);

    DrawerSectionView settings{DrawerSection::settings, {}};
    DrawerEntryView general = entryOf(DrawerEntry::generalSettings, selected == AppMenuDestination::generalSettings);
    // Just one entry is the tutorial's target: the general settings for a private account, the
    // club settings otherwise.
    general.tutorialTarget = gates.privateAccount;
    settings.entries.push_back(general);
    if (!gates.privateAccount) {
        DrawerEntryView clubSettings = entryOf(DrawerEntry::clubSettings, selected == AppMenuDestination::clubSettings);
        clubSettings.tutorialTarget = true;
        settings.entries.push_back(clubSettings);
    }
    sections.push_back(settings);

    DrawerSectionView more{DrawerSection::moreFeatures, {}};
    if (gates.showBeta) {
        more.entries.push_back(entryOf(DrawerEntry::betaFeatures, selected == AppMenuDestination::betaFeatures));
    }
    sections.push_back(more);

    // Support, switching and sign-out need the backend: offered only while the drawer is online.
    DrawerSectionView footer{DrawerSection::footer, {}};
    DrawerEntryView support = entryOf(DrawerEntry::support, selected == AppMenuDestination::support);
    support.enabled = !gates.offline;
    footer.entries.push_back(support);
    if (gates.multipleAccounts) {
        DrawerEntryView switching = entryOf(DrawerEntry::switchAccount, false);
        switching.enabled = !gates.offline;
        footer.entries.push_back(switching);
    }
    DrawerEntryView logout = entryOf(DrawerEntry::logout, false);
    logout.enabled = !gates.offline;
    logout.destructive = true;
    footer.entries.push_back(logout);
    sections.push_back(footer);

    // A private account without stadium or beta access is left with four sections: top, games,
    // settings and footer.
    std::erase_if(sections, [](const DrawerSectionView &s) { return s.entries.empty(); });
    return sections;
}

// Accepts versions 1 to 5 with the standard variant digit, in either case. Surrounding spaces are
// ignored here but stay in the caller's text, so a caller that goes on to use the id trims it
// itself.
bool looksLikeUuid(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text.trimmed()).hasMatch();
}

// Mixes in one UTF-16 unit at a time and relies on unsigned arithmetic wrapping around. The result
// is stored as text beside the cached logo, so a change to any step makes the stored hashes stop
// matching and the logos get fetched again.
quint32 drawerLogoPathHash(const QString &text) {
    quint32 hash = 0;
    for (const QChar unit : text) {
        hash += unit.unicode();
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    // Keeps the low 30 bits. A result of zero is returned as 1, which is also what an empty text
    // gives.
    hash &= 0x3FFFFFFFu;
    return hash == 0 ? 1 : hash;
}

QColor drawerContrastColor(const QString &primary, const QString &secondary) {
    const std::optional<QColor> first = drawerHexColor(primary);
    const std::optional<QColor> second = drawerHexColor(secondary);
    // With either colour unreadable there is nothing to compare: the primary is used if it can be
    // read, else a fixed blue.
    if (!first || !second) {
        return first.value_or(QColor(0x21, 0x96, 0xF3));
    }
    const double difference = brightnessOf(*first) - brightnessOf(*second);
    // Together the three tests mean "less than 0.1 brighter". White as primary and black as
    // secondary differ by 1.0 and give the secondary; swapped, they differ by -1.0 and give the
    // primary, black both times.
    if (difference == 0 || std::abs(difference) < 0.1 || difference < 0) {
        return *first;
    }
    return *second;
}

// Takes the first two words, not the first and the last: "one two three" gives "OT". A blank name
// gives an empty text.
QString drawerInitials(const QString &memberName) {
    const QStringList parts =
        memberName.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, parts.size()); ++i) {
        initials += parts[i].left(1).toUpper();
    }
    return initials;
}

double drawerWidthFor(int windowWidth) {
    // A window 320 wide gives 288; from 600 on the width stays at 360.
    return windowWidth >= 600 ? 360.0 : windowWidth * 0.9;
}

QString drawerLogoStoragePath(const QString &reference) {
    const QString trimmed = reference.trimmed();
    const QUrl url(trimmed);
    // Only a reference with a scheme is taken apart as a URL; a plain storage path skips the
    // search and is returned trimmed. Taking the path alone drops any query after it.
    const QString path = url.isValid() && !url.scheme().isEmpty() ? url.path() : QString();
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype images = segments.indexOf(QStringLiteral("images"));
    // Keeps what follows the first "images" segment: the path "/v1/images/clubs/7.png" gives
    // "clubs/7.png". If "images" is the last segment, nothing follows it and the whole reference
    // is returned.
    if (images >= 0 && images + 1 < segments.size()) {
        return segments.mid(images + 1).join(QLatin1Char('/'));
    }
    return trimmed;
}

bool DrawerRefreshThrottle::tryStart(const QString &key, bool offline) {
    const qint64 now = _clock.monotonicMillis();
    const auto last = _last.constFind(key);
    // The lookup result is dereferenced only after the test that the key was found. A refusal
    // returns before the time is recorded, so neither being offline nor repeated attempts lengthen
    // the wait.
    if (offline || (last != _last.constEnd() && now - *last < windowMillis)) {
        appLog(QStringLiteral("Drawer refresh throttled for key=") + key);
        return false;
    }
    _last.insert(key, now);
    ++_started;
    return true;
}

DrawerState::DrawerState(DrawerInputs inputs, DrawerDependencies deps, QObject *parent)
    : QObject(parent), _inputs(std::move(inputs)), _deps(deps) {}

DrawerState::~DrawerState() = default;

bool DrawerState::matchesActiveOrganization() const {
    return routeMatchesActiveOrganization(_deps.account.member().storedOrganizationId(),
                                          _deps.account.member().storedOrganizationUuid(), _inputs.organizationId);
}

// The route's own member comes first. The stored member belongs to the active account, so it
// stands in only when the route shows that account's organisation; otherwise there is no member,
// and the steps that need one are skipped.
std::optional<QString> DrawerState::routeMemberId() const {
    if (_inputs.memberId && !_inputs.memberId->isEmpty()) {
        return _inputs.memberId;
    }
    if (matchesActiveOrganization()) {
        return _deps.account.member().storedMemberId();
    }
    return std::nullopt;
}

// The suffix of the cached gate keys: the member, or the organisation when no member is known. It
// is worked out afresh on each call from the stored session, so a coroutine that must keep to one
// scope takes it before awaiting.
QString DrawerState::scopeKey() const {
    const QString member = routeMemberId().value_or(QString());
    return member.isEmpty() ? _inputs.organizationId : member;
}

// Built from the route's inputs alone, not the stored member. Organisation "c1" without a member
// gives "c1:".
QString DrawerState::refreshKey() const {
    return _inputs.organizationId + QLatin1Char(':') + _inputs.memberId.value_or(QString());
}

// Lets a wrong-typed value throw, unlike the reader in applyCachedGates; open() catches it.
std::optional<bool> DrawerState::cachedBool(const QString &key) const {
    return _deps.preferences.getBool(key);
}

QString DrawerState::title() const {
    const QString name = _organizationName.trimmed();
    // A private account shows the app's name even when an organisation name is stored.
    return !_gates.privateAccount && !name.isEmpty() ? name : QStringLiteral("Quorvel");
}

void DrawerState::recomputeOffline() {
    const bool offline = _deps.backend.isOffline();
    // A connectivity notice that changes nothing causes no redraw.
    if (offline != _gates.offline) {
        _gates.offline = offline;
        emit changed();
    }
}

// The order matters: cached values first, then the offline state, then the signal, and the
// background work last because it reads what was set before it.
void DrawerState::open() {
    PreferencesStore &prefs = _deps.preferences;
    try {
        const bool active = matchesActiveOrganization();
        // The stored account type describes the active account, so it says nothing about a drawer
        // opened for another organisation.
        _gates.privateAccount = active && prefs.getString(QStringLiteral("account_type")) == QStringLiteral("private");
        const QString member = routeMemberId().value_or(QString());
        if (!member.isEmpty()) {
            const std::optional<QString> name = prefs.getString(QStringLiteral("member_name_") + member);
            const std::optional<QString> number = prefs.getString(QStringLiteral("member_number_") + member);
            _memberName = name.value_or(QString());
            _memberNumber = number.value_or(QString());
            // Counts as cached only when both values were stored; updateAllDataInBackground reads
            // the member's row only when this is false.
            _memberInfoCached = name && number;
        }
        if (active) {
            _routeOrganizationUuid = _deps.account.member().storedOrganizationUuid();
        } else if (looksLikeUuid(_inputs.organizationId)) {
            // An id shaped like a UUID can serve as the organisation's UUID itself. For any other
            // foreign id the UUID stays as it was, and the season, member and logo steps end early
            // when there is none.
            _routeOrganizationUuid = _inputs.organizationId.trimmed();
        }
        // A missing key keeps the gate's current value instead of hiding the entry.
        _gates.showStadium =
            cachedBool(QStringLiteral("drawer_show_stadium_") + scopeKey()).value_or(_gates.showStadium);
        _gates.showBeta = cachedBool(QStringLiteral("drawer_show_beta_") + scopeKey()).value_or(_gates.showBeta);
        _gates.radioBeta = cachedBool(QStringLiteral("drawer_radio_beta_") + scopeKey()).value_or(_gates.radioBeta);
        _cacheLoaded = true;
        // Another organisation's drawer never shows the active account's name and colours.
        if (active) {
            _organizationName = prefs.getString(QStringLiteral("organization_name")).value_or(_organizationName);
            _primaryColor = prefs.getString(QStringLiteral("organization_primary_color")).value_or(_primaryColor);
            _secondaryColor = prefs.getString(QStringLiteral("organization_secondary_color")).value_or(_secondaryColor);
        }
        _versionText = versionName;
        _gates.multipleAccounts = prefs.getBool(QStringLiteral("has_multiple_accounts")).value_or(false);
        if (!member.isEmpty()) {
            _openTasks = static_cast<int>(prefs.getInt(QStringLiteral("my_tasks_open_") + member).value_or(0));
        }
    } catch (...) {
        // One value that cannot be read ends the loading there: fields set before it keep their
        // new values, later ones stay as they were, and the drawer opens all the same.
        appLog(QStringLiteral("[ERROR] Failed to load drawer cache: ") + errorText(std::current_exception()));
        _cacheLoaded = true;
    }
    // Must be set before the tasks below start, since the badge and the throttle both read it.
    _gates.offline = _deps.backend.isOffline();
    _deps.backend.watchConnectivity(this, [this] { recomputeOffline(); });
    // A change of rights asks the gates again; the newest check wins.
    _deps.backend.watchPermissions(this, [this] {
        fireAndForget(refreshNavigationPermissions(), kDrawerTag, QStringLiteral("permission change"));
    });
    emit changed();
    // A QCoro task starts running when it is called, so each of these gets as far as its first
    // suspending await before the next line runs.
    fireAndForget(loadMyTaskBadge(), kDrawerTag, QStringLiteral("task badge"));
    fireAndForget(refreshNavigationPermissions(), kDrawerTag, QStringLiteral("permission gates"));
    fireAndForget(warmupBetaFeatureCache(), kDrawerTag, QStringLiteral("beta warm-up"));
    // Only the large refresh is throttled; the three tasks above start at every opening.
    if (_deps.throttle.tryStart(refreshKey(), _gates.offline)) {
        fireAndForget(updateAllDataInBackground(), kDrawerTag, QStringLiteral("background refresh"));
    }
}

// Fills the gates from the last stored answers. A missing answer counts as no, so an entry never
// checked in this scope stays hidden.
void DrawerState::applyCachedGates() {
    const QString scope = scopeKey();
    // Catching for each key keeps one wrong-typed value from costing the other gates their stored
    // answers.
    const auto read = [this](const QString &key) -> std::optional<bool> {
        try {
            return _deps.preferences.getBool(key);
        } catch (const PreferenceTypeError &) {
            return std::nullopt;
        }
    };
    const std::optional<bool> stadium = read(QStringLiteral("drawer_can_open_stadium_") + scope);
    _gates.mayOpenGames = read(QStringLiteral("drawer_can_open_games_") + scope).value_or(false);
    _gates.mayOpenProtocol = read(QStringLiteral("drawer_can_open_protocol_") + scope).value_or(false);
    _gates.mayOpenStadium = stadium.value_or(false);
    // Falls back to the stored right to open the stadium when the visibility was never stored
    // itself.
    _gates.showStadium = read(QStringLiteral("drawer_show_stadium_") + scope).value_or(stadium.value_or(false));
}

QCoro::Task<void> DrawerState::refreshNavigationPermissions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Each call takes a new number before its first await, which is how an older call finds out
    // after its awaits that it has been overtaken.
    const quint64 generation = ++_permissionGeneration;
    const std::optional<QString> member = routeMemberId();
    // With nobody to ask about, the stored gates are all there is, and they are marked unresolved
    // so that drawerMenu also considers showStadium.
    if (!member || member->isEmpty()) {
        applyCachedGates();
        _gates.permissionsResolved = false;
        emit changed();
        co_return;
    }
    // Once live answers are in, a new check leaves them on show while it runs; going back to
    // stored ones could make entries flicker.
    if (!_gates.permissionsResolved) {
        applyCachedGates();
        emit changed();
    }
    // The answers gather in locals and reach the gates together, so the menu never mixes two
    // checks.
    bool games = false;
    bool stadium = false;
    bool protocol = false;
    try {
        PermissionService &permissions = _deps.permissions;
        // The rulebook's actions of the screens the entries open: the game overview, the stadium's
        // locations and the protocol archive.
        auto askingGames = permissions.mayDo(*member, QStringLiteral("read:game_overview"));
        games = co_await askingGames;
        if (!alive) {
            co_return;
        }
        auto askingStadium = permissions.mayDo(*member, QStringLiteral("updateStadiumLocation"));
        stadium = co_await askingStadium;
        if (!alive) {
            co_return;
        }
        auto askingProtocol = permissions.mayDo(*member, QStringLiteral("read:protocol"));
        protocol = co_await askingProtocol;
    } catch (...) {
        // A failed check keeps earlier live answers. Only a drawer that has had none goes back to
        // the stored gates.
        if (alive && generation == _permissionGeneration && !_gates.permissionsResolved) {
            applyCachedGates();
            emit changed();
        }
        co_return;
    }
    // A newer check (a change notice during this one) wins; these answers are neither shown nor kept.
    if (!alive || generation != _permissionGeneration) {
        co_return;
    }
    _gates.mayOpenGames = games;
    _gates.mayOpenProtocol = protocol;
    _gates.mayOpenStadium = stadium;
    _gates.showStadium = stadium;
    _gates.permissionsResolved = true;
    emit changed();
    // Kept for the next opening, which reads them through applyCachedGates before its own check
    // has answered.
    const QString scope = scopeKey();
    PreferencesStore &prefs = _deps.preferences;
    prefs.setBool(QStringLiteral("drawer_can_open_games_") + scope, games);
    prefs.setBool(QStringLiteral("drawer_can_open_protocol_") + scope, protocol);
    prefs.setBool(QStringLiteral("drawer_can_open_stadium_") + scope, stadium);
    prefs.setBool(QStringLiteral("drawer_show_stadium_") + scope, stadium);
}

// The member id is taken by value because a reference could dangle once the coroutine is
// suspended. A blank id or a failed check counts as no.
QCoro::Task<bool> mayOpenStadium(PermissionService &permissions, std::optional<QString> memberId) {
    const QString member = memberId.value_or(QString()).trimmed();
    if (member.isEmpty()) {
        co_return false;
    }
    try {
        // The same rulebook action as the entry's gate: the stadium's locations.
        auto asking = permissions.mayDo(member, QStringLiteral("updateStadiumLocation"));
        co_return co_await asking;
    } catch (...) {
        appLog(QStringLiteral("[AppMenuDrawer] stadium check failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}

// Both keys must be cleared: applyCachedGates falls back from one to the other, and open() reads
// the visibility on its own.
void forgetStadiumAccess(PreferencesStore &preferences, const QString &scopeKey) {
    preferences.setBool(QStringLiteral("drawer_can_open_stadium_") + scopeKey, false);
    preferences.setBool(QStringLiteral("drawer_show_stadium_") + scopeKey, false);
}

namespace {

// Redirecting is the default: an absent or wrong-typed setting counts as on.
bool autoRedirectOn(PreferencesStore &prefs) {
    try {
        return prefs.getBool(QStringLiteral("auto_redirect_current_season")).value_or(true);
    } catch (const PreferenceTypeError &) {
        return true;
    }
}

// The season stored under key; none when absent, undecodable or without an id.
std::optional<GameSeason> storedSeason(PreferencesStore &prefs, const QString &key) {
    try {
        const QString stored = prefs.getString(key).value_or(QString());
        if (!stored.isEmpty()) {
            GameSeason season = GameSeason::fromJson(Json::parse(stored.toStdString()));
            if (!season.id.isEmpty()) {
                return season;
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// Chooses the season the game overview opens with and stores it for later openings. The stored
// copy is filed under the route's organisation id, while the backend is asked by UUID.
QCoro::Task<void> DrawerState::loadTargetSeason() {
    const LifetimeGuard::Token alive = _lifetime.token();
    PreferencesStore &prefs = _deps.preferences;
    const QString key = QStringLiteral("drawer_target_season_") + _inputs.organizationId;
    // Read up front because both the offline path and the failure path may need it.
    const std::optional<GameSeason> cached = storedSeason(prefs, key);
    if (!autoRedirectOn(prefs)) {
        // The signal goes out only if there was a season to drop.
        if (_targetSeason) {
            _targetSeason.reset();
            emit changed();
        }
        co_return;
    }
    const QString organization = _routeOrganizationUuid.value_or(QString()).trimmed();
    // Without a UUID the backend cannot be asked; a target set earlier stays.
    if (organization.isEmpty()) {
        co_return;
    }
    if (_gates.offline) {
        if (cached) {
            _targetSeason = cached;
            emit changed();
        }
        co_return;
    }
    try {
        auto reading = _deps.backend.gameSeasons(organization);
        const std::vector<GameSeason> seasons = co_await reading;
        if (!alive) {
            co_return;
        }
        std::optional<GameSeason> picked = findCurrentGameSeason(QList<GameSeason>(seasons.begin(), seasons.end()));
        // When no season is current, the first of the list is used. An empty list picks nothing
        // and leaves both the target and the stored copy alone.
        if (!picked && !seasons.empty()) {
            picked = seasons.front();
        }
        if (picked && !picked->id.isEmpty()) {
            _targetSeason = picked;
            emit changed();
            prefs.setString(key, QString::fromStdString(picked->toJson().dump()));
        }
    } catch (...) {
        // The stored season stands in after a failure, but is assigned only while the drawer is
        // open.
        if (cached) {
            if (alive) {
                _targetSeason = cached;
                emit changed();
            }
            appLog(QStringLiteral("[Drawer] Using cached target season due to offline/error"));
        } else {
            appLog(QStringLiteral("[Drawer] Target season unavailable (offline/error): ") +
                   errorText(std::current_exception()));
        }
    }
}

// Shows the stored count first and the backend's afterwards. It also runs again for each notice
// from the task feed, so it must bear being called repeatedly.
QCoro::Task<void> DrawerState::loadMyTaskBadge() {
    const QString member = routeMemberId().value_or(QString()).trimmed();
    if (member.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString key = QStringLiteral("my_tasks_open_") + member;
    // Subscribed once: the feed's callback calls this method again, and without the test each
    // notice would add another feed.
    if (!_taskFeed) {
        _taskFeed = _deps.backend.watchTasks(
            member, [this] { fireAndForget(loadMyTaskBadge(), kDrawerTag, QStringLiteral("task badge")); });
    }
    try {
        _openTasks = static_cast<int>(_deps.preferences.getInt(key).value_or(0));
    } catch (const PreferenceTypeError &) {
        _openTasks = 0;
    }
    emit changed();
    // Offline, the stored count just shown is the final one.
    if (_gates.offline) {
        co_return;
    }
    std::optional<int> count;
    // The root's store, taken before the await: the drawer may close while the count is read.
    PreferencesStore &preferences = _deps.preferences;
    try {
        auto counting = _deps.backend.openTaskCount(member);
        count = co_await counting;
    } catch (...) {
        // A failed read leaves the stored count.
    }
    // No count, whether from a failed read or an empty answer, is not zero: the stored number
    // stays.
    if (!count) {
        co_return;
    }
    // Written even if the drawer has closed meanwhile, so the next opening starts from the newer
    // count.
    preferences.setInt(key, *count);
    if (alive) {
        _openTasks = *count;
        emit changed();
    }
}

// Reads without waiting for the backend, so it can be called while the season is still loading.
// The season may be absent even with redirecting on.
GameOverviewTarget DrawerState::gameOverviewTarget() const {
    GameOverviewTarget target;
    PreferencesStore &prefs = _deps.preferences;
    target.autoRedirect = autoRedirectOn(prefs);
    if (target.autoRedirect) {
        // The season loaded by this drawer wins over the stored one.
        target.season = _targetSeason
                            ? _targetSeason
                            : storedSeason(prefs, QStringLiteral("drawer_target_season_") + _inputs.organizationId);
    }
    return target;
}

// Takes a refusal as the live answer. Marking the gates resolved keeps a later failed check from
// bringing stored ones back, and clearing the preferences keeps the entry hidden at the next
// opening.
void DrawerState::stadiumRefused() {
    _gates.mayOpenStadium = false;
    _gates.showStadium = false;
    _gates.permissionsResolved = true;
    emit changed();
    forgetStadiumAccess(_deps.preferences, scopeKey());
}

// Refreshes the cached beta flags of the organisations this drawer may be known by, then derives
// from them whether the beta and radio entries show. Without a beta service the gates stay as
// open() read them.
QCoro::Task<void> DrawerState::warmupBetaFeatureCache() {
    BetaService *beta = _deps.backend.betaService();
    if (!beta) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        QStringList keys{_inputs.organizationId};
        // The stored "organization_id" is the club's number: its flags can only be in the stored
        // copy, since the backend keys them by the club's UUID and refuses a number there.
        QString clubNumber;
        if (matchesActiveOrganization()) {
            const QString uuid = _deps.account.member().storedOrganizationUuid().value_or(QString());
            keys.push_back(uuid);
            clubNumber = _deps.account.member().storedOrganizationId().value_or(QString());
            keys.push_back(clubNumber);
            // The number is skipped for live loading only if it really is a separate number. When
            // it is shaped like a UUID, or equals the UUID or the route's id, it is cleared here
            // and so loaded like the others.
            if (looksLikeUuid(clubNumber) || clubNumber == uuid || clubNumber == _inputs.organizationId) {
                clubNumber.clear();
            }
        }
        QStringList organizations;
        for (const QString &key : keys) {
            // Drops blanks and repeats, so that no organisation is asked twice when the route's id
            // is also the stored UUID.
            if (!key.trimmed().isEmpty() && !organizations.contains(key)) {
                organizations.push_back(key);
            }
        }
        // Taken before the awaits, so the results are stored under the scope the warm-up began
        // with.
        const QString scope = scopeKey();
        for (const QString &organization : organizations) {
            bool loaded = false;
            // Each load has its own time limit, and a timeout or error counts as not loaded. One
            // slow organisation therefore costs at most its own limit and does not stop the rest.
            if (organization != clubNumber) {
                try {
                    auto loading = withTimeLimit<std::vector<std::pair<QString, bool>>>(
                        beta->loadAndCacheBetaForOrg(organization), warmupLimit, _deps.throttle.clock(), kDrawerTag);
                    co_await loading;
                    loaded = true;
                } catch (...) {
                    loaded = false;
                }
            }
            // Falls back to the flags in the preferences, so the cached questions below have
            // something to answer from.
            if (!loaded) {
                auto priming = beta->primeFromPrefs(organization);
                co_await priming;
            }
            if (!alive) {
                co_return;
            }
        }
        // One organisation with a beta feature is enough to show the entry.
        const bool show = std::any_of(organizations.begin(), organizations.end(),
                                      [beta](const QString &key) { return beta->anyBetaEnabledCached(key); });
        _deps.preferences.setBool(QStringLiteral("drawer_show_beta_") + scope, show);
        // The AI radio log's entry follows its own feature, also in the drawer already shown.
        const bool radio = std::any_of(organizations.begin(), organizations.end(), [beta](const QString &key) {
            return beta->isBetaFeatureEnabledCached(key, QStringLiteral("ai_radio_protocol"));
        });
        _deps.preferences.setBool(QStringLiteral("drawer_radio_beta_") + scope, radio);
        if (radio != _gates.radioBeta) {
            _gates.radioBeta = radio;
            emit changed();
        }
        // After the first frame the open drawer keeps its entries; the next opening reads the pref.
        if (!_firstFrame && show != _gates.showBeta) {
            _gates.showBeta = show;
            emit changed();
        }
    } catch (...) {
        appLog(QStringLiteral("[Drawer] beta warm-up ended: ") + errorText(std::current_exception()));
    }
}

// Stores a value in one of the drawer's fields and signals only when it differs and the first
// frame has not passed. After that frame the new value waits in the field for the next changed
// signal. Must be called only while the drawer is alive.
template <typename T> void DrawerState::assignQuietly(T &field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    if (!_firstFrame) {
        emit changed();
    }
}

// Runs the slower refreshes in stages, checking after each await that the drawer still exists
// before it goes on to its own members.
QCoro::Task<void> DrawerState::updateAllDataInBackground() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Read once, so every stage works for the same member even if the stored session changes in
    // between.
    const QString member = routeMemberId().value_or(QString());
    auto version = updateVersion();
    // Started before either task is awaited, so the account count runs while this method moves on.
    // It keeps its own lifetime token and does not rely on the checks here.
    auto accounts = checkMultipleAccounts();
    co_await version;
    if (!alive) {
        co_return;
    }
    co_await accounts;
    if (!alive) {
        co_return;
    }
    if (!member.isEmpty()) {
        // Logo and picture side by side.
        auto logo = updateLogo(member);
        auto avatar = refreshMemberAvatar(member);
        co_await logo;
        if (!alive) {
            co_return;
        }
        co_await avatar;
        if (!alive) {
            co_return;
        }
        // Skipped when open() found both name and number stored.
        if (!_memberInfoCached) {
            auto info = updateMemberInfo(member);
            co_await info;
            if (!alive) {
                co_return;
            }
        }
    }
    if (autoRedirectOn(_deps.preferences)) {
        auto loading = loadTargetSeason();
        co_await loading;
    }
}

QCoro::Task<void> DrawerState::updateVersion() {
    try {
        _deps.preferences.setString(QStringLiteral("installed_app_version"), versionName);
        assignQuietly(_versionText, versionName);
    } catch (...) {
        appLog(QStringLiteral("[ERROR] Failed to update version: ") + errorText(std::current_exception()));
    }
    // Makes this a coroutine, so it can be awaited like the other steps although it waits for
    // nothing.
    co_return;
}

QCoro::Task<void> DrawerState::checkMultipleAccounts() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Backend and preferences outlive the drawer; its own members are read only while alive.
    DrawerBackend &backend = _deps.backend;
    PreferencesStore &preferences = _deps.preferences;
    try {
        auto counting = backend.savedAccountCount();
        const int count = co_await counting;
        // Stored whether or not the drawer is still open, because it describes the device's
        // accounts and not this drawer. One saved account gives false, two give true.
        preferences.setBool(QStringLiteral("has_multiple_accounts"), count > 1);
        if (alive) {
            assignQuietly(_gates.multipleAccounts, count > 1);
        }
    } catch (...) {
        appLog(QStringLiteral("[ERROR] Failed to check multiple accounts: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> DrawerState::updateMemberInfo(QString memberId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Backend and preferences outlive the drawer; its own members are read only while alive.
    DrawerBackend &backend = _deps.backend;
    PreferencesStore &preferences = _deps.preferences;
    // Copied before the await, since the field belongs to a drawer that may close.
    const std::optional<QString> organization = _routeOrganizationUuid;
    if (!organization || organization->isEmpty()) {
        co_return;
    }
    try {
        auto reading = backend.localMembers(*organization);
        const std::vector<Member> members = co_await reading;
        const auto found =
            std::find_if(members.begin(), members.end(), [&memberId](const Member &m) { return m.id == memberId; });
        // A member missing from the local rows leaves the stored name and number as they are.
        if (found == members.end()) {
            co_return;
        }
        const QString name = found->firstName + QLatin1Char(' ') + found->lastName;
        preferences.setString(QStringLiteral("member_name_") + memberId, name);
        preferences.setString(QStringLiteral("member_number_") + memberId, found->memberNumber);
        if (alive) {
            assignQuietly(_memberName, name);
            assignQuietly(_memberNumber, found->memberNumber);
            assignQuietly(_member, std::optional<Member>(*found));
        }
    } catch (...) {
        appLog(QStringLiteral("[ERROR] Failed to update member info: ") + errorText(std::current_exception()));
    }
}

// Works in two passes: the local row gives a picture quickly, then the backend's row has the final
// word. Only the second pass may remove a picture. Without an organisation UUID the first is
// skipped and the second still runs.
QCoro::Task<void> DrawerState::refreshMemberAvatar(QString memberId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    DrawerBackend &backend = _deps.backend;
    const std::optional<QString> organization = _routeOrganizationUuid;
    if (organization && !organization->isEmpty()) {
        try {
            auto reading = backend.localMember(*organization, memberId);
            std::optional<Member> local = co_await reading;
            if (!alive) {
                co_return;
            }
            auto updating = updateMemberAvatar(memberId, std::move(local), false);
            co_await updating;
        } catch (...) {
            // The picture stays as it was.
        }
    }
    // Asks the backend afresh, because the connection may have changed during the first pass.
    if (!alive || backend.isOffline()) {
        co_return;
    }
    try {
        auto asking = backend.currentMember();
        const std::optional<Member> current = co_await asking;
        // The backend answers for the signed-in member, who need not be the one this drawer shows;
        // another member's picture must not end up here.
        if (alive && current && current->id == memberId) {
            auto updating = updateMemberAvatar(memberId, current, true);
            co_await updating;
        }
    } catch (...) {
        // The picture stays as it was.
    }
}

QCoro::Task<void> DrawerState::updateMemberAvatar(QString memberId, std::optional<Member> member, bool authoritative) {
    const LifetimeGuard::Token alive = _lifetime.token();
    MemberAvatarCache cache(_deps.preferences);
    // The file already on the device is shown first, so a picture is visible while a newer one is
    // fetched.
    if (const std::optional<QString> cached = cache.cachedPath(memberId)) {
        assignQuietly(_avatarFile, cached);
    }
    if (!member) {
        co_return;
    }
    if (member->avatarPath && !member->avatarPath->isEmpty()) {
        MemberAvatarSource *pictures = _deps.backend.avatarSource();
        if (!pictures) {
            co_return;
        }
        // The call below names its namespace because this class has a method of the same name,
        // which would otherwise be found first.
        try {
            // A current file is kept as it is; a changed picture is fetched again.
            auto refreshing = quorvel::refreshMemberAvatar(cache, *pictures, *member);
            const MemberAvatarRefresh result = co_await refreshing;
            if (!alive) {
                co_return;
            }
            // Without a new file the one on show stays. The network address is taken over even
            // when absent, so an outdated one does not linger.
            if (result.file) {
                assignQuietly(_avatarFile, result.file);
            }
            assignQuietly(_avatarUrl, result.networkUrl);
            assignQuietly(_member, member);
        } catch (...) {
            // The picture stays as it was.
        }
        co_return;
    }
    // Only the backend's row takes a picture away: a local row may be older than the picture.
    if (authoritative) {
        // The cached entry goes first; otherwise the next opening would find the removed picture
        // again.
        if (cache.cachedPath(memberId)) {
            cache.clear(memberId);
        }
        assignQuietly(_avatarFile, std::optional<QString>());
        assignQuietly(_avatarUrl, std::optional<QString>());
        assignQuietly(_member, member);
    }
}

// Refreshes the organisation's stored name, colours and logo from the local row. The identity
// check comes before the first write, because these preferences are shared by the active account.
QCoro::Task<void> DrawerState::updateLogo(QString memberId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Backend and preferences outlive the drawer; its own members are read only while alive.
    DrawerBackend &backend = _deps.backend;
    PreferencesStore &preferences = _deps.preferences;
    const std::optional<QString> organizationUuid = _routeOrganizationUuid;
    if (!organizationUuid || organizationUuid->isEmpty()) {
        co_return;
    }
    try {
        auto reading = backend.localOrganization(*organizationUuid);
        const std::optional<Organization> organization = co_await reading;
        if (!organization) {
            co_return;
        }
        // A drawer of another account never writes the active account's branding.
        auto confirming = backend.isCurrentIdentity(memberId, organization->id, organization->organizationId);
        const bool confirmed = co_await confirming;
        if (!confirmed) {
            co_return;
        }
        PreferencesStore &prefs = preferences;
        // The field is named, not bound: naming a member of a drawer that has closed meanwhile
        // already reaches into freed memory.
        const auto keep = [&](const QString &key, const QString &value, QString DrawerState::*field) {
            if (!value.isEmpty()) {
                prefs.setString(key, value);
                if (alive) {
                    assignQuietly(this->*field, value);
                }
            }
        };
        keep(QStringLiteral("organization_name"), organization->name, &DrawerState::_organizationName);
        keep(QStringLiteral("organization_primary_color"), organization->primaryColor, &DrawerState::_primaryColor);
        keep(QStringLiteral("organization_secondary_color"), organization->secondaryColor,
             &DrawerState::_secondaryColor);
        const QString logo = organization->logoUrl.value_or(QString()).trimmed();
        // Without a logo reference the logo stored earlier is left in place.
        if (logo.isEmpty()) {
            co_return;
        }
        const QString base = QStringLiteral("org_logo_member_") + memberId;
        const QString storagePath = drawerLogoStoragePath(logo);
        const QString hash = QString::number(drawerLogoPathHash(storagePath));
        const QString storedHash = storedText(prefs, base + QStringLiteral("_hash")).value_or(QString());
        const QString storedFile = storedText(prefs, base + QStringLiteral("_path")).value_or(QString());
        // All three are needed: the hash shows that the reference is unchanged, the path that a
        // file was recorded, and the check on disk that it has not been deleted since.
        if (storedHash == hash && !storedFile.isEmpty() && QFileInfo::exists(storedFile)) {
            co_return;
        }
        // The keys follow the file: written only once the logo is on the device, so a failed
        // download is tried again by the next refresh. "_path" is the file, as every reader takes it.
        auto caching = backend.cacheOrganizationLogo(organization->id, memberId, storagePath);
        const std::optional<QString> file = co_await caching;
        if (!file) {
            co_return;
        }
        prefs.setString(base, storagePath);
        prefs.setString(base + QStringLiteral("_path"), *file);
        // Written last: if the writes stop before this one, the hash of a changed logo still does
        // not match and the next refresh fetches it again.
        prefs.setString(base + QStringLiteral("_hash"), hash);
    } catch (...) {
        // The logo job is silent: the drawer shows what it had.
    }
}

} // namespace quorvel::home
