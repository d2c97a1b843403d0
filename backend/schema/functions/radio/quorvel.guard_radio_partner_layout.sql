-- A club keeps at most five radio partner layouts, each under a name of its own. The app checks
-- both before it writes; here a second device or a hostile client meets the same limits, with
-- hints the app tells apart: "layout_limit" (23514) and "layout_name_taken" (23505).
--
-- Names compare as the app compares them: in lower case, letter by letter, nothing trimmed. The
-- cluster runs with the C locale, whose lower() knows only ASCII, so the ICU root collation does
-- the lowering ("Ä" and "ä" are the same name, as in the app).
--
-- Only writes that bring a layout in (a new one, a restored tombstone, one moved to the club) count
-- against the five, and only a write that sets a name is checked against the others, so layouts
-- stored before these rules keep working as they are.
CREATE OR REPLACE FUNCTION quorvel.guard_radio_partner_layout() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_joins boolean;
  v_named boolean;
BEGIN
  IF NEW.sync_deleted_at IS NOT NULL THEN
    RETURN NEW;
  END IF;
  -- A caller without the right learns nothing of the club's layouts here: the row rules refuse it.
  IF coalesce((SELECT auth.role()), '') IN ('anon', 'authenticated')
     AND NOT coalesce(quorvel.may('write:radio_partner_layouts', NEW.organization_id, NULL), false) THEN
    RETURN NEW;
  END IF;
  v_joins := TG_OP = 'INSERT' OR OLD.sync_deleted_at IS NOT NULL OR NEW.organization_id <> OLD.organization_id;
  v_named := v_joins OR NEW.name IS DISTINCT FROM OLD.name;
  IF NOT v_named THEN
    RETURN NEW;
  END IF;
  -- One writer per club at a time, so that two devices cannot both add the fifth layout or both
  -- take the same name.
  PERFORM pg_advisory_xact_lock(hashtextextended('radio_partner_layouts:' || NEW.organization_id::text, 0));
  IF v_joins AND (SELECT count(*) FROM public.radio_partner_layouts
                  WHERE organization_id = NEW.organization_id AND sync_deleted_at IS NULL AND id <> NEW.id) >= 5 THEN
    RAISE EXCEPTION 'A club keeps at most 5 radio partner layouts' USING ERRCODE = '23514', HINT = 'layout_limit';
  END IF;
  IF EXISTS (SELECT 1 FROM public.radio_partner_layouts
             WHERE organization_id = NEW.organization_id AND sync_deleted_at IS NULL AND id <> NEW.id
               AND lower(name COLLATE "und-x-icu") = lower(NEW.name COLLATE "und-x-icu")) THEN
    RAISE EXCEPTION 'The club has a radio partner layout of this name' USING ERRCODE = '23505',
      HINT = 'layout_name_taken';
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.guard_radio_partner_layout() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS layout_limits ON public.radio_partner_layouts;
CREATE TRIGGER layout_limits BEFORE INSERT OR UPDATE OF name, organization_id, sync_deleted_at
  ON public.radio_partner_layouts FOR EACH ROW EXECUTE FUNCTION quorvel.guard_radio_partner_layout();
