CREATE OR REPLACE FUNCTION quorvel.may_share_live_location(p_member_id uuid, p_organization_id uuid, p_game_id uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (EXISTS (SELECT 1 FROM public.games g
                  WHERE g.id = p_game_id AND g.organization_id = p_organization_id AND g.sync_deleted_at IS NULL)
          AND ((quorvel.is_own_member(p_member_id, p_organization_id)
                AND quorvel.may('write:member_live_locations', p_organization_id, p_game_id))
               OR EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() k
                          WHERE k.game_id = p_game_id AND k.member_id = p_member_id
                            AND k.key = ANY (quorvel.action_guest_keys('write:member_live_locations')))))
$$;

REVOKE ALL ON FUNCTION quorvel.may_share_live_location(p_member_id uuid, p_organization_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_share_live_location(p_member_id uuid, p_organization_id uuid, p_game_id uuid) TO anon, authenticated, service_role;
