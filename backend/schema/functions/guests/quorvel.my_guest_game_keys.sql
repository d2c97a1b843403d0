-- The caller's keys by game, and through which of its member rows.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_keys() RETURNS TABLE (game_id uuid, member_id uuid, key text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT k.game_id, k.member_id, k.key FROM quorvel.guest_game_keys k
    WHERE k.member_id IN (SELECT m.id FROM public.members m
                          WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_game_keys() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_game_keys() TO anon, authenticated, service_role;
