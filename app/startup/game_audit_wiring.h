#pragma once

#include "screens/media/game_audit_state.h"

class QWidget;

namespace quorvel {

class AppServices;
class BackendServices;
class GameDayEnvironment;

// A game's change history over the composition root: the backend's procedures, the game read
// again, the media addresses, and the device's connectivity and lifecycle from the game day.
class AppGameAuditEnvironment final : public GameAuditEnvironment {
    Q_OBJECT

public:
    AppGameAuditEnvironment(AppServices &services, BackendServices &backend, GameDayEnvironment &device);

    Clock &clock() override;
    bool backendOnline() const override;
    bool offlineModeOn() const override;
    AppLifecycleState lifecycleState() const override;
    QCoro::Task<GameAuditPage> listGameAudit(QString gameId, int offset, int limit) override;
    QCoro::Task<void> restoreGameLog(QString logId) override;
    QCoro::Task<Game> getGame(QString gameId) override;
    QCoro::Task<QByteArray> photoBytes(QString filePath, bool thumbnail) override;
    QCoro::Task<QUrl> signedAudioUrl(QString storagePath) override;
    void playAudio(QUrl url) override;

private:
    AppServices &_services;
    BackendServices &_backend;
    GameDayEnvironment &_device;
};

// The audit screen of game, with its own environment, ready to be pushed.
QWidget *makeGameAuditScreen(AppServices &services, BackendServices &backend, GameDayEnvironment &device,
                             const Game &game, std::function<void(const Game &)> onGameUpdated);

} // namespace quorvel
