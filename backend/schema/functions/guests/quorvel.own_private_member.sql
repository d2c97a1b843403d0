-- The caller's live private member row with this id, or null: a member id of someone else's
-- account, or of a club account, is nobody's here.
CREATE OR REPLACE FUNCTION quorvel.own_private_member(p_member_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.id FROM public.members m
  WHERE m.id = p_member_id AND auth.uid() IS NOT NULL AND m.auth_user_id = auth.uid()
    AND m.account_type = 'private' AND m.sync_deleted_at IS NULL
$$;

REVOKE ALL ON FUNCTION quorvel.own_private_member(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
