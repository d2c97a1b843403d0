-- The client writes the game, not the club: the club comes from the game, and a row never moves
-- to another game's club.
CREATE OR REPLACE FUNCTION quorvel.game_files_fill()
 RETURNS trigger
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
BEGIN
  NEW.organization_id := (SELECT g.organization_id FROM public.games g WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL);
  IF NEW.organization_id IS NULL THEN
    RAISE EXCEPTION 'Unknown game' USING ERRCODE = '23503';
  END IF;
  IF NEW.original_filename IS NOT NULL AND length(NEW.original_filename) > 255 THEN
    RAISE EXCEPTION 'File name too long' USING ERRCODE = '22001';
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.game_files_fill() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS game_files_fill ON public.game_files;
CREATE TRIGGER game_files_fill BEFORE INSERT OR UPDATE OF game_id, organization_id, original_filename
  ON public.game_files FOR EACH ROW EXECUTE FUNCTION quorvel.game_files_fill();
