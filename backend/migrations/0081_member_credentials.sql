-- Password checks of the server functions "verify-member" and "login-member", with failed attempts
-- limited per account, per calling address and per signed-in requester. The client's own lockout
-- is a courtesy; this is the protection. Nothing here stores or returns a password.

CREATE TABLE quorvel.credential_attempts (
  attempt_key text PRIMARY KEY,
  failures integer NOT NULL DEFAULT 0,
  last_failure_at timestamptz,
  locked_until timestamptz
);
REVOKE ALL ON quorvel.credential_attempts FROM PUBLIC, anon, authenticated;

-- How many failures a key may collect before the back-off starts; an address or requester may try
-- more accounts than one account may be tried. A quiet hour forgets the failures.
CREATE OR REPLACE FUNCTION quorvel.credential_free_failures(p_key text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_key LIKE 'account:%' THEN 5 ELSE 20 END
$$;

-- Seconds until the longest lock among keys ends; 0 when none is locked.
CREATE OR REPLACE FUNCTION quorvel.credential_lock_seconds(p_keys text[]) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT coalesce(max(ceil(extract(epoch FROM a.locked_until - now())))::integer, 0)
  FROM quorvel.credential_attempts a
  WHERE a.attempt_key = ANY (p_keys) AND a.locked_until > now()
$$;

-- Counts one failure on every key; from the free count on, each further failure doubles the lock,
-- starting at 30 s and capped at 15 min.
CREATE OR REPLACE FUNCTION quorvel.credential_record_failure(p_keys text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_key text;
  v_failures integer;
  v_free integer;
BEGIN
  FOREACH v_key IN ARRAY p_keys LOOP
    INSERT INTO quorvel.credential_attempts AS a (attempt_key, failures, last_failure_at)
    VALUES (v_key, 1, now())
    ON CONFLICT (attempt_key) DO UPDATE
      SET failures = CASE WHEN a.last_failure_at < now() - interval '1 hour' THEN 1 ELSE a.failures + 1 END,
          last_failure_at = now()
    RETURNING failures INTO v_failures;
    v_free := quorvel.credential_free_failures(v_key);
    IF v_failures >= v_free THEN
      UPDATE quorvel.credential_attempts
      SET locked_until = now() + make_interval(secs => least(30 * power(2, least(v_failures - v_free, 10)), 900))
      WHERE attempt_key = v_key;
    END IF;
  END LOOP;
END
$$;

-- A correct password clears the account's count; the address keeps its count so that one known
-- password does not reset the guessing of others.
CREATE OR REPLACE FUNCTION quorvel.credential_record_success(p_account_key text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  DELETE FROM quorvel.credential_attempts WHERE attempt_key = p_account_key
$$;

CREATE OR REPLACE FUNCTION quorvel.credential_keys(p_account_key text, p_address text, p_requester uuid)
RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
  SELECT array_remove(ARRAY[p_account_key,
                            CASE WHEN coalesce(p_address, '') <> '' THEN 'address:' || p_address END,
                            CASE WHEN p_requester IS NOT NULL THEN 'requester:' || p_requester::text END], NULL)
$$;

CREATE OR REPLACE FUNCTION quorvel.member_login_json(p_member public.members, p_login_email text) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT jsonb_build_object('id', p_member.id, 'organization_id', p_member.organization_id,
                            'member_number', p_member.member_number, 'account_type', p_member.account_type,
                            'login_email', p_login_email, 'auth_email', p_login_email, 'email', p_member.email,
                            'auth_user_id', p_member.auth_user_id)
$$;

-- The user whose password this is, or null; banned users never pass.
CREATE OR REPLACE FUNCTION quorvel.password_user(p_user_id uuid, p_password text) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = extensions, pg_temp AS $$
  SELECT u.id FROM auth.users u
  WHERE u.id = p_user_id AND u.encrypted_password IS NOT NULL AND coalesce(p_password, '') <> ''
    AND u.encrypted_password = extensions.crypt(p_password, u.encrypted_password)
    AND (u.banned_until IS NULL OR u.banned_until < now())
$$;

-- "verify-member": the member with this number (in this organisation, by UUID or text id, when
-- one is given) and its sign-in address, when the password is the member's. Unknown members and
-- wrong passwords answer alike, so the answer tells nothing about which numbers exist.
CREATE OR REPLACE FUNCTION quorvel.verify_member_credentials(p_member_number text, p_organization text,
                                                             p_password text, p_address text, p_requester uuid)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_account text := 'account:number:' || lower(btrim(coalesce(p_member_number, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_member public.members;
  v_count integer;
  v_email text;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT count(*) INTO v_count FROM public.members m
  WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
    AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
         OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                  WHERE o.organization_id = btrim(p_organization)));
  IF v_count = 1 THEN
    SELECT m.* INTO v_member FROM public.members m
    WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
      AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
           OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                    WHERE o.organization_id = btrim(p_organization)));
  END IF;
  IF v_count <> 1 OR quorvel.password_user(v_member.auth_user_id, p_password) IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  SELECT u.email INTO v_email FROM auth.users u WHERE u.id = v_member.auth_user_id;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, v_email));
