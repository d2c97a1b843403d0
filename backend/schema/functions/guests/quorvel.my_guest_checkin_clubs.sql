CREATE OR REPLACE FUNCTION quorvel.my_guest_checkin_clubs() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT g.organization_id FROM public.games g
               WHERE g.id IN (SELECT quorvel.my_guest_game_ids_for('read:checkins')) AND g.sync_deleted_at IS NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_checkin_clubs() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_checkin_clubs() TO anon, authenticated, service_role;
