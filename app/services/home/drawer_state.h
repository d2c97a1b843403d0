#pragma once

#include "models/competition.h"
#include "models/member.h"
#include "models/organization.h"
#include "platform/preferences_store.h"
#include "services/beta/beta_service.h"
#include "services/organization/member_avatar_loader.h"
#include "services/permissions/permission_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QColor>
#include <QHash>

#include <QObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {
class AccountSession;
}

namespace quorvel::home {

// The drawer entry a screen marks as its own; compared by identity only.
enum class AppMenuDestination {
    none,
    dashboard,
    myTasks,
    gameOverview,
    protocolArchive,
    radioProtocol,
    stadium,
    generalSettings,
    clubSettings,
    betaFeatures,
    account,
    support,
};

enum class DrawerEntry {
    dashboard,
    myTasks,
    privateGames,
    gameOverview,
    protocolArchive,
    radioProtocol,
    stadium,
    generalSettings,
    clubSettings,
    betaFeatures,
    support,
    switchAccount,
    logout,
};

enum class DrawerSection { top, gameManagement, myClub, settings, moreFeatures, footer };

// What decides which entries the drawer shows and which of them act.
struct DrawerGates {
    bool privateAccount = false;
    bool offline = false;
    bool mayOpenGames = false;
    bool mayOpenProtocol = false;
    bool radioBeta = false;
    bool mayOpenStadium = false;
    bool showStadium = false;
    bool permissionsResolved = false;
    bool showBeta = false;
    bool multipleAccounts = false;
};

struct DrawerEntryView {
    DrawerEntry entry;
    bool enabled = true;
    bool selected = false;
    int badge = 0;
    bool destructive = false;
    // The entry the setup tutorial points at.
    bool tutorialTarget = false;
};

struct DrawerSectionView {
    DrawerSection section;
    std::vector<DrawerEntryView> entries;
};

// The menu body's sections in order, each with at least one entry, then the footer.
std::vector<DrawerSectionView> drawerMenu(const DrawerGates &gates, AppMenuDestination selected, int openTasks);

// Eight, four, four, four and twelve hex digits (version 1 to 5, variant 8, 9, a or b), trimmed.
bool looksLikeUuid(const QString &text);
// The stored hash of a logo's storage path: one-at-a-time over the UTF-16 units, the low 30 bits,
// never 0. The organisation settings store the same hash after an upload.
quint32 drawerLogoPathHash(const QString &text);
// The avatar ring: the darker of the two organisation colours, the primary when they are close.
QColor drawerContrastColor(const QString &primary, const QString &secondary);
// Up to two upper-case initials of the member name; empty without a name.
QString drawerInitials(const QString &memberName);
// 360 from a window 600 wide, else 90 % of the window.
double drawerWidthFor(int windowWidth);
// The storage path of a logo reference: what follows "images/" in an address, else the reference.
QString drawerLogoStoragePath(const QString &reference);

// A feed the drawer listens to; letting it go ends it.
class DrawerWatch {
public:
    virtual ~DrawerWatch() = default;
};

// What the drawer reads of the running application besides the preferences and permissions.
class DrawerBackend {
public:
    virtual ~DrawerBackend() = default;
    // Not online, or the device's offline mode on.
    virtual bool isOffline() const = 0;
    // Calls onChange (while context lives) whenever the connection state may have changed.
    virtual void watchConnectivity(QObject *context, std::function<void()> onChange) = 0;
    // onChange runs whenever the member's rights change, while context lives.
    virtual void watchPermissions(QObject *context, std::function<void()> onChange) {
        (void)context;
        (void)onChange;
    }
    // The member's open tasks as the backend counts them; none when they could not be read.
    virtual QCoro::Task<std::optional<int>> openTaskCount(QString memberId) {
        (void)memberId;
        co_return std::nullopt;
    }
    // The realtime feed "drawer_my_tasks_<member>" of the task table; onChange runs on each change
    // while the handle lives.
    virtual std::unique_ptr<DrawerWatch> watchTasks(QString memberId, std::function<void()> onChange) {
        (void)memberId;
        (void)onChange;
        return nullptr;
    }
    // The organisation's seasons, newest first.
    virtual QCoro::Task<std::vector<GameSeason>> gameSeasons(QString organizationUuid) {
        (void)organizationUuid;
        co_return std::vector<GameSeason>{};
    }
    virtual QCoro::Task<int> savedAccountCount() = 0;
    // The organisation's members from the local database.
    virtual QCoro::Task<std::vector<Member>> localMembers(QString organizationUuid) = 0;
    virtual QCoro::Task<std::optional<Organization>> localOrganization(QString organizationUuid) = 0;
    virtual QCoro::Task<bool> isCurrentIdentity(QString memberId, QString organizationUuid,
                                                std::optional<QString> organizationTextId) = 0;
    // Fetches the logo at the storage path and writes it as the member's logo file; its path, or
    // none when nothing could be fetched.
    virtual QCoro::Task<std::optional<QString>> cacheOrganizationLogo(QString organizationUuid, QString memberId,
                                                                      QString storagePath) = 0;
    // The beta flags the drawer warms; none leaves the beta entry to what the last drawer stored.
    virtual BetaService *betaService() { return nullptr; }
    // Where members' pictures come from; none shows the initials only.
    virtual MemberAvatarSource *avatarSource() { return nullptr; }
    // One member of the organisation from the local database; none when it holds no such row.
    virtual QCoro::Task<std::optional<Member>> localMember(QString organizationUuid, QString memberId) {
        auto reading = localMembers(std::move(organizationUuid));
        const std::vector<Member> members = co_await reading;
        for (const Member &member : members) {
            if (member.id == memberId) {
                co_return member;
            }
        }
        co_return std::nullopt;
    }
    // The signed-in member as the backend answers now; none when it cannot say.
    virtual QCoro::Task<std::optional<Member>> currentMember() { co_return std::nullopt; }
};

// One background refresh per organisation and member every 120 s, for the whole process; an
// entry is written before the refresh starts, so a failed one counts too.
class DrawerRefreshThrottle {
public:
    static constexpr qint64 windowMillis = 120000;
    explicit DrawerRefreshThrottle(Clock &clock) : _clock(clock) {}
    // True (and the time noted) when a refresh for key may start now.
    bool tryStart(const QString &key, bool offline);
    int started() const { return _started; }
    Clock &clock() const { return _clock; }

private:
    Clock &_clock;
    QHash<QString, qint64> _last;
    int _started = 0;
};

struct DrawerInputs {
    QString organizationId;
    std::optional<QString> memberId;
    AppMenuDestination selected = AppMenuDestination::none;
};

struct DrawerDependencies {
    PreferencesStore &preferences;
    const AccountSession &account;
    PermissionService &permissions;
    DrawerBackend &backend;
    DrawerRefreshThrottle &throttle;
};

// The drawer's values while it is open: first what earlier drawers left in the preferences, then
// what the permission checks and the throttled background refresh answer.
// Where "Spielübersicht" leads: with auto-redirect on, the games of the season when one is known.
struct GameOverviewTarget {
    bool autoRedirect = true;
    std::optional<GameSeason> season;
};

// Whether the member may open the stadium's settings; no member, or a failed check, is a no.
QCoro::Task<bool> mayOpenStadium(PermissionService &permissions, std::optional<QString> memberId);
// The stored stadium flags of a drawer scope, cleared after a refusal.
void forgetStadiumAccess(PreferencesStore &preferences, const QString &scopeKey);

class DrawerState : public QObject {
    Q_OBJECT

public:
    static inline const QString versionName = QStringLiteral("1.4.9");

