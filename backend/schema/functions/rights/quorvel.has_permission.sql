-- The older key helpers, where something still asks them, answer from the writing keys.
CREATE OR REPLACE FUNCTION quorvel.has_permission(p_organization_id uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR coalesce((SELECT quorvel.keys_grant_any(quorvel.writing_permission_keys(m.id), ARRAY[p_key], m.member_number)
                   FROM public.members m WHERE m.id = quorvel.current_member_id(p_organization_id)), false)
$$;

REVOKE ALL ON FUNCTION quorvel.has_permission(p_organization_id uuid, p_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.has_permission(p_organization_id uuid, p_key text) TO anon, authenticated, service_role;
