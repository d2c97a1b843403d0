#pragma once

#include "models/organization.h"
#include "platform/preferences_store.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

enum class StartupMemberValidationResult { exists, deleted };

// What the restored-session start screen is opened with.
struct StartupWithOrgArgs {
    QString organizationKey;
    QString loginIdentifier;
    QString memberId;
    std::optional<Organization> organization;
    bool isSystemAdmin = false;
};

// Waits at most 3 s for the opening preferences store; none when it fails or takes longer.
QCoro::Task<PreferencesStore *> loadStartupDependency(QCoro::Task<PreferencesStore *> opening, Clock &clock);
// Waits at most 5 s for the member lookup (its rows); failures and the time-out pass on.
QCoro::Task<StartupMemberValidationResult> validateStartupMember(QCoro::Task<Json> lookup, Clock &clock);

// The first decision of every start: is a signed-in member cached on this device, with a session
// to resume? It reads only the preferences and the locally held session; the session restore,
// organisation refresh and member check run behind it.
class StartDecisionState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds attemptLimit{10000};
    static constexpr std::chrono::milliseconds sessionRestoreLimit{4000};

    struct Dependencies {
        std::function<QCoro::Task<PreferencesStore *>()> openPreferences;
        std::function<QCoro::Task<bool>()> ensureStartupSessionRestored;
        // The rows of "members" whose id is the given one, at most one.
        std::function<QCoro::Task<Json>(QString memberId)> lookupMember;
        std::function<QCoro::Task<Organization>(QString organizationKey)> getOrganization;
        std::function<QCoro::Task<void>()> notificationsSyncFromSession;
        std::function<QCoro::Task<void>()> logout;
        // Whether the backend client holds a session it could resume (read from the secure store
        // at start). Without one a cached identity is stale: no save could go through. Unset counts
        // as restorable.
        std::function<bool()> hasRestorableSession;
        // Hand-over targets.
        std::function<void()> replaceWithStartupUnified;
        std::function<void(StartupWithOrgArgs)> replaceWithStartupWithOrg;
        std::function<bool()> isMounted;
        Clock *clock = nullptr;
    };

    static const QStringList &staleLoginKeys();

    explicit StartDecisionState(Dependencies deps, QObject *parent = nullptr);
    ~StartDecisionState() override;

    // Runs once after the first frame.
    QCoro::Task<void> startAttempt();
    QCoro::Task<void> continueToApp();

    bool handedOver() const { return _handedOver; }
    bool attemptRunning() const { return _attemptRunning; }
    bool showStartScreen() const { return _showStartScreen; }

    // The stored text of key; a value of another type is removed and reads as none.
    static std::optional<QString> readString(PreferencesStore &prefs, const QString &key);
    static std::optional<bool> readBool(PreferencesStore &prefs, const QString &key);

    QCoro::Task<void> validateCachedMemberInBackground(QString memberId);
    QCoro::Task<void> clearStaleLoginCache();

signals:
    void changed();

private:
    bool mounted() const { return !_deps.isMounted || _deps.isMounted(); }
    void recoverToStart();
    bool replaceWith(const std::function<void()> &handOver);
    QCoro::Task<void> restoreAndValidate(QString memberId);
    QCoro::Task<void> refreshOrganizationCache(PreferencesStore *prefs, QString organizationKey);

    Dependencies _deps;
    Clock &_clock;
    PreferencesStore *_prefs = nullptr;
    bool _handedOver = false;
    bool _attemptRunning = false;
    bool _showStartScreen = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