    DrawerState(DrawerInputs inputs, DrawerDependencies deps, QObject *parent = nullptr);
    ~DrawerState() override;

    // The cached load, the offline flag, the permission gates and the throttled refresh.
    void open();
    void markFirstFrame() { _firstFrame = true; }
    void recomputeOffline();

    const DrawerInputs &inputs() const { return _inputs; }
    bool matchesActiveOrganization() const;
    std::optional<QString> routeMemberId() const;
    QString scopeKey() const;
    QString refreshKey() const;
    DrawerGates gates() const { return _gates; }

    bool cacheLoaded() const { return _cacheLoaded; }
    QString organizationName() const { return _organizationName; }
    QString memberName() const { return _memberName; }
    QString memberNumber() const { return _memberNumber; }
    // The acting member's row as last read (the local database, or the backend's for the picture).
    const std::optional<Member> &member() const { return _member; }
    // The member's picture: the cached file and, when no file could be kept, its signed address.
    const std::optional<QString> &avatarFile() const { return _avatarFile; }
    const std::optional<QString> &avatarUrl() const { return _avatarUrl; }
    // Brings the member's picture up to date: from the local member row, then (online) from the
    // backend's, which alone may take a removed picture away.
    QCoro::Task<void> refreshMemberAvatar(QString memberId);
    QString primaryColor() const { return _primaryColor; }
    QString secondaryColor() const { return _secondaryColor; }
    QString versionText() const { return _versionText; }
    int openTaskCount() const { return _openTasks; }
    std::optional<QString> routeOrganizationUuid() const { return _routeOrganizationUuid; }
    // The drawer's title: the organisation's name, or the product's for private accounts.
    QString title() const;

