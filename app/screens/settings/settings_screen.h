#pragma once

#include "screens/help/setup_tutorial_guide.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/lifetime_guard.h"
#include "widgets/kit_icons.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class PreferencesStore;
struct LegalDocumentArguments;
namespace widgets {
class AppHeaderBar;
}

enum class SettingsSectionScope { all, club, general };

// What the hub's tiles offer, each the rulebook's answer for the action behind the tile.
struct SettingsPermissionFlags {
    bool canEditTeamSettings = false;
    bool canManageBeta = false;
    bool canEditUnits = false;
    bool canEditCompetition = false;
    bool canManageMembers = false;
    bool canManageRoles = false;
    bool canViewLegalCategory = false;
    bool operator==(const SettingsPermissionFlags &) const = default;
};

enum class SettingsTileId {
    language,
    display,
    notifications,
    dashboardShortcuts,
    appHelp,
    tutorials,
    offlineMode,
    myClubData,
    members,
    roles,
    competitions,
    radioPartners,
    radioPartnerLayouts,
    beta,
    privacyPolicy,
    dpa,
    licenseAgreement,
    terms,
    tom,
    brandNotices,
};

struct SettingsTileSpec {
    SettingsTileId id;
    const char *category; // "general", "team", "stadium", "admin", "legal"
    const char *titleKey;
    const char *subtitleKey;
    widgets::KitIcon icon;
    QString consentColumn; // legal documents only
    QString assetPath;     // legal documents only
};

// Every tile in display order.
const QList<SettingsTileSpec> &settingsTiles();
const QStringList &settingsCategoryIds();

struct SettingsVisibility {
    SettingsSectionScope scope = SettingsSectionScope::all;
    SettingsPermissionFlags flags;
    bool restrictedMode = false;
    bool privateAccount = false;
    bool complianceGateEntry = false;
};

// Whether a tile's own condition holds (the search aside).
bool settingsTileAllowed(SettingsTileId tile, const SettingsVisibility &visibility);
// Whether a category's mode rule lets it appear at all.
bool settingsCategoryModeAllows(const QString &category, const SettingsVisibility &visibility);
// The tiles a category shows for the search text (every tile matches an empty search); empty when
// the category does not appear.
QList<SettingsTileId> visibleSettingsTiles(const QString &category, const SettingsVisibility &visibility,
                                           const QString &search = {});

// Whether a text matches the search: every word of the search within the texts, case and soft
// hyphens aside.
bool settingsSearchMatches(const QString &search, const QStringList &texts);

// What the hub reaches of the application.
class SettingsHubEnvironment {
public:
    virtual ~SettingsHubEnvironment() = default;
    virtual PreferencesStore &preferences() = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
    virtual QCoro::Task<void> initializeForMember(QString memberId, QString organizationId) = 0;
    [[nodiscard]] virtual ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) = 0;
    // Online, or asking for a new sign-in while connected; not restricted.
    virtual bool connectionUnrestricted() const = 0;
    // The app is in front (the periodic refresh runs only then).
    virtual bool appResumed() const = 0;
    virtual QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) = 0;
    virtual QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) = 0;
    virtual QString languageCode() const = 0;
    virtual QCoro::Task<void> setLanguage(QString languageCode) = 0;
    // The local time written into the caches ("cachedAt").
    virtual QDateTime localNow() const = 0;
};

struct SettingsScreenArguments {
    QString organizationId;
    std::optional<QString> memberId;
    bool complianceGateEntry = false;
    bool setupTutorial = false;
    SettingsSectionScope scope = SettingsSectionScope::all;
};

// Where the hub's tiles lead.
class SettingsHubNavigation {
public:
    virtual ~SettingsHubNavigation() = default;
    virtual void openTile(QWidget *from, SettingsTileId tile, const SettingsScreenArguments &arguments) = 0;
    // Completes when the document screen was closed.
    virtual QCoro::Task<void> openLegalDocument(QWidget *from, LegalDocumentArguments arguments) = 0;
    // The navigation drawer over host; selected tells the drawer's own entry.
    virtual void openDrawer(QWidget *host, const SettingsScreenArguments &arguments) = 0;
    // Whether openDrawer has a drawer to open (the menu button shows only then).
    virtual bool hasDrawer() const { return true; }
    // The set-up tutorial's screen behind tile, in its tutorial mode; completes with what it
    // answered when it closed.
    virtual QCoro::Task<SetupTutorialResult> openSetupTutorialStep(QWidget *from, SettingsTileId tile,
                                                                   SettingsScreenArguments arguments) {
        openTile(from, tile, arguments);
        co_return SetupTutorialResult::none;
    }
    // The tutorials list in place of every page.
    virtual void leaveSetupTutorial(QWidget *from, const SettingsScreenArguments &arguments) {
        (void)from;
        (void)arguments;
    }
    // The dashboard in place of the hub, when the hub is the only page (its back is never a dead end).
    virtual void replaceWithHome(QWidget *from, const SettingsScreenArguments &arguments) {
        (void)from;
        (void)arguments;
    }
};

// The texts a tile is searched by: its title and subtitle, its category's label, and for the app
// help and tutorials tiles the texts of the pages behind them; the active language only.
QStringList settingsTileSearchTexts(SettingsTileId tile, bool privateAccount);
// The help tile's third line for a search: the first page text that holds it, between dots.
std::optional<QString> settingsSearchSnippet(const QString &search, const QStringList &texts);
// Breaks a text at its soft hyphens so that each line fits fits(line) (the part and, unless it is
// the last, a hyphen); a part too long by itself stays whole.
QString settingsHyphenate(const QString &text, const std::function<bool(const QString &)> &fits);
// The words of text as (word, highlighted) runs with the white space between them kept: a word
// holding the search (3 characters or more) is highlighted as a whole.
QList<std::pair<QString, bool>> settingsHighlightRuns(const QString &text, const QString &search);

