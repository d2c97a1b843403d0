-- A guest hears its game's end. The access of a guest goes with its game (the tombstone cascade
-- takes the access and its code, a real delete removes them), so the guest's read rule no longer
-- holds for the game's tombstone or delete and the guest's device kept a game that was gone. The
-- guests whose access was live when the game went are kept beside it, and a read rule lets them
-- read the game's last state: the feed decides its tombstone and its delete by that rule too.
CREATE TABLE quorvel.departed_game_guests (
  game_id uuid NOT NULL,
  member_id uuid NOT NULL,
  departed_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (game_id, member_id)
);

REVOKE ALL ON quorvel.departed_game_guests FROM PUBLIC;
