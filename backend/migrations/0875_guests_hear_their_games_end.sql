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

-- Before the game goes (its tombstone or a real delete, ahead of the cascades that end the
-- accesses), its live guests are kept; a game brought back keeps none, its guests read it by
-- their accesses again.
CREATE FUNCTION quorvel.keep_departing_game_guests() RETURNS trigger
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
REVOKE EXECUTE ON FUNCTION quorvel.keep_departing_game_guests() FROM PUBLIC, anon, authenticated;

CREATE TRIGGER keep_departing_guests BEFORE DELETE ON public.games
  FOR EACH ROW EXECUTE FUNCTION quorvel.keep_departing_game_guests();
CREATE TRIGGER keep_departing_guests_on_tombstone BEFORE UPDATE OF sync_deleted_at ON public.games
  FOR EACH ROW WHEN (OLD.sync_deleted_at IS DISTINCT FROM NEW.sync_deleted_at)
  EXECUTE FUNCTION quorvel.keep_departing_game_guests();

-- The games the caller took part in as a guest when they went.
CREATE FUNCTION quorvel.my_departed_guest_games() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT d.game_id FROM quorvel.departed_game_guests d
    WHERE d.member_id IN (SELECT m.id FROM public.members m
                          WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.my_departed_guest_games() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_departed_guest_games() TO anon, authenticated, service_role;

CREATE POLICY games_departed_guest_read ON public.games FOR SELECT
  USING (id IN (SELECT quorvel.my_departed_guest_games()));
