/*
 * Holds what the enrolment page shows and the operations behind its buttons. The constructor
 * starts load(); after that a recording passes from startRecording() through the ticks to
 * finish(), with changed emitted along the way for the view to read the getters again.
 */
#pragma once

#include "models/radio_protocol.h"
#include "platform/audio_recorder.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Enrols voice profiles: a 2:30 sample of a radio name's voice, handed to the backend, which keeps
// only the derived voice vector. The sample file never outlives the state.
class RadioProtocolVoiceProfilesState : public QObject {
    Q_OBJECT

public:
    // Recording ends by itself here, at 2:30.
    static constexpr std::chrono::seconds kTarget{150};
    // The shortest sample finish() accepts, two minutes by the clock and, where measurable, by the
    // file.
    static constexpr std::chrono::seconds kMinimum{120};

    RadioProtocolVoiceProfilesState(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                                    QString memberId, RadioProtocolPrompts &prompts, QObject *parent = nullptr);
    ~RadioProtocolVoiceProfilesState() override;

    QCoro::Task<void> load();
    void select(const QString &aliasId);
    QCoro::Task<void> startRecording();
    QCoro::Task<void> finish();
    QCoro::Task<void> deleteProfile(QString profileId);

    const QList<RadioProtocolVoiceProfile> &profiles() const { return _profiles; }
    const QList<RadioProtocolAlias> &aliases() const { return _aliases; }
    const std::optional<QString> &selectedAliasId() const { return _selectedAliasId; }
    std::chrono::microseconds elapsed() const { return _elapsed; }
    std::optional<QString> errorText() const { return _error; }
    bool recording() const { return _recording; }
    bool processing() const { return _processing; }

signals:
    void changed();

private:
    void tick();
    void stopTick();

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    QString _memberId;
    // Held by reference, so the prompts must outlive this object.
    RadioProtocolPrompts &_prompts;
    std::unique_ptr<AudioRecorder> _recorder;
    QList<RadioProtocolAlias> _aliases;
    QList<RadioProtocolVoiceProfile> _profiles;
    std::optional<QString> _selectedAliasId;
    Clock::TimerId _tickTimer = 0;
    // Keeps the repeating tick alive; the timer callbacks hold it only weakly.
    std::shared_ptr<std::function<void()>> _tickSchedule;
    std::optional<Timestamp> _recordingStart;
    // Updated by tick() alone, so between ticks it lags the clock slightly. It keeps its last
    // value until the next recording starts.
    std::chrono::microseconds _elapsed{0};
    std::optional<QString> _filePath;
    bool _recording = false;
    // Set for the whole of finish(), including the stop itself, whereas _processing follows only
    // once the recorder has stopped.
    bool _finishing = false;
    bool _processing = false;
    std::optional<QString> _error;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
