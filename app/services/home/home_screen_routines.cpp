// The home screen's game actions, permission and background work, its legal consent gate, its
// shortcuts and its setup tutorial.
#include "services/home/home_screen_state.h"

#include "services/accounts/account_session.h"
#include "services/home/legal_consent_gate.h"
#include "services/permissions/game_subject.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace quorvel {

namespace {

const QString kRoutinesTag = QStringLiteral("HomeScreen");
// Applies per game. The dashboard asks for its games one after the other, so 10 games that run
// into the limit take about 30 seconds in total.
constexpr std::chrono::milliseconds kGuestPermissionLimit{3000};
constexpr std::chrono::milliseconds kPermissionLimit{3000};
constexpr std::chrono::milliseconds kConsentReadLimit{4000};
// Used for the rights test and again for the member-number test, so deciding who is an
// administrator can take about 10 seconds.
constexpr std::chrono::milliseconds kAdminTestLimit{5000};
// Holds for the unit count and the competition count separately, about 14 seconds together at
// worst.
constexpr std::chrono::milliseconds kSetupListLimit{7000};
// The pause before the suggestion is tried again while the consent dialog is open, not a limit on
// a read.
constexpr std::chrono::milliseconds kSuggestionRetry{2000};

// Waits until page (opened by the screen) is gone; at once for none.
QCoro::Task<void> untilGone(QPointer<QObject> page) {
    // Callers pass on what a _ui call returned; a null page means there is nothing to wait for.
    if (!page) {
        co_return;
    }
    auto gone = std::make_shared<Completion<void>>();
    // The connection lives as long as the page; its end is what is awaited.
    std::function<void()> onGone = [gone] { gone->setValue(); };
    QObject::connect(page.data(), &QObject::destroyed, onGone);
    co_await Completion<void>::wait(gone);
}

// What a guest's keys for one game let it do, as the rulebook says.
bool guestMay(const QMap<QString, bool> &permissions, const QString &action) {
    // The first argument is empty, so the decision rests on the guest keys alone and club rights
    // play no part.
    return rights::allows(action, rights::gameSubject({}, permissions));
}

// The club's first member ("<club>-1") administers it.
bool isFirstMemberNumber(const QString &number) {
    // Expects two parts round one hyphen, the second reading as the number 1. "77-1" and "77-01"
    // pass, "77-10" fails on the value, "77-1-1" has three parts, and "77-x" leaves ok false.
    const QStringList parts = number.trimmed().split(QLatin1Char('-'));
    if (parts.size() != 2) {
        return false;
    }
    bool ok = false;
    const int value = parts[1].trimmed().toInt(&ok);
    return ok && value == 1;
}

} // namespace

// ---- game actions ----

bool HomeScreenState::canOpenDashboardGameday(const Game &game) const {
    // Answers without a network call. A club account goes by the member's own access, a private
    // account by the guest keys that loadDashboardGuestPermissions() stored for this game. A game
    // that has no entry yet is refused.
    if (!_isPrivateAccount) {
        return _access.canOpenGameday;
    }
    const auto guest = _guestPermissionsByGame.constFind(game.id);
    return guest != _guestPermissionsByGame.constEnd() && guestMay(*guest, QStringLiteral("read:gameday"));
}

bool HomeScreenState::canOpenDashboardGameSettings(const Game &game) const {
    if (!_isPrivateAccount) {
        return _access.canManageGames;
    }
    const auto guest = _guestPermissionsByGame.constFind(game.id);
    return guest != _guestPermissionsByGame.constEnd() && guestMay(*guest, QStringLiteral("write:game_settings"));
}

