-- Marks the unread notifications of one game read for one of the caller's own members and
-- answers how many it marked. Another member's id is refused; marking twice marks nothing more.
CREATE OR REPLACE FUNCTION public.mark_game_notifications_read(p_member_id uuid, p_game_id uuid) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET statement_timeout = '10s' AS $$
DECLARE
  v_count integer;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_member_id IS NULL OR p_game_id IS NULL THEN
    RETURN 0;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND m.sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Not your member' USING ERRCODE = '42501';
  END IF;
  UPDATE public.member_notifications
  SET is_read = true, read_at = now()
  WHERE member_id = p_member_id AND game_id = p_game_id AND NOT is_read AND sync_deleted_at IS NULL;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

REVOKE ALL ON FUNCTION public.mark_game_notifications_read(p_member_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.mark_game_notifications_read(p_member_id uuid, p_game_id uuid) TO authenticated, service_role;
