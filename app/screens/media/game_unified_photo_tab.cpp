#include "screens/media/game_unified_photo_tab.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "screens/media/game_photo_gallery_state.h"

#include <QPointer>

namespace quorvel {

namespace {

PhotoGalleryInputs workspaceGalleryInputs(const GameUnifiedScreenState &state) {
    PhotoGalleryInputs inputs;
    inputs.gameId = state.current().id;
    inputs.organizationId = state.current().organizationId;
    // All entries: the gallery has its own search, the protocol tab's does not apply here.
    inputs.logs.assign(state.allLogs().cbegin(), state.allLogs().cend());
    inputs.units.assign(state.gameUnits().cbegin(), state.gameUnits().cend());
    inputs.memberNames = state.memberNames();
    return inputs;
}

} // namespace

QWidget *makeWorkspacePhotoTab(GamePhotoEnvironment &env, GameUnifiedScreenState &state, QWidget *parent) {
    auto *gallery = new GamePhotoGalleryScreen(env, workspaceGalleryInputs(state), parent);
    QObject::connect(&state, &GameUnifiedScreenState::changed, gallery,
                     [gallery, &state] { gallery->setInputs(workspaceGalleryInputs(state)); });
    // Photos synced from another device show within the workspace's periodic pass.
    QPointer<GamePhotoGalleryState> shown(&gallery->state());
    state.setPhotosRefresh([shown] { return GamePhotoGalleryState::reloadWhileAlive(shown); });
    return gallery;
}

} // namespace quorvel
