-- The games where the caller holds any of the wanted rights, decided in the one statement that
-- finds them. The rights were read by expanding each club's member row into its full set of keys
-- (two functions and a statement each) and then asking whether the set held a wanted key: most of
-- a member's read of the invite codes, and paid even when no key could grant. Turned around, the
-- wanted keys name the few keys that grant them (the administrators' keys, "default" and
-- "standard_access" for each other, and the keys translated into any of those), and the member's
-- role keys are looked up among them. The answer is the expansion's for every member: the owner's
-- keys still need the owner's member number, a missing key is held by no one, and a role key
-- counts trimmed and translated one level, as quorvel.expand_permission_keys has it.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    -- The caller's clubs each with the member row quorvel.current_member_id gives, and the wanted
    -- keys that member may be granted.
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member,
             CASE WHEN quorvel.is_owner_member_number(m.member_number) THEN array_remove(p_keys, NULL)
                  ELSE array_remove(array_remove(array_remove(array_remove(array_remove(p_keys, NULL),
                         'settings_data_transfer'), 'settings_delete_club'), 'settings_legal_documents'),
                         'can_delete_team') END AS wanted
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    ), granting AS MATERIALIZED (
      SELECT c.org, c.member,
             k.keys || ARRAY(SELECT t.from_key FROM quorvel.permission_translations t WHERE t.to_key = ANY (k.keys))
               AS keys
      FROM clubs c
      CROSS JOIN LATERAL (
        SELECT c.wanted || ARRAY['admin', 'org_admin']
               || CASE WHEN c.wanted && ARRAY['default', 'standard_access'] THEN ARRAY['default', 'standard_access']
                       ELSE '{}'::text[] END AS keys) k
      WHERE cardinality(c.wanted) > 0
    ), entitled AS MATERIALIZED (
      SELECT k.org, k.member FROM granting k
      WHERE EXISTS (
        SELECT 1 FROM public.member_roles mr
        JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
        JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
        JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
        WHERE mr.member_id = k.member AND mr.sync_deleted_at IS NULL
          AND btrim(p.key) <> '' AND btrim(p.key) = ANY (k.keys))
    )
    SELECT g.id FROM public.games g
    JOIN entitled e ON e.org = g.organization_id
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = e.member
    WHERE g.sync_deleted_at IS NULL
      AND (s.member_id IS NULL OR s.scope_mode = 'all' OR g.id = ANY (s.game_ids));
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) TO anon, authenticated, service_role;
