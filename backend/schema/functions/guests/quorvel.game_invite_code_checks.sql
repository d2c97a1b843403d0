CREATE OR REPLACE FUNCTION quorvel.game_invite_code_checks() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
BEGIN
  SELECT g.organization_id INTO v_org FROM public.games g WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL;
  IF v_org IS NULL THEN
    RAISE EXCEPTION 'Unknown game' USING ERRCODE = '23503';
  END IF;
  IF auth.role() IS NOT DISTINCT FROM 'authenticated' THEN
    IF NOT quorvel.guest_permissions_valid(NEW.permissions) THEN
      RAISE EXCEPTION 'Invalid guest permissions' USING ERRCODE = '22023';
    END IF;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.organization_id := v_org;
    NEW.created_by_member_id := coalesce(quorvel.current_member_id(v_org), NEW.created_by_member_id);
    IF NOT NEW.is_direct_invitation THEN
      PERFORM pg_advisory_xact_lock(hashtextextended('game_invite_codes:' || NEW.game_id::text, 0));
      IF (SELECT count(*) FROM public.game_invite_codes c
          WHERE c.game_id = NEW.game_id AND NOT c.is_direct_invitation AND c.sync_deleted_at IS NULL) >= 3 THEN
        RAISE EXCEPTION 'Maximum of 3 invite codes already exists for this game.' USING ERRCODE = '23514';
      END IF;
    END IF;
  ELSIF NEW.game_id IS DISTINCT FROM OLD.game_id OR NEW.organization_id IS DISTINCT FROM OLD.organization_id THEN
    RAISE EXCEPTION 'A code stays with its game' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.game_invite_code_checks() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS guest_code_checks ON public.game_invite_codes;
CREATE TRIGGER guest_code_checks BEFORE INSERT OR UPDATE OF game_id, organization_id, permissions
  ON public.game_invite_codes FOR EACH ROW EXECUTE FUNCTION quorvel.game_invite_code_checks();
