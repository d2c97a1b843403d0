-- A club member may be created with only a name: the administrator hands over the member number
-- and the password, and the member signs in with them. Such an account still needs an address to
-- sign in by, so it gets one of its own under the reserved ".invalid" domain; nothing is ever sent
-- there, the member's own e-mail stays empty, and the account screens never show it.

CREATE OR REPLACE FUNCTION quorvel.account_is_sign_in_only_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(lower(p_email) LIKE '%@sign-in.quorvel.invalid', false)
$$;

CREATE OR REPLACE FUNCTION quorvel.account_create_member(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $function$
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
    IF NOT quorvel.has_permission(v_org.id, 'settings_manage_members') THEN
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
$function$;

CREATE OR REPLACE FUNCTION quorvel.account_get_contact() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_user auth.users;
  v_member members := quorvel.account_own_member();
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'firstName', v_member.first_name, 'lastName', v_member.last_name, 'memberNumber', v_member.member_number,
    'email', CASE WHEN NOT quorvel.account_is_sign_in_only_email(v_user.email) THEN v_user.email END,
    'emailVerified', v_user.email_confirmed_at IS NOT NULL AND NOT quorvel.account_is_sign_in_only_email(v_user.email),
    'phone', coalesce(v_member.phone_e164, CASE WHEN v_user.phone IS NOT NULL THEN '+' || v_user.phone END),
    'phoneVerified', v_user.phone_confirmed_at IS NOT NULL, 'avatarPath', v_member.avatar_path));
END
$$;

CREATE OR REPLACE FUNCTION quorvel.account_start_contact_change(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_action text := quorvel.account_text(p_body, 'action');
  v_type text := quorvel.account_text(p_body, 'contactType');
  v_user auth.users;
  v_old text;
  v_row contact_change_requests;
  v_request uuid := gen_random_uuid();
  v_code text := quorvel.account_new_code();
  v_contact text;
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  IF v_type IS NULL OR v_type NOT IN ('email', 'sms') THEN
    RETURN quorvel.account_error(400, 'INVALID_CONTACT_TYPE');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('contact-change:' || v_user.id::text));
  IF v_action = 'start' THEN
    -- A sign-in-only address reaches nobody: adding a first e-mail starts at the new address.
    v_old := CASE WHEN v_type = 'email' AND v_user.email_confirmed_at IS NOT NULL
                       AND NOT quorvel.account_is_sign_in_only_email(v_user.email) THEN v_user.email
                  WHEN v_type = 'sms' AND v_user.phone_confirmed_at IS NOT NULL THEN v_user.phone END;
    -- The wait between codes holds only when a code goes out now: an account without a
    -- confirmed phone starts its phone change at the new number, whatever it did a moment ago.
    IF v_old IS NOT NULL AND EXISTS (SELECT 1 FROM contact_change_requests
               WHERE user_id = v_user.id AND requires_old AND created_at > now() - interval '60 seconds') THEN
      RETURN quorvel.account_error(429, 'RATE_LIMITED');
    END IF;
    UPDATE contact_change_requests SET completed_at = now() WHERE user_id = v_user.id AND completed_at IS NULL;
    INSERT INTO contact_change_requests (id, user_id, contact_type, requires_old, old_code_hash, expires_at)
    VALUES (v_request, v_user.id, v_type, v_old IS NOT NULL,
            CASE WHEN v_old IS NOT NULL THEN quorvel.account_code_hash(v_request, v_code) END,
            now() + interval '15 minutes');
    IF v_old IS NOT NULL THEN
      PERFORM quorvel.account_send(v_type, v_old, 'contact_change_old',
                                   'Dein Code zum Bestätigen der Kontaktänderung: ' || v_code || ' (15 Minuten gültig)');
    END IF;
    RETURN quorvel.account_answer(200, jsonb_build_object(
      'requestId', v_request, 'maskedTarget', CASE WHEN v_old IS NOT NULL THEN quorvel.account_mask(v_old) ELSE '' END,
      'requiresOldVerification', v_old IS NOT NULL));
  END IF;
  IF v_action = 'set_new' THEN
    SELECT * INTO v_row FROM contact_change_requests
    WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'requestId')) AND user_id = v_user.id
      AND completed_at IS NULL AND expires_at > now() AND contact_type = v_type FOR UPDATE;
    IF v_row.id IS NULL THEN
      RETURN quorvel.account_error(404, 'REQUEST_NOT_FOUND');
    END IF;
    IF v_row.requires_old AND v_row.old_verified_at IS NULL THEN
      RETURN quorvel.account_error(403, 'OLD_CONTACT_NOT_VERIFIED');
    END IF;
    IF v_row.new_contact IS NOT NULL AND v_row.created_at > now() - interval '60 seconds'
       AND v_row.attempts = 0 AND v_row.new_code_hash IS NOT NULL
       AND EXISTS (SELECT 1 FROM quorvel.outgoing_messages o
                   WHERE o.purpose = 'contact_change_new' AND o.created_at > now() - interval '60 seconds'
                     AND o.recipient = v_row.new_contact) THEN
      RETURN quorvel.account_error(429, 'RATE_LIMITED');
    END IF;
    v_contact := CASE WHEN v_type = 'email' THEN lower(btrim(coalesce(quorvel.account_text(p_body, 'contact'), '')))
                      ELSE quorvel.account_phone_digits(quorvel.account_text(p_body, 'contact')) END;
    IF (v_type = 'email' AND NOT quorvel.account_valid_email(v_contact)) OR (v_type = 'sms' AND length(v_contact) < 5) THEN
      RETURN quorvel.account_error(400, 'INVALID_CONTACT');
    END IF;
    IF (v_type = 'email' AND EXISTS (SELECT 1 FROM auth.users WHERE email = v_contact AND id <> v_user.id))
       OR (v_type = 'sms' AND EXISTS (SELECT 1 FROM auth.users WHERE phone = v_contact AND id <> v_user.id)) THEN
      RETURN quorvel.account_error(409, 'CONTACT_UNAVAILABLE');
    END IF;
    UPDATE contact_change_requests SET new_contact = v_contact, new_code_hash = quorvel.account_code_hash(id, v_code),
                                       expires_at = now() + interval '15 minutes'
    WHERE id = v_row.id;
    PERFORM quorvel.account_send(v_type, v_contact, 'contact_change_new',
                                 'Dein Code zum Bestätigen der neuen Kontaktdaten: ' || v_code || ' (15 Minuten gültig)');
    RETURN quorvel.account_answer(200, jsonb_build_object(
      'requestId', v_row.id, 'maskedTarget', quorvel.account_mask(v_contact), 'requiresOldVerification', false));
  END IF;
  RETURN quorvel.account_error(400, 'UNKNOWN_ACTION');
END
$$;
