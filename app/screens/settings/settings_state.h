#pragma once

#include "screens/help/setup_tutorial_guide.h"
#include "screens/settings/legal_document_state.h"
#include "screens/settings/settings_rules.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/supabase/legal_consent_operations.h"
#include "utils/lifetime_guard.h"

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace quorvel {

class AccountSession;

class PreferencesStore;

// What the hub reaches of the application.
class SettingsHubEnvironment {
public:
    virtual ~SettingsHubEnvironment() = default;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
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

// The questions and pages the hub opens for its state.
class SettingsPrompts {
public:
    virtual ~SettingsPrompts() = default;
    // Completes when the document screen was closed.
    virtual QCoro::Task<void> openLegalDocument(LegalDocumentArguments arguments) = 0;
    // The language picked from the hub's sheet, or none.
    virtual QCoro::Task<std::optional<QString>> chooseLanguage(QString current) = 0;
    // The set-up tutorial's screen behind tile; what it answered when it closed.
    virtual QCoro::Task<SetupTutorialResult> openSetupTutorialStep(SettingsTileId tile) = 0;
};

struct SettingsScreenArguments {
    QString organizationId;
    std::optional<QString> memberId;
    bool complianceGateEntry = false;
    bool setupTutorial = false;
    SettingsSectionScope scope = SettingsSectionScope::all;
};

// The hub's state: rights, the private-account flag, the legal consents with their caches, and the
// open category.
class SettingsState : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 45000;

    enum class SetupStep { myClubData, competitions, radioPartners };

    SettingsState(SettingsHubEnvironment &env, SettingsPrompts &prompts, SettingsScreenArguments arguments,
                  QObject *parent = nullptr);
    ~SettingsState() override;

    // Loads the private-account flag, the rights and the consents, and starts the refresh timer.
    void start();
    // Whether the hub is the page on top; the periodic refresh runs only then.
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _routeIsCurrent = std::move(isCurrent); }
    // One pass of the periodic refresh: the rights again while the hub is in front.
    void refreshTick();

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

    bool setupTutorialActive() const { return _setupTutorialActive; }
    SetupStep setupStep() const { return _setupStep; }
    // The tile the current step lights up.
    SettingsTileId setupTargetTile() const;
    // Opens the current step's screen; its answer moves the tutorial on or ends it.
    QCoro::Task<void> runSetupStep();
    // The document with the member and account kind filled in; the consents are read again after.
    QCoro::Task<void> openLegalDocument(LegalDocumentArguments arguments);
    // The language sheet; a different language is switched to.
    QCoro::Task<void> chooseLanguage();

    QCoro::Task<std::optional<QString>> effectiveMemberId();
    QCoro::Task<bool> loadPrivateAccountFlag();
    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> refreshPermissionsInBackground();
    QCoro::Task<void> loadLegalConsentTimestamps(bool initialLoad = false);
    void applyPermissionState(const SettingsPermissionFlags &flags);

signals:
    void changed();
    // The set-up tutorial moved on to its next step.
    void setupStepChanged();

private:
    void cacheLegalConsents(const LegalConsentTimes &times);
    void applyCachedLegalConsents(bool initialLoad);
    void endPermissionsLoading();
    void endInitialConsentLoad(bool initialLoad);

    SettingsHubEnvironment &_env;
    SettingsPrompts &_prompts;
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
    SetupStep _setupStep = SetupStep::myClubData;
    bool _setupRunning = false;
    QTimer *_permissionRefreshTimer = nullptr;
    std::function<bool()> _routeIsCurrent;
    ChangeKeyBroadcaster::Subscription _permissionListener;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
