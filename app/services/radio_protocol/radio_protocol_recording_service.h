#pragma once

#include "models/radio_protocol.h"
#include "platform/radio_recorder.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "services/radio_protocol/radio_protocol_sync_service.h"
#include "utils/clock.h"
#include "utils/completion.h"

#include <qcoro/qcorotask.h>

#include <QFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The published state of the one radio recording.
struct RadioProtocolRecordingState {
    std::optional<RadioProtocolSession> session;
    std::chrono::milliseconds elapsed{0};
    bool recording = false;
    bool paused = false;
    double amplitude = -60.0;
    double peakAmplitude = -60.0;
    int pendingSegments = 0;
    bool uploading = false;
    std::optional<QString> error;

    struct Changes {
        std::optional<std::optional<RadioProtocolSession>> session;
        std::optional<std::chrono::milliseconds> elapsed;
        std::optional<bool> recording;
        std::optional<bool> paused;
        std::optional<double> amplitude;
        std::optional<double> peakAmplitude;
        std::optional<int> pendingSegments;
        std::optional<bool> uploading;
        std::optional<QString> error;
        bool clearError = false;
    };
    RadioProtocolRecordingState copyWith(const Changes &changes) const;
};

// Records the radio traffic into a session of consecutive 20-second WAV segments, publishes the
// state for the screens and hands every closed segment to the sync. One per process, owned by the
// composition root; at most one recording at a time.
class RadioProtocolRecordingService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSegmentLength{20000};
    static constexpr std::chrono::milliseconds kTick{1000};
    // The backend's limit of a session title, in characters.
    static constexpr int kTitleLimit = 200;

    struct Environment {
        std::unique_ptr<RadioRecorder> recorder;
        // The service's own store object; the sync works on it too.
        std::unique_ptr<RadioProtocolLocalStore> store;
        RadioProtocolRemote &remote;
        Clock &clock;
        // Where the segment files go: <folder>/radio_protocol/<session>/<nnnnnn>.wav.
        QString folder;
        std::function<bool()> canUseNetwork;
        std::function<QString()> accountId;
    };

    explicit RadioProtocolRecordingService(Environment environment, QObject *parent = nullptr);
    ~RadioProtocolRecordingService() override;

    static RadioProtocolRecordingService &instance();
    static void setInstance(RadioProtocolRecordingService *instance);

    const RadioProtocolRecordingState &currentState() const { return _state; }
    RadioProtocolLocalStore &store() { return *_env.store; }

    QCoro::Task<void> start(std::optional<std::chrono::milliseconds> autoStopAfter, std::optional<QString> gameId,
                            QString memberId, QString organizationId, QString title);
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    QCoro::Task<void> stop();
    // The account signed in changed (a sign-in, a switch, a sign-out by the user or by the
    // server): a recording of another account stops and is saved under its own; what is left in
    // the store for the account now signed in goes out.
    void onAccountChanged();
    // The account the running recording belongs to; empty while none runs.
    QString recordingAccount() const { return _state.recording ? _recordingAccount : QString(); }
    // title cut to what the backend keeps, with an ellipsis where it was cut.
    static QString boundedTitle(const QString &title);

    // The sync of this service, created on its first use.
    RadioProtocolSyncService &sync();
    bool hasSync() const { return _sync != nullptr; }
    // The connectivity service's notification, passed on to a sync that exists.
    void onConnectivityChanged();

    QString segmentPath(const QString &sessionId, qint64 sequenceNo) const;
    // Segment files that a recording left without their record (the application ended while it
    // ran): each with audio is recorded as pending after the segments before it, an empty one is
    // removed. The running session's files are left alone. Answers how many were recorded.
    QCoro::Task<int> recoverOrphanedSegments();

signals:
    void stateChanged(const RadioProtocolRecordingState &state);

private:
    struct OpenSegment {
        std::unique_ptr<QFile> file;
        qint64 sequenceNo = 0;
        qint64 startOffsetMs = 0;
    };

    void emitState(RadioProtocolRecordingState state);
    void openSegment();
    QCoro::Task<void> closeSegment(OpenSegment segment, qint64 endOffsetMs);
    QCoro::Task<void> rotate();
    QCoro::Task<void> finalizeOpenSegment();
    void onPcm(const QByteArray &pcm);
    void onLevel(double level);
    void onRecordingError(const QString &message);
    void onSyncProgress(const QString &sessionId, int pending, bool uploading, const std::optional<QString> &error);
    void startRotationTimer();
    void startTickTimer();
    void cancelTimers();
    void cleanupRecorder(bool stopRecorder);
    qint64 offsetNowMs() const;
    QString account() const;
    void syncSoon();
    QCoro::Task<void> recoverThenSync();

    Environment _env;
    RadioProtocolRecordingState _state;
    std::unique_ptr<RadioProtocolSyncService> _sync;
    Clock::TimerId _rotationTimer = 0;
    Clock::TimerId _tickTimer = 0;
    Clock::TimerId _autoStopTimer = 0;
    std::optional<OpenSegment> _open;
    qint64 _sequenceNo = 0;
    qint64 _segmentStartMs = 0;
    std::shared_ptr<Completion<void>> _rotation; // set while a rotation runs
    bool _stopping = false;
    // Set from the first await of a start until it has begun or failed: a second start waits
    // for no save.
    bool _starting = false;
    // The account the recording started under; every save of its session keeps it.
    QString _recordingAccount;
    // The account last seen signed in, to tell a change from a repeated event.
    std::optional<QString> _seenAccount;
    bool _recorderRunning = false;
    double _level = -60.0;
    double _peak = -60.0;
};

} // namespace quorvel
