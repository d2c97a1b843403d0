CREATE OR REPLACE FUNCTION quorvel.account_push_notification_before_admin(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_org uuid := storage.try_uuid(btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), '')));
BEGIN
  IF v_type IN ('org_notification', 'gameday_finish', 'gameday_protocol_entry', 'gameday_chat')
     AND auth.uid() IS NOT NULL AND v_org IS NOT NULL AND quorvel.current_member_id(v_org) IS NULL THEN
    RETURN quorvel.account_push_as_guest(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_guests(p_body);
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification_before_admin(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification_before_admin(p_body jsonb) TO service_role;
