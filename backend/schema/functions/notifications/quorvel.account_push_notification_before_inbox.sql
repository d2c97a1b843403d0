CREATE OR REPLACE FUNCTION quorvel.account_push_notification_before_inbox(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
BEGIN
  IF coalesce(quorvel.account_text(p_body, 'type'), '') IN ('gameday_protocol_entry', 'gameday_chat') THEN
    RETURN quorvel.account_push_game_entry(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_entries(p_body);
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification_before_inbox(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification_before_inbox(p_body jsonb) TO service_role;
