-- The names of the members who wrote a game's protocol entries, for whoever may read that
-- protocol: a guest (whose club's member list it cannot read) sees who reported, and the club sees
-- its guests by name. A guest's member row belongs to its own account; where it carries no name,
-- the name its access was given stands in.
CREATE OR REPLACE FUNCTION public.get_game_reporter_names(p_game_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(jsonb_agg(jsonb_build_object('member_id', r.member_id, 'name', r.name) ORDER BY r.member_id),
                  '[]'::jsonb)
  FROM (SELECT m.id AS member_id,
               coalesce(nullif(btrim(m.first_name || ' ' || m.last_name), ''),
                        (SELECT nullif(btrim(a.guest_name), '') FROM public.game_guest_access a
                         WHERE a.game_id = p_game_id AND a.member_id = m.id AND a.sync_deleted_at IS NULL
                         ORDER BY a.granted_at DESC LIMIT 1)) AS name
        FROM public.members m
        WHERE m.id IN (SELECT l.member_id FROM public.game_logs l
                       WHERE l.game_id = p_game_id AND l.member_id IS NOT NULL AND l.sync_deleted_at IS NULL)) r
  WHERE r.name IS NOT NULL AND quorvel.may('read:protocol', NULL, p_game_id)
$$;

REVOKE ALL ON FUNCTION public.get_game_reporter_names(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_game_reporter_names(p_game_id uuid) TO authenticated, service_role;
