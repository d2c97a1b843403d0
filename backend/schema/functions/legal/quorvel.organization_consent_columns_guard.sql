-- The consent columns of an organisation change only through the calls above (or the service):
-- a club's data form cannot set or clear a consent.
CREATE OR REPLACE FUNCTION quorvel.organization_consent_columns_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF current_user IN ('authenticated', 'anon')
     AND (NEW.privacy_policy_accepted_at IS DISTINCT FROM OLD.privacy_policy_accepted_at
          OR NEW.license_agreement_accepted_at IS DISTINCT FROM OLD.license_agreement_accepted_at
          OR NEW.dpa_accepted_at IS DISTINCT FROM OLD.dpa_accepted_at
          OR NEW.terms_accepted_at IS DISTINCT FROM OLD.terms_accepted_at
          OR NEW.tom_accepted_at IS DISTINCT FROM OLD.tom_accepted_at) THEN
    RAISE EXCEPTION 'Legal consents are given through accept_organization_legal_consent' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS organization_consent_columns_guard ON public.organizations;
CREATE TRIGGER organization_consent_columns_guard BEFORE UPDATE ON public.organizations
  FOR EACH ROW EXECUTE FUNCTION quorvel.organization_consent_columns_guard();
