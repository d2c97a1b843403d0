-- The assigning member of a role row is the caller's member in that organisation.
CREATE OR REPLACE FUNCTION quorvel.member_roles_assigned_by() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() IN ('authenticated', 'anon') THEN
    NEW.assigned_by := quorvel.current_member_id((SELECT organization_id FROM public.members WHERE id = NEW.member_id));
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.member_roles_assigned_by() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.member_roles_assigned_by() TO authenticated, service_role;

DROP TRIGGER IF EXISTS member_roles_assigned_by ON public.member_roles;
CREATE TRIGGER member_roles_assigned_by BEFORE INSERT OR UPDATE ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.member_roles_assigned_by();
