-- Keeps the sync columns: updated_at and sync_updated_at move on every write, sync_revision
-- counts the row's versions. sync_updated_at uses the statement clock so that rows written in
-- one transaction still order by write.
CREATE OR REPLACE FUNCTION quorvel.sync_touch() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.updated_at := coalesce(NEW.updated_at, now());
    NEW.sync_revision := 1;
  ELSE
    IF NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
      NEW.updated_at := now();
    END IF;
    NEW.sync_revision := OLD.sync_revision + 1;
  END IF;
  NEW.sync_updated_at := clock_timestamp();
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.sync_touch() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.sync_touch() TO anon, authenticated, service_role;
