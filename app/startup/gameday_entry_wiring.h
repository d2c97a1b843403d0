#pragma once

#include "services/gameday/game_entry_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// The unit entries over the composition root: the offline protocol repository, the queued photo
// copies, the outbox, the application's picker and the default microphone.
class AppGameEntryEnvironment final : public GameEntryEnvironment {
public:
    AppGameEntryEnvironment(AppServices &services, BackendServices &backend);
    ~AppGameEntryEnvironment() override;

    Clock &clock() override;
    QCoro::Task<GameLog> createGameLog(GameLog draft, Game game) override;
    QCoro::Task<Json> queueEntryPhoto(GameLog entry, Game game, EntryPhoto photo) override;
    QCoro::Task<void> queueOperation(outbox::QueuedPayload payload) override;
    void wakeOutbox() override;
    QCoro::Task<void> processOutboxNow() override;
    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera, QPointer<QWidget> window) override;
    std::unique_ptr<AudioRecorder> createRecorder() override;
    QString mediaRoot() const override;
    std::optional<QString> sessionUserId() const override;
    void keepUnsavedText(QString memberId, QString gameId, QString unitId, QString text) override;
    std::optional<QString> takeUnsavedText(QString memberId, QString gameId, QString unitId) override;

private:
    class Picker;
    AppServices &_services;
    BackendServices &_backend;
    std::unique_ptr<Picker> _picker;
};

} // namespace quorvel
