/*
 * Runs a voice enrolment from microphone to backend. startRecording() opens the recorder and arms
 * a one-second timer; each tick() measures the elapsed time and calls finish() at the target.
 * finish() stops the recorder, checks the length, sends the sample to the repository, removes the
 * file and reloads the lists. The recording, finishing and processing flags keep these steps from
 * overlapping, and changed tells the view when to redraw. Coroutines take a lifetime token before
 * they wait, so that they do not carry on into a destroyed state.
 */
#include "screens/radio_protocol/radio_protocol_voice_profiles_state.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "screens/radio_protocol/radio_protocol_presentation.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace quorvel {

namespace rpui = radio_protocol_ui;

namespace {

// A voice sample never stays on the device: whatever ends a recording removes its file.
void rpRemoveSample(const std::optional<QString> &path) {
    // An absent path or a file already gone is skipped, so the paths through finish() may call
    // this more than once for the same sample.
    if (path && QFile::exists(*path)) {
        QFile::remove(*path);
    }
}

} // namespace

RadioProtocolVoiceProfilesState::RadioProtocolVoiceProfilesState(std::shared_ptr<RadioProtocolScreenContext> context,
                                                                 QString organizationId, QString memberId,
                                                                 RadioProtocolPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _prompts(prompts) {
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

// Invalidating comes first, so that the timer callback and the waiting coroutines see the state as
// gone before its parts are taken down.
RadioProtocolVoiceProfilesState::~RadioProtocolVoiceProfilesState() {
    _lifetime.invalidate();
    stopTick();
    if (_recorder) {
        if (_recording) {
            const std::optional<QString> stopped = _recorder->stop();
            rpRemoveSample(stopped ? stopped : _filePath);
        }
        _recorder->dispose();
    }
    // While finish() is under way the sample is its to remove, which it does in its cancellation
    // branch too.
    if (!_finishing) {
        rpRemoveSample(_filePath);
    }
}

// Zero stands for no pending timer, which makes a repeated call harmless.
void RadioProtocolVoiceProfilesState::stopTick() {
    if (_tickTimer) {
        _ctx->clock.cancelTimer(_tickTimer);
        _tickTimer = 0;
    }
}

QCoro::Task<void> RadioProtocolVoiceProfilesState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // Both calls are made before the first await, so the profiles need not wait for the
        // aliases to arrive.
        auto readingAliases = _ctx->repository.getAliases(_organizationId);
        auto readingProfiles = _ctx->repository.getVoiceProfiles(_organizationId);
        auto aliasesRead = guarded(alive, std::move(readingAliases));
        QList<RadioProtocolAlias> aliases = co_await aliasesRead;
        auto profilesRead = guarded(alive, std::move(readingProfiles));
        QList<RadioProtocolVoiceProfile> profiles = co_await profilesRead;
        // Assigned only after both reads have succeeded; if either fails, the lists shown so far
        // both stay.
        _aliases = std::move(aliases);
        _profiles = std::move(profiles);
        // Picks the first alias only when nothing is selected, so a reload keeps the user's
        // choice.
        if (!_selectedAliasId && !_aliases.isEmpty()) {
            _selectedAliasId = _aliases.front().id;
        }
    } catch (const CancelledException &) {
        // Rethrown without touching a member, because cancellation means the state may no longer
        // exist.
        throw;
    } catch (...) {
        _error = rpText("radioLogLoadFailed");
    }
    emit changed();
}

