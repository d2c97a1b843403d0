-- Before the game goes (its tombstone or a real delete, ahead of the cascades that end the
-- accesses), its live guests are kept; a game brought back keeps none, its guests read it by
-- their accesses again.
CREATE OR REPLACE FUNCTION quorvel.keep_departing_game_guests() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL THEN
    DELETE FROM quorvel.departed_game_guests WHERE game_id = OLD.id;
    RETURN NEW;
  END IF;
  INSERT INTO quorvel.departed_game_guests (game_id, member_id)
  SELECT DISTINCT g.game_id, g.member_id
  FROM quorvel.guest_games_of(ARRAY(SELECT a.member_id FROM public.game_guest_access a WHERE a.game_id = OLD.id
                                    UNION
                                    SELECT i.invited_member_id FROM public.game_member_invitations i
                                    WHERE i.game_id = OLD.id)) AS g
  WHERE g.game_id = OLD.id
  ON CONFLICT DO NOTHING;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$$;

REVOKE ALL ON FUNCTION quorvel.keep_departing_game_guests() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS keep_departing_guests ON public.games;
CREATE TRIGGER keep_departing_guests BEFORE DELETE ON public.games
  FOR EACH ROW EXECUTE FUNCTION quorvel.keep_departing_game_guests();

DROP TRIGGER IF EXISTS keep_departing_guests_on_tombstone ON public.games;
CREATE TRIGGER keep_departing_guests_on_tombstone BEFORE UPDATE OF sync_deleted_at ON public.games
  FOR EACH ROW WHEN (OLD.sync_deleted_at IS DISTINCT FROM NEW.sync_deleted_at)
  EXECUTE FUNCTION quorvel.keep_departing_game_guests();
