-- The creator and the corrector are the caller's member in the club, whatever the row says.
CREATE OR REPLACE FUNCTION quorvel.radio_stamp_member() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN NEW;
  END IF;
  IF TG_TABLE_NAME = 'radio_protocol_entries' THEN
    NEW.corrected_by := quorvel.current_member_id(quorvel.radio_session_org(NEW.session_id));
    NEW.corrected_at := now();
  ELSIF TG_OP = 'INSERT' THEN
    NEW.created_by := quorvel.current_member_id(NEW.organization_id);
  END IF;
  NEW.updated_at := now();
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_stamp_member() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS radio_aliases_creator ON public.radio_protocol_aliases;
CREATE TRIGGER radio_aliases_creator BEFORE INSERT OR UPDATE ON public.radio_protocol_aliases
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();

DROP TRIGGER IF EXISTS radio_entries_corrector ON public.radio_protocol_entries;
CREATE TRIGGER radio_entries_corrector BEFORE UPDATE ON public.radio_protocol_entries
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();

DROP TRIGGER IF EXISTS radio_profiles_creator ON public.radio_protocol_voice_profiles;
CREATE TRIGGER radio_profiles_creator BEFORE INSERT ON public.radio_protocol_voice_profiles
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();
