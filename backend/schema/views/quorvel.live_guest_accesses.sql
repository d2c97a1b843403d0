-- Every live guest access: the access active and not revoked, its code active, live and not
-- expired, the guest's member row and the game live. Leaving switches the access off, revoking
-- also marks it revoked. Views rather than functions, so that a read rule asking them for the
-- caller's member rows stays one the realtime feed decides for all its subscribers at once; they
-- are not part of the REST interface, and every rule filters them by the caller's own members.
CREATE OR REPLACE VIEW quorvel.live_guest_accesses WITH (security_barrier) AS
  SELECT a.member_id, a.game_id, c.permissions
  FROM public.game_guest_access a
  JOIN public.members m ON m.id = a.member_id AND m.sync_deleted_at IS NULL
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  JOIN public.games g ON g.id = a.game_id AND g.sync_deleted_at IS NULL
  WHERE a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now());

REVOKE ALL ON quorvel.live_guest_accesses FROM PUBLIC, anon, authenticated, service_role, authenticator;

GRANT SELECT ON quorvel.live_guest_accesses TO anon, authenticated, service_role;
