-- Whether keys a member holds grant any of the wanted ones. The owner's rights need the owner's
-- member number; the number is looked at only when one of them is wanted. A missing key is held
-- by no one, administrators included.
CREATE OR REPLACE FUNCTION quorvel.keys_grant_any(p_held text[], p_wanted text[], p_member_number text)
RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_key text;
  v_owner boolean;
  v_admin boolean;
BEGIN
  IF cardinality(p_held) IS NULL OR cardinality(p_held) = 0 THEN
    RETURN false;
  END IF;
  v_admin := p_held && ARRAY['admin', 'org_admin'];
  FOREACH v_key IN ARRAY coalesce(p_wanted, '{}') LOOP
    CONTINUE WHEN v_key IS NULL;
    IF v_key IN ('settings_data_transfer', 'settings_delete_club', 'settings_legal_documents', 'can_delete_team') THEN
      IF v_owner IS NULL THEN
        v_owner := quorvel.is_owner_member_number(p_member_number);
      END IF;
      CONTINUE WHEN NOT v_owner;
    END IF;
    IF v_admin OR v_key = ANY (p_held) THEN
      RETURN true;
    END IF;
  END LOOP;
  RETURN false;
END
$$;

REVOKE ALL ON FUNCTION quorvel.keys_grant_any(p_held text[], p_wanted text[], p_member_number text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
