-- A stopped share keeps its tombstone (devices drop the marker by it) but no position.
CREATE OR REPLACE FUNCTION quorvel.forget_stopped_live_location() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.sync_deleted_at IS NOT NULL THEN
    NEW.latitude := 0;
    NEW.longitude := 0;
    NEW.norm_x := NULL;
    NEW.norm_y := NULL;
    NEW.accuracy := NULL;
    NEW.on_map := false;
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS forget_stopped_position ON public.member_live_locations;
CREATE TRIGGER forget_stopped_position BEFORE UPDATE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.forget_stopped_live_location();
