-- {requestType, organizationId, organizationName, contactName, contactEmail, memberNumber,
--  message, appVersion, platform}, every value a text; the gateway has bounded their sizes.
CREATE OR REPLACE FUNCTION quorvel.account_send_contact_support_request(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_user auth.users;
  v_type text := btrim(coalesce(quorvel.account_text(p_body, 'requestType'), ''));
  v_route text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'contactName'), ''), E' \t\r\n');
  v_email text := btrim(coalesce(quorvel.account_text(p_body, 'contactEmail'), ''), E' \t\r\n');
  v_message text := btrim(coalesce(quorvel.account_text(p_body, 'message'), ''), E' \t\r\n');
  v_recipient text := coalesce(nullif(btrim(current_setting('quorvel.support_address', true)), ''),
                               'support@quorvel.invalid');
  v_member members;
  v_organization organizations;
  v_text text;
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  IF v_type NOT IN ('contact', 'support') THEN
    RETURN quorvel.account_error(400, 'INVALID_REQUEST_TYPE');
  END IF;
  IF v_name = '' THEN
    RETURN quorvel.account_error(400, 'CONTACT_NAME_REQUIRED');
  END IF;
  -- The form's own rule: an at sign and a dot; a stricter rule here would refuse what it sent.
  IF position('@' IN v_email) = 0 OR position('.' IN v_email) = 0 THEN
    RETURN quorvel.account_error(400, 'INVALID_CONTACT_EMAIL');
  END IF;
  IF v_message = '' THEN
    RETURN quorvel.account_error(400, 'MESSAGE_REQUIRED');
  END IF;
  IF v_name ~ '[[:cntrl:]]' THEN
    RETURN quorvel.account_error(400, 'INVALID_CONTACT_NAME');
  END IF;
  IF v_email ~ '[[:cntrl:]]' THEN
    RETURN quorvel.account_error(400, 'INVALID_CONTACT_EMAIL');
  END IF;
  IF concat(v_route, quorvel.account_text(p_body, 'organizationName'), quorvel.account_text(p_body, 'memberNumber'),
            quorvel.account_text(p_body, 'appVersion'), quorvel.account_text(p_body, 'platform')) ~ '[[:cntrl:]]' THEN
    RETURN quorvel.account_error(400, 'INVALID_REQUEST_FIELD');
  END IF;

  PERFORM pg_advisory_xact_lock(hashtext('support-request:' || v_user.id::text));
  IF (SELECT count(*) FROM support_requests
      WHERE user_id = v_user.id AND created_at > now() - interval '1 hour') >= 10 THEN
    RETURN quorvel.account_error(429, 'TOO_MANY_REQUESTS');
  END IF;
  INSERT INTO support_requests (user_id, request_type) VALUES (v_user.id, v_type);

  -- The account's member in the organisation the form named, else its first one.
  SELECT m.* INTO v_member FROM members m JOIN organizations o ON o.id = m.organization_id
  WHERE m.auth_user_id = v_user.id AND m.sync_deleted_at IS NULL AND v_route <> ''
    AND (o.id::text = v_route OR o.organization_id = v_route)
  ORDER BY m.created_at LIMIT 1;
  IF v_member.id IS NULL THEN
    v_member := quorvel.account_own_member();
  END IF;
  IF v_member.id IS NOT NULL THEN
    SELECT * INTO v_organization FROM organizations WHERE id = v_member.organization_id;
  END IF;

  v_text := 'Request type: ' || v_type || E'\n'
    || 'Account: ' || coalesce(v_user.email, '-') || ' (' || v_user.id::text || E')\n'
    || 'Member of the account: '
    || CASE WHEN v_member.id IS NULL THEN '-'
            ELSE coalesce(v_member.first_name, '') || ' ' || coalesce(v_member.last_name, '') || ', '
                 || coalesce(v_member.member_number, '-') || ', ' || coalesce(v_organization.name, '-')
                 || ' (' || v_member.organization_id::text || ')' END || E'\n'
    || 'Name: ' || v_name || E'\n'
    || 'Reply to: ' || v_email || E'\n'
    || 'Organisation (as given): ' || coalesce(nullif(v_route, ''), '-') || ', '
    || coalesce(nullif(btrim(quorvel.account_text(p_body, 'organizationName')), ''), '-') || E'\n'
    || 'Member number (as given): '
    || coalesce(nullif(btrim(quorvel.account_text(p_body, 'memberNumber')), ''), '-') || E'\n'
    || 'App: ' || coalesce(nullif(btrim(quorvel.account_text(p_body, 'appVersion')), ''), '-') || ' on '
    || coalesce(nullif(btrim(quorvel.account_text(p_body, 'platform')), ''), '-') || E'\n\n'
    || v_message;
  PERFORM quorvel.account_send('email', v_recipient, 'contact_support_' || v_type, v_text);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_send_contact_support_request(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_send_contact_support_request(p_body jsonb) TO anon, authenticated, service_role;
