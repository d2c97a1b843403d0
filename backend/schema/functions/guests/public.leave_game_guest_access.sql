CREATE OR REPLACE FUNCTION public.leave_game_guest_access(p_game_id uuid, p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  v_member := quorvel.own_private_member(p_member_id);
  IF v_member IS NULL THEN
    RAISE EXCEPTION 'Only your own private account can leave a game' USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_guest_access SET is_active = false
   WHERE game_id = p_game_id AND member_id = v_member AND is_active AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RETURN quorvel.guest_answer(false, 'No guest access to this game.');
  END IF;
  RETURN quorvel.guest_answer(true, 'Game removed.');
END
$$;

REVOKE ALL ON FUNCTION public.leave_game_guest_access(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.leave_game_guest_access(p_game_id uuid, p_member_id uuid) TO authenticated, service_role;
