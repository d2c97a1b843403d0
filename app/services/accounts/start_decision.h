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

    // What the decision reads and starts over the application's services. The state shares it
    // with the work that runs on after the screen was replaced.
    class Services {
    public:
        virtual ~Services() = default;

        virtual Clock &clock() = 0;
        virtual QCoro::Task<PreferencesStore *> openPreferences() = 0;
        // Whether the backend client holds a session it could resume (read from the secure store
        // at start). Without one a cached identity is stale: no save could go through.
        virtual bool hasRestorableSession() { return true; }
        virtual QCoro::Task<bool> ensureStartupSessionRestored() = 0;
        // The rows of "members" whose id is the given one, at most one.
        virtual QCoro::Task<Json> lookupMember(QString memberId) = 0;
        virtual QCoro::Task<Organization> getOrganization(QString organizationKey) = 0;
        // Nothing to sync where the build has no notification subsystem.
        virtual QCoro::Task<void> notificationsSyncFromSession() { co_return; }
        virtual QCoro::Task<void> logout() = 0;
    };

    // Where the decision hands over to: the screen showing it.
    class HandOver {
    public:
        virtual ~HandOver() = default;

        virtual bool isMounted() const { return true; }
        virtual void replaceWithStartupUnified() {}
        virtual void replaceWithStartupWithOrg(StartupWithOrgArgs) {}
    };

    static const QStringList &staleLoginKeys();

    StartDecisionState(std::shared_ptr<Services> services, HandOver &handOver, QObject *parent = nullptr);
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

    QCoro::Task<void> validateCachedMemberInBackground(PreferencesStore &prefs, QString memberId);
    QCoro::Task<void> clearStaleLoginCache(PreferencesStore &prefs);

signals:
    void changed();

private:
    bool mounted() const { return _handOver.isMounted(); }
    void recoverToStart();
    bool replaceWith(const std::function<void()> &handOver);
    void replaceWithStartupUnified();
    QCoro::Task<void> restoreAndValidate(PreferencesStore &prefs, QString memberId);
    QCoro::Task<void> refreshOrganizationCache(PreferencesStore *prefs, QString organizationKey);

    std::shared_ptr<Services> _services;
    HandOver &_handOver;
    Clock &_clock;
    bool _handedOver = false;
    bool _attemptRunning = false;
    bool _showStartScreen = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