// The hub's state: rights, the private-account flag, the legal consents with their caches, and the
// open category.
class SettingsScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 45000;

    SettingsScreenState(SettingsHubEnvironment &env, SettingsScreenArguments arguments, QObject *parent = nullptr);
    ~SettingsScreenState() override;

    // Loads the private-account flag, the rights and the consents, and starts the refresh timer.
    void start();

    const SettingsScreenArguments &arguments() const { return _arguments; }
    const SettingsPermissionFlags &flags() const { return _flags; }
    bool permissionsLoading() const { return _permissionsLoading; }
    bool isPrivateAccount() const { return _isPrivateAccount; }
    bool legalConsentsLoading() const { return _legalConsentsLoading; }
    bool legalConsentsLoaded() const { return _legalConsentsLoaded; }
    const LegalConsentTimes &legalConsentTimestamps() const { return _legalConsentTimestamps; }
    const std::optional<QString> &expandedCategory() const { return _expandedCategory; }
    QTimer *refreshTimer() const { return _permissionRefreshTimer; }
    SettingsVisibility visibility() const;

    bool isConsentMissing(const QString &consentKey) const;
    bool hasAllRequiredLegalConsents() const;
    bool isRestrictedModeActive() const;
    // Forced open: the legal category in restricted mode, the club category in the tutorial.
    bool isCategoryForced(const QString &category) const;
    bool isCategoryOpen(const QString &category) const;
    void toggleCategory(const QString &category);
    // The set-up tutorial moved on (category opened) or ended (the club category no longer forced).
    void openCategory(const QString &category);
    void endSetupTutorial();

    QString legalConsentCacheKey() const;

    QCoro::Task<std::optional<QString>> effectiveMemberId();
    QCoro::Task<bool> loadPrivateAccountFlag();
    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> refreshPermissionsInBackground();
    QCoro::Task<void> loadLegalConsentTimestamps(bool initialLoad = false);
    void applyPermissionState(const SettingsPermissionFlags &flags);

signals:
    void changed();

private:
    void cacheLegalConsents(const LegalConsentTimes &times);
    void applyCachedLegalConsents(bool initialLoad);
    void endPermissionsLoading();
    void endInitialConsentLoad(bool initialLoad);

    SettingsHubEnvironment &_env;
    SettingsScreenArguments _arguments;
    SettingsPermissionFlags _flags;
    bool _permissionsLoading = true;
    bool _isPrivateAccount = false;
    std::optional<QString> _cachedMemberId;
    bool _isCheckingPermissions = false;
    bool _isRefreshingPermissions = false;
    bool _legalConsentsLoading = true;
    bool _legalConsentsLoaded = false;
    LegalConsentTimes _legalConsentTimestamps = LegalConsentTimes::allNone();
    std::optional<QString> _expandedCategory = QStringLiteral("general");
    bool _setupTutorialActive = false;
    QTimer *_permissionRefreshTimer = nullptr;
    ChangeKeyBroadcaster::Subscription _permissionListener;
    LifetimeGuard _lifetime;
};

// The one entry to every setting: collapsible categories of tiles by scope, rights, private
// account and restricted mode (a consent gate's entry while a legal consent is missing).
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    SettingsScreen(SettingsHubEnvironment &env, SettingsHubNavigation &navigation, SettingsScreenArguments arguments,
                   QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenState &state() { return *_state; }
    QString headerTitle() const;
    QLineEdit *searchField() const { return _search; }
    QToolButton *menuButton() const { return _menu; }
    void openTile(SettingsTileId tile);
    void showLanguagePicker();

    enum class SetupStep { myClubData, competitions, radioPartners };
    bool setupTutorialActive() const { return _setupActive; }
    SetupStep setupTutorialStep() const { return _setupStep; }
    widgets::TutorialSpotlightOverlay *setupSpotlight() const { return _setupGuide ? _setupGuide->current() : nullptr; }
    // The tile the current step lights up.
    SettingsTileId setupTargetTile() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildCategory(const QString &category, const QList<SettingsTileId> &tiles);
    QWidget *buildTile(const SettingsTileSpec &spec);
    QCoro::Task<void> openLegalTile(SettingsTileSpec spec);
    QCoro::Task<void> runSetupStep();
    void syncSetupSpotlight();
    void scheduleSetupScroll();
    QWidget *findSetupTile() const;
    QWidget *highlightedText(const QString &text, const char *look, QWidget *parent);
    QCoro::Task<void> runLanguagePicker();

    SettingsHubEnvironment &_env;
    SettingsHubNavigation &_navigation;
    SettingsScreenState *_state;
    QToolButton *_menu = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_list = nullptr;
    QWidget *_loading = nullptr;
    QScrollArea *_scroll = nullptr;
    widgets::AppHeaderBar *_header = nullptr;
    QWidget *_page = nullptr;
    bool _setupActive = false;
    SetupStep _setupStep = SetupStep::myClubData;
    bool _setupTargetReady = false;
    bool _setupScrollScheduled = false;
    bool _setupRunning = false;
    int _setupOverlayStep = -1;
    SetupTutorialGuide *_setupGuide = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
