-- Before a row that makes an administrator goes (a role of a member, a right of a role, a role, a
-- member): when its club has an administrator now, the club is noted for the check after it.
-- Clients only; the service and the database's own maintenance are not held to it.
CREATE OR REPLACE FUNCTION quorvel.note_administrator_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_grants boolean := false;
  v_noted text;
BEGIN
  IF coalesce(auth.role(), '') NOT IN ('authenticated', 'anon') THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF OLD.sync_deleted_at IS NOT NULL THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF TG_TABLE_NAME = 'member_roles' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.role_id = OLD.role_id
       AND NEW.member_id = OLD.member_id THEN
      RETURN NEW;
    END IF;
    SELECT m.organization_id INTO v_org FROM public.members m WHERE m.id = OLD.member_id;
    v_grants := quorvel.role_keys(OLD.role_id) && ARRAY['admin', 'org_admin'];
  ELSIF TG_TABLE_NAME = 'role_permissions' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.role_id = OLD.role_id
       AND NEW.permission_id = OLD.permission_id THEN
      RETURN NEW;
    END IF;
    SELECT r.organization_id INTO v_org FROM public.roles r WHERE r.id = OLD.role_id;
    v_grants := EXISTS (SELECT 1 FROM public.permissions p
                        WHERE p.id = OLD.permission_id AND p.key IN ('admin', 'org_admin'));
  ELSIF TG_TABLE_NAME = 'roles' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL THEN
      RETURN NEW;
    END IF;
    v_org := OLD.organization_id;
    v_grants := quorvel.role_keys(OLD.id) && ARRAY['admin', 'org_admin'];
  ELSE
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.organization_id = OLD.organization_id THEN
      RETURN NEW;
    END IF;
    v_org := OLD.organization_id;
    v_grants := quorvel.effective_permission_keys(OLD.id) && ARRAY['admin', 'org_admin'];
  END IF;
  IF v_org IS NULL OR NOT v_grants THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  v_noted := coalesce(current_setting('quorvel.administrated_organizations', true), '');
  IF position(v_org::text IN v_noted) = 0 AND quorvel.organization_has_administrator(v_org) THEN
    PERFORM set_config('quorvel.administrated_organizations', v_noted || v_org::text || ',', true);
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;

REVOKE ALL ON FUNCTION quorvel.note_administrator_change() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.note_administrator_change() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS note_administrator_change ON public.member_roles;
CREATE TRIGGER note_administrator_change BEFORE DELETE OR UPDATE ON public.member_roles FOR EACH ROW EXECUTE FUNCTION quorvel.note_administrator_change();

DROP TRIGGER IF EXISTS note_administrator_change ON public.members;
CREATE TRIGGER note_administrator_change BEFORE DELETE OR UPDATE ON public.members FOR EACH ROW EXECUTE FUNCTION quorvel.note_administrator_change();

DROP TRIGGER IF EXISTS note_administrator_change ON public.role_permissions;
CREATE TRIGGER note_administrator_change BEFORE DELETE OR UPDATE ON public.role_permissions FOR EACH ROW EXECUTE FUNCTION quorvel.note_administrator_change();

DROP TRIGGER IF EXISTS note_administrator_change ON public.roles;
CREATE TRIGGER note_administrator_change BEFORE DELETE OR UPDATE ON public.roles FOR EACH ROW EXECUTE FUNCTION quorvel.note_administrator_change();
