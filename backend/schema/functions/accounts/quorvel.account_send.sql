-- The codes the local backend writes instead of sending them name their purpose in both
-- languages, so whoever reads `scripts/backend messages` finds theirs.
CREATE OR REPLACE FUNCTION quorvel.account_send(p_channel text, p_recipient text, p_purpose text, p_body text)
RETURNS void LANGUAGE sql VOLATILE AS $$
  INSERT INTO quorvel.outgoing_messages (channel, recipient, purpose, body)
  VALUES (p_channel, p_recipient, p_purpose,
          p_body || coalesce(CASE p_purpose
            WHEN 'registration' THEN ' / Your registration code: '
            WHEN 'password_reset' THEN ' / Your password reset code: '
            WHEN 'contact_change_old' THEN ' / Your code to confirm the contact change: '
            WHEN 'contact_change_new' THEN ' / Your code to confirm the new contact: '
          END || substring(p_body FROM '[0-9]{6}') || ' (valid for 15 minutes)', ''))
$$;

REVOKE ALL ON FUNCTION quorvel.account_send(p_channel text, p_recipient text, p_purpose text, p_body text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
