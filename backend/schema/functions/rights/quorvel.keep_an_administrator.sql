-- After the statement: every noted club that is still there has an administrator.
CREATE OR REPLACE FUNCTION quorvel.keep_an_administrator() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
BEGIN
  FOR v_org IN
    SELECT o.id FROM public.organizations o
    WHERE o.id::text = ANY (string_to_array(coalesce(current_setting('quorvel.administrated_organizations', true), ''), ','))
      AND o.sync_deleted_at IS NULL
  LOOP
    IF NOT quorvel.organization_has_administrator(v_org) THEN
      RAISE EXCEPTION 'A club keeps at least one administrator' USING ERRCODE = 'P0001',
        HINT = 'last_administrator';
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.keep_an_administrator() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.keep_an_administrator() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS keep_an_administrator ON public.member_roles;
CREATE CONSTRAINT TRIGGER keep_an_administrator AFTER DELETE OR UPDATE ON public.member_roles DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW WHEN ((COALESCE(current_setting('quorvel.administrated_organizations'::text, true), ''::text) <> ''::text)) EXECUTE FUNCTION quorvel.keep_an_administrator();

DROP TRIGGER IF EXISTS keep_an_administrator ON public.members;
CREATE CONSTRAINT TRIGGER keep_an_administrator AFTER DELETE OR UPDATE ON public.members DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW WHEN ((COALESCE(current_setting('quorvel.administrated_organizations'::text, true), ''::text) <> ''::text)) EXECUTE FUNCTION quorvel.keep_an_administrator();

DROP TRIGGER IF EXISTS keep_an_administrator ON public.role_permissions;
CREATE CONSTRAINT TRIGGER keep_an_administrator AFTER DELETE OR UPDATE ON public.role_permissions DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW WHEN ((COALESCE(current_setting('quorvel.administrated_organizations'::text, true), ''::text) <> ''::text)) EXECUTE FUNCTION quorvel.keep_an_administrator();

DROP TRIGGER IF EXISTS keep_an_administrator ON public.roles;
CREATE CONSTRAINT TRIGGER keep_an_administrator AFTER DELETE OR UPDATE ON public.roles DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW WHEN ((COALESCE(current_setting('quorvel.administrated_organizations'::text, true), ''::text) <> ''::text)) EXECUTE FUNCTION quorvel.keep_an_administrator();
