/*
 * Loads and holds what the settings hub shows: the member's rights, the private-account flag, the
 * legal consents and the open category. start() launches the three loads side by side, and a
 * listener and a timer repeat the rights check later; results land in members and changed() tells
 * the view to read them again. The private-account flag steers both other loads, so each of them
 * reloads it first instead of relying on the order in which the tasks finish. Awaited work runs
 * under a token of _lifetime, and a CancelledException passes through without a member being
 * written. The set-up tutorial is a separate three-step sequence that forces one category open
 * while it lasts.
 */
#include "screens/settings/settings_state.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/accounts/saved_account.h"
#include "services/home/legal_consent_gate.h"
#include "services/supabase/legal_document_operations.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"

#include <QTimer>

namespace quorvel {

namespace {

void settingsTutorialLog(const QString &line) {
    appLog(QStringLiteral("[%1][Tutorial][Settings] %2")
               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), line));
}

// A preference that cannot be read counts as absent, so the callers have only one fallback path to
// handle.
std::optional<QString> settingsStatePreference(PreferencesStore &preferences, const QString &key) {
    try {
        return preferences.getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

QString settingsStateLocalIso(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

const QString kSettingsStatePrivateOrganization = kPrivateOrganizationUuid;

} // namespace

SettingsState::SettingsState(SettingsHubEnvironment &env, SettingsPrompts &prompts, SettingsScreenArguments arguments,
                             QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _arguments(std::move(arguments)) {
    // The later choice wins: a gate entry opens "legal" even when the scope is club or the
    // tutorial is on. With none of the three set, the member's initial value "general" stays.
    _setupTutorialActive = _arguments.setupTutorial;
    if (_arguments.scope == SettingsSectionScope::club || _setupTutorialActive) {
        _expandedCategory = QStringLiteral("team");
    }
    if (_arguments.complianceGateEntry) {
        _expandedCategory = QStringLiteral("legal");
    }
}

SettingsState::~SettingsState() {
    // Invalidated before the members go, because suspended coroutines still hold tokens and would
    // otherwise resume into a destroyed object.
    _lifetime.invalidate();
}

// Meant to be called once per object: each call creates another timer, and the earlier one would
// keep ticking as a child of this object.
void SettingsState::start() {
    fireAndForget(loadPrivateAccountFlag(), QStringLiteral("SettingsScreen"), QStringLiteral("private account"));
    fireAndForget(checkPermissions(), QStringLiteral("SettingsScreen"), QStringLiteral("permissions"));
    fireAndForget(loadLegalConsentTimestamps(true), QStringLiteral("SettingsScreen"), QStringLiteral("consents"));
    // The listener goes straight to checkPermissions(), without the connection and foreground
    // tests of the periodic refresh, so a change of rights also shows while offline or covered.
    _permissionListener = _env.onPermissionsChanged([this] {
        fireAndForget(checkPermissions(), QStringLiteral("SettingsScreen"), QStringLiteral("permission update"));
    });
    _permissionRefreshTimer = new QTimer(this);
    _permissionRefreshTimer->setInterval(kRefreshIntervalMs);
    connect(_permissionRefreshTimer, &QTimer::timeout, this, &SettingsState::refreshTick);
    _permissionRefreshTimer->start();
}

// Without a callback from setRouteIsCurrent() the hub counts as the page on top, and only the
// application's own state can hold the refresh back.
void SettingsState::refreshTick() {
    // Covered by another page or behind another application, the hub's rights rest; the permission
    // listener still follows every change of the stored rights.
    if (!_env.appResumed() || (_routeIsCurrent && !_routeIsCurrent())) {
        return;
    }
    fireAndForget(refreshPermissionsInBackground(), QStringLiteral("SettingsScreen"), QStringLiteral("refresh"));
}

// A snapshot worked out on each call: restricted mode is derived from the consents, not stored, so
// a kept copy is outdated after the next changed().
SettingsVisibility SettingsState::visibility() const {
    SettingsVisibility v;
    v.scope = _arguments.scope;
    v.flags = _flags;
    v.restrictedMode = isRestrictedModeActive();
    v.privateAccount = _isPrivateAccount;
    v.complianceGateEntry = _arguments.complianceGateEntry;
    return v;
}

// Nothing is reported missing before the consents are loaded. Afterwards a consent without a time
// is missing unless its key is listed in nothingToAccept.
bool SettingsState::isConsentMissing(const QString &consentKey) const {
    return _legalConsentsLoaded && !_legalConsentTimestamps.value(consentKey).has_value() &&
           !_legalConsentTimestamps.nothingToAccept.contains(consentKey);
}

// The :: qualification is needed because this method's name hides the free function that holds the
// rule.
bool SettingsState::hasAllRequiredLegalConsents() const {
    // The dashboard's gate decides by the same rule, so the hub ends restricted mode exactly when
    // the gate lets the member in.
    return _legalConsentsLoaded && ::quorvel::hasAllRequiredLegalConsents(_legalConsentTimestamps);
}

// Unlike isConsentMissing(), this errs on the strict side: on a gate entry, consents not yet
// loaded count as not given, so restricted mode is on from the start and ends only with a
// successful read or a usable cache.
bool SettingsState::isRestrictedModeActive() const {
    return _arguments.complianceGateEntry && !hasAllRequiredLegalConsents();
}

bool SettingsState::isCategoryForced(const QString &category) const {
    return (isRestrictedModeActive() && category == QLatin1String("legal")) ||
           (_setupTutorialActive && category == QLatin1String("team"));
}

// Two categories can be open together, since a forced one does not occupy _expandedCategory. In
// the tutorial's third step "team" is forced while "stadium" is the expanded one.
bool SettingsState::isCategoryOpen(const QString &category) const {
    return isCategoryForced(category) || _expandedCategory == category;
}

// Sets instead of toggling, so opening a category that is already open does not close it.
void SettingsState::openCategory(const QString &category) {
    _expandedCategory = category;
    emit changed();
}

// Leaves _expandedCategory alone: the category the tutorial opened last stays open, but the user
// can close it again.
void SettingsState::endSetupTutorial() {
    _setupTutorialActive = false;
    emit changed();
}

// One expanded category at a time: with "general" open, toggling "team" closes "general", and
// toggling "team" again leaves none expanded. A forced category ignores the toggle and keeps the
// remembered one as it was.
void SettingsState::toggleCategory(const QString &category) {
    if (isCategoryForced(category)) {
        return;
    }
    if (_expandedCategory == category) {
        _expandedCategory.reset();
    } else {
        _expandedCategory = category;
    }
    emit changed();
}

// The key depends on _isPrivateAccount, so that flag has to be loaded before a cache is read or
// written. For a private account without a memberId argument and with "m7" remembered, the key is
// "settings_legal_consents_member_m7"; with no member known at all, the organization's id takes
// its place.
QString SettingsState::legalConsentCacheKey() const {
    if (!_isPrivateAccount) {
        return QStringLiteral("settings_legal_consents_") + _arguments.organizationId;
    }
    const QString owner =
        _arguments.memberId ? *_arguments.memberId : _cachedMemberId.value_or(_arguments.organizationId);
    return QStringLiteral("settings_legal_consents_member_") + owner;
}

// The id is looked for in the arguments, then in the remembered one, then in the stored account.
// Only a non-empty stored id is remembered, so an empty one is looked up again next time; it is
// still returned, which is why callers may get an empty string as well as none.
QCoro::Task<std::optional<QString>> SettingsState::effectiveMemberId() {
    if (_arguments.memberId && !_arguments.memberId->isEmpty()) {
        // A copy: GCC 12 moves from a member named in co_return.
        const std::optional<QString> given = _arguments.memberId;
        co_return given;
    }
    if (_cachedMemberId && !_cachedMemberId->isEmpty()) {
        const std::optional<QString> remembered = _cachedMemberId;
        co_return remembered;
    }
    const std::optional<QString> stored = _env.account().member().storedMemberId();
    if (stored && !stored->isEmpty()) {
        _cachedMemberId = stored;
    }
    co_return stored;
}

// The stored account type describes the signed-in organization, so it counts only when the hub was
// opened for that one. For any other organization the id in the arguments decides alone, even if
// the stored type says "private". The answer is returned each time, but changed() is emitted only
// when it differs.
QCoro::Task<bool> SettingsState::loadPrivateAccountFlag() {
    PreferencesStore &preferences = _env.preferences();
    const SignedInMember signedIn = _env.account().member();
    const std::optional<QString> organizationId = signedIn.storedOrganizationId();
    const std::optional<QString> organizationUuid = signedIn.storedOrganizationUuid();
    const std::optional<QString> accountType = settingsStatePreference(preferences, QStringLiteral("account_type"));
    bool isPrivate = false;
    if (routeMatchesActiveOrganization(organizationId, organizationUuid, _arguments.organizationId)) {
        isPrivate = accountType == QStringLiteral("private") || organizationUuid == kSettingsStatePrivateOrganization ||
                    organizationId == kSettingsStatePrivateOrganization;
    } else {
        isPrivate = _arguments.organizationId == kSettingsStatePrivateOrganization;
    }
    if (isPrivate != _isPrivateAccount) {
        _isPrivateAccount = isPrivate;
        emit changed();
    }
    co_return isPrivate;
}

// Equal flags are passed over only once loading has ended. The first result must get through even
// if it equals the initial flags, or the hub would stay in its loading state.
void SettingsState::applyPermissionState(const SettingsPermissionFlags &flags) {
    if (flags == _flags && !_permissionsLoading) {
        return;
    }
    _flags = flags;
    _permissionsLoading = false;
    emit changed();
}

void SettingsState::endPermissionsLoading() {
    if (_permissionsLoading) {
        _permissionsLoading = false;
        emit changed();
    }
}

// One pass at a time: a call made while another is suspended returns at once and does not wait for
// that pass's result.
QCoro::Task<void> SettingsState::checkPermissions() {
    if (_isCheckingPermissions) {
        co_return;
    }
    _isCheckingPermissions = true;
    const LifetimeGuard::Token alive = _lifetime.token();
    // Holds a failure until _isCheckingPermissions is cleared; rethrowing from the handler would
    // leave the flag set and turn every later check away.
    std::exception_ptr outside;
    try {
        auto finding = guarded(alive, effectiveMemberId());
        const std::optional<QString> memberId = co_await finding;
        auto flagging = guarded(alive, loadPrivateAccountFlag());
        const bool isPrivate = co_await flagging;
        // For a private account the rulebook is not asked: only the legal category is switched on,
        // and the other flags keep their defaults.
        if (isPrivate) {
            SettingsPermissionFlags flags;
            flags.canViewLegalCategory = true;
            applyPermissionState(flags);
        } else if (memberId && !memberId->isEmpty()) {
            try {
                // One action per tile, as the rulebook answers it from the member's own set
                // (which the permission service keeps for offline use).
                const auto may = [this, &alive, &memberId](const char *action) {
                    // The references to alive and memberId stay valid across the awaits below
                    // because both live in this coroutine's frame.
                    return guarded(alive, _env.mayDo(*memberId, QLatin1String(action)));
                };
                // Collected in a local and applied after the last answer, so the hub never shows a
                // half-updated set and a failure midway changes no flag.
                SettingsPermissionFlags flags;
                auto organization = may("updateOrganization");
                flags.canEditTeamSettings = co_await organization;
                auto units = may("createUnit");
                flags.canEditUnits = co_await units;
                auto competitions = may("createCompetition");
                flags.canEditCompetition = co_await competitions;
                auto members = may("updateMember");
                flags.canManageMembers = co_await members;
                // Managing roles is of no use without the member management it rests on.
                auto roles = may("createRole");
                // co_await binds tighter than &&, so the answer is awaited in full and then
                // combined: createRole allowed but updateMember refused gives false. The members'
                // answer must therefore be in flags before this line.
                flags.canManageRoles = co_await roles && flags.canManageMembers;
                auto legal = may("procedure:accept_organization_legal_consent");
                flags.canViewLegalCategory = co_await legal;
                auto beta = may("procedure:redeem_beta_code");
                flags.canManageBeta = co_await beta;
                applyPermissionState(flags);
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                // What the hub showed stays; the permission service answers offline itself.
                endPermissionsLoading();
            }
        } else {
            // Without a member there is nobody to ask about, so the flags stay and only the
            // loading state ends.
            endPermissionsLoading();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        outside = std::current_exception();
    }
    _isCheckingPermissions = false;
    if (outside) {
        std::rethrow_exception(outside);
    }
}

// Has its own running flag, apart from the one in checkPermissions(), because it awaits that
// method and would lock itself out by sharing it.
QCoro::Task<void> SettingsState::refreshPermissionsInBackground() {
    if (_isRefreshingPermissions || !_env.connectionUnrestricted()) {
        co_return;
    }
    _isRefreshingPermissions = true;
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto finding = guarded(alive, effectiveMemberId());
        const std::optional<QString> memberId = co_await finding;
        if (memberId && !memberId->isEmpty()) {
            // Must complete before the check, so that the rights are asked for after the
            // initialization; if it throws, the check is skipped for this pass.
            auto initializing = guarded(alive, _env.initializeForMember(*memberId, _arguments.organizationId));
            co_await initializing;
            auto checking = guarded(alive, checkPermissions());
            co_await checking;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The next pass tries again; the flags shown stay as they are.
    }
    _isRefreshingPermissions = false;
}

// Only an initial load owns the loading state. A reload after a closed document passes false and
// ends without touching it.
void SettingsState::endInitialConsentLoad(bool initialLoad) {
    if (initialLoad && _legalConsentsLoading) {
        _legalConsentsLoading = false;
        emit changed();
    }
}

// _legalConsentsLoading starts out true, so the first call from start() emits nothing here; a
// later initial load raises the flag again and announces it.
QCoro::Task<void> SettingsState::loadLegalConsentTimestamps(bool initialLoad) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (initialLoad && !_legalConsentsLoading) {
        _legalConsentsLoading = true;
        emit changed();
    }
    try {
        auto flagging = guarded(alive, loadPrivateAccountFlag());
        const bool isPrivate = co_await flagging;
        auto finding = guarded(alive, effectiveMemberId());
        const std::optional<QString> memberId = co_await finding;
        const QString language = legalDocumentLanguageFor(_env.languageCode());
        LegalConsentTimes times;
        // Member consents need both a private account and a member id; in the other cases the
        // organization's are read.
        if (!isPrivate || !memberId) {
            auto reading = guarded(alive, _env.organizationConsentTimes(_arguments.organizationId, language));
            times = co_await reading;
        } else {
            auto reading = guarded(alive, _env.memberConsentTimes(*memberId, language));
            times = co_await reading;
        }
        // Values and flags are all set before changed(), so a listener reads a consistent state.
        // The cache comes last, under a key that uses the account flag reloaded above.
        _legalConsentTimestamps = times;
        _legalConsentsLoaded = true;
        if (initialLoad) {
            _legalConsentsLoading = false;
        }
        emit changed();
        cacheLegalConsents(times);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A failed read falls back to the cache and is not passed on to the caller.
        applyCachedLegalConsents(initialLoad);
        endInitialConsentLoad(initialLoad);
    }
}

void SettingsState::cacheLegalConsents(const LegalConsentTimes &times) {
    try {
        Json value = Json::object();
        // A consent not given is written as null instead of being left out. nothingToAccept is
        // stored as well, because isConsentMissing() needs both to give the same answer offline.
        for (const QString &column : LegalConsentOperations::consentColumns()) {
            const std::optional<Timestamp> time = times.value(column);
            value[column.toStdString()] = time ? Json(time->toIso8601().toStdString()) : Json(nullptr);
        }
        value["nothingToAccept"] = times.nothingToAccept;
        value["cachedAt"] = settingsStateLocalIso(_env.localNow()).toStdString();
        _env.preferences().setString(legalConsentCacheKey(), json::dumpString(value));
    } catch (...) {
        // A cache that cannot be written only costs the offline fallback.
    }
}

// With no usable cache the consents and _legalConsentsLoaded stay as they were, so a gate entry
// whose first load fails remains restricted. The cache's age is not looked at: cachedAt plays no
// part here.
void SettingsState::applyCachedLegalConsents(bool initialLoad) {
    const std::optional<QString> text = settingsStatePreference(_env.preferences(), legalConsentCacheKey());
    if (!text || text->isEmpty()) {
        endInitialConsentLoad(initialLoad);
        return;
    }
    Json value;
    try {
        value = json::parse(text->toUtf8());
    } catch (...) {
        endInitialConsentLoad(initialLoad);
        return;
    }
    if (!value.is_object()) {
        endInitialConsentLoad(initialLoad);
        return;
    }
    // Starting from none, a column absent from the cached object is parsed from a null value and
    // counts as not given.
    LegalConsentTimes times = LegalConsentTimes::allNone();
    for (const QString &column : LegalConsentOperations::consentColumns()) {
        times.set(column, LegalConsentOperations::parseNullableDateTime(value.value(column.toStdString(), Json())));
    }
    const Json nothing = value.value("nothingToAccept", Json::array());
    // A value that is not an array is treated as an empty list, and entries that are not strings
    // are skipped.
    for (const Json &column : nothing.is_array() ? nothing : Json::array()) {
        if (column.is_string()) {
            times.nothingToAccept << QString::fromStdString(column.get<std::string>());
        }
    }
    _legalConsentTimestamps = times;
    // Cached consents count as loaded, so they can end restricted mode without a connection.
    _legalConsentsLoaded = true;
    if (initialLoad) {
        _legalConsentsLoading = false;
    }
    emit changed();
}

SettingsTileId SettingsState::setupTargetTile() const {
    switch (_setupStep) {
    case SetupStep::myClubData:
        return SettingsTileId::myClubData;
    case SetupStep::competitions:
        return SettingsTileId::competitions;
    case SetupStep::radioPartners:
        return SettingsTileId::radioPartners;
    }
    return SettingsTileId::myClubData;
}

// Keeps the step it started with, so the answer is judged against the screen that was opened. A
// second call during the wait does nothing. A failure to open counts as no answer: the step stays
// and can be started again.
QCoro::Task<void> SettingsState::runSetupStep() {
    if (_setupRunning || !_setupTutorialActive) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const SetupStep step = _setupStep;
    // Indexed by the value of SetupStep, so the order must follow the enum: competitions is 1 and
    // gives "open Competitions".
    static const char *const actions[] = {"open My Club Data", "open Competitions", "open Radio Partners"};
    settingsTutorialLog(QStringLiteral("step action: ") + QString::fromLatin1(actions[static_cast<int>(step)]));
    _setupRunning = true;
    SetupTutorialResult result = SetupTutorialResult::none;
    try {
        auto opening = guarded(alive, _prompts.openSetupTutorialStep(setupTargetTile()));
        result = co_await opening;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        result = SetupTutorialResult::none;
    }
    // Cleared before the signals below, so a listener may start the next step right away.
    _setupRunning = false;
    // From myClubData the tutorial goes to competitions with "team" expanded, and from there to
    // radioPartners with "stadium" expanded. A nextStep answer on radioPartners has nowhere to go
    // and ends the tutorial like finished does.
    if (result == SetupTutorialResult::nextStep && step != SetupStep::radioPartners) {
        _setupStep = step == SetupStep::myClubData ? SetupStep::competitions : SetupStep::radioPartners;
        emit setupStepChanged();
        settingsTutorialLog(step == SetupStep::myClubData
                                ? QStringLiteral("step 1 completed, progressing to step 2 (Competitions)")
                                : QStringLiteral("step 2 completed, progressing to step 3 (Radio Partners)"));
        openCategory(step == SetupStep::myClubData ? QStringLiteral("team") : QStringLiteral("stadium"));
    } else if (result == SetupTutorialResult::finished ||
               (result == SetupTutorialResult::nextStep && step == SetupStep::radioPartners)) {
        settingsTutorialLog(QStringLiteral("setup tutorial finished after step %1").arg(static_cast<int>(step) + 1));
        endSetupTutorial();
    }
}

// Organization, member and account kind are always overwritten here, so a caller only needs to
// fill in what describes the document. An empty member id is passed on as none.
QCoro::Task<void> SettingsState::openLegalDocument(LegalDocumentArguments arguments) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto finding = guarded(alive, effectiveMemberId());
    const std::optional<QString> memberId = co_await finding;
    arguments.organizationId = _arguments.organizationId;
    arguments.memberId = memberId && !memberId->isEmpty() ? memberId : std::nullopt;
    arguments.isPrivateAccount = _isPrivateAccount;
    auto showing = guarded(alive, _prompts.openLegalDocument(arguments));
    co_await showing;
    // A consent given there removes the red border and can end restricted mode.
    auto reloading = guarded(alive, loadLegalConsentTimestamps(false));
    co_await reloading;
}

// A dismissed sheet and a repeated choice of the current language both end here without a switch.
QCoro::Task<void> SettingsState::chooseLanguage() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString current = _env.languageCode();
    auto picking = guarded(alive, _prompts.chooseLanguage(current));
    const std::optional<QString> picked = co_await picking;
    if (!picked || *picked == current) {
        co_return;
    }
    auto switching = guarded(alive, _env.setLanguage(*picked));
    co_await switching;
}

} // namespace quorvel
