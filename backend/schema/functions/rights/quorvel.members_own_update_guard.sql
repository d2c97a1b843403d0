-- Without the right to manage the club's members, an update of the own row may only set the
-- picture path, and only to a path of the own picture or none.
CREATE OR REPLACE FUNCTION quorvel.members_own_update_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() = 'service_role' OR current_user NOT IN ('authenticated', 'anon')
     OR coalesce(quorvel.may('write:members', OLD.organization_id, NULL), false) THEN
    RETURN NEW;
  END IF;
  IF (to_jsonb(NEW) - ARRAY['avatar_path', 'updated_at', 'sync_updated_at', 'sync_revision'])
     IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['avatar_path', 'updated_at', 'sync_updated_at', 'sync_revision']) THEN
    RAISE EXCEPTION 'permission denied: only the profile picture of the own member may be changed'
      USING ERRCODE = '42501';
  END IF;
  IF NEW.avatar_path IS NOT NULL
     AND NEW.avatar_path NOT IN (OLD.organization_id::text || '/' || OLD.id::text || '/profile.png',
                                 OLD.organization_id::text || '/' || OLD.id::text || '/profile.webp',
                                 OLD.organization_id::text || '/' || OLD.id::text || '/profile.jpg') THEN
    RAISE EXCEPTION 'permission denied: avatar_path must be the own picture' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS members_own_update_guard ON public.members;
CREATE TRIGGER members_own_update_guard BEFORE UPDATE ON public.members
  FOR EACH ROW EXECUTE FUNCTION quorvel.members_own_update_guard();
