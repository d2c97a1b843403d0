CREATE OR REPLACE FUNCTION public.list_game_guest_accesses(p_game_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT coalesce(quorvel.may('read:guest_access', NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'member_id', m.id, 'member_number', m.member_number, 'first_name', m.first_name,
             'last_name', m.last_name, 'email', m.email, 'invite_code_id', c.id,
             'code', CASE WHEN c.is_direct_invitation THEN '' ELSE c.code END,
             'is_direct_invitation', c.is_direct_invitation, 'joined_at', a.joined_at,
             'permissions', c.permissions) ORDER BY a.joined_at DESC)
    FROM public.game_guest_access a
    JOIN public.members m ON m.id = a.member_id AND m.sync_deleted_at IS NULL
    JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.sync_deleted_at IS NULL
    WHERE a.game_id = p_game_id AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL), '[]'::jsonb);
END
$$;

REVOKE ALL ON FUNCTION public.list_game_guest_accesses(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.list_game_guest_accesses(p_game_id uuid) TO authenticated, service_role;