// Asks the data source instead of _guestPermissionsByGame, so a guest can get in even if the
// dashboard has no keys for the game yet. A missing member id, no guest answer, a timeout and an
// error lead to false.
QCoro::Task<bool> HomeScreenState::guestMayOpen(QString gameId, bool settingsOnly) {
    const QString member = effectiveMemberId();
    if (member.isEmpty()) {
        co_return false;
    }
    std::optional<QMap<QString, bool>> answer;
    try {
        auto reading = withTimeLimit(_data.guestPermissions(member, gameId), kGuestPermissionLimit, _clock,
                                     kRoutinesTag, QStringLiteral("guest permissions timeout"));
        answer = co_await reading;
    } catch (...) {
        // A slow or failed answer is a refusal.
        appLog(QStringLiteral("[HomeScreen] Guest permission check failed: ") + errorText(std::current_exception()));
        co_return false;
    }
    if (!answer) {
        co_return false;
    }
    co_return guestMay(*answer, settingsOnly ? QStringLiteral("write:game_settings") : QStringLiteral("read:gameday"));
}

QCoro::Task<void> HomeScreenState::openGameday(Game game) {
    co_await openWithRight(std::move(game), false);
}

QCoro::Task<void> HomeScreenState::openGameManagement(Game game) {
    co_await openWithRight(std::move(game), true);
}

// Common path of both open actions. The member's own access is enough; if it is lacking, the guest
// rights for this one game are asked before refusing. The task ends when the opened page is gone,
// not when it appears.
QCoro::Task<void> HomeScreenState::openWithRight(Game game, bool management) {
    if (!isMounted() || !_ui) {
        co_return;
    }
    // Taken before the first await, because the screen can be destroyed while this waits.
    // Afterwards alive must be tested first, since isMounted() and the members belong to the
    // screen.
    auto alive = _lifetime.token();
    if (!(management ? _access.canManageGames : _access.canOpenGameday)) {
        auto checking = guestMayOpen(game.id, management);
        const bool allowed = co_await checking;
        if (!alive || !isMounted()) {
            co_return;
        }
        if (!allowed) {
            auto refusing =
                _ui->showRefusal(management ? HomeScreenUi::Refusal::management : HomeScreenUi::Refusal::gameday);
            co_await refusing;
            co_return;
        }
    }
    auto opening = untilGone(management ? _ui->openGameManagement(game) : _ui->openGameDay(game));
    co_await opening;
}

// If the screen's rights do not allow finishing and a member is known, they are reloaded once
// before refusing, so a right granted lately is honoured. A reload that fails shows the failure
// notice and not a refusal, since the right is then unknown.
QCoro::Task<void> HomeScreenState::concludeGame(Game game) {
    if (!isMounted() || !_ui) {
        co_return;
    }
    auto alive = _lifetime.token();
    if (!_access.canFinishGameday && !_memberId.isEmpty()) {
        try {
            auto loading = _data.reloadPermissions(_memberId);
            const QStringList keys = co_await loading;
            if (!alive) {
                co_return;
            }
            applyPermissionAccess(resolveHomePermissionAccess(keys));
        } catch (...) {
            appLog(QStringLiteral("[HomeScreen] Could not refresh game control: ") +
                   errorText(std::current_exception()));
            if (alive && isMounted()) {
                _ui->showFinishFailed();
            }
            co_return;
        }
    }
    if (!alive || !isMounted()) {
        co_return;
    }
    if (!_access.canFinishGameday) {
        auto refusing = _ui->showRefusal(HomeScreenUi::Refusal::gameControl);
        co_await refusing;
        co_return;
    }
    // The page reports through a callback while this coroutine waits for the page to go, so both
    // hold the flag. It stays false when the page closes without reporting.
    auto done = std::make_shared<bool>(false);
    auto finishing = untilGone(_ui->openGameFinish(game, [done](bool finished) { *done = finished; }));
    co_await finishing;
    if (*done && alive && isMounted()) {
        // Started without waiting, so the finished notice does not depend on how long the refresh
        // takes.
        fireAndForget(refreshGames(), kRoutinesTag, QStringLiteral("games refresh"));
        _ui->showFinished();
    }
}

void HomeScreenState::restoreLockedGameIfNeeded() {
    fireAndForget(restoreLockedGame(), kRoutinesTag, QStringLiteral("locked game restore"));
}

