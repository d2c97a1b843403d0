/*
 * Serves the game audit screen from two sources. Clock, connection state and lifecycle come from
 * the GameDayEnvironment passed in, while audit pages, log restores, games, photos and audio
 * addresses come from the backend. Playing a recording takes two steps: signedAudioUrl obtains the
 * address, then playAudio opens it. The screen owns this environment, but the device is held by
 * reference and must outlive it.
 */
#include "startup/game_audit_wiring.h"

#include "screens/media/game_audit_screen.h"
#include "services/core/service_errors.h"
#include "services/gameday/gameday_environment.h"
#include "services/media/game_audit_reads.h"
#include "services/media/game_file_service.h"
#include "services/supabase/storage_adapters.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <utility>

namespace quorvel {

AppGameAuditEnvironment::AppGameAuditEnvironment(AppServices &services, BackendServices &backend,
                                                 GameDayEnvironment &device)
    : _services(services), _backend(backend), _device(device) {
    // Signal to signal: the device's change is emitted again as this object's own, and a listener
    // that then calls lifecycleState reads the same device. Qt drops the connection when either
    // side is destroyed.
    connect(&_device, &GameDayEnvironment::lifecycleChanged, this, &GameAuditEnvironment::lifecycleChanged);
}

Clock &AppGameAuditEnvironment::clock() {
    return _device.clock();
}

bool AppGameAuditEnvironment::backendOnline() const {
    return _device.backendOnline();
}

bool AppGameAuditEnvironment::offlineModeOn() const {
    return _device.offlineModeOn();
}

AppLifecycleState AppGameAuditEnvironment::lifecycleState() const {
    return _device.lifecycleState();
}

QCoro::Task<GameAuditPage> AppGameAuditEnvironment::listGameAudit(QString gameId, int offset, int limit) {
    // The reader is a local of the coroutine, so it stays alive while the listing is suspended.
    // The same holds for the file service and the audio storage below.
    GameAuditReads reads(_backend.core().gateway());
    auto listing = reads.listGameAudit(std::move(gameId), offset, limit);
    co_return co_await listing;
}

QCoro::Task<void> AppGameAuditEnvironment::restoreGameLog(QString logId) {
    auto restoring = _backend.operations().gameLogs.restoreGameLog(logId);
    co_await restoring;
}

QCoro::Task<Game> AppGameAuditEnvironment::getGame(QString gameId) {
    auto reading = _backend.operations().games.getGame(gameId);
    co_return co_await reading;
}

// The unnamed flag has no effect; the same object is downloaded whichever value is passed.
QCoro::Task<QByteArray> AppGameAuditEnvironment::photoBytes(QString filePath, bool) {
    // The signed download of the object; thumbnails are scaled on the device.
    GameFileService files(_backend.core().gateway());
    auto loading = files.downloadFileBytes(filePath);
    co_return co_await loading;
}

// An address is signed anew at each call, and none is kept here for reuse.
QCoro::Task<QUrl> AppGameAuditEnvironment::signedAudioUrl(QString storagePath) {
    SupabaseAudioObjectStorage audio(_backend.core().gateway());
    auto signing = audio.createSignedUrl(std::move(storagePath), 3600);
    const QString address = co_await signing;
    co_return QUrl(address);
}

void AppGameAuditEnvironment::playAudio(QUrl url) {
    // The desktop's own player takes the signed address.
    QDesktopServices::openUrl(url);
}

QWidget *makeGameAuditScreen(AppServices &services, BackendServices &backend, GameDayEnvironment &device,
                             const Game &game, std::function<void(const Game &)> onGameUpdated) {
    // The environment goes with the screen, after the screen's state has closed.
    return screenOwningEnvironment<GameAuditScreen>(new AppGameAuditEnvironment(services, backend, device), game,
                                                    std::move(onGameUpdated));
}

} // namespace quorvel
