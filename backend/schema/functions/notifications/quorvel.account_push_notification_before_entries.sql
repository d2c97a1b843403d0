CREATE OR REPLACE FUNCTION quorvel.account_push_notification_before_entries(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
BEGIN
  IF coalesce(quorvel.account_text(p_body, 'type'), '') <> 'beta_event' THEN
    RETURN quorvel.account_push_notification_club(p_body);
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  IF v_org.id IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  v_member := quorvel.current_member_id(v_org.id);
  IF NOT (coalesce(quorvel.may('push:beta_event', v_org.id, NULL), false)) THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  INSERT INTO push_notifications (kind, organization_id, actor_member_id, title, body)
  VALUES ('beta_event', v_org.id, v_member, coalesce(quorvel.account_text(p_body, 'title'), 'beta_event'),
          p_body - 'actorMemberId' - 'triggeredByMemberId');
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification_before_entries(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification_before_entries(p_body jsonb) TO service_role;
