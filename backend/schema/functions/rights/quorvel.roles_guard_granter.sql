-- Changing or deleting a role: the caller must be able to grant every right the role holds now.
CREATE OR REPLACE FUNCTION quorvel.roles_guard_granter() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(auth.role(), '') NOT IN ('authenticated', 'anon') THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF NOT quorvel.can_grant_role(OLD.organization_id, OLD.id) THEN
    RAISE EXCEPTION 'permission denied to change a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;

REVOKE ALL ON FUNCTION quorvel.roles_guard_granter() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.roles_guard_granter() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS roles_guard_granter ON public.roles;
CREATE TRIGGER roles_guard_granter BEFORE UPDATE OR DELETE ON public.roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.roles_guard_granter();
