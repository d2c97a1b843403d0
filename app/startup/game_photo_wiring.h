#pragma once

#include "screens/media/game_photo_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// The photo gallery, detail and viewer over the composition root: the cached "game_files" rows
// of the account's mirror, the per-account photo cache, the temporary folder and the desktop's
// share target.
class AppGamePhotoEnvironment final : public GamePhotoEnvironment {
    Q_OBJECT

public:
    AppGamePhotoEnvironment(AppServices &services, BackendServices &backend, std::function<bool()> canReachBackend);

    std::unique_ptr<GamePhotoWatch> watchGameFiles(QString gameId, QString organizationId,
                                                   std::function<void(std::vector<Json>)> onRows,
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
