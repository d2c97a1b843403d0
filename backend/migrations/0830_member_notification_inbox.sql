-- The member's notification inbox. No push provider runs beside this backend: an accepted push
-- request is delivered as one inbox row per recipient, written here on the server (the app never
-- inserts), following each recipient's notification switches. A member reads, marks read and
-- deletes only their own rows; the unread count follows them over the realtime feed.

-- ---------------------------------------------------------------------------------------------
-- The inbox row as the app reads it.
ALTER TABLE public.member_notifications
  ADD COLUMN subtitle text,
  ADD COLUMN notification_type text NOT NULL DEFAULT 'general',
  ADD COLUMN target_route text,
  ADD COLUMN target_params jsonb NOT NULL DEFAULT '{}'::jsonb,
  ADD COLUMN onesignal_notification_id text,
  ADD COLUMN sent_at timestamptz NOT NULL DEFAULT now(),
  ADD COLUMN in_app_push_sent boolean NOT NULL DEFAULT false,
  ADD COLUMN in_app_push_sent_at timestamptz;
UPDATE public.member_notifications SET notification_type = kind WHERE kind <> 'info';
CREATE INDEX member_notifications_member_created_idx ON public.member_notifications (member_id, created_at DESC)
  WHERE sync_deleted_at IS NULL;

-- Rows are written by the server alone; a member changes only the read and delivery marks of
-- their own rows, and deletes their own rows (a tombstone, as every mirrored row).
REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON public.member_notifications FROM anon, authenticated;
GRANT UPDATE (is_read, read_at, in_app_push_sent, in_app_push_sent_at) ON public.member_notifications TO authenticated;
GRANT DELETE ON public.member_notifications TO authenticated;
CREATE POLICY member_notifications_own_update ON public.member_notifications FOR UPDATE TO authenticated
  USING (member_id IN (SELECT quorvel.my_member_ids()) AND sync_deleted_at IS NULL)
  WITH CHECK (member_id IN (SELECT quorvel.my_member_ids()));
CREATE POLICY member_notifications_own_delete ON public.member_notifications FOR DELETE TO authenticated
  USING (member_id IN (SELECT quorvel.my_member_ids()) AND sync_deleted_at IS NULL);

-- The read rule is the member's own rows already (0100); the feed decides with it per subscriber.
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_notifications;

-- ---------------------------------------------------------------------------------------------
-- Texts of the kinds that had none in the catalogue.
INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES
  ('member_event', 'member_added', 'de', 'Mitglied hinzugefügt', '{name}'),
  ('member_event', 'member_added', 'en', 'Member added', '{name}'),
  ('member_event', 'member_removed', 'de', 'Mitglied entfernt', '{name}'),
  ('member_event', 'member_removed', 'en', 'Member removed', '{name}'),
  ('beta_event', '', 'de', 'Beta-Funktionen', '{title}'),
  ('beta_event', '', 'en', 'Beta features', '{title}'),
  ('game_invitation', '', 'de', 'Einladung zum Spiel', '{game}'),
  ('game_invitation', '', 'en', 'Game invitation', '{game}');

ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;
ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event', 'gameday_protocol_entry', 'gameday_chat', 'game_invitation'));

