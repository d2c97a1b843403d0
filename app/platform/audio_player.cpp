#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

class SystemAudioPlayer final : public AudioPlayer {
public:
    SystemAudioPlayer() {
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia) {
                emit completed();
            }
        });
    }

    QCoro::Task<void> play(QUrl source) override {
        _player.stop();
        _player.setSource(source);
        if (_player.error() != QMediaPlayer::NoError) {
            throw AudioPlaybackError(_player.errorString());
        }
        _player.play();
        // Playing, or an error, arrives from the back end; a clip that neither starts nor fails
        // within the limit counts as failed.
        if (_player.playbackState() != QMediaPlayer::PlayingState) {
            auto waiting = qCoro(&_player, &QMediaPlayer::playbackStateChanged, 5s);
            co_await waiting;
        }
        if (_player.error() != QMediaPlayer::NoError) {
            throw AudioPlaybackError(_player.errorString());
        }
        if (_player.playbackState() != QMediaPlayer::PlayingState) {
            throw AudioPlaybackError(QStringLiteral("Audio playback did not start"));
        }
    }

    QCoro::Task<void> stop() override {
        _player.stop();
        co_return;
    }

    bool isPlaying() const override { return _player.playbackState() == QMediaPlayer::PlayingState; }

private:
    QMediaPlayer _player;
    QAudioOutput _output;
};

} // namespace

std::unique_ptr<AudioPlayer> makeSystemAudioPlayer() {
    return std::make_unique<SystemAudioPlayer>();
}

} // namespace quorvel
