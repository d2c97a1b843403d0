-- The push "beta_event" tells a club that a beta feature was unlocked or switched. It is sent by
-- a member who manages the club's beta features, or by an operator assigning a code (who is no
-- member of the club); the other kinds keep their own rules.

ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;
ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event'));
ALTER TABLE quorvel.push_notifications ALTER COLUMN actor_member_id DROP NOT NULL;

ALTER FUNCTION quorvel.account_push_notification(jsonb) RENAME TO account_push_notification_club;

CREATE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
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
  IF NOT (quorvel.is_system_administrator() OR (v_member IS NOT NULL AND quorvel.may_manage_beta(v_org.id))) THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  INSERT INTO push_notifications (kind, organization_id, actor_member_id, title, body)
  VALUES ('beta_event', v_org.id, v_member, coalesce(quorvel.account_text(p_body, 'title'), 'beta_event'),
          p_body - 'actorMemberId' - 'triggeredByMemberId');
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) TO anon, authenticated, service_role;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification_club(jsonb) FROM PUBLIC, anon, authenticated;
