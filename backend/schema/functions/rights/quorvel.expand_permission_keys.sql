-- The expansion in one statement rather than five: each statement of a function runs on its own,
-- and the five cost more than finding the member's keys.
CREATE OR REPLACE FUNCTION quorvel.expand_permission_keys(p_keys text[]) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN ARRAY(
    WITH raw AS (
      SELECT DISTINCT btrim(k) AS k FROM unnest(coalesce(p_keys, '{}')) k WHERE btrim(k) <> ''
    ), held AS (
      SELECT r.k FROM raw r
      UNION ALL
      SELECT t.to_key FROM quorvel.permission_translations t WHERE t.from_key IN (SELECT r.k FROM raw r)
    ), flags AS (
      SELECT bool_or(h.k = 'default') AS is_default,
             bool_or(h.k IN ('default', 'standard_access')) AS is_standard,
             bool_or(h.k IN ('admin', 'org_admin')) AS is_admin
      FROM held h
    )
    SELECT DISTINCT u.k FROM (
      SELECT h.k FROM held h
      UNION ALL SELECT 'standard_access' FROM flags f WHERE f.is_default
      UNION ALL SELECT 'default' FROM flags f WHERE f.is_standard
      UNION ALL SELECT p.key FROM public.permissions p, flags f
                WHERE f.is_admin AND p.key <> 'org_admin' AND p.sync_deleted_at IS NULL
    ) u
    ORDER BY u.k);
END
$$;

REVOKE ALL ON FUNCTION quorvel.expand_permission_keys(p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.expand_permission_keys(p_keys text[]) TO anon, authenticated, service_role;
