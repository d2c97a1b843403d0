-- A removed member is announced by someone who may manage members, and named by the server's
-- text only as the body gives it (the row is gone by then).
CREATE OR REPLACE FUNCTION quorvel.account_push_member_removed(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_name text := quorvel.push_short_text(p_body, 'memberName', 200);
BEGIN
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  v_member := quorvel.current_member_id(v_org.id);
  IF v_org.id IS NULL OR v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  IF NOT quorvel.may('push:member_removed', v_org.id, NULL) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body)
  VALUES ('member_event', v_org.id, NULL, v_member, NULL, 'member_event:member_removed',
          jsonb_build_object('type', 'member_event', 'organizationId', v_org.id, 'eventType', 'member_removed',
                             'memberName', coalesce(v_name, '')));
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_member_removed(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
