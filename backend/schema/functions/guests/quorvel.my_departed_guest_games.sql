-- The games the caller took part in as a guest when they went.
CREATE OR REPLACE FUNCTION quorvel.my_departed_guest_games() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT d.game_id FROM quorvel.departed_game_guests d
    WHERE d.member_id IN (SELECT m.id FROM public.members m
                          WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_departed_guest_games() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_departed_guest_games() TO anon, authenticated, service_role;
