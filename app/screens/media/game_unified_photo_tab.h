#pragma once

class QWidget;

namespace quorvel {

class GamePhotoEnvironment;
class GameUnifiedScreenState;

// The workspace's Photos tab: the gallery over the workspace's entries, units and member names,
// following them as the workspace loads them again.
QWidget *makeWorkspacePhotoTab(GamePhotoEnvironment &env, GameUnifiedScreenState &state, QWidget *parent);

} // namespace quorvel