-- Whether a member's game scope covers the game.
CREATE FUNCTION quorvel.member_scope_covers_game(p_member_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(s.scope_mode, 'all') <> 'selected' OR p_game_id = ANY (coalesce(s.game_ids, '{}'))
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;
REVOKE EXECUTE ON FUNCTION quorvel.member_scope_covers_game(uuid, uuid) FROM PUBLIC, anon, authenticated;

-- The notification switch a kind of push answers to; none for the beta notices, which only the
-- global switch silences.
CREATE FUNCTION quorvel.push_preference_column(p_kind text, p_event text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'gameday_goal'
    WHEN 'gameday_checkin' THEN 'gameday_checkin'
    WHEN 'org_notification' THEN 'gameday_start'
    WHEN 'gameday_finish' THEN 'gameday_start'
    WHEN 'gameday_protocol_entry' THEN 'gameday_protocol_entry'
    WHEN 'gameday_chat' THEN 'gameday_chat_message'
    WHEN 'game_invitation' THEN 'gameday_access_assignment'
    WHEN 'member_event' THEN CASE p_event WHEN 'member_added' THEN 'settings_member_added'
                                          WHEN 'member_removed' THEN 'settings_member_removed' END
  END
$$;

-- Delivery of one accepted push: an inbox row for every recipient but the actor. Match-day pushes
-- go to the club's members whose game scope covers the game (the protocol and the chat only to
-- those who may read them), member events to the member administrators, beta notices to the
-- club, an invitation to the invited member. A recipient with every notification switched off,
-- or with the push's own switch off, gets no row.
CREATE FUNCTION quorvel.push_deliver_to_inbox() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_event text := CASE WHEN NEW.kind = 'member_event' THEN coalesce(NEW.body ->> 'eventType', '') ELSE '' END;
  v_column text := quorvel.push_preference_column(NEW.kind, v_event);
  v_texts jsonb := NEW.texts;
  v_invited uuid := CASE WHEN NEW.kind = 'game_invitation' THEN storage.try_uuid(NEW.body ->> 'invitedMemberId') END;
  v_data jsonb;
BEGIN
  IF v_texts IS NULL THEN
    v_texts := quorvel.push_catalogue_texts(NEW.kind, v_event, jsonb_build_object(
      'name', coalesce(NEW.body ->> 'memberName', ''), 'title', coalesce(NEW.body ->> 'title', ''),
      'game', coalesce(NEW.body ->> 'gameName', '')));
  END IF;
  IF v_texts IS NULL THEN
    RETURN NULL;
  END IF;
  v_data := jsonb_strip_nulls(jsonb_build_object(
    'type', NEW.kind, 'localized_content', v_texts, 'game_id', NEW.game_id, 'event_id', NEW.event_id,
    'actor_member_id', NEW.actor_member_id, 'sender_member_id', NEW.body ->> 'senderMemberId',
    'invitation_id', NEW.body ->> 'invitationId', 'event_type', nullif(v_event, '')));
  INSERT INTO public.member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                           game_id)
  SELECT m.organization_id, m.id, NEW.kind, NEW.kind, coalesce(v_texts -> 'de' ->> 'title', ''),
         coalesce(v_texts -> 'de' ->> 'body', ''), v_data, NEW.game_id
  FROM public.members m
  WHERE m.sync_deleted_at IS NULL AND m.id <> NEW.actor_member_id
    AND CASE
      WHEN NEW.kind = 'game_invitation' THEN m.id = v_invited
      WHEN m.organization_id <> NEW.organization_id THEN false
      WHEN NEW.kind = 'member_event' THEN quorvel.member_has_permission(m.id, 'settings_manage_members')
      WHEN NEW.kind = 'beta_event' THEN true
      WHEN NEW.game_id IS NULL OR NOT quorvel.member_scope_covers_game(m.id, NEW.game_id) THEN false
      WHEN NEW.kind = 'gameday_protocol_entry' THEN quorvel.member_has_any_permission(
        m.id, ARRAY['gameday_protocol_view', 'gameday_protocol_edit', 'game_manage_protocol'])
      WHEN NEW.kind = 'gameday_chat' THEN quorvel.member_has_permission(m.id, 'gameday_chat')
      ELSE true END
    AND NOT EXISTS (
      SELECT 1 FROM public.notification_preferences p
      WHERE p.member_id = m.id AND p.sync_deleted_at IS NULL
        AND (p.all_notifications_disabled
             OR (v_column IS NOT NULL AND (to_jsonb(p) ->> v_column) = 'false')));
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.push_deliver_to_inbox() FROM PUBLIC, anon, authenticated;
CREATE TRIGGER push_notifications_deliver AFTER INSERT ON quorvel.push_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.push_deliver_to_inbox();

-- ---------------------------------------------------------------------------------------------
-- The invitation push names an open invitation that the caller's member sent for a game of the
-- club; the invited member and the game's name are the server's.
CREATE FUNCTION quorvel.account_push_game_invitation(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_invitation game_member_invitations;
  v_game games;
  v_kept jsonb;
BEGIN
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  v_member := quorvel.current_member_id(v_org.id);
  IF v_org.id IS NULL OR v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  SELECT * INTO v_invitation FROM game_member_invitations
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'invitationId')) AND organization_id = v_org.id
    AND sync_deleted_at IS NULL AND status = 'pending';
  SELECT * INTO v_game FROM games WHERE id = v_invitation.game_id AND sync_deleted_at IS NULL;
  IF v_invitation.id IS NULL OR v_game.id IS NULL
     OR v_invitation.game_id IS DISTINCT FROM storage.try_uuid(quorvel.account_text(p_body, 'gameId'))
     OR v_invitation.invited_member_id IS DISTINCT FROM storage.try_uuid(quorvel.account_text(p_body, 'invitedMemberId')) THEN
    RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
  END IF;
  IF v_invitation.invited_by_member_id IS DISTINCT FROM v_member THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;
  v_kept := jsonb_build_object('type', 'game_invitation', 'organizationId', v_org.id, 'invitationId', v_invitation.id,
                               'gameId', v_game.id, 'invitedMemberId', v_invitation.invited_member_id,
                               'gameName', v_game.home_team || ' vs ' || v_game.guest_team);
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body, texts)
  VALUES ('game_invitation', v_org.id, v_game.id, v_member, v_invitation.id::text, NULL, v_kept,
          quorvel.push_catalogue_texts('game_invitation', '', jsonb_build_object('game', v_kept ->> 'gameName')));
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_game_invitation(jsonb) FROM PUBLIC, anon, authenticated;

-- A removed member is announced by someone who may manage members, and named by the server's
-- text only as the body gives it (the row is gone by then).
CREATE FUNCTION quorvel.account_push_member_removed(p_body jsonb) RETURNS jsonb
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
REVOKE EXECUTE ON FUNCTION quorvel.account_push_member_removed(jsonb) FROM PUBLIC, anon, authenticated;

ALTER FUNCTION quorvel.account_push_notification(jsonb) RENAME TO account_push_notification_before_inbox;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification_before_inbox(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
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
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) TO anon, authenticated, service_role;
