CREATE OR REPLACE FUNCTION quorvel.may_manage_beta(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.may('procedure:redeem_beta_code', p_organization_id, NULL), false)
$$;

REVOKE ALL ON FUNCTION quorvel.may_manage_beta(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_manage_beta(p_organization_id uuid) TO authenticated, service_role;
