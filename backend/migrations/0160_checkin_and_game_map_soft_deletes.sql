-- Check-in log entries and the positions of a game's own map are deleted softly as well: the full
-- game reset clears a game's check-in log and the coordinate mutation removes a position from a
-- game's map, and a device's delta must learn of both instead of keeping the rows until its next
-- full copy. The procedures keep their deletes; the trigger turns them into tombstones.

CREATE INDEX IF NOT EXISTS position_checkin_logs_live_game_idx ON public.position_checkin_logs (game_id)
  WHERE sync_deleted_at IS NULL;
