-- Organisation rows without their secret, and the member changes that need more than a row
-- update: the sign-in e-mail of a member's user and the removal of a member with its user.

-- The organisation's password hash is never readable by the client roles: SELECT is granted per
-- column, for every column but the hash. A table-wide select therefore fails; clients name their
-- columns. Later migrations that add columns to organizations call this function again.
CREATE OR REPLACE FUNCTION quorvel.grant_organization_columns() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_columns text;
  v_writable text;
BEGIN
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_columns
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations' AND column_name <> 'password_hash';
  -- Club data and consent times; never the keys, the hash or the columns the sync trigger keeps.
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_writable
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations'
    AND column_name NOT IN ('id', 'organization_id', 'password_hash', 'created_at', 'sync_updated_at',
                            'sync_revision', 'sync_deleted_at');
  REVOKE SELECT, UPDATE ON public.organizations FROM anon, authenticated;
  EXECUTE format('GRANT SELECT (%s) ON public.organizations TO anon, authenticated', v_columns);
  EXECUTE format('GRANT UPDATE (%s) ON public.organizations TO authenticated', v_writable);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.grant_organization_columns() FROM PUBLIC;
SELECT quorvel.grant_organization_columns();

-- Changes the sign-in e-mail of a member's user (the server function "update-member-email").
-- Allowed for the member's own user and for members who manage the organisation's members.
CREATE OR REPLACE FUNCTION public.update_member_email(p_member_id uuid, p_new_email text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
  v_email text := lower(btrim(coalesce(p_new_email, '')));
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (auth.role() = 'service_role' OR v_member.auth_user_id = auth.uid()
          OR quorvel.has_permission(v_member.organization_id, 'settings_manage_members')) THEN
    RAISE EXCEPTION 'permission denied to change the e-mail of this member' USING ERRCODE = '42501';
  END IF;
  IF v_email = '' THEN
    RAISE EXCEPTION 'Email is required' USING ERRCODE = '22023';
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RAISE EXCEPTION 'Member does not have auth_user_id' USING ERRCODE = 'P0001';
  END IF;
  IF EXISTS (SELECT 1 FROM auth.users WHERE email = v_email AND id <> v_member.auth_user_id) THEN
    RAISE EXCEPTION 'A user with this email address has already been registered' USING ERRCODE = '23505';
  END IF;
  UPDATE auth.users SET email = v_email, updated_at = now() WHERE id = v_member.auth_user_id;
  UPDATE public.members SET email = btrim(p_new_email) WHERE id = p_member_id;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'email', v_email);
END
$$;

-- Removes a member (the server function "delete-member"): the row becomes a tombstone for the
-- mirror, its role rows go, and its user is deleted unless another live member row still uses it.
-- A member that is already removed answers success, so a resent removal is harmless.
CREATE OR REPLACE FUNCTION public.delete_member(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (auth.role() = 'service_role' OR quorvel.has_permission(v_member.organization_id, 'settings_manage_members')) THEN
    RAISE EXCEPTION 'permission denied to delete this member' USING ERRCODE = '42501';
  END IF;
  IF v_member.sync_deleted_at IS NOT NULL THEN
    RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'alreadyDeleted', true);
  END IF;
  DELETE FROM public.member_roles WHERE member_id = p_member_id;
  DELETE FROM public.member_role_game_scopes WHERE member_id = p_member_id;
  UPDATE public.members SET sync_deleted_at = now(), auth_user_id = NULL WHERE id = p_member_id;
  IF v_member.auth_user_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.members WHERE auth_user_id = v_member.auth_user_id AND sync_deleted_at IS NULL) THEN
    DELETE FROM auth.users WHERE id = v_member.auth_user_id;
  END IF;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id);
END
$$;

REVOKE EXECUTE ON FUNCTION public.update_member_email(uuid, text), public.delete_member(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.update_member_email(uuid, text), public.delete_member(uuid) TO authenticated, service_role;
