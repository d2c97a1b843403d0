-- The acting member of an organisation consent comes from the session.
CREATE OR REPLACE FUNCTION quorvel.consent_acting_member() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  IF auth.role() IN ('authenticated', 'anon') THEN
    SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(NEW.organization_id);
    NEW.member_id := v_member.id;
    NEW.member_name := CASE WHEN v_member.id IS NULL THEN NULL
                            ELSE nullif(btrim(coalesce(v_member.first_name, '') || ' ' || coalesce(v_member.last_name, '')), '') END;
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.consent_acting_member() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.consent_acting_member() TO PUBLIC, authenticated, service_role;

DROP TRIGGER IF EXISTS consent_acting_member ON public.organization_legal_consent_log;
CREATE TRIGGER consent_acting_member BEFORE INSERT OR UPDATE ON public.organization_legal_consent_log
  FOR EACH ROW EXECUTE FUNCTION quorvel.consent_acting_member();

DROP TRIGGER IF EXISTS consent_acting_member ON public.organization_legal_document_acceptances;
CREATE TRIGGER consent_acting_member BEFORE INSERT OR UPDATE ON public.organization_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.consent_acting_member();
