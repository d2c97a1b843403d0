-- The acting member of a guest is its own guest member row in the game.
CREATE OR REPLACE FUNCTION quorvel.gameday_actor(p_game_id uuid, p_member_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN p_member_id;
  END IF;
  SELECT quorvel.current_member_id(g.organization_id) INTO v_member FROM public.games g WHERE g.id = p_game_id;
  IF v_member IS NULL THEN
    v_member := quorvel.guest_member_with_any(p_game_id, quorvel.guest_granted_keys());
  END IF;
  IF p_member_id IS NOT NULL AND p_member_id IS DISTINCT FROM v_member THEN
    RAISE EXCEPTION 'The member % is not the signed-in member', p_member_id USING ERRCODE = '42501';
  END IF;
  RETURN v_member;
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_actor(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
