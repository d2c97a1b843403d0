-- One invitation row in the shape the client reads: the row, both members, the club, the
-- permissions of its code row and the game.
CREATE OR REPLACE FUNCTION quorvel.game_member_invitation_json(p_invitation public.game_member_invitations)
RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT to_jsonb(p_invitation)
    || jsonb_build_object(
         'invited_member', (SELECT jsonb_build_object('first_name', m.first_name, 'last_name', m.last_name,
                                                      'member_number', m.member_number, 'email', m.email)
                            FROM public.members m WHERE m.id = p_invitation.invited_member_id),
         'invited_by_member', (SELECT jsonb_build_object('first_name', m.first_name, 'last_name', m.last_name,
                                                         'member_number', m.member_number)
                               FROM public.members m WHERE m.id = p_invitation.invited_by_member_id),
         'organization', (SELECT jsonb_build_object('name', o.name, 'organization_id', o.organization_id)
                          FROM public.organizations o WHERE o.id = p_invitation.organization_id),
         'invite_code', (SELECT jsonb_build_object('permissions', c.permissions)
                         FROM public.game_invite_codes c WHERE c.id = p_invitation.invite_code_id),
         'game', (SELECT to_jsonb(g) FROM public.games g WHERE g.id = p_invitation.game_id))
$$;

REVOKE ALL ON FUNCTION quorvel.game_member_invitation_json(p_invitation public.game_member_invitations) FROM PUBLIC, anon, authenticated, service_role, authenticator;
