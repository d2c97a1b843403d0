-- A member manager may edit a member's row, but the tombstone of the owner or of an administrator
-- takes all their rights: only someone who may grant those rights sets it through a client's own
-- write (removing a member otherwise goes through delete_member, which asks the same).
CREATE OR REPLACE FUNCTION quorvel.members_guard_administrators() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(auth.role(), '') NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF OLD.sync_deleted_at IS NULL AND NEW.sync_deleted_at IS NOT NULL AND quorvel.member_administers(OLD.id)
     AND NOT quorvel.can_grant_keys(OLD.organization_id, ARRAY['admin']) THEN
    RAISE EXCEPTION 'permission denied to remove an administrator' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.members_guard_administrators() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.members_guard_administrators() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS members_guard_administrators ON public.members;
CREATE TRIGGER members_guard_administrators BEFORE UPDATE ON public.members
  FOR EACH ROW EXECUTE FUNCTION quorvel.members_guard_administrators();
