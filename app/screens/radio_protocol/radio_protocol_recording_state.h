#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <memory>
#include <optional>

namespace supabase {
class RealtimeChannel;
}

namespace quorvel {

// What a recording screen starts, or only that it attaches to the running recording.
struct RadioProtocolRecordingArguments {
    std::optional<QString> organizationId;
    std::optional<QString> memberId;
    std::optional<QString> title;
    std::optional<QString> gameId;
    std::optional<std::chrono::milliseconds> autoStopAfter;
    bool attachOnly = false;
};

// A recording on its way: the recorder's state, the backend's entries and progress (polled and
// pushed live), and the recording's start, pause, stop and the retry of its final analysis.
class RadioProtocolRecordingScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPoll{3000};

    RadioProtocolRecordingScreenState(std::shared_ptr<RadioProtocolScreenContext> context,
                                      RadioProtocolRecordingArguments arguments, RadioProtocolPrompts &prompts,
                                      QObject *parent = nullptr);
    ~RadioProtocolRecordingScreenState() override;

    // Whether the screen starts a new recording once it shows.
    bool startsOnShow() const { return !_args.attachOnly && !_recorder.recording; }
    QCoro::Task<void> start();
    QCoro::Task<void> loadEntries();
    QCoro::Task<void> retryFinalization();
    QCoro::Task<void> togglePause();
    QCoro::Task<void> stop();

    QString title() const;
    const RadioProtocolRecordingState &recorder() const { return _recorder; }
    const QList<RadioProtocolEntry> &entries() const { return _entries; }
    const RadioProtocolProcessingProgress &progress() const { return _progress; }
    const std::optional<RadioProtocolSession> &backendSession() const { return _backendSession; }
    bool starting() const { return _starting; }
    bool retrying() const { return _retrying; }

signals:
    void changed();

private:
    void onRecorder(const RadioProtocolRecordingState &state);
    void ensureLiveUpdates();
    void schedulePoll();

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    RadioProtocolRecordingArguments _args;
    RadioProtocolPrompts &_prompts;
    RadioProtocolRecordingState _recorder;
    QList<RadioProtocolEntry> _entries;
    RadioProtocolProcessingProgress _progress;
    std::optional<RadioProtocolSession> _backendSession;
    supabase::RealtimeChannel *_channel = nullptr;
    Clock::TimerId _pollTimer = 0;
    bool _starting = false;
    bool _entriesLoading = false;
    bool _reloadRequested = false;
    bool _retrying = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
