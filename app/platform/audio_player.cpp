#include "platform/audio_player.h"

#ifndef QUORVEL_WITHOUT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#endif

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

#ifdef QUORVEL_WITHOUT_MULTIMEDIA
// A build without Qt Multimedia plays nothing: each clip fails as on a machine without speakers.
class SystemAudioPlayer final : public AudioPlayer {
public:
    QCoro::Task<void> play(QUrl) override {
        throw AudioPlaybackError(QStringLiteral("Audio playback is not available in this build"));
        co_return;
    }
    QCoro::Task<void> stop() override { co_return; }
    bool isPlaying() const override { return false; }
};
#else
class SystemAudioPlayer final : public AudioPlayer {
public:
    QCoro::Task<void> play(QUrl source) override {
        QMediaPlayer &player = media();
        player.stop();
        player.setSource(source);
        if (player.error() != QMediaPlayer::NoError) {
            throw AudioPlaybackError(player.errorString());
        }
        player.play();
        // Playing, or an error, arrives from the back end; a clip that neither starts nor fails
        // within the limit counts as failed.
        if (player.playbackState() != QMediaPlayer::PlayingState) {
            auto waiting = qCoro(&player, &QMediaPlayer::playbackStateChanged, 5s);
            co_await waiting;
        }
        if (player.error() != QMediaPlayer::NoError) {
            throw AudioPlaybackError(player.errorString());
        }
        if (player.playbackState() != QMediaPlayer::PlayingState) {
            throw AudioPlaybackError(QStringLiteral("Audio playback did not start"));
        }
    }

    QCoro::Task<void> stop() override {
        if (_player) {
            _player->stop();
        }
        co_return;
    }

    bool isPlaying() const override { return _player && _player->playbackState() == QMediaPlayer::PlayingState; }

private:
    // Made on the first playback, and only with an output device: the multimedia back ends fail
    // hard when they are started on a machine without one.
    QMediaPlayer &media() {
        if (!_player) {
            if (QMediaDevices::audioOutputs().isEmpty()) {
                throw AudioPlaybackError(QStringLiteral("No audio output device"));
            }
            _output = std::make_unique<QAudioOutput>();
            _player = std::make_unique<QMediaPlayer>();
            _player->setAudioOutput(_output.get());
            connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia) {
                    emit completed();
                }
            });
        }
        return *_player;
    }

    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
};
#endif

} // namespace

std::unique_ptr<AudioPlayer> makeSystemAudioPlayer() {
    return std::make_unique<SystemAudioPlayer>();
}

} // namespace quorvel
