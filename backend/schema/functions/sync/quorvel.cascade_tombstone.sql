-- What a real delete of the parent did to the rows that reference it, done for its tombstone:
-- cascading children of a soft table become tombstones (and cascade on in turn), other cascading
-- children go for real, and set-null references are cleared.
CREATE OR REPLACE FUNCTION quorvel.cascade_tombstone() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_fk record;
BEGIN
  FOR v_fk IN
    SELECT c.conrelid::regclass AS child, c.confdeltype AS action, ca.attname AS child_column,
           pa.attname AS parent_column,
           EXISTS (SELECT 1 FROM pg_trigger t
                   WHERE t.tgrelid = c.conrelid AND t.tgfoid = 'quorvel.soft_delete_row'::regproc) AS soft
    FROM pg_constraint c
    JOIN pg_attribute ca ON ca.attrelid = c.conrelid AND ca.attnum = c.conkey[1]
    JOIN pg_attribute pa ON pa.attrelid = c.confrelid AND pa.attnum = c.confkey[1]
    WHERE c.contype = 'f' AND c.confrelid = TG_RELID AND cardinality(c.conkey) = 1 AND c.confdeltype IN ('c', 'n')
    ORDER BY c.conname
  LOOP
    IF v_fk.action = 'n' THEN
      EXECUTE format('UPDATE %s SET %2$I = NULL WHERE %2$I = ($1).%3$I', v_fk.child, v_fk.child_column,
                     v_fk.parent_column) USING OLD;
    ELSIF v_fk.soft THEN
      EXECUTE format('UPDATE %s SET sync_deleted_at = $2 WHERE %I = ($1).%I AND sync_deleted_at IS NULL',
                     v_fk.child, v_fk.child_column, v_fk.parent_column) USING OLD, NEW.sync_deleted_at;
    ELSE
      EXECUTE format('DELETE FROM %s WHERE %I = ($1).%I', v_fk.child, v_fk.child_column, v_fk.parent_column)
        USING OLD;
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.cascade_tombstone() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.cascade_tombstone() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS tombstone_cascade ON public.competitions;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.competitions FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.game_chat_messages;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.game_chat_messages FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.game_invite_codes;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.game_invite_codes FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.game_logs;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.game_logs FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.game_seasons;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.game_seasons FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.game_stadium_maps;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.game_stadium_maps FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.games;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.games FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.legal_document_versions;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.legal_document_versions FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.members;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.members FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.organizations;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.organizations FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.permissions;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.permissions FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.radio_partner_layouts;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.radio_partner_layouts FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.roles;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.roles FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.stadium_locations;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.stadium_locations FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();

DROP TRIGGER IF EXISTS tombstone_cascade ON public.units;
CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON public.units FOR EACH ROW WHEN (((old.sync_deleted_at IS NULL) AND (new.sync_deleted_at IS NOT NULL))) EXECUTE FUNCTION quorvel.cascade_tombstone();
