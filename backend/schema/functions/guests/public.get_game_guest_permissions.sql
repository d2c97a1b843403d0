-- The map the app reads is the same answer: every known key, true exactly where the rules grant.
CREATE OR REPLACE FUNCTION public.get_game_guest_permissions(p_member_id uuid, p_game_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (SELECT jsonb_object_agg(k.key, EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() h
                                                 WHERE h.game_id = p_game_id AND h.member_id = p_member_id
                                                   AND h.key = k.key))
          FROM unnest(quorvel.guest_permission_keys()) AS k(key))
  WHERE EXISTS (SELECT 1 FROM quorvel.live_guest_accesses a
                WHERE a.game_id = p_game_id AND a.member_id = p_member_id
                  AND a.member_id IN (SELECT quorvel.my_member_ids()))
$$;

REVOKE ALL ON FUNCTION public.get_game_guest_permissions(p_member_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_game_guest_permissions(p_member_id uuid, p_game_id uuid) TO authenticated, service_role;