QCoro::Task<void> RadioProtocolVoiceProfilesState::startRecording() {
    if (!_selectedAliasId || _recording || _processing) {
        co_return;
    }
    // A context without a permission callback counts as a refusal.
    const bool permitted = _ctx->microphonePermission ? _ctx->microphonePermission() : false;
    if (!permitted || !_ctx->makeSampleRecorder) {
        _error = rpText("radioLogMicrophoneRefused");
        emit changed();
        co_return;
    }
    const QString path = QDir(_ctx->temporaryFolder)
                             .filePath(QStringLiteral("radio-profile-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    try {
        // The recorder is created on first use and kept for later recordings; the destructor
        // disposes of it.
        if (!_recorder) {
            _recorder = _ctx->makeSampleRecorder();
        }
        AudioRecordSettings settings;
        settings.sampleRate = 16000;
        settings.channels = 1;
        settings.bitRate = 128000;
        settings.autoGain = true;
        settings.echoCancel = false;
        settings.noiseSuppress = false;
        settings.pauseOnInterruption = true;
        _recorder->start(settings, path);
    } catch (...) {
        // A recorder that does not start leaves the screen as it was.
        rpRemoveSample(path);
        co_return;
    }
    // The fields change only after start() has returned, so a failed start leaves no half-begun
    // recording behind.
    _recordingStart = _ctx->clock.now();
    _filePath = path;
    _recording = true;
    _elapsed = std::chrono::microseconds(0);
    _error.reset();
    stopTick();
    const LifetimeGuard::Token alive = _lifetime.token();
    // The function arms a single timer whose callback calls the function again. The callback holds
    // it weakly, since a strong pointer would make the function own itself and never be freed.
    // _tickSchedule is the lasting owner, and resetting it ends the chain.
    const auto schedule = std::make_shared<std::function<void()>>();
    *schedule = [this, alive, weak = std::weak_ptr<std::function<void()>>(schedule)] {
        _tickTimer = _ctx->clock.startTimer(std::chrono::seconds(1), [this, alive, weak] {
            if (!alive) {
                return;
            }
            // This timer has fired, so its id is forgotten before the next one is stored.
            _tickTimer = 0;
            // The next timer is armed before tick() runs, so that when tick() reaches the target,
            // stopTick() inside finish() finds that timer and cancels it. In the opposite order
            // the chain could be armed after the end.
            if (auto again = weak.lock(); again && _recording) {
                (*again)();
            }
            tick();
        });
    };
    _tickSchedule = schedule;
    (*schedule)();
    emit changed();
}

void RadioProtocolVoiceProfilesState::tick() {
    if (!_recordingStart) {
        return;
    }
    // Measured from the start time instead of adding a second per tick, so late ticks do not add
    // up to an error. At 149 seconds the view is redrawn; at 150 finish() takes over and emits
    // changed itself.
    _elapsed = std::chrono::microseconds(_recordingStart->microsTo(_ctx->clock.now()));
    if (_elapsed >= kTarget) {
        fireAndForget(finish(), kRadioScreensTag, QStringLiteral("finish at target"));
        return;
    }
    emit changed();
}

QCoro::Task<void> RadioProtocolVoiceProfilesState::finish() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Both the button and tick() can end a recording; the second caller finds _finishing set and
    // leaves.
    if (!_recording || _finishing) {
        co_return;
    }
    _finishing = true;
    stopTick();
    _tickSchedule.reset();
    std::optional<QString> file;
    try {
        const std::optional<QString> stopped = _recorder->stop();
        // The recorder's own path is preferred; the one noted at the start serves when it returns
        // none or stop() throws.
        file = stopped ? stopped : _filePath;
    } catch (...) {
        file = _filePath;
    }
    _recording = false;
    _processing = true;
    emit changed();
    const std::optional<QString> sample = file;
    try {
        // Copied out of the list, because load() may replace _aliases while the enrolment is
        // awaited.
        const std::optional<RadioProtocolAlias> alias = [this]() -> std::optional<RadioProtocolAlias> {
            for (const RadioProtocolAlias &candidate : _aliases) {
                if (_selectedAliasId && candidate.id == *_selectedAliasId) {
                    return candidate;
                }
            }
            return std::nullopt;
        }();
        const std::optional<std::chrono::microseconds> measured =
            sample ? rpui::pcmWavDurationOfFile(*sample) : std::nullopt;
        // Both the clock and the file must reach the minimum: 150 seconds on the clock with 110 in
        // the file is too short, while exactly 120 in both passes. If the file's duration cannot
        // be determined, the clock alone decides.
        if (_elapsed < kMinimum || !sample || (measured && *measured < kMinimum)) {
            _error = rpText("radioLogVoiceTooShort");
        } else if (!alias) {
            _error = rpText("radioLogVoiceFailed");
        } else {
            const QString person = alias->personLabel.value_or(alias->canonicalLabel);
            auto enrolling = guarded(
                alive, _ctx->repository.enrollVoiceProfile(alias->id, *sample, _memberId, _organizationId, person,
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                           alias->roleLabel.value_or(QString())));
            co_await enrolling;
            // Removed as soon as the enrolment succeeds, before the reload begins. load() reports
            // its own failure, so a failed reload is not shown as a failed enrolment.
            rpRemoveSample(sample);
            auto loading = guarded(alive, load());
            co_await loading;
        }
    } catch (const CancelledException &) {
        rpRemoveSample(sample);
        throw;
    } catch (...) {
        _error = rpui::friendlyEnrollmentError(std::current_exception());
    }
    // Covers the samples that were too short, had no alias or failed to enrol; after a success the
    // file is already gone.
    rpRemoveSample(sample);
    _filePath.reset();
    _finishing = false;
    _processing = false;
    emit changed();
}

// The id is not checked against the list here; finish() reports a failure if no alias matches it.
void RadioProtocolVoiceProfilesState::select(const QString &aliasId) {
    // The choice only steers the next recording: the selector keeps its focus.
    _selectedAliasId = aliasId;
}

// Takes the id by value, as the coroutine can outlive the caller's string. guardedFailure hands a
// failure back as a value, which goes to a prompt instead of the page's error line; the lists are
// reloaded only after a successful deletion.
QCoro::Task<void> RadioProtocolVoiceProfilesState::deleteProfile(QString profileId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto deleting = guardedFailure(alive, _ctx->repository.deleteVoiceProfile(profileId));
    if (const std::exception_ptr failure = co_await deleting) {
        _prompts.error(rpText("radioLogDeleteFailed"));
        co_return;
    }
    auto loading = guarded(alive, load());
    co_await loading;
}

} // namespace quorvel
