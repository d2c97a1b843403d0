CREATE OR REPLACE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
BEGIN
  IF coalesce(quorvel.account_text(p_body, 'type'), '') IN ('admin_direct', 'admin_broadcast') THEN
    RETURN quorvel.account_push_admin(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_admin(p_body);
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(p_body jsonb) TO anon, authenticated, service_role;