QCoro::Task<void> HomeScreenState::restoreLockedGame() {
    // _isRestoringLockedGame blocks a second restore, which would open the same game day twice.
    if (!isMounted() || _isRestoringLockedGame || !_ui) {
        co_return;
    }
    _isRestoringLockedGame = true;
    auto alive = _lifetime.token();
    try {
        const QString gameId = prefString(QStringLiteral("locked_game_id")).value_or(QString()).trimmed();
        if (!gameId.isEmpty()) {
            auto reading = _data.gameLocalFirst(gameId);
            const std::optional<Game> game = co_await reading;
            if (alive && isMounted() && game && _ui) {
                // The flag stays set while that game day is open.
                auto opening = untilGone(_ui->openGameDay(*game));
                co_await opening;
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Failed to restore locked game: ") + errorText(std::current_exception()));
    }
    // Reached after an error as well, so a failed restore does not block later ones. The flag
    // belongs to the screen and may be touched just while that lives.
    if (alive) {
        _isRestoringLockedGame = false;
    }
}

// ---- permissions and background sync ----

void HomeScreenState::applyPermissionAccess(const HomePermissionAccess &access) {
    // Unchanged access causes no state change, so repeated checks do not update the screen
    // needlessly.
    if (isMounted() && !(access == _access)) {
        setHomeState([&] { _access = access; });
    }
}

void HomeScreenState::checkPermissions() {
    fireAndForget(checkPermissionsNow(), kRoutinesTag, QStringLiteral("permission check"));
}

// Works in two steps: stored keys are applied first, so the screen has rights before the network
// answers, then the fetched keys replace them. If the fetch fails or exceeds 3 seconds, the access
// from the first step stays.
QCoro::Task<void> HomeScreenState::checkPermissionsNow() {
    if (_isCheckingPermissions || _memberId.isEmpty() || !isMounted()) {
        co_return;
    }
    _isCheckingPermissions = true;
    auto alive = _lifetime.token();
    // A copy, because _memberId can change during the awaits below.
    const QString member = _memberId;
    try {
        auto cached = _data.cachedPermissions(member, _organizationUuid);
        const QStringList stored = co_await cached;
        // An empty stored list is treated as nothing stored and changes nothing; an empty fetched
        // list is an answer and is applied.
        if (alive && !stored.isEmpty()) {
            applyPermissionAccess(resolveHomePermissionAccess(stored));
        }
        if (alive) {
            auto fetching = withTimeLimit(_data.fetchPermissions(member), kPermissionLimit, _clock, kRoutinesTag);
            const QStringList fresh = co_await fetching;
            // An answer for a member no longer shown changes nothing.
            if (alive && _memberId == member) {
                applyPermissionAccess(resolveHomePermissionAccess(fresh));
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[HomeScreen] Permission check failed (offline?): ") +
               errorText(std::current_exception()));
    }
    if (alive) {
        _isCheckingPermissions = false;
    }
}

QCoro::Task<void> HomeScreenState::loadDisplaySettings() {
    try {
        const bool show = _preferences.getBool(QStringLiteral("show_todo_info")).value_or(true);
        if (isMounted() && show != _showTodoInfo) {
            setHomeState([&] { _showTodoInfo = show; });
        }
    } catch (...) {
        appLog(QStringLiteral("Error loading display settings: ") + errorText(std::current_exception()));
    }
    co_return;
}

// The session is recorded for a member and an organisation, so a missing organisation UUID is
// loaded first. If it is still missing or empty afterwards, nothing is recorded.
QCoro::Task<void> HomeScreenState::registerDeviceSession() {
    if (_memberId.isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    try {
        if (!_organizationUuid) {
            co_await loadOrganizationUuid();
            if (!alive) {
                co_return;
            }
        }
        if (_organizationUuid && !_organizationUuid->isEmpty()) {
            auto registering = _data.registerDeviceSession(_memberId, *_organizationUuid);
            co_await registering;
        }
    } catch (...) {
        // A device session that could not be recorded is recorded at the next sign-in.
    }
}

// Refreshes the name and number shown for the member. A private account reads its row from the
// local database; a club account searches the organisation's members and needs the UUID for that.
// Without a matching row the shown and stored values stay as they are.
QCoro::Task<void> HomeScreenState::loadMemberDataInBackground() {
    if (_memberId.isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    const QString member = _memberId;
    try {
        const bool isPrivate = prefString(QStringLiteral("account_type")) == u"private";
        if (isMounted() && isPrivate != _isPrivateAccount) {
            setHomeState([&] { _isPrivateAccount = isPrivate; });
        }
        std::optional<Member> found;
        if (isPrivate) {
            auto reading = _data.localMember(member);
            found = co_await reading;
        } else {
            const QString organization = _organizationUuid.value_or(QString());
            if (organization.isEmpty()) {
                co_return;
            }
            auto reading = _data.membersLocalFirst(organization);
            const std::vector<Member> members = co_await reading;
            // Only the signed-in member's own row names the club card; another member's never does.
            const auto own =
                std::find_if(members.begin(), members.end(), [&](const Member &m) { return m.id == member; });
            if (own != members.end()) {
                found = *own;
            }
        }
        if (!alive || !found) {
            co_return;
        }
        // Trimming covers a missing part: an empty first name and "Lee" give " Lee", which becomes
        // "Lee".
        const QString name = (found->firstName + QLatin1Char(' ') + found->lastName).trimmed();
        const QString number = found->memberNumber;
        // Stored under the captured id, so the entries belong to the member who was read even if
        // the screen has moved on to another; the display below changes just when both still
        // match.
        _preferences.setString(QStringLiteral("member_name_") + member, name);
        _preferences.setString(QStringLiteral("member_number_") + member, number);
        if (isMounted() && _memberId == member && (name != _memberName || number != _memberNumber)) {
            setHomeState([&] {
                _memberName = name;
                _memberNumber = number;
            });
        }
    } catch (...) {
        appLog(QStringLiteral("Error loading member data in background: ") + errorText(std::current_exception()));
    }
}

// Fills _guestPermissionsByGame one game after the other and updates the screen as answers arrive.
// games is taken by value, so the loop's references stay valid across the awaits.
QCoro::Task<void> HomeScreenState::loadDashboardGuestPermissions(std::vector<Game> games) {
    if (!isPrivateNow() || !isMounted()) {
        co_return;
    }
    const QString member = effectiveMemberId();
    if (member.isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    for (const Game &game : games) {
        try {
            auto reading =
                withTimeLimit(_data.guestPermissions(member, game.id), kGuestPermissionLimit, _clock, kRoutinesTag);
            const std::optional<QMap<QString, bool>> answer = co_await reading;
            if (!alive) {
                co_return;
            }
            if (answer) {
                setHomeState([&] { _guestPermissionsByGame.insert(game.id, *answer); });
            }
        } catch (...) {
            // That game keeps what it had; the actions ask again when used.
        }
    }
}

// ---- legal consent gate ----

QString HomeScreenState::consentCacheKey() const {
    return legalConsentCacheKey(_organizationUuid.value_or(_arguments.organizationId), _memberId);
}

void HomeScreenState::checkConsentGate(bool force) {
    fireAndForget(checkComplianceGate(force), kRoutinesTag, QStringLiteral("consent gate"));
}

// Gives the backend's times if they arrive within the limit, else the device's copy; with reliable
// false the network is skipped. None is also the answer when the screen is gone, so callers must
// test alive before they draw a conclusion from it.
QCoro::Task<std::optional<LegalConsentTimes>> HomeScreenState::readLegalConsents(QString reference, bool member,
                                                                                 QString language, bool reliable) {
    auto alive = _lifetime.token();
    if (reliable) {
        try {
            auto reading = withTimeLimit(member ? _data.memberLegalConsents(reference, language)
                                                : _data.organizationLegalConsents(reference, language),
                                         kConsentReadLimit, _clock, kRoutinesTag);
            const LegalConsentTimes fresh = co_await reading;
            if (!alive) {
                co_return std::nullopt;
            }
            // A successful read replaces the device's copy, which is the fallback for the next
            // check without a usable connection.
            _preferences.setString(consentCacheKey(), encodeLegalConsentCache(fresh));
            co_return fresh;
        } catch (...) {
            appLog(QStringLiteral("[HomeScreen] Legal consent read failed: ") + errorText(std::current_exception()));
        }
    }
    if (!alive) {
        co_return std::nullopt;
    }
    // Unreachable, slow or failing: the device's copy decides, however old it is.
    co_return decodeLegalConsentCache(prefString(consentCacheKey()));
}

// Decides whether the consent dialog must appear. _complianceGateChecked stops repeated checks
// once a result stands, and force passes over it, which the return from the settings needs. Exits
// before the flag is set leave the gate unchecked, so a later call runs in full.
QCoro::Task<void> HomeScreenState::checkComplianceGate(bool force) {
    if (!isMounted() || !_ui || _isComplianceDialogOpen || _isLoggingOut || !_data.sessionUserId()) {
        co_return;
    }
    if (_complianceGateChecked && !force) {
        co_return;
    }
    auto alive = _lifetime.token();
    const bool isPrivate = prefString(QStringLiteral("account_type")) == u"private";
    const QString storedOrganization = _account.member().storedOrganizationUuid().value_or(QString());
    // With stored organisation A the screen must have resolved A as well. An unresolved UUID or B
    // stops here; an empty stored value lets the check go on.
    if (!isPrivate && !storedOrganization.isEmpty() &&
        (!_organizationUuid || *_organizationUuid != storedOrganization)) {
        // Not resolved yet, or the screen belongs to another organisation than the stored one.
        co_return;
    }
    try {
        const bool reliable = _data.hasReliableConnectivity();
        // Two languages are asked for: "en" stays, and another code such as "fr" becomes "de".
        const QString language = _ui->languageCode() == u"en" ? QStringLiteral("en") : QStringLiteral("de");
        std::optional<LegalConsentTimes> consents;
        if (isPrivate) {
            const QString member = effectiveMemberId();
            if (member.isEmpty()) {
                co_return;
            }
            auto reading = readLegalConsents(member, true, language, reliable);
            consents = co_await reading;
            // Without any answer the gate stays open for the next check.
            if (!consents || !alive || !isMounted() || _isLoggingOut || !_data.sessionUserId()) {
                co_return;
            }
            _complianceGateChecked = true;
            if (hasAllRequiredLegalConsents(*consents)) {
                co_return;
            }
            co_await showComplianceGate(*consents);
            co_return;
        }
        const QString organization = _organizationUuid.value_or(_arguments.organizationId);
        auto reading = readLegalConsents(organization, false, language, reliable);
        consents = co_await reading;
        if (!alive) {
            co_return;
        }
        if (!isMounted() || _isLoggingOut || !_data.sessionUserId()) {
            co_return;
        }
        const bool missing = consents && !hasAllRequiredLegalConsents(*consents);
        // Reads the stored organisation anew on each call. The value taken before the await may be
        // out of date, because the account can change while the consents are read.
        const auto storedNow = [this] { return _account.member().storedOrganizationUuid().value_or(QString()); };
        // A mismatch returns before the flag is set, so the check can run again once the
        // organisations agree.
        if (_organizationUuid && !storedNow().isEmpty() && *_organizationUuid != storedNow()) {
            co_return;
        }
        _complianceGateChecked = true;
        if (!missing) {
            co_return;
        }
        // A result of another account or organisation never blocks the current one.
        if (!storedNow().isEmpty() && (!_organizationUuid || *_organizationUuid != storedNow())) {
            co_return;
        }
        co_await showComplianceGate(consents.value_or(LegalConsentTimes::allNone()));
    } catch (...) {
        // An error counts as checked, so later calls without force do not repeat the read.
        if (alive) {
            _complianceGateChecked = true;
        }
    }
}

// Shows the dialog and acts on the choice. A declined sign-out and the return from the settings
// both lead back to checkComplianceGate(true), so the two methods call each other until the
// consents are complete or a check exits early.
QCoro::Task<void> HomeScreenState::showComplianceGate(LegalConsentTimes consents) {
    if (!isMounted() || !_ui || _isComplianceDialogOpen || _isLoggingOut || !_data.sessionUserId()) {
        co_return;
    }
    if (!_ui->isOnScreen()) {
        // Withdraws the mark, so a later check can show the dialog once the screen is in front.
        _complianceGateChecked = false;
        co_return;
    }
    auto alive = _lifetime.token();
    const QStringList missing = missingLegalConsentColumns(consents);
    // Blocks a second dialog and makes maybeSuggestSetupTutorial() wait.
    _isComplianceDialogOpen = true;
    auto showing = _ui->showConsentGate(missing);
    const HomeScreenUi::ConsentChoice choice = co_await showing;
    if (!alive) {
        co_return;
    }
    _isComplianceDialogOpen = false;
    if (choice == HomeScreenUi::ConsentChoice::signOut) {
        // Set before the sign-out begins, so gate checks triggered during it return early.
        _isLoggingOut = true;
        auto signingOut = _ui->signOutFromConsentGate();
        co_await signingOut;
        // Still here: the sign-out was declined (a running live-location share), so the gate stays.
        if (alive && isMounted()) {
            // Must come first, because checkComplianceGate() returns at once while _isLoggingOut
            // is set.
            _isLoggingOut = false;
            co_await checkComplianceGate(true);
        }
        co_return;
    }
    // The other choice leads to the settings. The check that follows is forced, since the gate is
    // already marked as checked by now.
    auto opening = untilGone(_ui->openRestrictedSettings());
    co_await opening;
    if (alive && isMounted()) {
        // Still missing consents show the dialog again.
        co_await checkComplianceGate(true);
    }
}

// ---- shortcuts ----

void HomeScreenState::loadDashboardShortcuts() {
    // The scope ties the preference keys to the account and organisation shown. Slot 1 fills the
    // first array element and slot 2 the second.
    const DashboardShortcutScope scope = homeShortcutScope(_account.member(), _arguments.organizationId, _memberId);
    const std::array<DashboardShortcut, 2> chosen{
        dashboardShortcutOnDashboard(prefString(dashboardShortcutKey(1, scope))),
        dashboardShortcutOnDashboard(prefString(dashboardShortcutKey(2, scope))),
    };
    if (chosen != _dashboardShortcuts) {
        setHomeState([&] { _dashboardShortcuts = chosen; });
    }
}

// ---- update check and setup tutorial ----

// The desktop program asks for no update policy and shows no update or what's-new notice.
void HomeScreenState::startUpdateCheck() {}

// An empty UUID counts as missing. With UUID "u1" the key is "setup_tutorial_never_show_u1";
// otherwise it ends in the organisation id the screen was opened with.
QString HomeScreenState::setupTutorialNeverShowKey() const {
    const QString organization =
        _organizationUuid && !_organizationUuid->isEmpty() ? *_organizationUuid : _arguments.organizationId;
    return QStringLiteral("setup_tutorial_never_show_") + organization;
}

// Offers the setup tutorial to an administrator of a club that has neither units nor competitions.
// _setupTutorialSuggestionRunning keeps checks from overlapping, and _setupTutorialSuggestionDone
// ends the matter for this screen. Final outcomes call done(); poor connectivity and failed counts
// leave the second flag false, so a later trigger tries again.
QCoro::Task<void> HomeScreenState::maybeSuggestSetupTutorial() {
    if (!isMounted() || !_ui || _setupTutorialSuggestionDone || _setupTutorialSuggestionRunning) {
        co_return;
    }
    auto alive = _lifetime.token();
    const auto done = [this] {
        _setupTutorialSuggestionDone = true;
        _setupTutorialSuggestionRunning = false;
    };
    if (_isPrivateAccount || prefString(QStringLiteral("account_type")) == u"private") {
        done();
        co_return;
    }
    if (!_data.hasReliableConnectivity()) {
        co_return; // a later trigger tries again
    }
    if (_showSetupTutorial) {
        done();
        co_return;
    }
    _setupTutorialSuggestionRunning = true;
    if (_isComplianceDialogOpen) {
        // The running flag stays true during the wait, so other triggers return at the guard. The
        // callback has to clear it before it starts the check again, or that call would return
        // there too.
        _suggestionRetry = _clock.startTimer(kSuggestionRetry, [this, alive] {
            _suggestionRetry = 0;
            if (alive) {
                _setupTutorialSuggestionRunning = false;
                fireAndForget(maybeSuggestSetupTutorial(), kRoutinesTag, QStringLiteral("setup suggestion"));
            }
        });
        co_return;
    }
    try {
        if (_memberId.isEmpty()) {
            done();
            co_return;
        }
        const QString neverKey = setupTutorialNeverShowKey();
        if (_preferences.getBool(neverKey).value_or(false)) {
            done();
            co_return;
        }
        const QString member = _memberId;
        bool admin = false;
        try {
            auto reading = withTimeLimit(_data.fetchPermissions(member), kAdminTestLimit, _clock, kRoutinesTag);
            const QStringList keys = co_await reading;
            // Holding the complete set of rights marks an administrator. An error or timeout
            // leaves admin false and hands the decision to the member number.
            admin = rights::holdsEveryRight(rights::gameSubject(keys, std::nullopt));
        } catch (...) {
            admin = false;
        }
        if (!alive) {
            co_return;
        }
        if (!admin) {
            try {
                auto reading = withTimeLimit(_data.localMember(member), kAdminTestLimit, _clock, kRoutinesTag);
                const std::optional<Member> row = co_await reading;
                // A member number such as "77-1" is enough here; a missing row is not.
                admin = row && isFirstMemberNumber(row->memberNumber);
            } catch (...) {
                admin = false;
            }
            if (!alive) {
                co_return;
            }
        }
        if (!admin) {
            done();
            co_return;
        }
        const QString organization = _organizationUuid.value_or(_arguments.organizationId);
        int units = 0;
        int competitions = 0;
        // Both counts must succeed. Taking a failed read as 0 could offer the setup to a club that
        // already has its lists.
        try {
            auto unitReading = withTimeLimit(_data.unitCount(organization), kSetupListLimit, _clock, kRoutinesTag);
            units = co_await unitReading;
            if (!alive) {
                co_return;
            }
            auto competitionReading =
                withTimeLimit(_data.competitionCount(organization), kSetupListLimit, _clock, kRoutinesTag);
            competitions = co_await competitionReading;
        } catch (...) {
            homeTrace(QStringLiteral("setup tutorial suggestion deferred due to unstable data load: ") +
                      errorText(std::current_exception()));
            if (alive) {
                _setupTutorialSuggestionRunning = false;
            }
            co_return;
        }
        if (!alive) {
            co_return;
        }
        // One entry is enough: 0 units and 1 competition already end the suggestion.
        if (units > 0 || competitions > 0 || !isMounted()) {
            done();
            co_return;
        }
        // An answer of none matches neither branch below: nothing is stored, and the suggestion is
        // over for this screen.
        auto asking = _ui->askSetupTutorial();
        const std::optional<HomeScreenUi::SetupAnswer> answer = co_await asking;
        if (!alive) {
            co_return;
        }
        if (isMounted() && answer == HomeScreenUi::SetupAnswer::never) {
            _preferences.setBool(neverKey, true);
        } else if (isMounted() && answer == HomeScreenUi::SetupAnswer::yes) {
            startSetupTutorial();
        }
        done();
    } catch (...) {
        homeTrace(QStringLiteral("setup tutorial suggestion check failed: ") + errorText(std::current_exception()));
        if (alive) {
            done();
        }
    }
}

// Begins at the dashboard step; _setupTutorialOnDrawer is reset in case an earlier run had reached
// the drawer.
void HomeScreenState::startSetupTutorial() {
    setHomeState([this] {
        _showSetupTutorial = true;
        _setupTutorialOnDrawer = false;
    });
}

void HomeScreenState::setupTutorialDrawerOpened() {
    // Moves on once: opening the drawer again, or without a running tutorial, changes nothing.
    if (isMounted() && _showSetupTutorial && !_setupTutorialOnDrawer) {
        setHomeState([this] { _setupTutorialOnDrawer = true; });
        appLog(QStringLiteral("[%1][Tutorial][Home] progressed to drawer settings highlight step")
                   .arg(_clock.now().toLocal().toQDateTime().toString(Qt::ISODateWithMs)));
    }
}

void HomeScreenState::endSetupTutorialOnDashboard() {
    if (_showSetupTutorial) {
        setHomeState([this] { _showSetupTutorial = false; });
    }
}

} // namespace quorvel
