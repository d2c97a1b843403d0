#pragma once

#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// Moves what this device recorded to the backend: the sessions' rows, the closed segments in
// order (each uploaded and handed to processing), and the final analysis of every ended session
// whose segments are all up. Failures are retried after 5, 10, 20, 30 and then 60 s; a lost
// connection waits for the next connectivity change instead. A row the backend refuses for good
// is set aside with the refusal and the rest goes on. Only the rows of the account signed in
// when the pass began go out, under its session; a pass ends quietly once another signs in.
class RadioProtocolSyncService final : public QObject {
    Q_OBJECT
public:
    // session id, waiting segments, uploading, error text
    using Progress = std::function<void(const QString &, int, bool, const std::optional<QString> &)>;

    struct Environment {
        RadioProtocolLocalStore &store;
        RadioProtocolRemote &remote;
        Clock &clock;
        // Offline mode off and the backend online.
        std::function<bool()> canUseNetwork;
        // The auth user signed in now; empty: nobody, nothing goes out.
        std::function<QString()> accountId;
    };

    static constexpr std::array<std::chrono::milliseconds, 5> kRetryDelays = {
        std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20), std::chrono::seconds(30),
        std::chrono::seconds(60)};

    // Schedules a first pass right after the current work of the event loop.
    RadioProtocolSyncService(Environment environment, Progress progress, QObject *parent = nullptr);
    ~RadioProtocolSyncService() override;

    // One pass; a call during a pass asks for exactly one more after it.
    QCoro::Task<void> syncNow();
    bool canUseNetwork() const;
    // The connectivity service's notification.
    void onConnectivityChanged();

    // Whether the backend refused for good (a 4xx answer about the row itself), as opposed to an
    // outage, a time-out or a session that ended.
    static bool isPermanentRefusal(const std::exception_ptr &error);

    int retryAttempt() const { return _attempt; }
    bool retryPending() const { return _retryTimer != 0; }
    int passesStarted() const { return _passes; }
    bool passRunning() const { return _running; }

private:
    QCoro::Task<void> runPass();
    // false ends the pass (a retry was scheduled where the failure asks for one).
    bool stillSignedIn(const QString &account) const;
    QCoro::Task<bool> syncSessions(QString account);
    QCoro::Task<bool> syncSegments(QString account);
    QCoro::Task<bool> syncFinalizations(QString account);
    QCoro::Task<void> sendSession(Json row);
    QCoro::Task<void> startFinalization(QString sessionId);
    // How a segment's upload ended: its row marked (its file path cleared when asked), then the
    // session's progress told.
    QCoro::Task<void> settleSegment(RadioProtocolSegment segment, QString status, bool clearPath,
                                    std::optional<QString> error);
    QCoro::Task<void> notify(QString sessionId, bool uploading, std::optional<QString> error);
    void scheduleRetry();
    void cancelRetry();
    void scheduleAnotherPass();

    Environment _env;
    Progress _progress;
    bool _running = false;
    bool _requested = false;
    int _attempt = 0;
    int _passes = 0;
    Clock::TimerId _retryTimer = 0;
    // Sessions whose send failed in this pass: their segments wait for the next.
    QSet<QString> _unsent;
    // A pass still running when the service goes ends at its next await.
    LifetimeGuard _lifetime;
};

} // namespace quorvel
