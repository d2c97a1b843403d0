-- Guest rights in single games. An invite code carries the rights it grants; a guest's access row
-- names the member who redeemed it. Both can be switched off without deleting them.
ALTER TABLE public.game_invite_codes
  ADD COLUMN IF NOT EXISTS is_active boolean NOT NULL DEFAULT true,
  ADD COLUMN IF NOT EXISTS permissions jsonb NOT NULL DEFAULT '{}'::jsonb
    CHECK (jsonb_typeof(permissions) = 'object');
ALTER TABLE public.game_guest_access
  ADD COLUMN IF NOT EXISTS member_id uuid REFERENCES public.members (id) ON DELETE CASCADE,
  ADD COLUMN IF NOT EXISTS is_active boolean NOT NULL DEFAULT true;
CREATE INDEX IF NOT EXISTS game_guest_access_member_idx ON public.game_guest_access (member_id, game_id)
  WHERE sync_deleted_at IS NULL;

-- The guest rights a code may grant, in the order the invite-code editor shows them.
CREATE OR REPLACE FUNCTION quorvel.guest_permission_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['game_data_view', 'game_data_edit', 'game_control', 'todos_view', 'todos_create', 'todos_edit',
               'protocol_view', 'protocol_edit', 'radio_create', 'radio_edit', 'radio_manage', 'chat',
               'stadium_view', 'stadium_edit', 'location_view', 'location_share', 'position_qr_checkin',
               'settings_manage']
$$;

-- The calling account's guest rights in one game: every known key with true only where the code
-- grants the boolean true, or null when the member is not the caller's, or the access or its code
-- is switched off, revoked, deleted or expired. One statement, no loop over rows.
CREATE OR REPLACE FUNCTION public.get_game_guest_permissions(p_member_id uuid, p_game_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (SELECT jsonb_object_agg(k.key, coalesce(c.permissions -> k.key = 'true'::jsonb, false))
          FROM unnest(quorvel.guest_permission_keys()) AS k(key))
  FROM public.members m
  JOIN public.game_guest_access a ON a.member_id = m.id AND a.game_id = p_game_id
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  JOIN public.games g ON g.id = a.game_id
  WHERE m.id = p_member_id AND auth.uid() IS NOT NULL AND m.auth_user_id = auth.uid()
    AND m.sync_deleted_at IS NULL AND g.sync_deleted_at IS NULL
    AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now())
  ORDER BY a.granted_at DESC
  LIMIT 1
$$;
REVOKE EXECUTE ON FUNCTION public.get_game_guest_permissions(uuid, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_game_guest_permissions(uuid, uuid) TO authenticated;
REVOKE EXECUTE ON FUNCTION quorvel.guest_permission_keys() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.guest_permission_keys() TO authenticated, service_role;
