-- Check-in log entries and the positions of a game's own map are deleted softly as well: the full
-- game reset clears a game's check-in log and the coordinate mutation removes a position from a
-- game's map, and a device's delta must learn of both instead of keeping the rows until its next
-- full copy. The procedures keep their deletes; the trigger turns them into tombstones.

-- A position of a game's map is unique per map and position, so a position placed again takes its
-- tombstone's place and id (see quorvel.reuse_tombstone). Named after sync_touch, like the others.
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_stadium_map_positions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_stadium_map_id', 'position_id');

CREATE TRIGGER soft_delete BEFORE DELETE ON public.position_checkin_logs
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_stadium_map_positions
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

CREATE INDEX IF NOT EXISTS position_checkin_logs_live_game_idx ON public.position_checkin_logs (game_id)
  WHERE sync_deleted_at IS NULL;