END
$$;

-- "login-member": whether the password is the user's and the user still has the expected member
-- (and organisation, number and account type), without creating a session.
CREATE OR REPLACE FUNCTION quorvel.login_member_credentials(p_email text, p_password text, p_member_id text,
                                                            p_organization text, p_member_number text,
                                                            p_account_type text, p_address text, p_requester uuid)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_account text := 'account:email:' || lower(btrim(coalesce(p_email, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_user uuid;
  v_org uuid;
  v_member public.members;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT quorvel.password_user(u.id, p_password) INTO v_user FROM auth.users u
  WHERE u.email = lower(btrim(coalesce(p_email, '')));
  IF v_user IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  IF coalesce(btrim(p_organization), '') <> '' THEN
    SELECT o.id INTO v_org FROM public.organizations o
    WHERE o.id::text = lower(btrim(p_organization)) OR o.organization_id = btrim(p_organization)
    ORDER BY (o.id::text = lower(btrim(p_organization))) DESC LIMIT 1;
    IF v_org IS NULL THEN
      RETURN jsonb_build_object('success', false, 'error', 'Organization not found');
    END IF;
  END IF;
  SELECT m.* INTO v_member FROM public.members m
  WHERE m.auth_user_id = v_user AND m.sync_deleted_at IS NULL
    AND (coalesce(btrim(p_member_id), '') = '' OR m.id::text = lower(btrim(p_member_id)))
    AND (v_org IS NULL OR m.organization_id = v_org)
    AND (coalesce(btrim(p_member_number), '') = '' OR m.member_number = btrim(p_member_number))
    AND (coalesce(btrim(p_account_type), '') = '' OR m.account_type = btrim(p_account_type))
  ORDER BY m.created_at LIMIT 1;
  IF v_member.id IS NULL THEN
    RETURN jsonb_build_object('success', false, 'error', 'Member not found for this auth user');
  END IF;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, lower(btrim(p_email))));
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.credential_lock_seconds(text[]), quorvel.credential_record_failure(text[]),
  quorvel.credential_record_success(text), quorvel.password_user(uuid, text),
  quorvel.verify_member_credentials(text, text, text, text, uuid),
  quorvel.login_member_credentials(text, text, text, text, text, text, text, uuid) FROM PUBLIC;
-- Only the two server functions call these (the REST layer exposes no quorvel procedure).
GRANT EXECUTE ON FUNCTION quorvel.verify_member_credentials(text, text, text, text, uuid),
  quorvel.login_member_credentials(text, text, text, text, text, text, text, uuid)
  TO anon, authenticated, service_role;
