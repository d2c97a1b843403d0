#pragma once

#include "utils/errors.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel {

// A clip that could not be opened or played.
class AudioPlaybackError : public AppException {
public:
    static inline const QString kCode = QStringLiteral("audio_playback_failed");
    explicit AudioPlaybackError(const QString &message) : AppException(message, kCode) {}
};

// Plays one audio clip at a time, from a local file or a streamed address.
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    // Starts playback of source; fails when the source cannot be opened or played.
    virtual QCoro::Task<void> play(QUrl source) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual bool isPlaying() const = 0;

signals:
    // Playback reached the end of the clip.
    void completed();
};

// The player of the platform's multimedia back end.
std::unique_ptr<AudioPlayer> makeSystemAudioPlayer();

} // namespace quorvel
