-- The games the given member rows take part in as guests: an active access whose code (redeemed or
-- behind an accepted invitation) is live, active and not expired, or an invitation still to answer.
CREATE OR REPLACE FUNCTION quorvel.guest_games_of(p_member_ids uuid[]) RETURNS TABLE (member_id uuid, game_id uuid)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT a.member_id, a.game_id FROM public.game_guest_access a
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  WHERE a.member_id = ANY (p_member_ids)
    AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now())
  UNION
  SELECT i.invited_member_id, i.game_id FROM public.game_member_invitations i
  WHERE i.invited_member_id = ANY (p_member_ids) AND i.status = 'pending'
    AND i.sync_deleted_at IS NULL AND (i.expires_at IS NULL OR i.expires_at > now())
$$;

REVOKE ALL ON FUNCTION quorvel.guest_games_of(p_member_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
