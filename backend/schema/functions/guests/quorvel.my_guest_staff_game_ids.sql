-- The guest management's games, as its read action gives them.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN QUERY
      SELECT g.id FROM public.games g
      WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL;
  ELSE
    RETURN QUERY SELECT * FROM quorvel.my_game_ids_for('read:invite_codes');
  END IF;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_staff_game_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_staff_game_ids() TO anon, authenticated, service_role;
