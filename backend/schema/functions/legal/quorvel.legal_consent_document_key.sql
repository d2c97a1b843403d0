-- The document key of a consent column; null for any other text.
CREATE OR REPLACE FUNCTION quorvel.legal_consent_document_key(p_column text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_column
    WHEN 'privacy_policy_accepted_at' THEN 'privacy_policy'
    WHEN 'dpa_accepted_at' THEN 'dpa'
    WHEN 'license_agreement_accepted_at' THEN 'license_agreement'
    WHEN 'terms_accepted_at' THEN 'terms'
    WHEN 'tom_accepted_at' THEN 'tom'
  END
$$;

REVOKE ALL ON FUNCTION quorvel.legal_consent_document_key(p_column text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
