CREATE OR REPLACE FUNCTION quorvel.org_icon_organization(p_name text)
 RETURNS uuid
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT o.id FROM public.organizations o
  WHERE (storage.foldername(p_name))[1] = 'org_icons' AND cardinality(storage.foldername(p_name)) = 2
    AND (o.id::text = (storage.foldername(p_name))[2] OR o.organization_id = (storage.foldername(p_name))[2])
    AND o.sync_deleted_at IS NULL
  LIMIT 1
$$;

REVOKE ALL ON FUNCTION quorvel.org_icon_organization(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.org_icon_organization(p_name text) TO anon, authenticated, service_role;
