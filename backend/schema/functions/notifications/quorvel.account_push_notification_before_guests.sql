CREATE OR REPLACE FUNCTION quorvel.account_push_notification_before_guests(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
BEGIN
  IF v_type = 'game_invitation' THEN
    RETURN quorvel.account_push_game_invitation(p_body);
  END IF;
  IF v_type = 'member_event' AND coalesce(quorvel.account_text(p_body, 'eventType'), '') = 'member_removed' THEN
    RETURN quorvel.account_push_member_removed(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_inbox(p_body);
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification_before_guests(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification_before_guests(p_body jsonb) TO service_role;