    QCoro::Task<void> refreshNavigationPermissions();
    // The season "Spielübersicht" leads to while auto-redirect is on: the current one (else the
    // newest), kept for later drawers; the stored one offline or when the seasons cannot be read.
    QCoro::Task<void> loadTargetSeason();
    const std::optional<GameSeason> &targetSeason() const { return _targetSeason; }
    // The task badge: the stored count at once, then the backend's; the feed runs it on each change.
    QCoro::Task<void> loadMyTaskBadge();
    // The preference "Weiterleitung in Spieljahr" and the season it leads to, as a tap finds them.
    GameOverviewTarget gameOverviewTarget() const;
    // The stadium was refused on a tap: the entry goes for this scope, here and in the stored flags.
    void stadiumRefused();
    // Loads the beta flags of the drawer's organisation keys (each within warmupLimit, else from
    // the stored copy) and decides the beta entry; stored for the next opening.
    QCoro::Task<void> warmupBetaFeatureCache();
    static constexpr std::chrono::milliseconds warmupLimit{4000};
    // The jobs of the background refresh; the throttle decides whether open() starts them.
    QCoro::Task<void> updateAllDataInBackground();

signals:
    void changed();

private:
    std::optional<bool> cachedBool(const QString &key) const;
    void applyCachedGates();
    QCoro::Task<void> updateVersion();
    QCoro::Task<void> checkMultipleAccounts();
    QCoro::Task<void> updateMemberInfo(QString memberId);
    QCoro::Task<void> updateLogo(QString memberId);
    QCoro::Task<void> updateMemberAvatar(QString memberId, std::optional<Member> member, bool authoritative);
    // The rebuild rule of the refresh: shown at once before the first frame, else at the next one.
    template <typename T> void assignQuietly(T &field, T value);

    DrawerInputs _inputs;
    DrawerDependencies _deps;
    LifetimeGuard _lifetime;

    int _openTasks = 0;
    QString _organizationName;
    QString _primaryColor = QStringLiteral("#1976D2");
    QString _secondaryColor = QStringLiteral("#F57C00");
    QString _versionText;
    QString _memberName;
    QString _memberNumber;
    std::optional<Member> _member;
    std::optional<QString> _avatarFile;
    std::optional<QString> _avatarUrl;
    bool _firstFrame = false;
    bool _memberInfoCached = false;
    DrawerGates _gates;
    quint64 _permissionGeneration = 0;
    bool _cacheLoaded = false;
    std::optional<QString> _routeOrganizationUuid;
    std::unique_ptr<DrawerWatch> _taskFeed;
    std::optional<GameSeason> _targetSeason;
};

} // namespace quorvel::home
