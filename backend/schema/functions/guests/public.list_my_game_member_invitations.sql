CREATE OR REPLACE FUNCTION public.list_my_game_member_invitations(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF quorvel.own_private_member(p_member_id) IS NULL THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce((SELECT jsonb_agg(quorvel.game_member_invitation_json(i) ORDER BY i.created_at DESC)
                   FROM public.game_member_invitations i
                   WHERE i.invited_member_id = p_member_id AND i.sync_deleted_at IS NULL), '[]'::jsonb);
END
$$;

REVOKE ALL ON FUNCTION public.list_my_game_member_invitations(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.list_my_game_member_invitations(p_member_id uuid) TO authenticated, service_role;
