-- {organizationId, firstName, lastName, email, phone, description, password, accountType,
--  registrationRequestId}
CREATE OR REPLACE FUNCTION quorvel.account_create_member_before_consents(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $$
DECLARE
  v_private constant uuid := '00000000-0000-0000-0000-000000000999';
  v_type text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'accountType')), ''), 'club');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_first text := btrim(coalesce(quorvel.account_text(p_body, 'firstName'), ''));
  v_last text := btrim(coalesce(quorvel.account_text(p_body, 'lastName'), ''));
  v_email text := lower(btrim(coalesce(quorvel.account_text(p_body, 'email'), '')));
  v_phone text := quorvel.account_phone_digits(quorvel.account_text(p_body, 'phone'));
  v_description text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'description'), '')), '');
  v_password text := coalesce(quorvel.account_text(p_body, 'password'), '');
  v_org organizations;
  v_row registration_requests;
  v_refusal jsonb;
  v_user uuid;
  v_member uuid;
  v_number text;
  v_next integer;
  v_role uuid;
BEGIN
  IF v_type NOT IN ('club', 'private') THEN
    RETURN quorvel.account_error(400, 'Invalid account type');
  END IF;
  IF v_first = '' OR v_last = '' THEN
    RETURN quorvel.account_error(400, 'First name and last name are required');
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  IF v_org.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Organization not found');
  END IF;
  IF (v_type = 'private') <> (v_org.id = v_private) THEN
    RETURN quorvel.account_error(400, 'Account type does not match the organization');
  END IF;
  IF v_email <> '' AND NOT quorvel.account_valid_email(v_email) THEN
    RETURN quorvel.account_error(400, 'Invalid email address');
  END IF;
  IF v_type = 'private' THEN
    -- Anyone may create a private account, but only for the address a registration verified.
    v_row := quorvel.account_registration(quorvel.account_text(p_body, 'registrationRequestId'));
    v_refusal := quorvel.account_registration_refusal(v_row);
    IF v_refusal IS NOT NULL THEN
      RETURN v_refusal;
    END IF;
    IF v_row.email <> v_email THEN
      RETURN quorvel.account_error(403, 'Email does not match the registration');
    END IF;
    IF v_password <> '' AND v_row.password_hash <> extensions.crypt(v_password, v_row.password_hash) THEN
      RETURN quorvel.account_error(403, 'Password does not match the registration');
    END IF;
    v_user := quorvel.account_registration_user(v_row);
  ELSE
    IF NOT coalesce(quorvel.may('write:members', v_org.id, NULL), false) THEN
      RETURN quorvel.account_error(403, 'Keine Berechtigung zum Anlegen von Mitgliedern');
    END IF;
    IF length(v_password) < 8 THEN
      RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
    END IF;
    IF v_email <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE email = v_email) THEN
      RETURN quorvel.account_error(409, 'A user with this email address has already been registered');
    END IF;
    IF v_phone <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE phone = v_phone) THEN
      RETURN quorvel.account_error(409, 'Phone number already registered by another user');
    END IF;
    -- Sign-in by member number goes through an address: without an e-mail of its own the account
    -- gets its sign-in-only address (a phone alone could not be signed in with by number).
    INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at,
                            raw_app_meta_data)
    VALUES (CASE WHEN v_email <> '' THEN v_email
                 ELSE 'member-' || gen_random_uuid() || '@sign-in.quorvel.invalid' END,
            nullif(v_phone, ''), quorvel.account_password_hash(v_password),
            now(), CASE WHEN v_phone <> '' THEN now() END,
            jsonb_build_object('provider', 'email'))
    RETURNING id INTO v_user;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('member-number:' || v_org.id::text));
  SELECT coalesce(max(substring(m.member_number FROM '-([0-9]+)$')::integer), 0) + 1 INTO v_next
  FROM members m WHERE m.organization_id = v_org.id;
  v_number := coalesce(v_org.org_number::text, v_org.organization_id) || '-' || v_next;
  INSERT INTO members (organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at,
                       description, account_type, auth_user_id)
  VALUES (v_org.id, v_number, v_first, v_last, nullif(v_email, ''),
          CASE WHEN v_phone <> '' THEN '+' || v_phone END, CASE WHEN v_phone <> '' THEN now() END,
          v_description, v_type, v_user)
  RETURNING id INTO v_member;
  IF v_type = 'private' THEN
    -- Private accounts have the standard access of their shared organisation; club members get
    -- their roles from the club's member management.
    SELECT r.id INTO v_role FROM roles r WHERE r.organization_id = v_private AND r.name = 'Privat' AND r.sync_deleted_at IS NULL
    ORDER BY r.created_at LIMIT 1;
    IF v_role IS NULL THEN
      INSERT INTO roles (organization_id, name, description) VALUES (v_private, 'Privat', 'Privates Konto')
      RETURNING id INTO v_role;
      INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p
        WHERE p.key = 'default' AND p.sync_deleted_at IS NULL;
    END IF;
    INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'memberId', v_member, 'memberNumber', v_number, 'email', nullif(v_email, ''), 'authUserId', v_user,
    'firstName', v_first, 'lastName', v_last));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_create_member_before_consents(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_create_member_before_consents(p_body jsonb) TO service_role;
