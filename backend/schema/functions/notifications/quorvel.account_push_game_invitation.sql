-- ---------------------------------------------------------------------------------------------
-- The invitation push names an open invitation that the caller's member sent for a game of the
-- club; the invited member and the game's name are the server's.
CREATE OR REPLACE FUNCTION quorvel.account_push_game_invitation(p_body jsonb) RETURNS jsonb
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

REVOKE ALL ON FUNCTION quorvel.account_push_game_invitation(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
