#pragma once

#include "screens/media/game_photo_environment.h"

#include "utils/json_utils.h"

#include <vector>

namespace quorvel {

class AppServices;
class BackendServices;

namespace photo_wiring {

// The id a photo still waiting in this device's outbox has in the gallery, before the prefix the
// operation's id.
inline const QString kQueuedFilePrefix = QStringLiteral("queued_");

// The game's photos waiting in the outbox operations, as "game_files" rows the gallery reads:
// each names its entry and the outbox's copy on this device.
std::vector<Json> queuedPhotoRows(const std::vector<Json> &operations, const QString &gameId);

} // namespace photo_wiring

// The photo gallery, detail and viewer over the composition root: the cached "game_files" rows
// of the account's mirror, the per-account photo cache, the temporary folder and the desktop's
// share target.
class AppGamePhotoEnvironment final : public GamePhotoEnvironment {
    Q_OBJECT

public:
    AppGamePhotoEnvironment(AppServices &services, BackendServices &backend, std::function<bool()> canReachBackend);

    std::unique_ptr<GamePhotoWatch> watchGameFiles(QString gameId, QString organizationId,
                                                   std::function<void(std::vector<GameFile>)> onFiles,
                                                   std::function<void(std::exception_ptr)> onError) override;
    QCoro::Task<void> refreshGameFiles(QString gameId, QString organizationId) override;
    std::shared_ptr<GamePhotoSource> createPhotoCache() override;
    QString temporaryFolder() const override;
    ShareTarget &shareTarget() override;

private:
    AppServices &_services;
    BackendServices &_backend;
    std::function<bool()> _canReachBackend;
    DesktopShareTarget _share;
};

} // namespace quorvel
